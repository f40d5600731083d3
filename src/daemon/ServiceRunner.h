#pragma once

#include "daemon/CycleSummary.h"
#include "daemon/DaemonOptions.h"
#include "daemon/ServiceNotifier.h"
#include "daemon/SignalPipe.h"
#include "monitor/Monitor.h"
#include "versioninfo/ProgramVersion.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ConsolePrinter;
class DaemonAlarmOutputs;

/// The service: one Monitor over the data folder (its settings only read, from --config, the
/// data folder or the system-wide file), a check at start, its console on standard output (with
/// priorities for the journal), the signals (SIGHUP reload between checks, SIGUSR1 check now,
/// SIGTERM and SIGINT end), the service manager's notifications, and the periodic restart as a
/// re-execution in place. With "once", one cycle at once, bounded by its time-out, without
/// alarm actions unless asked, and its summary line.
class ServiceRunner : public QObject
{
    Q_OBJECT

public:
    /// "programFile" is executed again by the restart with "arguments" (argv as given).
    ServiceRunner(DaemonOptions options, QString programFile, ProgramVersion version,
                  std::vector<QByteArray> arguments);
    ~ServiceRunner() override;

    /// Runs until the service ends; returns the exit status.
    int run();

private:
    /// "--test-mail": sends one test message, prints the outcome; the exit status.
    int sendTestMail() const;
    void chooseDataFolder();
    std::optional<QString> createFolders();
    std::optional<QString> settingsProblem() const;
    void createMonitor();
    void watchOnce(CheckCycle& cycle);
    void reportSettingsFile(SettingsStore::OpenResult result) const;
    QString onceActivity() const;
    void onceTimedOut();
    void signalReceived(int signalNumber);
    void reloadSettings();
    void manualCheckEnabledChanged(bool enabled);
    void finishOnce();
    void reportLateLines();
    void restartInPlace();
    void info(const QString& text) const;
    void warn(const QString& text) const;
    void printMessage(const char* priority, const QString& text) const;

    DaemonOptions m_options;
    QString m_programFile;
    ProgramVersion m_version;
    std::vector<QByteArray> m_arguments;
    Monitor::Paths m_paths;
    SignalPipe m_signals;
    ServiceNotifier m_notifier;
    std::unique_ptr<DaemonAlarmOutputs> m_outputs;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<ConsolePrinter> m_printer;
    CycleSummary m_summary;
    QString m_logFailure; ///< a single check's log failure, as said on standard error
    bool m_reloadPending = false;
    bool m_stopping = false;
    QDeadlineTimer m_onceDeadline; ///< the end of the time a single check may take
    bool m_errorIsJournal = false;
    // What a single check is doing, for its time-out line.
    enum class OncePhase
    {
        Starting,
        Units,
        Alarm,
        Pinging
    };
    OncePhase m_oncePhase = OncePhase::Starting;
    QElapsedTimer m_checkClock; // a single check's, from its start
    QStringList m_pendingUnits;
    QStringList m_pendingHosts;
};
