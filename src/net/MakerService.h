#pragma once

#include "net/WebRequestError.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The maker's web service: one host for every endpoint and page, the endpoints' paths, and the
// rule by which every form post to it is made.

/// The host of the service and of the maker's web pages; the setting "Service Host" overrides it.
inline const QString DefaultServiceHost = QStringLiteral("www.zunbrik.com");

// The endpoints.
inline const QString AlarmSavePath = QStringLiteral("/php/alarm_save.php");
inline const QString AlarmIdPath = QStringLiteral("/php/alarm_id.php");
inline const QString FeedbackPath = QStringLiteral("/php/feedback.php");

/// The address scheme + "://" + host + path; scheme is "http" or "https" (a trailing "://" in it
/// is accepted too). The host may carry a port ("127.0.0.1:8080").
QString serviceUrl(QStringView scheme, const QString& host, QStringView path);

/// Posts the form to "https://" + host + path and, when that found no TLS server (the name does
/// not resolve, the port refuses or cannot be reached, or answers in plain text), once more to
/// "http://" + host + path; returns the answer. After a rejected certificate or any other
/// failure of a TLS server the form is never sent in plain text. Throws WebRequestError when
/// the post fails.
QString postFormHttpsThenHttp(const QString& host, const QString& path,
                              const QStringList& formLines, const QString& timeoutText);

/// Whether a post whose https attempt failed this way may be sent again over plain http: only
/// when that attempt met no TLS server. A TLS server that failed (a certificate that is not
/// trusted, a broken handshake, a time-out) may be someone in the middle.
bool mayRetryOverHttp(const WebRequestError& httpsFailure);
