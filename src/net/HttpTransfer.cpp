#include "net/HttpTransfer.h"

#include "base/StopFlag.h"
#include "net/CurlLibrary.h"
#include "net/WebRequestError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A real page over a slow link needs a few waits for data, not dozens: ten time-outs, and never
// less than 10 s, for the exchange as a whole.
constexpr int OverallTimeouts = 10;
constexpr std::chrono::seconds MinOverallLimit{10};
// Below libcurl's own header limit, so that an endless head reads as too large an answer.
constexpr qsizetype MaxHeaderBytes = 256 * 1024;
// How often the wait loop wakes to check the time since the last byte.
constexpr int PollIntervalMs = 50;

struct EasyDeleter
{
    void operator()(CURL* easy) const { curlLibrary().easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curlLibrary().multi_cleanup(multi); }
};
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const { curlLibrary().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

template <typename Value> void setOption(CURL* easy, CURLoption option, Value value)
{
    if (curlLibrary().easy_setopt(easy, option, value) != CURLE_OK)
        throw WebRequestError(u"request option refused"_s);
}

} // namespace

HttpTransfer::HttpTransfer(const QString& url, Route route, std::chrono::milliseconds timeout)
    : m_url(url.toUtf8()), m_route(route), m_timeout(timeout)
{
}

std::chrono::milliseconds HttpTransfer::overallLimit(std::chrono::milliseconds timeout)
{
    using std::chrono::milliseconds;
    // Saturating, and well within what the clock counts: a time-out of years must not wrap.
    constexpr milliseconds Longest =
        std::chrono::duration_cast<milliseconds>(Clock::duration::max() / 4);
    const milliseconds scaled =
        timeout >= Longest / OverallTimeouts ? Longest : timeout * OverallTimeouts;
    return std::max<milliseconds>(scaled, MinOverallLimit);
}

void HttpTransfer::addHeader(const QByteArray& line)
{
    m_headers.append(line);
}

void HttpTransfer::setFormBody(const QByteArray& body)
{
    m_formBody = body;
}

void HttpTransfer::setPostBody(const QByteArray& body, const QByteArray& contentType)
{
    m_formBody = body;
    // A Content-Type header of our own replaces the form type libcurl would send.
    m_headers.append("Content-Type: " + contentType);
}

void HttpTransfer::setCaFile(const QString& path)
{
    m_caFile = QFile::encodeName(path);
}

void HttpTransfer::setMaxBodyBytes(qsizetype bytes)
{
    m_maxBodyBytes = std::max<qsizetype>(bytes, 0);
}

void HttpTransfer::setOverallLimit(std::chrono::milliseconds limit)
{
    m_overallLimit = std::max<std::chrono::milliseconds>(limit, std::chrono::milliseconds(1));
}

HttpTransfer::Response HttpTransfer::perform()
{
    const CurlLibrary& curl = curlLibrary();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
    if (!easy)
        throw WebRequestError(u"cannot create a request"_s);
    char errorText[CURL_ERROR_SIZE] = {};
    configure(easy.get(), errorText);

    QByteArrayList lines = m_headers;
    // No "Expect: 100-continue" wait before a long body: a server that ignores it would cost a
    // second per request.
    if (m_formBody)
        lines.append("Expect:");
    HeaderList headers;
    for (const QByteArray& line : std::as_const(lines)) {
        curl_slist* longer = curl.slist_append(headers.get(), line.constData());
        if (!longer)
            throw WebRequestError(u"cannot create a request"_s);
        (void)headers.release();
        headers.reset(longer);
    }
    if (headers)
        setOption(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    m_response = {};
    m_headerBytes = 0;
    m_tooLarge = m_connected = m_tcpConnected = false;
    const int code = run(easy.get());
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl.easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
        throw WebRequestError(failureText(code, osErrno, errorText),
                              reach(code, m_tcpConnected, errorText));
    }
    curl.easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &m_response.status);
    const char* contentType = nullptr;
    if (curl.easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
        contentType)
        m_response.contentType = contentType;
    return std::move(m_response);
}

void HttpTransfer::configure(void* easy, char* errorText)
{
    setOption(easy, CURLOPT_ERRORBUFFER, errorText);
    setOption(easy, CURLOPT_URL, m_url.constData());
    // The route decides the scheme: an https address never falls back to plain text, and the
    // plain route never speaks anything but HTTP (no file:, ftp: ... behind a user's URL).
    setOption(easy, CURLOPT_PROTOCOLS_STR, m_route == Route::Tls ? "https" : "http");
    setOption(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Several threads run requests at once: no signals, and nothing kept between calls.
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_FORBID_REUSE, 1L);
    setOption(easy, CURLOPT_FRESH_CONNECT, 1L);
    setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeout.count()));
    setOption(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxBodyBytes));
    if (!m_caFile.isEmpty())
        setOption(easy, CURLOPT_CAINFO, m_caFile.constData());

    setOption(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    setOption(easy, CURLOPT_WRITEDATA, this);
    setOption(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    setOption(easy, CURLOPT_HEADERDATA, this);
    setOption(easy, CURLOPT_PREREQFUNCTION, &HttpTransfer::onConnected);
    setOption(easy, CURLOPT_PREREQDATA, this);
    setOption(easy, CURLOPT_CLOSESOCKETFUNCTION, &HttpTransfer::onCloseSocket);
    setOption(easy, CURLOPT_CLOSESOCKETDATA, this);

    if (m_formBody) {
        // libcurl sends the form content type for a body given this way.
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_formBody->size()));
        setOption(easy, CURLOPT_COPYPOSTFIELDS, m_formBody->constData());
    }
}

