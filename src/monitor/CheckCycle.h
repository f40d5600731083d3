#pragma once

#include "net/PageFileWarning.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

enum class AlarmKind;
class AlarmDispatch;
class AlarmOutputs;
class CheckOutcomes;
class ConsoleSnapshots;
class EventConsole;
class LogList;
class MobileId;
class ModemDialer;
class MonitorSettings;
class QTimer;
class UiBridge;
class WorkerThreads;

/// The check cycle: a countdown to a deadline and, when it runs out or on Manual Check,
/// the air-conditioner check, then the ping check (each on a worker thread of its own),
/// each followed by the dialling of its alarm's numbers when an alarm armed the dialer,
/// then the countdown again. Owns the timers that chain the steps, the hand-overs
/// between them and the periodic self-restart. At most one cycle runs at a time.
/// The countdown wakes the program once, at its deadline; the seconds left are signalled once
/// a second only while someone shows them (setSecondsShown()).
/// Lives on the user-interface thread.
class CheckCycle : public QObject
{
    Q_OBJECT

public:
    CheckCycle(MonitorSettings& settings, EventConsole& console, LogList& log,
               AlarmOutputs& outputs, MobileId& mobileId, QString dataFolder, QString programFile,
               QObject* parent = nullptr);
    ~CheckCycle() override;

    /// Seconds until the next cycle starts (rounded up while counting down).
    int countdown() const;
    /// Completed ping checks counted for the periodic restart.
    qint64 RestartCount() const { return m_restartCount; }
    /// Whether a cycle is running (from its start to rearmCountdown).
    bool cycleRunning() const { return m_cycleRunning; }
    /// Whether Manual Check may be pressed.
    bool manualCheckEnabled() const { return m_manualCheckEnabled; }
    /// Whether the countdown runs towards its deadline.
    bool countdownRunning() const;
    /// Whether the seconds left are shown: countdownChanged() then comes once a second, as
    /// each second passes; otherwise only when the countdown is set, runs out or is shown
    /// again. Off at first.
    void setSecondsShown(bool shown);
    /// Whether the seconds left are signalled each second.
    bool secondsShown() const { return m_secondsShown; }
    /// Takes the checks' log snapshots and empties the console at the start of a cycle, so
    /// that lines written after a snapshot reach the next one.
    ConsoleSnapshots& snapshots() const { return *m_snapshots; }
    /// The modem dialer the alarms arm.
    ModemDialer& dialer() const { return *m_dialer; }
    /// What each check found, for the alarm channels.
    CheckOutcomes& outcomes() const { return *m_outcomes; }
    /// How many checker threads have not ended yet.
    int workersRunning() const;
    /// Waits up to "ms" for every checker thread to end; true when none runs.
    bool waitForWorkers(int ms) const;
    /// Whether the ping check sends each round of attempts to all hosts at once ("Parallel
    /// Ping", read by each ping check as it starts).
    bool parallelPing() const;
    /// Turns the all-hosts-at-once ping check on or off through its setting, from the next
    /// ping check on; throws SettingsWriteError as MonitorSettings::setFlag().
    void setParallelPing(bool on);
    /// What the periodic restart does instead of starting a fresh copy of the program without
    /// arguments and quitting (a front end that replaces itself in place). Called on the
    /// user-interface thread after the ping check's snapshot, while its worker ends.
    void setRestartHandler(std::function<void()> handler) { m_restartHandler = std::move(handler); }

    /// Whether an alarm does what the user set up for it (the window, the sound, the alarm
    /// script, the dialling) and the ping check sends the mobile record; on by default. Off,
    /// an alarm only writes its console line: a single check run for a monitoring system
    /// reports the alarm without raising it.
    void setAlarmActionsEnabled(bool enabled);
    /// Whether alarms carry out their actions (the default).
    bool alarmActionsEnabled() const;

    /// Sets the countdown to the interval without starting anything (start-up).
    void setCountdownToInterval();
    /// Starts the countdown towards its deadline (start-up).
    void start();

    /// Takes one second off the countdown at once (as if it had passed): shows the seconds
    /// left and starts a cycle at 0.
    void onCountdownTick();
    /// The interval field changed: the countdown takes the new interval at once.
    void followCheckInterval();
    /// Manual Check: starts the cycle at once.
    void startManualCheck();
    /// The tick of the ping timer: starts the ping checker.
    void onPingCheckDue();

