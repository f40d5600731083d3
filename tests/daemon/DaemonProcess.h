#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

/// The service manager's end of NOTIFY_SOCKET: a datagram socket in a temporary folder that
/// collects what the service reports ("READY=1", "STATUS=Next check in 600 s", ...).
class NotifyListener
{
public:
    NotifyListener();
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    /// The socket's path, for NOTIFY_SOCKET; empty when it could not be made.
    QString path() const { return m_path; }
    /// Every message received so far, oldest first.
    QList<QByteArray> messages();
    /// Waits until a message received after the first "from" ones satisfies "matches"; returns
    /// its index, or -1 when "limitMs" ran out.
    int waitFor(const std::function<bool(const QByteArray&)>& matches, int limitMs, int from = 0);
    /// Waits for a message equal to "message" (or holding it as one of its lines).
    int waitFor(const QByteArray& message, int limitMs, int from = 0);

private:
    void receive(int waitMs);

    QString m_folder;
    QString m_path;
    int m_fd = -1;
    QList<QByteArray> m_messages;
};

/// The real tocsineld started as a test would start a service: no display in its environment,
/// a data folder of the test's own, standard output and error captured (or standard output on
/// a terminal the test gives), and a notify socket the test listens on. Killed at the end if
/// still running.
class DaemonProcess
{
public:
    /// The program file (TOCSINEL_DAEMON in the environment).
    static QString programFile();

    /// Starts the service with "arguments"; "stdoutFile" (a terminal's path, say) replaces the
    /// captured standard output, appended to; "wrapper" runs the program (e.g. in another
    /// namespace); "environment" ("NAME=value") is added to its environment; "stderrFile"
    /// replaces the captured standard error, appended to (the same file as "stdoutFile", as a
    /// service manager gives both to the journal).
    explicit DaemonProcess(const QStringList& arguments, const QString& stdoutFile = {},
                           const QStringList& wrapper = {}, const QStringList& environment = {},
                           const QString& stderrFile = {});
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    bool started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }
    NotifyListener& notifications() { return m_notify; }

    /// Sends a signal to the process.
    void signal(int signalNumber) const;
    /// Waits up to "limitMs" for the process to end; true when it did.
    bool waitForExit(int limitMs);
    /// Whether it ended on its own with an exit code (not by a signal).
    bool exitedNormally() const;
    int exitCode() const { return m_process.exitCode(); }

    /// Standard output and error so far.
    QByteArray standardOutput();
    QByteArray standardError();
    /// Waits until standard output holds "text"; false when "limitMs" ran out.
    bool waitForOutput(const QByteArray& text, int limitMs);
    /// Waits until standard error holds "text" "count" times; false when "limitMs" ran out.
    bool waitForError(const QByteArray& text, int limitMs, int count = 1);

private:
    void collect();

    NotifyListener m_notify;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_error;
    bool m_started = false;
};
