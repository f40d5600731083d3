#include "net/WebRequests.h"

#include "net/FormCodec.h"
#include "net/HttpTransfer.h"
#include "net/WebRequestsDetail.h"
#include "settings/SettingValues.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The time-out field's text as a time-out. A text that is not a whole number fails the call
// before any traffic; 0 or below counts as 1 second, so that a request never waits for ever.
std::chrono::milliseconds requestTimeout(const QString& timeoutText)
{
    const std::optional<int> seconds = integerFromText(timeoutText);
    if (!seconds)
        throw WebRequestError(u"invalid time-out setting \"%1\""_s.arg(timeoutText));
    return std::chrono::seconds(std::max(*seconds, 1));
}

WebRequestError statusFailure(long status)
{
    return WebRequestError(u"HTTP %1"_s.arg(status));
}

// Replaces the file with these bytes as a whole: QSaveFile writes a temporary file beside it and
// renames it over the old one only when everything was written. Unbuffered, and written in a loop
// until done: with its buffer, QSaveFile (Qt 6.4) commits a cut-off file when the final flush
// stops part way (disk full, file size limit).
void writeWholeFile(const QString& fileName, const QByteArray& bytes)
{
    const auto failure = [&fileName](const QString& reason) {
        return WebRequestError(
            u"cannot write \"%1\": %2"_s.arg(QDir::toNativeSeparators(fileName), reason));
    };
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failure(file.errorString());
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw failure(reason);
        }
        written += count;
    }
    if (!file.commit())
        throw failure(file.errorString());
}

} // namespace

QString PostFormTrusting(const QString& url, const QStringList& formLines,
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

QString PostForm(const QString& url, const QStringList& formLines, const QString& timeoutText)
{
    return PostFormTrusting(url, formLines, timeoutText, QString());
}

bool GetInetFile(const QString& url, const QString& localFileName, const QString& timeoutText)
{
    HttpTransfer transfer(url, HttpTransfer::Route::Plain, requestTimeout(timeoutText));
    // The whole page arrives in memory first, so a failed download never touches the file.
    const HttpTransfer::Response response = transfer.perform();
    if (response.status >= 400)
        throw statusFailure(response.status);
    writeWholeFile(localFileName, response.body);
    return true;
}
