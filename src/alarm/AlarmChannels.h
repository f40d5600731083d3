#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class WorkerThreads;

/// The channels that carry an alarm beyond this machine (mail, and any other that joins): each
/// runs on a worker of its own, all at the same time, after the alarm's own steps. The caller
/// waits until every channel has ended or the longest bound has passed, whichever comes first,
/// so a server that hangs or drips its answers never holds the check cycle longer than that. A
/// channel still running then goes on alone and reports when it ends.
class AlarmChannels
{
public:
    struct Channel
    {
        QString name;                    ///< for the reader of the code ("mail")
        std::chrono::milliseconds bound; ///< the longest the channel may run
        std::function<void()> send;      ///< sends and reports its own outcome; must not throw
    };

    /// "stopFlag" is set when the program closes: the channels' network waits end at once.
    explicit AlarmChannels(std::shared_ptr<const std::atomic<bool>> stopFlag);
    /// Joins every channel worker (set the stop flag first, or they run to their bound).
    ~AlarmChannels();
    AlarmChannels(const AlarmChannels&) = delete;
    AlarmChannels& operator=(const AlarmChannels&) = delete;

    /// Starts every channel and waits as said above; returns how many were still running when
    /// the wait ended. "cancelled" is asked at short intervals: true ends the wait at once.
    int run(QList<Channel> channels, const std::function<bool()>& cancelled = {});

    /// Joins every channel worker (after the stop flag was set).
    void joinAll();

private:
    std::unique_ptr<WorkerThreads> m_workers;
};
