#pragma once

#include "support/NetnsLab.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

/// A /24 of test hosts for sweeps, in network namespaces of this test process:
///   sender 198.18.5.10 (the machine that sweeps; its own address answers)
///   router 198.18.4.1, between the sender and
///     hosts 198.18.5.20 .. 198.18.5.25 (one namespace; they answer, web servers may run there)
///     silent 198.18.5.30 (a namespace that ignores echo requests)
/// Every other address of 198.18.5.0/24 either belongs to the router, which answers it at once
/// (Rest::RouterAnswers: a sweep runs through the subnet quickly), or is dropped without a word
/// (Rest::Silent: each costs the full receive time-out). Nothing leaves the namespaces. The
/// router sees every echo request that the sender sends off the sender itself.
class SubnetLab
{
public:
    enum class Rest
    {
        RouterAnswers,
        Silent
    };

    explicit SubnetLab(Rest rest);
    ~SubnetLab();

    /// Empty when the lab is ready; otherwise why not.
    QString failure() const { return m_lab.failure(); }

    static QString senderAddress() { return QStringLiteral("198.18.5.10"); }
    static QString silentAddress() { return QStringLiteral("198.18.5.30"); }
    /// 198.18.5.20 + index, index 0 to 5.
    static QString hostAddress(int index) { return QStringLiteral("198.18.5.%1").arg(20 + index); }
    static constexpr int HostCount = 6;

    /// The namespaces, for NetnsLab::Inside.
    const NetnsLab& lab() const { return m_lab; }
    static QString sender() { return QStringLiteral("send"); }
    static QString hosts() { return QStringLiteral("hosts"); }

    /// Starts recording, at the router, the target of every echo request the sender sends.
    bool startTap();
    /// The targets recorded so far, in the order the requests arrived.
    QStringList tappedTargets() const;

private:
    bool build(Rest rest);
    void tap(int socket);

    NetnsLab m_lab;
    std::atomic<bool> m_stopTap{false};
    std::thread m_tapThread;
    mutable std::mutex m_mutex;
    QStringList m_targets;
};
