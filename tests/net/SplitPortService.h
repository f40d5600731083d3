#pragma once

#include "support/LoopbackHttpServer.h"
#include "support/NetnsLab.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

/// The maker's service as it is deployed: https on port 443 and plain http on port 80 of one
/// host, here 127.0.0.1 inside a network namespace of the test, so that a post to "127.0.0.1"
/// meets each scheme on a port of its own and the plain port shows whether it was used. The
/// creating thread is inside the namespace while the object lives. Needs root.
class SplitPortService
{
public:
    /// What listens on the https port.
    enum class SecurePort
    {
        /// Nothing: the port refuses.
        Refused,
        /// A TLS server whose certificate the system does not trust (the test's own authority).
        UntrustedCertificate,
    };

    SplitPortService(SecurePort secure, const LoopbackHttpServer::Handler& handler);
    ~SplitPortService();
    SplitPortService(const SplitPortService&) = delete;
    SplitPortService& operator=(const SplitPortService&) = delete;

    /// Empty when the service runs; otherwise why not (not root, no "ip" command, ...).
    QString failure() const { return m_failure; }
    /// The service host to post to: "127.0.0.1", no port.
    static QString host() { return QStringLiteral("127.0.0.1"); }
    /// The requests the plain http port handled.
    std::vector<LoopbackHttpServer::Request> plainRequests() const;
    /// The requests the https port handled (none when it refuses).
    std::vector<LoopbackHttpServer::Request> secureRequests() const;

private:
    QString m_failure;
    NetnsLab m_lab;
    std::optional<NetnsLab::Inside> m_inside;
    std::optional<LoopbackHttpServer> m_secure;
    std::optional<LoopbackHttpServer> m_plain;
};