// Drives the exchange in steps, so that the time since the last byte can be checked at short
// intervals; returns libcurl's result code.
int HttpTransfer::run(void* easy)
{
    const CurlLibrary& curl = curlLibrary();
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init());
    if (!multi || curl.multi_add_handle(multi.get(), easy) != CURLM_OK)
        throw WebRequestError(u"cannot create a request"_s);
    struct Detach
    {
        const CurlLibrary& curl;
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl.multi_remove_handle(multi, easy); }
    } detach{curl, multi.get(), easy};

    noteActivity();
    const Clock::time_point deadline =
        m_lastActivity + m_overallLimit.value_or(overallLimit(m_timeout));
    curl_off_t lastSent = 0;
    for (;;) {
        int running = 0;
        if (curl.multi_perform(multi.get(), &running) != CURLM_OK)
            throw WebRequestError(u"request failed"_s);
        if (running == 0)
            break;
        curl_off_t sent = 0;
        if (curl.easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK &&
            sent != lastSent) {
            lastSent = sent;
            noteActivity();
        }
        // Connecting is bounded by libcurl's connect time-out; after it, every wait for data;
        // and the whole exchange by its overall limit, however the bytes trickle in.
        const Clock::time_point now = Clock::now();
        if ((m_connected && now - m_lastActivity >= m_timeout) || now >= deadline)
            return CURLE_OPERATION_TIMEDOUT;
        // The program is closing: the worker must not sit out the time-out.
        if (StopFlag::requested())
            throw WebRequestError(u"cancelled"_s);
        if (curl.multi_poll(multi.get(), nullptr, 0, PollIntervalMs, nullptr) != CURLM_OK)
            throw WebRequestError(u"request failed"_s);
    }
    int queued = 0;
    while (const CURLMsg* message = curl.multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    }
    return CURLE_GOT_NOTHING;
}

// Whether the failure met a server that could speak TLS. Only a failure that met none may be
// followed by a plain-text retry: a TLS server that fails its handshake or shows a certificate
// that is not trusted may be someone in the middle, and must not be handed the request in
// plain text instead.
WebRequestError::Reach HttpTransfer::reach(int code, bool tcpConnected, const char* errorText)
{
    using Reach = WebRequestError::Reach;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return Reach::NoTlsServer;
    case CURLE_OPERATION_TIMEDOUT:
        // Unreachable: the connection never came up. A port that took the connection and then
        // stalled the handshake is a server that failed.
        return tcpConnected ? Reach::Server : Reach::NoTlsServer;
    case CURLE_SSL_CONNECT_ERROR:
        // The port answered the TLS greeting with something that is not TLS at all (OpenSSL's
        // "wrong version number": a plain HTTP server on that port). That is a port without a
        // TLS service, like a refused one; a TLS peer that fails the handshake is not.
        return std::strstr(errorText, "wrong version number") ? Reach::NoTlsServer : Reach::Server;
    default:
        return Reach::Server;
    }
}

QString HttpTransfer::failureText(int code, long osErrno, const char* errorText) const
{
    QString what;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return u"timed out"_s;
    case CURLE_FILESIZE_EXCEEDED:
        return u"response too large"_s;
    case CURLE_WRITE_ERROR:
        if (m_tooLarge)
            return u"response too large"_s;
        what = u"request failed"_s;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        what = u"host not found"_s;
        break;
    case CURLE_COULDNT_CONNECT:
        what = osErrno == ECONNREFUSED ? u"connection refused"_s : u"connection failed"_s;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
        what = u"TLS failure"_s;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        what = u"unusable address"_s;
        break;
    case CURLE_GOT_NOTHING:
        what = u"no answer"_s;
        break;
    case CURLE_PARTIAL_FILE:
        what = u"answer cut off"_s;
        break;
    default:
        what = u"request failed"_s;
        break;
    }
    const QString detail = QString::fromUtf8(errorText).trimmed();
    return detail.isEmpty() ? what : what + u": "_s + detail;
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t bytes = size * count;
    transfer->noteActivity();
    if (qsizetype(bytes) > transfer->m_maxBodyBytes - transfer->m_response.body.size()) {
        transfer->m_tooLarge = true;
        return 0;
    }
    try {
        transfer->m_response.body.append(data, qsizetype(bytes));
    } catch (...) {
        return 0; // no exception may cross libcurl's C frames
    }
    return bytes;
}

size_t HttpTransfer::onHeader(char* /*data*/, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t bytes = size * count;
    transfer->noteActivity();
    transfer->m_headerBytes += qsizetype(bytes);
    if (transfer->m_headerBytes > MaxHeaderBytes) {
        transfer->m_tooLarge = true;
        return 0;
    }
    return bytes;
}

int HttpTransfer::onConnected(void* self, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                              int /*localPort*/)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    transfer->m_connected = true;
    transfer->noteActivity();
    return CURL_PREREQFUNC_OK;
}

// Every socket of the exchange passes here when libcurl closes it (by the time run() returns):
// one that has a peer was connected, so a time-out that follows came from a server that took
// the connection, not from an unreachable port.
int HttpTransfer::onCloseSocket(void* self, curl_socket_t socket)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        transfer->m_tcpConnected = true;
    return ::close(socket);
}
