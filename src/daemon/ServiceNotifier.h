#pragma once

#include <QByteArray>
#include <QString>

/// Tells the service manager how the service is doing, through the datagram socket that
/// systemd names in NOTIFY_SOCKET ("READY=1", "STATUS=...", "RELOADING=1", "STOPPING=1"):
/// a path ("/run/systemd/notify") or a name in the abstract namespace ("@name"). Without that
/// variable every call does nothing; so does a variable this notifier cannot use, which
/// problem() explains. The variable is kept, so a re-executed program (the same process)
/// reports again.
class ServiceNotifier
{
public:
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    /// Whether a service manager listens.
    bool enabled() const { return m_fd >= 0; }
    /// Why NOTIFY_SOCKET is set but not used (a path longer than a socket address holds, not
    /// a path or "@name"); empty otherwise.
    QString problem() const { return m_problem; }
    /// Sends one state message (lines "KEY=value"); failures are ignored.
    void notify(const QByteArray& state) const;

private:
    int m_fd = -1;
    QByteArray m_address; ///< the sockaddr_un bytes
    QString m_problem;
};
