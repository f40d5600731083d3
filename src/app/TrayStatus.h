#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

enum class AlarmKind;
class CheckCycle;

/// What the notification-area icon tells about the checks, without any widget: its tool tip
/// (the product name, the result of the last finished check cycle and when the next one is
/// due) and whether that cycle raised an alarm (the icon then wears a red mark). A cycle's
/// result is decided when it hands back to counting; until then the previous one stands.
/// Lives on the user-interface thread.
class TrayStatus : public QObject
{
    Q_OBJECT

public:
    /// The wall clock in milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    explicit TrayStatus(QObject* parent = nullptr);

    /// Replaces the wall clock (tests).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    /// The tool tip's first line.
    void setProductName(const QString& name);
    /// Follows the cycle's signals from now on and takes its countdown as it stands.
    void follow(const CheckCycle& cycle);

    /// The tool tip text now.
    const QString& toolTip() const { return m_toolTip; }
    /// Whether the last finished cycle raised an alarm.
    bool alarm() const { return m_last && (m_last->airConditioner || m_last->ping); }

    // What the cycle reports (connected by follow()).
    /// The countdown shows "seconds"; 0 means a cycle is starting.
    void countdownChanged(int seconds);
    /// A cycle's first check began.
    void cycleStarted();
    /// A check of the running cycle raised an alarm.
    void alarmRaised(AlarmKind kind);
    /// A checker of the running cycle stopped on an unexpected error.
    void checkStopped();
    /// Manual Check was enabled or disabled: enabling it ends a running cycle.
    void manualCheckEnabledChanged(bool enabled);

Q_SIGNALS:
    /// The tool tip text changed.
    void toolTipChanged(const QString& text);
    /// The alarm mark comes or goes.
    void alarmChanged(bool alarm);

private:
    struct Result
    {
        bool airConditioner = false;
        bool ping = false;
        bool stopped = false;
    };

    void beginCycle();
    void refresh();
    QString resultLine() const;
    QString dueLine() const;

    Clock m_clock;
    QString m_productName;
    // The result of the last finished cycle (none before the first) and the one being
    // collected while a cycle runs.
    std::optional<Result> m_last;
    Result m_collecting;
    bool m_running = false;
    // When the next cycle is due, fixed when the countdown is armed; the once-a-second
    // ticks leave it alone unless the countdown has drifted away from the clock.
    std::optional<qint64> m_dueMs;
    QString m_dueText;
    int m_lastSeconds = 0;
    QString m_toolTip;
};
