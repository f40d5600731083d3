#pragma once

#include "monitor/CheckContext.h"

#include <QString>

/// The ping check: sends echo requests with retries to every host of the ping list,
/// shows every attempt on the console, raises the ping alarm when a watched host stayed
/// silent through all its attempts, writes the log snapshot and hands the cycle on.
/// One object per run, on a worker thread of its own.
class TPing
{
public:
    explicit TPing(CheckContext context);

    /// The thread body: runs PingNow once.
    void Execute();

    /// The whole check.
    void PingNow();

private:
    bool pingHost(qsizetype position, const QString& firstReading, bool* watchOnly);
    bool attempt(const QString& line, bool* watchOnly);

    CheckContext m_ctx;
    bool m_permissionExplained = false; ///< the missing ICMP access was told in this check
};
