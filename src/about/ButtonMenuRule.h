#pragma once

#include <QtGlobal>

#include <functional>

/// When a button pops up a menu, a click on the button while the menu is open closes the menu
/// and then arrives at the button as a fresh click. This rule tells such a click apart: it
/// comes for the same button and menu within 100 ms of the menu closing, and only closes.
class ButtonMenuRule
{
public:
    /// Milliseconds on a monotonic clock; only differences count, so it may wrap.
    using TickSource = std::function<quint32()>;

    static constexpr quint32 ReopenGuardMs = 100;

    /// "ticks" defaults to the system's monotonic clock.
    explicit ButtonMenuRule(TickSource ticks = {});

    /// Whether a click on "button" should pop "menu" up. False when the last menu shown was
    /// this one, for this button, and it closed less than 100 ms ago; that last call is then
    /// forgotten, so the next click opens the menu again.
    bool shouldShow(const void* button, const void* menu);
    /// Records that "menu", shown for "button", has just closed.
    void menuClosed(const void* button, const void* menu);

private:
    TickSource m_ticks;
    const void* m_lastButton = nullptr;
    const void* m_lastMenu = nullptr;
    quint32 m_closedAt = 0;
};
