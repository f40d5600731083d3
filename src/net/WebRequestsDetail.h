#pragma once

#include <QString>
#include <QStringList>

// Internal entry points behind the web requests, open to the module's tests.

/// postForm whose TLS route trusts the certificates in caFile instead of the system's store (an
/// empty caFile: the system's store). Certificates are always checked.
QString postFormTrusting(const QString& url, const QStringList& formLines,
                         const QString& timeoutText, const QString& caFile);
