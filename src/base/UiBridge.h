#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <type_traits>

/// Thrown inside a worker when the program is closing: the worker unwinds and ends
/// without touching the window again.
struct CheckCancelled
{
};

/// Carries a worker's calls over to the user-interface thread, one at a time, and waits
/// for each to finish (the worker never touches a control itself). When the owner is
/// being destroyed, cancel() makes every waiting and every later call throw
/// CheckCancelled, so no worker is left waiting on a window that is gone.
class UiBridge
{
public:
    /// "context" lives on the user-interface thread; calls run in its thread.
    explicit UiBridge(QObject* context);

    /// Runs "fn" on the user-interface thread and returns its result (or rethrows what it
    /// threw). Called on that thread itself, runs it at once.
    template <typename Fn> auto call(Fn fn) -> std::invoke_result_t<Fn>;

    /// Sleeps for "ms" milliseconds (nothing for 0 or less); throws CheckCancelled as soon
    /// as the bridge is cancelled.
    void sleep(qint64 ms) const;

    /// Throws CheckCancelled when the bridge has been cancelled.
    void throwIfCancelled() const;

    /// Makes all waiting and later calls throw CheckCancelled. Call on the UI thread.
    void cancel();
    bool cancelled() const { return m_cancelled->load(); }
    /// The flag that cancel() sets, for the workers' stop flag (see WorkerThreads).
    std::shared_ptr<const std::atomic<bool>> cancelFlag() const { return m_cancelled; }

private:
    QObject* m_context;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

template <typename Fn> auto UiBridge::call(Fn fn) -> std::invoke_result_t<Fn>
{
    using Result = std::invoke_result_t<Fn>;
    throwIfCancelled();
    if (QThread::currentThread() == m_context->thread())
        return fn();

    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    // A queued call whose context is destroyed is dropped by Qt, so the lambda (and the
    // references it holds to the worker's stack) never runs after cancel() unwound the worker.
    QMetaObject::invokeMethod(
        m_context,
        [promise, cancelled = m_cancelled, fn = std::move(fn)]() mutable {
            // Once cancelled, the worker may have unwound: "fn" refers to its stack.
            if (cancelled->load()) {
                promise->set_exception(std::make_exception_ptr(CheckCancelled{}));
                return;
            }
            try {
                if constexpr (std::is_void_v<Result>) {
                    fn();
                    promise->set_value();
                } else {
                    promise->set_value(fn());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        throwIfCancelled();
    return future.get();
}
