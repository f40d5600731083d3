#pragma once

#include "net/WebRequestError.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <chrono>

// One message handed to a mail server over SMTP, on its own libcurl handle freed when send()
// returns. "smtp://host[:port]" must be upgraded with STARTTLS (a server that does not offer it
// fails the send); "smtps://host[:port]" speaks TLS from the first byte. Certificates are always
// checked, as for HTTPS. The time-out bounds each step on its own: connecting, and every wait
// for the server (the time since the last answer line or TLS record moved either way), never
// the steps together; the exchange as a whole is bounded by ten times it and at least 10
// seconds, so a server that drips its answers cannot hold the caller either.
class MailTransfer
{
public:
    /// "server" as the user wrote it ("smtp://mail.example.org:587").
    MailTransfer(const QString& server, std::chrono::milliseconds timeout);

    /// The time the whole exchange may take with this time-out: ten times it, at least 10 s.
    static std::chrono::milliseconds overallLimit(std::chrono::milliseconds timeout);

    /// Logs in with these credentials (AUTH); without a user name, no login is made.
    void setLogin(const QString& user, const QString& password);
    /// Trusts the certificates in this file instead of the system's store (empty: the system's).
    void setCaFile(const QString& path);

    /// Sends "message" (header and body, CRLF line ends, not dot-stuffed) from the envelope
    /// sender "from" to every address of "recipients". Throws WebRequestError with the reason
    /// ("timed out", "login refused: ...", "recipient refused: ...", "TLS failure: ...") when
    /// the server did not take the message for every recipient. The reason never holds the
    /// password.
    void send(const QByteArray& from, const QByteArrayList& recipients, const QByteArray& message);

private:
    using Clock = std::chrono::steady_clock;

    int run(void* easy);
    static QString failureText(int code, const char* errorText);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onDebug(void* easy, int type, char* data, size_t size, void* self);

    QByteArray m_url;
    bool m_implicitTls = false;
    std::chrono::milliseconds m_timeout;
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_caFile;

    QByteArray m_message;
    qsizetype m_sent = 0;
    Clock::time_point m_lastActivity;
};
