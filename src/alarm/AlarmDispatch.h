#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AlarmChannels;
class AlarmOutputs;
class EventConsole;
class MobileId;
class ModemDialer;
class MonitorSettings;
class UiBridge;

/// The two kinds of alarm.
enum class AlarmKind
{
    AirConditioner,
    Ping,
};

/// Makes an alarm known in every way the user set up: restores the window, plays
/// alarm.wav, writes the alarm line, calls the alarm script (a web address that gets
/// the console text, or a local file that is opened), arms the dialer and, with "Notify" on,
/// shows a desktop notification naming what failed; then the alarm channels (mail) carry the
/// same console text off the machine, in parallel and each within its bound. Also sends
/// the mobile record after every ping check. Runs on the checker's worker thread;
/// everything that touches the window goes through the bridge.
class AlarmDispatch
{
public:
    AlarmDispatch(UiBridge& ui, MonitorSettings& settings, EventConsole& console,
                  AlarmOutputs& outputs, ModemDialer& dialer, MobileId& mobileId,
                  QString programFolder);
    ~AlarmDispatch();

    /// Runs the alarm steps for "kind". Returns whether the dialer was armed; an armed
    /// dialer starts only when the checker calls ModemDialer::startArmed() on the UI thread.
    bool dispatchAlarm(AlarmKind kind, bool overTemperature);

    /// Sends the console text to the maker's service while a mobile ID is held.
    /// "consoleRead" runs on the user-interface thread right after the console text is read
    /// (at once when no record is sent), before the request: what may write to the console
    /// now (an armed dialer) goes there.
    void sendMobileRecord(const std::function<void()>& consoleRead);

    /// Off: dispatchAlarm only writes the alarm line (no window, sound, script or dialling) and
    /// sendMobileRecord sends nothing. On by default.
    void setActionsEnabled(bool enabled) { m_actionsEnabled = enabled; }
    /// Whether an alarm's actions are carried out.
    bool actionsEnabled() const { return m_actionsEnabled; }

    /// Where the desktop notification finds the hosts or units that failed in the running
    /// check; called on the user-interface thread.
    void setFailedSource(std::function<QStringList(AlarmKind)> failedOf)
    {
        m_failedOf = std::move(failedOf);
    }

    /// The sound file: "alarm.wav" beside the executable, else the installed one.
    QString alarmSoundFile() const;

    /// Ends the alarm channels still running (the bridge must be cancelled first).
    void stopChannels();

private:
    void addLine(bool red, const QString& message);
    void callAlarmScript(AlarmKind kind);
    void runChannels(AlarmKind kind, const QString& consoleText);

    UiBridge& m_ui;
    MonitorSettings& m_settings;
    EventConsole& m_console;
    AlarmOutputs& m_outputs;
    ModemDialer& m_dialer;
    MobileId& m_mobileId;
    QString m_programFolder;
    bool m_actionsEnabled = true;
    std::function<QStringList(AlarmKind)> m_failedOf;
    std::unique_ptr<AlarmChannels> m_channels;
};
