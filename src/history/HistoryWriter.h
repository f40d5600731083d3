#pragma once

#include <QObject>

#include <functional>
#include <memory>

class HistoryStore;

/// Drives a HistoryStore on a thread of its own, so that a history file on a slow or hung disk
/// never holds up the thread that hands it the checks (the user-interface thread). Jobs run one
/// at a time, in the order they were posted. A long pruning runs one batch at a time while no
/// job waits, so a check posted meanwhile waits for one batch at most. Their answers go back to the
/// receiver's thread, and only while the writer is there: a job still running when the writer goes
/// never touches the receiver. The thread is never joined while it works: the destructor waits at
/// most ExitWaitMs for the jobs posted, then leaves the thread to end on its own; a job still
/// running then finishes without effect on its owner, and the jobs behind it are given up.
class HistoryWriter
{
public:
    /// Runs "answer" on the receiver's thread, unless the writer is gone by then.
    using Reply = std::function<void(std::function<void()> answer)>;
    /// One job: runs on the writer's thread with the store it alone uses.
    using Job = std::function<void(HistoryStore& store, const Reply& reply)>;

    /// The longest wait for the posted jobs when the writer goes (at program exit).
    static constexpr int ExitWaitMs = 5000;

    /// "receiver" lives on the thread the answers are for; "clock" is passed to the store.
    explicit HistoryWriter(QObject* receiver, std::function<qint64()> clock = {});
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    /// Queues "job" behind the others and returns at once. Call from the owner's thread.
    void post(Job job);
    /// Waits up to "ms" milliseconds until no job is queued or running and no pruning has
    /// batches left; true when none is.
    bool waitForIdle(int ms) const;

    /// For tests: runs on the writer's thread before each job, as a disk that hangs would hold
    /// it. A job whose writer went meanwhile is then given up.
    void setBeforeEachJob(std::function<void()> hook);

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_started = false; ///< the thread runs (post() and the destructor are on one thread)
};
