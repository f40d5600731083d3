#pragma once

#include "net/WebRequestError.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <chrono>
#include <optional>

// One HTTP exchange over its own libcurl handle, freed when perform() returns: no connection
// reuse, no cookies, no cache. The time-out bounds connecting and every wait for data (the time
// since the last byte moved, measured here because libcurl's low-speed limit fires seconds late);
// the exchange as a whole is bounded too, by ten times the time-out and at least 10 seconds, so a
// peer that keeps sending a byte now and then cannot hold the caller either. The answer's size is
// capped, so a misbehaving peer cannot exhaust the memory. Certificates are always checked on the
// TLS route.
class HttpTransfer
{
public:
    // Which scheme the request may use: plain HTTP only, or HTTPS only.
    enum class Route
    {
        Plain,
        Tls
    };

    struct Response
    {
        long status = 0;
        QByteArray body;
        QByteArray contentType;
    };

    /// The body size allowed unless setMaxBodyBytes() says otherwise.
    static constexpr qsizetype DefaultMaxBodyBytes = 8 * 1024 * 1024;

    HttpTransfer(const QString& url, Route route, std::chrono::milliseconds timeout);

    /// The time the whole exchange may take with this time-out: ten times it, at least 10 s.
    static std::chrono::milliseconds overallLimit(std::chrono::milliseconds timeout);

    /// Adds a request header line such as "Connection: close".
    void addHeader(const QByteArray& line);
    /// Makes the request a POST of this application/x-www-form-urlencoded body (maybe empty).
    void setFormBody(const QByteArray& body);
    /// Makes the request a POST of this body with the given content type ("application/json").
    void setPostBody(const QByteArray& body, const QByteArray& contentType);
    /// Trusts the certificates in this file instead of the system's store (empty: the system's).
    void setCaFile(const QString& path);
    /// Fails the exchange ("response too large") when the body grows beyond this many bytes.
    void setMaxBodyBytes(qsizetype bytes);
    /// Bounds the whole exchange, connecting included, by "limit" instead of overallLimit().
    void setOverallLimit(std::chrono::milliseconds limit);
    /// Runs the exchange and returns the response, whatever its status; throws WebRequestError
    /// when no complete response arrives.
    Response perform();

private:
    using Clock = std::chrono::steady_clock;

    void configure(void* easy, char* errorText);
    int run(void* easy);
    QString failureText(int code, long osErrno, const char* errorText) const;
    static WebRequestError::Reach reach(int code, bool tcpConnected, const char* errorText);
    void noteActivity() { m_lastActivity = Clock::now(); }

    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onCloseSocket(void* self, int socket);
    static int onConnected(void* self, char* remoteIp, char* localIp, int remotePort,
                           int localPort);

    QByteArray m_url;
    Route m_route;
    std::chrono::milliseconds m_timeout;
    qsizetype m_maxBodyBytes = DefaultMaxBodyBytes;
    std::optional<std::chrono::milliseconds> m_overallLimit;
    QByteArrayList m_headers;
    std::optional<QByteArray> m_formBody;
    QByteArray m_caFile;

    Response m_response;
    qsizetype m_headerBytes = 0;
    bool m_tooLarge = false;
    bool m_connected = false;    // the request could be sent (after any TLS handshake)
    bool m_tcpConnected = false; // a connection to the peer came up
    Clock::time_point m_lastActivity;
};
