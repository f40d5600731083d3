/*
 * Runs worker threads under the shared stop flag. Each thread marks itself finished under one
 * mutex. Finished threads are joined when the next one starts, and the destructor joins all of
 * them. A condition variable lets waitForAll block until none is running or the time is up.
 */
#include "base/WorkerThreads.h"

#include "base/StopFlag.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <exception>

WorkerThreads::WorkerThreads(std::shared_ptr<const std::atomic<bool>> stopFlag)
    : m_stopFlag(std::move(stopFlag))
{
}

WorkerThreads::~WorkerThreads()
{
    joinAll();
}

void WorkerThreads::start(std::function<void()> body)
{
    // Joins threads that ended earlier, so the list does not grow with each start.
    joinFinished();
    const std::lock_guard lock(m_mutex);
    Worker& worker = m_workers.emplace_back();
    // The captured reference stays valid because std::list never moves its nodes, even when
    // joinFinished splices them into another list.
    worker.thread = std::thread([this, &worker, body = std::move(body)] {
        {
            const StopFlag::Scope stop(m_stopFlag);
            try {
                body();
            } catch (const std::exception& e) {
                qWarning("worker ended by an unexpected error: %s", e.what());
            } catch (...) {
                qWarning("worker ended by an unexpected error");
            }
        }
        const std::lock_guard done(m_mutex);
        worker.finished = true;
        m_ended.notify_all();
    });
}

int WorkerThreads::running() const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Worker& worker : m_workers)
        count += worker.finished ? 0 : 1;
    return count;
}

bool WorkerThreads::waitForAll(int ms) const
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        for (const Worker& worker : m_workers)
            if (!worker.finished)
                return false;
        return true;
    });
}

void WorkerThreads::joinFinished()
{
    std::list<Worker> done;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->finished)
                done.splice(done.end(), m_workers, it++);
            else
                ++it;
        }
    }
    for (Worker& worker : done)
        worker.thread.join();
}

void WorkerThreads::joinAll()
{
    std::list<Worker> all;
    {
        const std::lock_guard lock(m_mutex);
        // Joined outside the lock because running workers take the mutex to mark themselves
        // finished; holding it while joining would deadlock.
        all.swap(m_workers);
    }
    for (Worker& worker : all)
        worker.thread.join();
}
