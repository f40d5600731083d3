#pragma once

#include "monitor/CheckContext.h"
#include "platform/Icmp.h"

#include <QString>
#include <QStringList>

/// The ping check: sends echo requests with retries to every host of the ping list,
/// shows every attempt on the console, raises the ping alarm when a watched host stayed
/// silent through all its attempts, writes the log snapshot and hands the cycle on.
/// One object per run, on a worker thread of its own. With "Parallel Ping" each round of
/// attempts goes to all hosts at once, paced by "Ping Interval (ms)", and the console shows the
/// same lines in the same order.
class PingCheck
{
public:
    explicit PingCheck(CheckContext context);

    /// The thread body: runs checkHosts once.
    void run();

    /// The whole check.
    void checkHosts();

private:
    /// One attempt's outcome, as its console line shows it.
    struct Attempt
    {
        QString line;              ///< the list line as read for the attempt
        bool echoed = false;       ///< an echo reply came
        bool notPermitted = false; ///< the system allows no ICMP socket
        qint64 roundTripUs = 0;    ///< of the echo in microseconds, when one came
        bool last = false;         ///< the host's last attempt (it answered or had its retries)
    };

    /// What the first attempt at a host needs, read on the user-interface thread.
    struct HostReading
    {
        bool found = false;     ///< there is a host at or after the position asked for
        qsizetype position = 0; ///< its place in the list
        QString line;           ///< the list line as read
        QString retryText;      ///< "Retry on Failure:"
        QString timeoutText;    ///< "Connection Timeout (s):"
    };

    HostReading readHost(qsizetype from) const;
    bool pingOneAfterAnother();
    bool pingAllAtOnce(const QStringList& firstReading);
    void writeAttempt(const Attempt& attempt);
    int timeoutMs(const QString& timeoutText) const;

    CheckContext m_ctx;
    EchoSession m_icmp;                 ///< one ICMP socket for the whole check
    bool m_permissionExplained = false; ///< the missing ICMP access was told in this check
    int m_attemptsOfHost = 0;           ///< attempts written so far for the current host
};
