#pragma once

#include <QByteArray>
#include <QString>

#include <future>
#include <thread>

class NetnsLab;

/// A peer on the lab's silent host: reads the echo requests that arrive there through a raw
/// socket and answers the first few of them itself, either correctly or with one thing forged.
class EchoResponder
{
public:
    enum class Forgery
    {
        None,                 ///< a correct echo reply
        WrongIdentifier,      ///< echo reply with another identifier
        WrongSequence,        ///< echo reply with another sequence number
        AlteredData,          ///< echo reply whose data differs in one byte
        ShortData,            ///< echo reply missing the last data byte
        BadChecksum,          ///< echo reply with a wrong ICMP checksum
        TruncatedHeader,      ///< an echo reply cut to four bytes
        WrongSource,          ///< a correct echo reply sent from another address
        RequestEchoed,        ///< the request itself sent back unchanged
        UnreachableForUs,     ///< host unreachable quoting the request
        UnreachableForOther,  ///< host unreachable quoting another identifier
        UnreachableElsewhere, ///< host unreachable quoting a request to another address
        UnreachableOfReply,   ///< host unreachable quoting an echo reply, not a request
        UnreachableCutShort   ///< host unreachable whose quote ends inside the ICMP header
    };

    /// Starts listening on the silent host; answers at most "answers" requests from the sender
    /// and stops after "listenMs" at the latest.
    EchoResponder(const NetnsLab& lab, Forgery forgery, int answers, int listenMs);
    /// Waits for the responder to stop.
    ~EchoResponder();
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;

    /// Blocks until the responder listens; false when it could not start (see failure()).
    bool waitUntilListening();
    /// Why the responder could not start.
    QString failure() const { return m_failure; }
    /// Waits for the responder to stop and returns how many requests it answered.
    int finish();

    /// The answer to "request" (a whole IPv4 packet as received) with "forgery" applied.
    static QByteArray forge(const QByteArray& request, Forgery forgery);

private:
    void run();
    void listen(int listener, int aliasSender);

    const NetnsLab& m_lab;
    const Forgery m_forgery;
    const int m_answers;
    const int m_listenMs;
    int m_answered = 0;
    QString m_failure;
    std::promise<bool> m_listening;
    std::future<bool> m_listeningResult;
    std::thread m_thread;
};
