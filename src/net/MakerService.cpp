/*
 * Builds the service's addresses and posts forms to it over https, retrying once over plain http
 * only when the https attempt met no TLS server.
 */
#include "net/MakerService.h"

#include "net/WebRequests.h"

using namespace Qt::Literals::StringLiterals;

QString serviceUrl(QStringView scheme, const QString& host, QStringView path)
{
    const QStringView separator = u"://";
    QString url = scheme.toString();
    if (!scheme.endsWith(separator))
        url += separator;
    url += host;
    url += path;
    return url;
}

QString postFormHttpsThenHttp(const QString& host, const QString& path,
                              const QStringList& formLines, const QString& timeoutText)
{
    QString httpsFailure;
    try {
        return postForm(serviceUrl(u"https", host, path), formLines, timeoutText);
    } catch (const WebRequestError& error) {
        if (!mayRetryOverHttp(error))
            throw WebRequestError(u"https: %1 (not retried over http)"_s.arg(error.message()));
        // Kept so that a failed http retry reports both attempts in one message.
        httpsFailure = error.message();
    }
    try {
        return postForm(serviceUrl(u"http", host, path), formLines, timeoutText);
    } catch (const WebRequestError& error) {
        throw WebRequestError(u"https: %1; http: %2"_s.arg(httpsFailure, error.message()));
    }
}

bool mayRetryOverHttp(const WebRequestError& httpsFailure)
{
    return httpsFailure.reach() == WebRequestError::Reach::NoTlsServer;
}
