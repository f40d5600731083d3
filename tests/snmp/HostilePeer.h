#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <thread>

/// A hand-made SNMP peer on a loopback UDP port, for agents that misbehave. It takes each
/// request and, by its behaviour, answers nothing, answers garbage or a huge datagram, or relays
/// the request to a real agent and hands the agent's answer back late or from another port.
class HostilePeer
{
public:
    enum class Behaviour
    {
        Silent,             ///< never answers
        Garbage,            ///< answers bytes that are no SNMP message
        Huge,               ///< answers a 65,000-byte datagram
        Relay,              ///< relays to the agent and back: a well-behaved agent
        RelayLate,          ///< relays, but hands the answer back after "delay"
        RelayFromElsewhere, ///< relays, but answers from another port
    };

    HostilePeer(Behaviour behaviour, quint16 agentPort = 0,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    quint16 port() const { return m_port; }
    /// How many requests arrived.
    int requests() const { return m_requests.load(); }

private:
    void serve();

    Behaviour m_behaviour;
    quint16 m_agentPort;
    std::chrono::milliseconds m_delay;
    int m_socket = -1;
    int m_elsewhere = -1;
    quint16 m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
