#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

/// The worker threads of one owner ("one worker per run"). Each body runs on a thread of its
/// own with the owner's stop flag as its StopFlag, so the network waits below it end early once
/// the flag is set. The owner keeps every thread and joins it: a finished one at the next
/// start, the rest when the owner goes (after setting the flag).
class WorkerThreads
{
public:
    /// "stopFlag" is what the owner sets when it wants its workers to end.
    explicit WorkerThreads(std::shared_ptr<const std::atomic<bool>> stopFlag);
    /// Joins every worker; set the stop flag first.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    /// Starts "body" on a new thread and returns at once. An exception that leaves the body
    /// ends only that thread (the body should catch what it can report).
    void start(std::function<void()> body);

    /// How many workers have not finished their body yet.
    int running() const;

    /// Waits up to "ms" milliseconds until no worker runs; true when none does.
    bool waitForAll(int ms) const;

    /// Joins every worker (set the stop flag first, or wait for them to finish).
    void joinAll();

private:
    struct Worker
    {
        std::thread thread;
        bool finished = false; // guarded by m_mutex
    };

    void joinFinished();

    std::shared_ptr<const std::atomic<bool>> m_stopFlag;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    std::list<Worker> m_workers;
};
