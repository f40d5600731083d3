#pragma once

#include <QString>
#include <QStringList>

// Entry points behind the feedback post, open to the module's tests: the secure route trusts the
// certificates in caFile instead of the system's store (an empty caFile: the system's store).

QString feedbackPostFormTrusting(const QString& url, const QStringList& fields,
                                 const QString& caFile);

QString postFeedbackTrusting(const QString& host, const QStringList& fields,
                             const QString& caFile);
