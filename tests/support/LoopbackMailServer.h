#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

/// A real mail server (Debian's Exim) started privately for one test on a free port of
/// 127.0.0.1 of the calling thread's network namespace, with its configuration, spool, log
/// and mailbox in a temporary folder of its own. It offers STARTTLS with the test certificate
/// for 127.0.0.1 and localhost (which only authorityFile() trusts), takes AUTH PLAIN and LOGIN
/// for user() and password() only once the connection is encrypted, takes mail only from a
/// client that logged in, delivers inboxAddress() into a Maildir the test reads, stalls at
/// slowAddress() and refuses refusedAddress() (and any other) at RCPT. Stopped when the object goes
/// away. Needs root.
class LoopbackMailServer
{
public:
    enum class Encryption
    {
        StartTls,
        /// Offers no STARTTLS, and takes the login and mail in plain text: a client that
        /// sends anyway is seen delivering.
        None
    };

    /// "answerPause" (whole seconds) holds back the greeting and the answer to every EHLO.
    explicit LoopbackMailServer(Encryption encryption = Encryption::StartTls,
                                std::chrono::seconds answerPause = std::chrono::seconds(0));
    ~LoopbackMailServer();
    LoopbackMailServer(const LoopbackMailServer&) = delete;
    LoopbackMailServer& operator=(const LoopbackMailServer&) = delete;

    /// Why no server can be started here (not root, Exim not installed); empty when one can.
    static QString unavailableReason();

    /// Empty when the server listens; otherwise why it does not (with Exim's own words).
    QString failure() const { return m_failure; }

    /// "smtp://127.0.0.1:" + port.
    QString url() const;
    quint16 port() const { return m_port; }

    static QString user() { return QStringLiteral("alice"); }
    /// Not ASCII, so that its encoding counts.
    static QString password() { return QStringLiteral("s3cret-\u00B0-pass"); }
    static QString inboxAddress() { return QStringLiteral("inbox@localhost"); }
    static QString refusedAddress() { return QStringLiteral("refused@localhost"); }
    /// Taken, but only after the server said nothing for 60 seconds at its RCPT.
    static QString slowAddress() { return QStringLiteral("slow@localhost"); }
    /// The PEM file of the certificate authority that signed the server's certificate.
    static QString authorityFile();

    /// The messages delivered so far, oldest first, each as the mailbox holds it.
    QByteArrayList messages() const;
    /// Waits until at least "count" messages were delivered; returns those there are then.
    QByteArrayList waitForMessages(int count, std::chrono::milliseconds limit) const;
    /// Exim's main log so far: one line per message taken (with its protocol, TLS and login),
    /// per refusal and per failed login.
    QString log() const;

private:
    bool writeConfiguration(Encryption encryption, std::chrono::seconds answerPause);
    bool waitUntilListening();

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_failure;
};
