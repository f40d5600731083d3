#include "daemon/ServiceRunner.h"

#include "alarm/AlarmDispatch.h"
#include "alarm/MailChannel.h"
#include "alarm/MailMessage.h"
#include "console/ConsoleSnapshots.h"
#include "console/EventConsole.h"
#include "daemon/ConsolePrinter.h"
#include "daemon/DaemonAlarmOutputs.h"
#include "monitor/CheckCycle.h"
#include "monitor/CheckRecorder.h"
#include "monitor/HostLine.h"
#include "monitor/StartupFolders.h"
#include "monitor/UnitPage.h"
#include "platform/DataFolders.h"
#include "settings/MonitorSettings.h"
#include "snmp/SnmpSensorLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

ServiceRunner::ServiceRunner(DaemonOptions options, QString programFile, ProgramVersion version,
                             std::vector<QByteArray> arguments)
    : m_options(std::move(options)), m_programFile(std::move(programFile)),
      m_version(std::move(version)), m_arguments(std::move(arguments)),
      m_signals({SIGTERM, SIGINT, SIGHUP, SIGUSR1}),
      m_errorIsJournal(ConsolePrinter::isJournal(stderr))
{
    connect(&m_signals, &SignalPipe::received, this, &ServiceRunner::signalReceived);
}

ServiceRunner::~ServiceRunner()
{
    // The printer reads the console, which the monitor owns; the monitor's workers end (or
    // are cancelled) before the alarm outputs go.
    m_printer.reset();
    m_monitor.reset();
}

// Messages of the service itself (not console lines) go to standard error; the journal gets
// their priority instead of the program's name.
void ServiceRunner::printMessage(const char* priority, const QString& text) const
{
    printLine(stderr,
              (m_errorIsJournal ? QString::fromLatin1(priority) : QStringLiteral("tocsineld: ")) +
                  text);
}

void ServiceRunner::info(const QString& text) const
{
    printMessage("<6>", text);
}

void ServiceRunner::warn(const QString& text) const
{
    printMessage("<4>", text);
}

// --data-dir: that folder (made later, once the settings are known to be readable);
// otherwise the window program's rule. Then the settings file: --config, or the search.
void ServiceRunner::chooseDataFolder()
{
    if (!m_options.dataDir.isEmpty()) {
        QString folder = QDir::cleanPath(QDir(m_options.dataDir).absolutePath());
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        m_paths.dataFolder = folder;
        m_paths.logsFolder = folder + QStringLiteral("logs/");
    } else {
        const AppFolders folders = chooseAppFolders(QFileInfo(m_programFile).absolutePath(),
                                                    m_version.companyName, m_version.productName);
        m_paths.dataFolder = folders.dataFolder;
        m_paths.logsFolder = folders.logsFolder;
        m_paths.ignoredSettingsFile = folders.ignoredSettingsFile;
    }
    m_paths.programFile = m_programFile;
    m_paths.settingsFile = DaemonOptions::settingsFileFor(m_options.configFile, m_paths.dataFolder,
                                                          DaemonOptions::systemSettingsFile());
}

// The data folder and its logs/ (the data folder itself when logs/ cannot be made).
std::optional<QString> ServiceRunner::createFolders()
{
    const QString folder = m_paths.dataFolder;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return QStringLiteral("cannot create the data folder ") + QDir::cleanPath(folder);
    if (!m_options.dataDir.isEmpty()) {
        const QString logs = folder + QStringLiteral("logs");
        createSingleFolder(logs);
        m_paths.logsFolder = QFileInfo(logs).isDir() ? logs + QLatin1Char('/') : folder;
    }
    if (!isFolderWritable(folder))
        return QStringLiteral("cannot write to the data folder ") + folder;
    return std::nullopt;
}

// Why the settings file cannot be used; a missing one names every place searched.
std::optional<QString> ServiceRunner::settingsProblem() const
{
    const QString file = m_paths.settingsFile;
    const QString problem = SettingsStore::readProblem(file);
    if (problem.isEmpty())
        return std::nullopt;
    if (m_options.configFile.isEmpty() && !QFileInfo::exists(file))
        return QStringLiteral("no settings file: neither %1 nor %2 exists")
            .arg(file, DaemonOptions::systemSettingsFile());
    return QStringLiteral("cannot read the settings file %1: %2").arg(file, problem);
}

void ServiceRunner::reportSettingsFile(SettingsStore::OpenResult result) const
{
    switch (result) {
    case SettingsStore::OpenResult::Loaded:
        break;
    case SettingsStore::OpenResult::Missing:
        warn(QStringLiteral("no settings file %1: the initial settings are used")
                 .arg(m_paths.settingsFile));
        break;
    case SettingsStore::OpenResult::MovedAside:
    case SettingsStore::OpenResult::Unusable:
        // The service says it among its console lines; a single check has no console output,
        // so it is said here.
        if (m_options.once)
            if (const std::optional<QString> notice = m_monitor->settingsFileNotice())
                warn(*notice);
        break;
    }
}

