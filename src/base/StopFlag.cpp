/*
 * Keeps one stop flag per thread; each Scope installs its flag and restores the previous one when
 * it ends, so scopes nest.
 */
#include "base/StopFlag.h"

namespace {

thread_local std::shared_ptr<const std::atomic<bool>> t_flag;

} // namespace

namespace StopFlag {

Scope::Scope(std::shared_ptr<const std::atomic<bool>> flag) : m_previous(std::move(t_flag))
{
    t_flag = std::move(flag);
}

Scope::~Scope()
{
    t_flag = std::move(m_previous);
}

bool requested()
{
    return t_flag && t_flag->load();
}

} // namespace StopFlag
