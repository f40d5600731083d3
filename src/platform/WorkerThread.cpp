/*
 * Keeps a count of detached worker threads under one mutex: Start raises it before the thread
 * exists, each thread lowers it and wakes the waiters when its body ends, and WaitForAll sleeps on
 * that signal until the count is zero or the time runs out.
 */
#include "platform/WorkerThread.h"

#include "platform/UiBridge.h"

#include <QDebug>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex g_mutex;
std::condition_variable g_ended;
int g_running = 0;

} // namespace

namespace WorkerThread {

void Start(std::function<void()> body)
{
    {
        std::lock_guard lock(g_mutex);
        // Counted before the thread starts, so a WaitForAll called right after Start cannot see
        // zero while this worker is still to run.
        ++g_running;
    }
    std::thread([body = std::move(body)] {
        try {
            body();
        } catch (const CheckCancelled&) {
            // The program is closing.
        } catch (const std::exception& e) {
            qWarning("worker ended by an unexpected error: %s", e.what());
        }
        std::lock_guard lock(g_mutex);
        --g_running;
        g_ended.notify_all();
    }).detach();
}

int Running()
{
    std::lock_guard lock(g_mutex);
    return g_running;
}

bool WaitForAll(int ms)
{
    std::unique_lock lock(g_mutex);
    // The predicate is checked under the lock, so a spurious wakeup does not end the wait early
    // and a count already at zero returns true at once.
    return g_ended.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_running == 0; });
}

} // namespace WorkerThread
