#pragma once

#include "settings/SettingsStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class AlarmOutputs;
class AlertmanagerChannel;
class CheckCycle;
class CheckRecorder;
class EventConsole;
class LogList;
class MobileId;
class ModemDialer;
class MonitorSettings;
struct UnreadableNumber;

/// The monitor without a face: the settings file and its working copy, the event console, the
/// log, the check cycle with its alarm dispatch and dialer, and the mobile ID, built in the
/// start-up order. The window, the tests and any other front end create one and bind to it.
/// Lives on the user-interface thread.
class Monitor : public QObject
{
    Q_OBJECT

public:
    /// Where the monitor keeps its files. Folders end with "/".
    struct Paths
    {
        Paths() = default;
        Paths(QString program, QString data, QString logs)
            : programFile(std::move(program)), dataFolder(std::move(data)),
              logsFolder(std::move(logs))
        {
        }

        QString programFile; ///< the executable: restarts start it, alarm.wav lies beside it
        QString dataFolder;  ///< settings.ini and the page file
        QString logsFolder;  ///< log.txt
        /// A settings.ini that is not used because its folder cannot be written (the one
        /// beside the program when the data folder moved elsewhere); empty when none.
        QString ignoredSettingsFile;
        /// The settings file when it is not dataFolder + "settings.ini" (the service's
        /// --config, or the system-wide one); empty for that default.
        QString settingsFile;
    };

    /// Whether the monitor may write settings.ini.
    enum class SettingsAccess
    {
        ReadWrite, ///< the window: start-up and every change write the file
        ReadOnly,  ///< no controls (the service): the file is only read, never written
    };

    /// Opens settings.ini (a damaged one is kept aside), loads log.txt, takes every stored
    /// setting (writing back what the controls would) and sets the countdown to the interval.
    /// Nothing runs until start(). "outputs" is what an alarm does to the desktop.
    Monitor(Paths paths, AlarmOutputs& outputs, QObject* parent = nullptr);
    /// As above; with SettingsAccess::ReadOnly nothing is written back, now or later.
    Monitor(Paths paths, AlarmOutputs& outputs, SettingsAccess access, QObject* parent = nullptr);
    ~Monitor() override;

    /// Opens the reading history and the metrics endpoint ("Metrics Address", read here and at
    /// each reloadSettings(), never written), starts the countdown, and asks for the mobile ID when
    /// the mobile switch is on.
    void start();

    /// What the user should know about the settings in force, one sentence each: a settings
    /// file that could not be read and was kept aside, a number key without a whole number
    /// (and the value used instead), a settings file that is not used. start() and
    /// reloadSettings() write each as a red console line.
    QStringList settingsNotices() const;
    /// The first of those notices when settings.ini could not be read at start-up or at the
    /// last reloadSettings(); none when it was read or is missing.
    std::optional<QString> settingsFileNotice() const;
    /// What settingsNotices() says of one number key that holds no whole number.
    static QString unreadableNumberText(const UnreadableNumber& number);

    /// What opening settings.ini at start-up (or at the last reloadSettings()) found.
    SettingsStore::OpenResult settingsOpenResult() const { return m_openResult; }

    /// What reloadSettings() did; each problem was written as one red console line.
    struct ReloadOutcome
    {
        /// Why the file was not taken: it cannot be read, is empty or holds no key, or a
        /// number key holds no whole number. Empty when its settings are in force now.
        QString refusal;
        /// Values of a taken file that could not be used, so the ones in force stay: an
        /// unusable "Service Host", a "Metrics Address" that cannot be served.
        QStringList kept;

        bool taken() const { return refusal.isEmpty(); }
    };

    /// Reads settings.ini again and, when it is a settings file to take, takes every setting
    /// as at start-up, "Service Host", "Parallel Ping" and "Metrics Address" too; a key no
    /// longer in the file goes back to its initial value. What changed takes effect as a
    /// change of its control would (a new interval restarts the countdown). A file that
    /// cannot be taken is left as it is and every setting in force stays. Call between checks,
    /// never while a cycle runs.
    ReloadOutcome reloadSettings();

    /// The first write of the settings file that failed while the settings were taken at
    /// start-up (a full or read-only disk), for the front end to report once.
    std::optional<QString> startupWriteFailure() const { return m_startupWriteFailure; }

    const Paths& paths() const { return m_paths; }
    /// The maker's service host in use: "Service Host" of settings.ini when given, else the
    /// maker's own. The mobile relay, the feedback post and the maker's pages all use it.
    const QString& serviceHost() const { return m_serviceHost; }
    SettingsStore& store() const { return *m_store; }
    MonitorSettings& settings() const { return *m_settings; }
    EventConsole& console() const { return *m_console; }
    LogList& log() const { return *m_log; }
    CheckCycle& cycle() const { return *m_cycle; }
    CheckRecorder& recorder() const { return *m_recorder; }
    MobileId& mobileId() const { return *m_mobileId; }
    /// Posts the alarms' state to Prometheus Alertmanager after every check ("Alertmanager URL").
    AlertmanagerChannel& alertmanager() const { return *m_alertmanager; }
    ModemDialer& dialer() const;

private:
    void writeSettingsNotices();
    void writeRedLine(const QString& text);

    Paths m_paths;
    QString m_serviceHost;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<MonitorSettings> m_settings;
    std::unique_ptr<EventConsole> m_console;
    std::unique_ptr<LogList> m_log;
    std::optional<QString> m_startupWriteFailure;
    SettingsStore::OpenResult m_openResult = SettingsStore::OpenResult::Missing;
    MobileId* m_mobileId = nullptr;
    CheckCycle* m_cycle = nullptr;
    CheckRecorder* m_recorder = nullptr;
    AlertmanagerChannel* m_alertmanager = nullptr;
};
