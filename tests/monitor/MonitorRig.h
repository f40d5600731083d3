#pragma once

#include "support/AlarmOutputsRecorder.h"
#include "support/RecordingShell.h"

#include "console/EventConsole.h"
#include "console/LogList.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

class CheckCycle;
class MobileId;
class MonitorSettings;

/// The monitor's core as the window assembles it, without a window: real settings over a
/// settings file, a real console and log file, a recording shell and recording alarm outputs,
/// a mobile ID that is never asked for, and the check cycle, all in a fresh temporary folder:
///   <tmp>/program/tocsinel   the program file (alarm.wav belongs beside it)
///   <tmp>/data/              data folder (settings.ini, temp.txt)
///   <tmp>/logs/log.txt       the log file
/// The settings start safe for tests: both device lists empty, no alarm script, time-out 1 s,
/// no wait, one attempt, dialling off.
class MonitorRig
{
public:
    MonitorRig();
    /// A rig whose data folder (settings.ini, temp.txt) is "sharedDataFolder" (ends with "/")
    /// instead of its own: two such rigs stand for two running copies of the program.
    explicit MonitorRig(const QString& sharedDataFolder);
    ~MonitorRig();
    MonitorRig(const MonitorRig&) = delete;
    MonitorRig& operator=(const MonitorRig&) = delete;

    MonitorSettings& settings() const { return *m_settings; }
    EventConsole& console() { return m_console; }
    LogList& log() { return m_log; }
    AlarmOutputsRecorder& outputs() { return m_outputs; }
    RecordingShell& shell() { return m_shell; }
    /// The cycle; only until destroyCycle().
    CheckCycle& cycle() const { return *m_cycle; }

    /// Sets a text field.
    void set(SettingId id, const QString& text);
    /// Sets a list.
    void set(SettingId id, const QStringList& lines);
    /// Sets a check box.
    void set(SettingId id, bool flag);

    /// Presses Manual Check and waits until the cycle hands back to counting and its workers
    /// have ended; false when that did not happen within "limit".
    bool runCycle(std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// Waits (running the event loop) until Manual Check is enabled again and no worker runs.
    bool waitForRearm(std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// Destroys the check cycle, as closing the window does.
    void destroyCycle();

    /// The lines of log.txt as they are on disk.
    QStringList logFileLines() const;

    QString programFile() const;
    QString programFolder() const;
    /// Ends with "/".
    QString dataFolder() const;
    /// dataFolder + "temp.txt".
    QString pageFile() const;

private:
    QTemporaryDir m_dir;
    QString m_dataFolder;
    SettingsStore m_store;
    std::unique_ptr<MonitorSettings> m_settings;
    EventConsole m_console;
    LogList m_log;
    AlarmOutputsRecorder m_outputs;
    RecordingShell m_shell;
    std::unique_ptr<MobileId> m_mobileId;
    std::unique_ptr<CheckCycle> m_cycle;
};
