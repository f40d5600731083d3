#include "net/WebRequests.h"

#include "base/TextValues.h"
#include "net/FormCodec.h"
#include "net/HttpTransfer.h"
#include "net/WebRequestsDetail.h"
#include "platform/WholeFile.h"

#include <QDir>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

// A text that is not a whole number fails the call before any traffic; 0 or below counts as 1
// second, so that a request never waits for ever.
std::chrono::milliseconds requestTimeout(const QString& timeoutText)
{
    const std::optional<int> seconds = integerFromText(timeoutText);
    if (!seconds)
        throw WebRequestError(u"invalid time-out setting \"%1\""_s.arg(timeoutText),
                              WebRequestError::Reach::NoTlsServer); // no traffic at all
    return std::chrono::seconds(std::max(*seconds, 1));
}

namespace {

WebRequestError statusFailure(long status)
{
    return WebRequestError(u"HTTP %1"_s.arg(status));
}

} // namespace

QString postFormTrusting(const QString& url, const QStringList& formLines,
                         const QString& timeoutText, const QString& caFile)
{
    const std::chrono::milliseconds timeout = requestTimeout(timeoutText);
    // The scheme is tested on a lower-case copy; the request uses the address as written.
    const bool tls = url.toLower().startsWith(u"https://"_s);
    HttpTransfer transfer(url, tls ? HttpTransfer::Route::Tls : HttpTransfer::Route::Plain,
                          timeout);
    transfer.setFormBody(encodeFormLines(formLines));
    if (tls) {
        transfer.addHeader("Connection: close");
        transfer.setCaFile(caFile);
    }
    const HttpTransfer::Response response = transfer.perform();
    // Over TLS an error page is an answer like any other; over plain HTTP it is a failure.
    if (!tls && response.status >= 400)
        throw statusFailure(response.status);
    return decodeAnswerText(response.body, response.contentType);
}

QString postForm(const QString& url, const QStringList& formLines, const QString& timeoutText)
{
    return postFormTrusting(url, formLines, timeoutText, QString());
}

QByteArray postJson(const QString& url, const QByteArray& json, const QString& timeoutText)
{
    const std::chrono::milliseconds timeout = requestTimeout(timeoutText);
    const bool tls = url.toLower().startsWith(u"https://"_s);
    HttpTransfer transfer(url, tls ? HttpTransfer::Route::Tls : HttpTransfer::Route::Plain,
                          timeout);
    transfer.setPostBody(json, "application/json");
    transfer.addHeader("Connection: close");
    transfer.setOverallLimit(timeout);
    // An API answers with a short JSON text; anything much longer is not what was asked for.
    transfer.setMaxBodyBytes(64 * 1024);
    HttpTransfer::Response response = transfer.perform();
    if (response.status >= 400)
        throw statusFailure(response.status);
    return std::move(response.body);
}

bool downloadToFile(const QString& url, const QString& localFileName, const QString& timeoutText)
{
    const DownloadedPage page =
        downloadPageToFile(url, localFileName, timeoutText, HttpTransfer::DefaultMaxBodyBytes);
    // Here the file is the result: a page that could not be written is a failed call.
    if (!page.fileFailure.isEmpty())
        throw WebRequestError(page.fileFailure);
    return true;
}

namespace {

enum class DownloadLimit
{
    TenTimeouts,
    OneTimeout
};

QByteArray downloadBody(const QString& url, const QString& timeoutText, qsizetype maxBytes,
                        DownloadLimit limit)
{
    const std::chrono::milliseconds timeout = requestTimeout(timeoutText);
    HttpTransfer transfer(url, HttpTransfer::Route::Plain, timeout);
    transfer.setMaxBodyBytes(maxBytes);
    if (limit == DownloadLimit::OneTimeout)
        transfer.setOverallLimit(timeout);
    HttpTransfer::Response response = transfer.perform();
    if (response.status >= 400)
        throw statusFailure(response.status);
    return std::move(response.body);
}

DownloadedPage downloadPage(const QString& url, const QString& localFileName,
                            const QString& timeoutText, qsizetype maxBytes, DownloadLimit limit)
{
    // The whole page arrives in memory first, so a failed download never touches the file.
    QByteArray body = downloadBody(url, timeoutText, maxBytes, limit);
    QString fileFailure = writePageFile(localFileName, body);
    return DownloadedPage{std::move(body), std::move(fileFailure)};
}

} // namespace

DownloadedPage downloadPageToFile(const QString& url, const QString& localFileName,
                                  const QString& timeoutText, qsizetype maxBytes)
{
    return downloadPage(url, localFileName, timeoutText, maxBytes, DownloadLimit::TenTimeouts);
}

DownloadedPage getInetFileBodyWithinTimeout(const QString& url, const QString& localFileName,
                                            const QString& timeoutText, qsizetype maxBytes)
{
    return downloadPage(url, localFileName, timeoutText, maxBytes, DownloadLimit::OneTimeout);
}

QByteArray downloadBodyWithinTimeout(const QString& url, const QString& timeoutText,
                                     qsizetype maxBytes)
{
    return downloadBody(url, timeoutText, maxBytes, DownloadLimit::OneTimeout);
}

// The body replaces the file as a whole; the old content stays on any failure. A link at the
// name is replaced, not followed: a download never writes where a link points. The page is read
// once and deleted, so it is not forced to disk.
QString writePageFile(const QString& fileName, const QByteArray& bytes)
{
    const FileWriteResult written =
        writeWholeFile(fileName, bytes, LinkRule::ReplaceLink, Durability::Unsynced);
    if (written.ok())
        return QString();
    return u"cannot write \"%1\": %2"_s.arg(QDir::toNativeSeparators(fileName), written.failure);
}