void ServiceRunner::createMonitor()
{
    m_outputs = std::make_unique<DaemonAlarmOutputs>();
    m_monitor = std::make_unique<Monitor>(m_paths, *m_outputs, Monitor::SettingsAccess::ReadOnly);
    reportSettingsFile(m_monitor->settingsOpenResult());
    CheckCycle& cycle = m_monitor->cycle();
    connect(&cycle, &CheckCycle::manualCheckEnabledChanged, this,
            &ServiceRunner::manualCheckEnabledChanged);
    if (m_options.once) {
        watchOnce(cycle);
        return;
    }
    const bool journal = ConsolePrinter::isJournal(stdout);
    m_printer = std::make_unique<ConsolePrinter>(m_monitor->console(), stdout,
                                                 !journal && ConsolePrinter::isTerminal(stdout));
    m_printer->setJournal(journal);
    cycle.setRestartHandler([this] {
        // After the ping check's snapshot, from within its worker's last call: the worker
        // ends first.
        QMetaObject::invokeMethod(this, &ServiceRunner::restartInPlace, Qt::QueuedConnection);
    });
    connect(&cycle, &CheckCycle::countdownChanged, this, [this](int seconds) {
        if (m_notifier.enabled())
            m_notifier.notify("STATUS=Next check in " + QByteArray::number(seconds) + " s");
    });
    // The seconds left are counted only for the service manager's status line: without one
    // the service sleeps until the check is due.
    cycle.setSecondsShown(m_notifier.enabled());
}

// A single check: its results for the summary, and what it is doing for a time-out line.
// It reports an alarm without raising it, unless --alarm asks for the alarm's actions.
void ServiceRunner::watchOnce(CheckCycle& cycle)
{
    cycle.setAlarmActionsEnabled(m_options.alarm);
    // A single check prints no console lines: a log that cannot be written is said here.
    connect(&cycle.snapshots(), &ConsoleSnapshots::logNotWritten, this,
            [this](const QString& text) {
                m_logFailure = text;
                warn(text.mid(2));
            });
    m_summary.setThresholds(m_options.warning, m_options.critical);
    m_summary.setProgramFile(m_programFile);
    connect(&cycle, &CheckCycle::cycleStarted, this, [this] {
        const auto nonBlank = [](const QStringList& lines) {
            QStringList kept;
            for (const QString& line : lines)
                if (!UnitPage::isBlank(line))
                    kept << line;
            return kept;
        };
        // The units as the check names them: an SNMP community never reaches the output.
        m_pendingUnits.clear();
        for (const QString& line : nonBlank(m_monitor->settings().lines(SettingId::AcDevices)))
            m_pendingUnits << shownUnitLine(line);
        m_pendingHosts.clear();
        for (const QString& line : nonBlank(m_monitor->settings().lines(SettingId::PingDevices)))
            m_pendingHosts << HostLine::parse(line).label;
        m_oncePhase = OncePhase::Units;
        m_checkClock.start();
    });
    connect(&cycle, &CheckCycle::unitStatusRead, this,
            [this](const QString& unit, const QString& statusText) {
                m_summary.addUnitStatus(unit, statusText);
            });
    connect(&cycle, &CheckCycle::unitTemperatureRead, this,
            [this](const QString& unit, std::optional<double> celsius) {
                m_summary.addUnit(unit, celsius);
                if (!m_pendingUnits.isEmpty())
                    m_pendingUnits.removeFirst();
            });
    connect(&cycle, &CheckCycle::pingCheckStarted, this,
            [this] { m_oncePhase = OncePhase::Pinging; });
    connect(&cycle, &CheckCycle::hostPinged, this,
            [this](const QString& line, std::optional<qint64> roundTripUs, int attempts,
                   bool notPermitted) {
                m_summary.addHost(line, roundTripUs, attempts, notPermitted);
                if (!m_pendingHosts.isEmpty())
                    m_pendingHosts.removeFirst();
            });
    connect(&cycle, &CheckCycle::alarmRaised, this, [this](AlarmKind kind) {
        m_summary.addAlarm(kind);
        m_oncePhase = OncePhase::Alarm;
    });
    connect(&cycle, &CheckCycle::checkStopped, this,
            [this](const QString& reason) { m_summary.addStop(reason); });
}

