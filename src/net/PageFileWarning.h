#pragma once

#include <QString>

#include <atomic>

/// Tells a page file that cannot be written once per failure episode. A data folder that is
/// read-only or full fails every download's write; the pages are read from the downloaded bytes
/// all the same, so the user needs to hear it once, not at every attempt. The first failed
/// write of an episode is told, later ones are not, and a write that succeeds ends the episode.
/// One object serves all the runs of its owner (every check cycle, every sweep), so an episode
/// outlives the run that began it. Safe to use from any thread.
class PageFileWarning
{
public:
    /// Records a write that failed; true when it begins an episode, so it is to be told.
    bool failed() { return !m_failing.exchange(true); }
    /// Records a write that succeeded: the episode, if any, is over.
    void written() { m_failing.store(false); }
    /// Records the outcome of one write ("failure" empty when it succeeded); true when it
    /// begins an episode, so it is to be told.
    bool noteWrite(const QString& failure)
    {
        if (failure.isEmpty()) {
            written();
            return false;
        }
        return failed();
    }

    /// The text that tells it, "failure" being why the write failed.
    static QString message(const QString& failure)
    {
        return QStringLiteral("Page file not written: ") + failure;
    }

private:
    std::atomic<bool> m_failing{false};
};
