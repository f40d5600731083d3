/*
 * Starts each channel on a worker and waits until all have ended, the longest bound has passed, or
 * the caller cancels. The counter sits in shared state, so a worker ending after run returns still
 * updates live memory.
 */
#include "alarm/AlarmChannels.h"

#include "base/WorkerThreads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// The channels of one run still working; shared with the workers, which may outlive the wait.
struct Pending
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

} // namespace

AlarmChannels::AlarmChannels(std::shared_ptr<const std::atomic<bool>> stopFlag)
    : m_workers(std::make_unique<WorkerThreads>(std::move(stopFlag)))
{
}

AlarmChannels::~AlarmChannels() = default;

void AlarmChannels::joinAll()
{
    m_workers->joinAll();
}

int AlarmChannels::run(QList<Channel> channels, const std::function<bool()>& cancelled)
{
    if (channels.isEmpty())
        return 0;
    using Clock = std::chrono::steady_clock;
    auto pending = std::make_shared<Pending>();
    // Set before any worker starts, so an early finisher only counts down from the full total.
    pending->running = int(channels.size());
    std::chrono::milliseconds longest{0};
    for (Channel& channel : channels) {
        longest = std::max(longest, channel.bound);
        m_workers->start([pending, send = std::move(channel.send)] {
            // Catching here keeps a throwing channel from skipping its count-down.
            try {
                send();
            } catch (...) {
                // A channel reports its own failures; the program closing may cut it short.
            }
            const std::lock_guard lock(pending->mutex);
            --pending->running;
            pending->ended.notify_all();
        });
    }
    // One deadline for all channels: bounds of 2 s and 5.5 s wait at most 5.5 s.
    const Clock::time_point deadline = Clock::now() + longest;
    std::unique_lock lock(pending->mutex);
    while (pending->running > 0 && Clock::now() < deadline) {
        if (cancelled && cancelled())
            break;
        // Waking at least every 50 ms is what lets "cancelled" be asked at short intervals.
        const Clock::time_point wake =
            std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
        pending->ended.wait_until(lock, wake);
    }
    // Read under the lock; channels counted here keep running alone.
    return pending->running;
}
