/*
 * Holds the shared cancel flag that call, sleep and throwIfCancelled check, so a cancel is noticed
 * within about 20 ms.
 */
#include "base/UiBridge.h"

#include <thread>

UiBridge::UiBridge(QObject* context)
    : m_context(context), m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

void UiBridge::sleep(qint64 ms) const
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(std::max<qint64>(ms, 0));
    for (;;) {
        throwIfCancelled();
        const auto now = steady_clock::now();
        if (now >= end)
            return;
        // Sleeps in slices of at most 20 ms so that a cancel ends the wait promptly.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(20)));
    }
}

void UiBridge::throwIfCancelled() const
{
    if (m_cancelled->load())
        throw CheckCancelled{};
}

void UiBridge::cancel()
{
    m_cancelled->store(true);
}
