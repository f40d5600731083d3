#pragma once

#include <QByteArray>

/// Tells the service manager how the service is doing, through the datagram socket that
/// systemd names in NOTIFY_SOCKET ("READY=1", "STATUS=...", "RELOADING=1", "STOPPING=1").
/// Without that variable every call does nothing. The variable is kept, so a re-executed
/// program (the same process) reports again.
class ServiceNotifier
{
public:
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    /// Whether a service manager listens.
    bool enabled() const { return m_fd >= 0; }
    /// Sends one state message (lines "KEY=value"); failures are ignored.
    void notify(const QByteArray& state) const;

private:
    int m_fd = -1;
    QByteArray m_address; ///< the sockaddr_un bytes
};