// What a single check is doing now, as "while ..." ends.
QString ServiceRunner::onceActivity() const
{
    switch (m_oncePhase) {
    case OncePhase::Starting:
        return QStringLiteral("starting the check");
    case OncePhase::Units:
        return m_pendingUnits.isEmpty()
                   ? QStringLiteral("ending the air-conditioner check")
                   : QStringLiteral("reading the unit ") + m_pendingUnits.constFirst();
    case OncePhase::Alarm:
        return QStringLiteral("raising the alarm (alarm script, dialling)");
    case OncePhase::Pinging:
        if (m_pendingHosts.isEmpty())
            return QStringLiteral("ending the ping check");
        // All at once, every host without its result is still being pinged.
        return QStringLiteral("pinging ") + (m_monitor->cycle().parallelPing()
                                                 ? m_pendingHosts.join(QStringLiteral(", "))
                                                 : m_pendingHosts.constFirst());
    }
    return {};
}

void ServiceRunner::onceTimedOut()
{
    if (m_stopping)
        return;
    m_stopping = true;
    const QString activity = onceActivity();
    m_monitor->cycle().shutdown();
    printLine(stdout, CycleSummary::unknownLine(QStringLiteral("timed out after %1 s while %2")
                                                    .arg(m_options.timeoutSeconds)
                                                    .arg(activity)));
    QCoreApplication::exit(DaemonExit::Unknown);
}

// One test message with the settings file's mail keys; nothing else is made or written.
int ServiceRunner::sendTestMail() const
{
    SettingsStore store;
    const QString problem = store.openInPlace(m_paths.settingsFile);
    if (!problem.isEmpty()) {
        printLine(stdout, QStringLiteral("Mail not sent: ") + problem);
        return DaemonExit::Failure;
    }
    MonitorSettings settings(store);
    settings.setReadOnly(true);
    settings.load();
    const MailSettings mail = MailSettings::read(settings);
    const QString failure = MailChannel::sendTest(mail);
    if (!failure.isEmpty()) {
        printLine(stdout, QStringLiteral("Mail not sent: ") + failure);
        return DaemonExit::Failure;
    }
    printLine(stdout, QStringLiteral("Test mail sent to ") +
                          splitMailAddresses(mail.to).join(QStringLiteral(", ")) +
                          QLatin1Char('.'));
    return DaemonExit::Ok;
}

