/*
 * menuClosed stamps the closing time with its button and menu; shouldShow then refuses one click
 * on that same pair within ReopenGuardMs and forgets the pair.
 */
#include "about/ButtonMenuRule.h"

#include <QDeadlineTimer>

ButtonMenuRule::ButtonMenuRule(TickSource ticks) : m_ticks(std::move(ticks))
{
    if (!m_ticks) {
        m_ticks = [] {
            // A 32-bit millisecond count, like the system's tick count: it wraps after 49 days.
            return static_cast<quint32>(QDeadlineTimer::current().deadline());
        };
    }
}

bool ButtonMenuRule::shouldShow(const void* button, const void* menu)
{
    // Unsigned subtraction keeps the gap right across a clock wrap.
    if (m_lastButton && button == m_lastButton && menu == m_lastMenu &&
        static_cast<quint32>(m_ticks() - m_closedAt) < ReopenGuardMs) {
        m_lastButton = nullptr;
        m_lastMenu = nullptr;
        return false;
    }
    return true;
}

void ButtonMenuRule::menuClosed(const void* button, const void* menu)
{
    m_closedAt = m_ticks();
    m_lastButton = button;
    m_lastMenu = menu;
}
