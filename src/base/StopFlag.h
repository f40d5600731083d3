#pragma once

#include <atomic>
#include <memory>

/// A worker's stop request as the blocking waits below it see it (web requests, echo
/// requests, name lookups): a program that closes during a check has its workers end within
/// a moment instead of after a network time-out.
namespace StopFlag {

/// Makes "flag" the calling thread's stop flag while in scope.
class Scope
{
public:
    explicit Scope(std::shared_ptr<const std::atomic<bool>> flag);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::shared_ptr<const std::atomic<bool>> m_previous;
};

/// Whether the calling thread's stop flag is set; false on a thread without one.
bool requested();

} // namespace StopFlag