int ServiceRunner::run()
{
    chooseDataFolder();
    // Nothing is made, checked or written without settings the administrator wrote: the
    // initial ones ping public hosts. The file is only read here, never moved or changed.
    if (const std::optional<QString> problem = settingsProblem()) {
        if (m_options.once) {
            printLine(stdout, CycleSummary::unknownLine(*problem));
            return DaemonExit::Unknown;
        }
        if (m_options.testMail) {
            printLine(stdout, QStringLiteral("Mail not sent: ") + *problem);
            return DaemonExit::Failure;
        }
        warn(*problem + QStringLiteral(": the service does not start"));
        return DaemonExit::ConfigError;
    }
    if (m_options.testMail)
        return sendTestMail();
    if (const std::optional<QString> failure = createFolders()) {
        if (m_options.once) {
            printLine(stdout, CycleSummary::unknownLine(*failure));
            return DaemonExit::Unknown;
        }
        warn(*failure);
        return DaemonExit::Failure;
    }
    if (!m_signals.ready())
        warn(QStringLiteral("cannot watch for signals: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!m_options.once && !m_notifier.problem().isEmpty())
        warn(m_notifier.problem());
    createMonitor();
    // A check with a mistyped number would check against a value the administrator never
    // chose: a single check refuses to run and says which key.
    if (m_options.once && !m_monitor->settings().unreadableNumbers().isEmpty()) {
        QStringList keys;
        for (const UnreadableNumber& number : m_monitor->settings().unreadableNumbers())
            keys << Monitor::unreadableNumberText(number);
        printLine(stdout, CycleSummary::unknownLine(keys.join(QStringLiteral(" / "))));
        return DaemonExit::Unknown;
    }
    m_monitor->start();
    if (m_options.once) {
        m_onceDeadline.setRemainingTime(std::chrono::seconds(m_options.timeoutSeconds));
        QTimer::singleShot(std::chrono::seconds(m_options.timeoutSeconds), this,
                           &ServiceRunner::onceTimedOut);
        m_monitor->cycle().startManualCheck();
    } else {
        info(QStringLiteral("%1 monitoring from %2 with the settings of %3: checking now, then "
                            "every %4 s")
                 .arg(m_version.productAndVersion(), m_paths.dataFolder, m_paths.settingsFile)
                 .arg(m_monitor->cycle().countdown()));
        m_notifier.notify("READY=1");
        // A service that was just started (or restarted) tells the truth at once rather than
        // after a whole interval.
        m_monitor->cycle().startManualCheck();
    }
    const int status = QCoreApplication::exec();
    m_printer.reset();
    m_monitor.reset();
    return status;
}

void ServiceRunner::signalReceived(int signalNumber)
{
    if (m_stopping)
        return;
    switch (signalNumber) {
    case SIGTERM:
    case SIGINT:
        // A check in progress is cancelled: its waits (pings, downloads, retry pauses) end
        // within a moment and it unwinds without touching anything.
        m_stopping = true;
        m_notifier.notify("STOPPING=1");
        m_monitor->cycle().shutdown();
        if (m_options.once) {
            printLine(stdout, CycleSummary::unknownLine(
                                  QStringLiteral("stopped by a signal before the check ended")));
            QCoreApplication::exit(DaemonExit::Unknown);
        } else {
            QCoreApplication::exit(DaemonExit::Ok);
        }
        break;
    case SIGHUP:
        if (m_options.once)
            break;
        // Never in the middle of a check: the check reads its settings afresh as it goes.
        if (m_monitor->cycle().cycleRunning()) {
            m_reloadPending = true;
            info(QStringLiteral("%1 is read again when the check in progress ends")
                     .arg(m_paths.settingsFile));
        } else {
            reloadSettings();
        }
        break;
    case SIGUSR1:
        if (!m_options.once)
            m_monitor->cycle().startManualCheck();
        break;
    default:
        break;
    }
}

// A file that cannot be taken now (an editor's half-written save, a wrong permission, a
// mistyped number) is left as it is, and the settings in force stay; the monitor says why in
// red among the console lines.
void ServiceRunner::reloadSettings()
{
    m_reloadPending = false;
    m_notifier.notify("RELOADING=1");
    if (m_monitor->reloadSettings().taken())
        info(QStringLiteral("%1 read again, next check in %2 s")
                 .arg(m_paths.settingsFile)
                 .arg(m_monitor->cycle().countdown()));
    m_notifier.notify("READY=1");
}

// Manual Check comes back at the end of every cycle (after its dialling).
void ServiceRunner::manualCheckEnabledChanged(bool enabled)
{
    if (!enabled) {
        m_notifier.notify("STATUS=Checking");
        return;
    }
    if (m_options.once) {
        if (m_checkClock.isValid())
            m_summary.setCheckSeconds(double(m_checkClock.nsecsElapsed()) / 1e9);
        QMetaObject::invokeMethod(this, &ServiceRunner::finishOnce, Qt::QueuedConnection);
    } else if (m_reloadPending)
        reloadSettings();
}

void ServiceRunner::finishOnce()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_monitor->cycle().shutdown();
    // The check's history write ends on a thread of its own: its outcome belongs to this run's
    // report, as far as the time-out allows.
    m_monitor->recorder().waitForHistory(int(std::max<qint64>(m_onceDeadline.remainingTime(), 0)));
    m_summary.setAlarmTemperature(
        UnitPage::parseNumber(m_monitor->settings().text(SettingId::AlarmTemperature))
            .value_or(0.0));
    reportLateLines();
    printLine(stdout, m_summary.line());
    QCoreApplication::exit(m_summary.exitCode());
}

// What was written after the ping check's snapshot (a history or metrics failure at its end,
// the mobile relay's answer) is said on standard error, and written to the log as a snapshot
// of its own.
void ServiceRunner::reportLateLines()
{
    ConsoleSnapshots& snapshots = m_monitor->cycle().snapshots();
    for (const QString& line : snapshots.unloggedLines()) {
        // The message without its time stamp.
        const qsizetype message = line.indexOf(QLatin1String("> "));
        const QString text = message >= 0 ? line.mid(message) : line;
        if (text != m_logFailure)
            warn(text.mid(message >= 0 ? 2 : 0));
    }
    snapshots.logUnloggedLines();
}

// The periodic restart: the same process runs the program again with the same arguments, so
// the service manager keeps tracking it. Everything of this run ends first; the descriptors
// that stay open are close-on-exec.
void ServiceRunner::restartInPlace()
{
    if (m_stopping)
        return;
    m_printer.reset();
    m_monitor.reset();
    m_outputs.reset();
    std::vector<char*> argv;
    for (QByteArray& argument : m_arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray program = QFile::encodeName(m_programFile);
    std::fflush(stdout);
    std::fflush(stderr);
    m_signals.blockForExec();
    ::execv(program.constData(), argv.data());
    const int error = errno;
    m_signals.unblock();
    warn(QStringLiteral("cannot restart %1 (%2): monitoring goes on without a restart")
             .arg(m_programFile, QString::fromLocal8Bit(std::strerror(error))));
    createMonitor();
    m_monitor->start();
}