    // What the checkers report, on the user-interface thread; the cycle decides each
    // hand-over here.
    /// Stops the countdown, disables Manual Check and empties the console (its lines that no
    /// snapshot holds are carried over to the next one).
    void startCycle();
    /// The air-conditioner check has taken its snapshot; "armedDialer": its alarm armed the
    /// dialer.
    void airConditionerCheckDone(bool armedDialer);
    /// The ping check has read the console for the last time (its snapshot and the mobile
    /// record's text).
    void pingReadingsDone(bool armedDialer);
    /// The ping check is over (the mobile record sent).
    void pingCheckDone(bool armedDialer);

    /// Hands over to the ping check.
    void startPingCheck();
    /// Hands back to counting: countdown from the interval, Manual Check enabled.
    void rearmCountdown();
    /// After every ping check: counts it while Restart Periodically is on and, at the
    /// tenth, starts a fresh copy of the program and asks to quit.
    void applyRestartRule();

    /// Stops the timers, cancels any running checker and waits for it to end: it unwinds
    /// within a moment without touching anything. Called before the window goes away.
    void shutdown();

Q_SIGNALS:
    /// The countdown shows a new value.
    void countdownChanged(int seconds);
    /// Manual Check was enabled or disabled.
    void manualCheckEnabledChanged(bool enabled);
    /// A cycle begins: its air-conditioner check starts (the console was just cleared).
    void cycleStarted();
    /// A worker reached the end of its run (for tests and measurements).
    void checkFinished();
    /// The ping check starts (its worker is being started).
    void pingCheckStarted();
    /// A unit's status reading is over (its last attempt made): the unit's list line and the
    /// status text as the console showed them (control characters replaced), and the attempts
    /// made.
    void unitStatusRead(const QString& unit, const QString& statusText, int attempts);
    /// A unit's temperature reading is over (its last attempt made): the value that attempt
    /// read, none when it failed; the attempts made; why it failed as the console said it.
    void unitTemperatureRead(const QString& unit, std::optional<double> celsius, int attempts,
                             const QString& failure);
    /// A host's attempts are over: its list line as last read (control characters replaced,
    /// as the console shows it), and the round trip of the echo
    /// in microseconds, none when the host did not answer; the attempts made; whether the last
    /// attempt failed because the system allows this program no ICMP socket at all.
    void hostPinged(const QString& line, std::optional<qint64> roundTripUs, int attempts,
                    bool notPermitted);
    /// A check is raising an alarm (before its sound, line, script and dialling).
    void alarmRaised(AlarmKind kind);
    /// A checker stopped on an unexpected error; the cycle goes on as after the check.
    void checkStopped(const QString& reason);
    /// The check of that alarm is over (the air-conditioner check after its snapshot, the ping
    /// check after the mobile record), as it hands over.
    void checkEnded(AlarmKind kind);

private:
    enum class Checker
    {
        AirConditioner,
        Ping
    };

    void setCountdown(int seconds);
    void armCountdown(qint64 ms);
    void stopCountdown();
    void armDueTimer();
    void armSecondsTimer();
    void onCountdownDue();
    void onSecondPassed();
    void runOutCountdown();
    void setManualCheckEnabled(bool enabled);
    void startAirConditionerCheck();
    void startChecker(Checker which);
    void checkerFailed(Checker which, const QString& reason);
    void releaseDialer();

    MonitorSettings& m_settings;
    EventConsole& m_console;
    LogList& m_log;
    QString m_dataFolder;
    QString m_programFile;
    std::unique_ptr<UiBridge> m_ui;
    ConsoleSnapshots* m_snapshots;
    ModemDialer* m_dialer;
    CheckOutcomes* m_outcomes;
    std::unique_ptr<AlarmDispatch> m_alarm;
    std::unique_ptr<WorkerThreads> m_workers;
    // Outlives the checks: a page-file failure episode spans cycles.
    PageFileWarning m_pageFileWarning;
    QTimer* m_dueTimer;     // fires once, at the deadline
    QTimer* m_secondsTimer; // fires as each second passes, while they are shown
    QTimer* m_pingCheckTimer;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    bool m_counting = false;     // the countdown runs towards m_deadline
    bool m_secondsShown = false; // countdownChanged() each second
    int m_countdown = 0;         // the seconds last shown
    qint64 m_restartCount = 0;
    bool m_cycleRunning = false;
    bool m_manualCheckEnabled = true;
    std::function<void()> m_restartHandler;
};
