#include "net/MailTransfer.h"

#include "base/StopFlag.h"
#include "net/CurlLibrary.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int OverallTimeouts = 10;
constexpr std::chrono::seconds MinOverallLimit{10};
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
struct ListDeleter
{
    void operator()(curl_slist* list) const { curlLibrary().slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

template <typename Value> void setOption(CURL* easy, CURLoption option, Value value)
{
    if (curlLibrary().easy_setopt(easy, option, value) != CURLE_OK)
        throw WebRequestError(u"mail option refused"_s);
}

// A value that goes into the SMTP dialogue as it is must not end a command early.
bool holdsLineBreak(const QByteArray& value)
{
    return value.contains('\r') || value.contains('\n') || value.contains('\0');
}

} // namespace

MailTransfer::MailTransfer(const QString& server, std::chrono::milliseconds timeout)
    : m_url(server.trimmed().toUtf8()), m_timeout(timeout)
{
    m_implicitTls = server.trimmed().startsWith(u"smtps://"_s, Qt::CaseInsensitive);
}

std::chrono::milliseconds MailTransfer::overallLimit(std::chrono::milliseconds timeout)
{
    using std::chrono::milliseconds;
    constexpr milliseconds Longest =
        std::chrono::duration_cast<milliseconds>(Clock::duration::max() / 4);
    const milliseconds scaled =
        timeout >= Longest / OverallTimeouts ? Longest : timeout * OverallTimeouts;
    return std::max<milliseconds>(scaled, MinOverallLimit);
}

void MailTransfer::setLogin(const QString& user, const QString& password)
{
    m_user = user.toUtf8();
    m_password = password.toUtf8();
}

void MailTransfer::setCaFile(const QString& path)
{
    m_caFile = QFile::encodeName(path);
}

void MailTransfer::send(const QByteArray& from, const QByteArrayList& recipients,
                        const QByteArray& message)
{
    const QByteArray scheme = m_url.left(m_url.indexOf("://") + 3).toLower();
    if (scheme != "smtp://" && scheme != "smtps://")
        throw WebRequestError(
            u"the mail server must be smtp://host[:port] or smtps://host[:port]"_s);
    if (m_url.size() <= scheme.size())
        throw WebRequestError(u"no mail server host"_s);
    if (recipients.isEmpty())
        throw WebRequestError(u"no recipient"_s);
    for (const QByteArray& value : recipients + QByteArrayList{from, m_user, m_password, m_url}) {
        if (holdsLineBreak(value))
            throw WebRequestError(u"a mail setting holds a line break"_s);
    }

    const CurlLibrary& curl = curlLibrary();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
    if (!easy)
        throw WebRequestError(u"cannot create a mail request"_s);
    char errorText[CURL_ERROR_SIZE] = {};
    setOption(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    setOption(easy.get(), CURLOPT_URL, m_url.constData());
    setOption(easy.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Plain text never: smtp:// must be upgraded with STARTTLS or the send fails.
    setOption(easy.get(), CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    setOption(easy.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.isEmpty())
        setOption(easy.get(), CURLOPT_CAINFO, m_caFile.constData());
    setOption(easy.get(), CURLOPT_NOSIGNAL, 1L);
    setOption(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    setOption(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    // libcurl counts the greeting, EHLO, STARTTLS and the login as part of connecting, so its
    // connect time-out would bound all of them together: a server that answers every step in
    // time but greets after a pause would fail. Each step (connecting included) is bounded by
    // the time-out in run(); libcurl's own limit is only the one on the whole exchange.
    setOption(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, long(overallLimit(m_timeout).count()));
    // Leaving a server that stopped answering, libcurl still says QUIT and waits for the
    // answer (two minutes unless told): no longer than one step either.
    setOption(easy.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT,
              long(std::max<std::chrono::seconds::rep>(
                  1, std::chrono::ceil<std::chrono::seconds>(m_timeout).count())));
    if (!m_user.isEmpty()) {
        setOption(easy.get(), CURLOPT_USERNAME, m_user.constData());
        setOption(easy.get(), CURLOPT_PASSWORD, m_password.constData());
    }
    setOption(easy.get(), CURLOPT_MAIL_FROM, from.constData());
    List list;
    for (const QByteArray& recipient : recipients) {
        curl_slist* longer = curl.slist_append(list.get(), recipient.constData());
        if (!longer)
            throw WebRequestError(u"cannot create a mail request"_s);
        (void)list.release();
        list.reset(longer);
    }
    setOption(easy.get(), CURLOPT_MAIL_RCPT, list.get());
    m_message = message;
    m_sent = 0;
    setOption(easy.get(), CURLOPT_UPLOAD, 1L);
    setOption(easy.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(m_message.size()));
    setOption(easy.get(), CURLOPT_READFUNCTION, &MailTransfer::onRead);
    setOption(easy.get(), CURLOPT_READDATA, this);
    // Every byte either way and every step of libcurl counts as activity. The dialogue itself
    // (which carries the login) is only noted, never kept or shown.
    setOption(easy.get(), CURLOPT_DEBUGFUNCTION, &MailTransfer::onDebug);
    setOption(easy.get(), CURLOPT_DEBUGDATA, this);
    setOption(easy.get(), CURLOPT_VERBOSE, 1L);

    const int code = run(easy.get());
    if (code != CURLE_OK)
        throw WebRequestError(failureText(code, errorText));
}

// Drives the exchange in steps, so that the time since the last byte can be checked at short
// intervals; returns libcurl's result code.
int MailTransfer::run(void* easy)
{
    const CurlLibrary& curl = curlLibrary();
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init());
    if (!multi || curl.multi_add_handle(multi.get(), easy) != CURLM_OK)
        throw WebRequestError(u"cannot create a mail request"_s);
    struct Detach
    {
        const CurlLibrary& curl;
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl.multi_remove_handle(multi, easy); }
    } detach{curl, multi.get(), easy};

    m_lastActivity = Clock::now();
    const Clock::time_point deadline = m_lastActivity + overallLimit(m_timeout);
    for (;;) {
        int running = 0;
        if (curl.multi_perform(multi.get(), &running) != CURLM_OK)
            throw WebRequestError(u"mail request failed"_s);
        if (running == 0)
            break;
        // Connecting, the TLS handshake and every answer of the server must come within the
        // time-out of the last one; the whole dialogue within the overall limit.
        const Clock::time_point now = Clock::now();
        if (now - m_lastActivity >= m_timeout || now >= deadline)
            return CURLE_OPERATION_TIMEDOUT;
        if (StopFlag::requested())
            throw WebRequestError(u"cancelled"_s);
        if (curl.multi_poll(multi.get(), nullptr, 0, PollIntervalMs, nullptr) != CURLM_OK)
            throw WebRequestError(u"mail request failed"_s);
    }
    int queued = 0;
    while (const CURLMsg* message = curl.multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    }
    return CURLE_GOT_NOTHING;
}

QString MailTransfer::failureText(int code, const char* errorText)
{
    const QString detail = QString::fromUtf8(errorText).trimmed();
    QString what;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return u"timed out"_s;
    case CURLE_COULDNT_RESOLVE_HOST:
        what = u"host not found"_s;
        break;
    case CURLE_COULDNT_CONNECT:
        what = u"connection failed"_s;
        break;
    case CURLE_USE_SSL_FAILED:
        what = u"the server offers no STARTTLS"_s;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
        what = u"TLS failure"_s;
        break;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        what = u"login refused"_s;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        what = u"unusable mail server address"_s;
        break;
    case CURLE_SEND_ERROR:
        if (detail.startsWith(u"RCPT"_s))
            what = u"recipient refused"_s;
        else if (detail.startsWith(u"MAIL"_s))
            what = u"sender refused"_s;
        else
            what = u"sending failed"_s;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
        what = u"message refused"_s;
        break;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        what = u"connection lost"_s;
        break;
    default:
        what = u"mail request failed"_s;
        break;
    }
    return detail.isEmpty() ? what : what + u": "_s + detail;
}

size_t MailTransfer::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<MailTransfer*>(self);
    const size_t room = size * count;
    const size_t left = size_t(transfer->m_message.size() - transfer->m_sent);
    const size_t bytes = std::min(room, left);
    std::memcpy(buffer, transfer->m_message.constData() + transfer->m_sent, bytes);
    transfer->m_sent += qsizetype(bytes);
    transfer->m_lastActivity = Clock::now();
    return bytes;
}

int MailTransfer::onDebug(void* /*easy*/, int /*type*/, char* /*data*/, size_t /*size*/, void* self)
{
    static_cast<MailTransfer*>(self)->m_lastActivity = Clock::now();
    return 0;
}
