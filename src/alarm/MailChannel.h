#pragma once

#include <QString>

#include <chrono>

class MonitorSettings;

/// The mail settings at the moment of sending, as the fields hold them.
struct MailSettings
{
    QString server;   ///< "Mail Server": smtp://host[:port] or smtps://host[:port]
    QString from;     ///< "Mail From"
    QString to;       ///< "Mail To": addresses separated by ";"
    QString user;     ///< "Mail User"; empty: no login
    QString password; ///< "Mail Password"; never shown or written anywhere but settings.ini
    QString timeout;  ///< the connection time-out field's text
    QString caFile;   ///< "Mail CA File": certificates to trust instead of the system's store

    /// Reads the fields now. Call on the user-interface thread.
    static MailSettings read(const MonitorSettings& settings);
    /// Whether alarm mail is set up: a server and at least one recipient.
    bool enabled() const;
};

/// The mail channel: one message per alarm, and the test message of the window's Test button
/// and the service's --test-mail. Runs on any thread; blocks for at most the bound below.
namespace MailChannel {

/// The subject of an alarm mail: "Tocsinel: Ping ALARM!" (or "... Air Conditioner ALARM!")
/// followed by this machine's host name in parentheses.
QString alarmSubject(bool airConditioner);

/// Sends one message with this subject and body. Returns an empty text when the server took it,
/// else the reason (never holding the password).
QString send(const MailSettings& settings, const QString& subject, const QString& body);

/// Sends the test message; returns as send().
QString sendTest(const MailSettings& settings);

/// How long a send may take at most with this time-out text (its overall limit).
std::chrono::milliseconds bound(const QString& timeoutText);

/// This machine's host name as the mail shows it.
QString hostName();

} // namespace MailChannel
