#include "history/HistoryWriter.h"

#include "history/HistoryStore.h"

#include "base/ReplyBox.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

struct HistoryWriter::State
{
    explicit State(QObject* receiver, std::function<qint64()> clock)
        : replies(ReplyBox::create(receiver)), store(std::move(clock))
    {
        store.setPruneInSteps(true);
    }

    void run()
    {
        work();
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    void work()
    {
        const Reply reply = [box = replies](std::function<void()> fn) { box->post(std::move(fn)); };
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] {
                return !jobs.empty() || leaving || abandoned || store.prunePending();
            });
            if (abandoned)
                return;
            if (jobs.empty() && store.prunePending() && !leaving) {
                // One batch of a long pruning, then the jobs posted meanwhile come first.
                busy = true;
                lock.unlock();
                store.pruneStep();
                lock.lock();
                pruning = store.prunePending();
                busy = false;
                changed.notify_all();
                continue;
            }
            if (jobs.empty())
                return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            const std::function<void()> hook = beforeEachJob;
            lock.unlock();
            if (hook)
                hook();
            lock.lock();
            if (abandoned)
                return;
            lock.unlock();
            try {
                job(store, reply);
            } catch (const std::exception& e) {
                qWarning("history writer: a job ended by an unexpected error: %s", e.what());
            } catch (...) {
                qWarning("history writer: a job ended by an unexpected error");
            }
            lock.lock();
            pruning = store.prunePending();
            busy = false;
            changed.notify_all();
        }
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Job> jobs;
    bool busy = false;
    bool pruning = false;   ///< a pruning has batches left (the store's state, under the lock)
    bool leaving = false;   ///< the owner goes: run what is queued, then end
    bool abandoned = false; ///< the owner went without waiting: end after the running job
    bool ended = false;     ///< the thread touches nothing more
    std::shared_ptr<ReplyBox> replies; ///< closed once the owner went
    std::function<void()> beforeEachJob;
    HistoryStore store; ///< touched by the writer's thread only
};

HistoryWriter::HistoryWriter(QObject* receiver, std::function<qint64()> clock)
    : m_state(std::make_shared<State>(receiver, std::move(clock)))
{
}

HistoryWriter::~HistoryWriter()
{
    m_state->replies->close();
    if (!m_started)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->leaving = true;
    m_state->changed.notify_all();
    const bool done =
        m_state->changed.wait_for(lock, std::chrono::milliseconds(ExitWaitMs),
                                  [this] { return m_state->jobs.empty() && !m_state->busy; });
    if (!done) {
        qWarning("history writer: a write still pending after %d ms is given up", ExitWaitMs);
        m_state->abandoned = true;
        m_state->jobs.clear();
        // The thread ends by itself; the store closes with the last owner of the state.
        return;
    }
    // The thread is ending at once: the file is closed here, before the program goes on.
    m_state->changed.wait(lock, [this] { return m_state->ended; });
    m_state->store.close();
}

void HistoryWriter::post(Job job)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        m_state->changed.notify_all();
    }
    // Started by the first job (a program that records nothing has no thread for it). The
    // thread holds the state too: it outlives the writer when a job hangs.
    if (!m_started) {
        m_started = true;
        std::thread([state = m_state] { state->run(); }).detach();
    }
}

bool HistoryWriter::waitForIdle(int ms) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return m_state->jobs.empty() && !m_state->busy && !m_state->pruning;
    });
}

void HistoryWriter::setBeforeEachJob(std::function<void()> hook)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->beforeEachJob = std::move(hook);
}
