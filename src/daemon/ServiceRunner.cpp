#include "daemon/ServiceRunner.h"

#include "alarm/AlarmDispatch.h"
#include "console/EventConsole.h"
#include "daemon/ConsolePrinter.h"
#include "daemon/DaemonAlarmOutputs.h"
#include "monitor/CheckCycle.h"
#include "monitor/StartupFolders.h"
#include "monitor/UnitPage.h"
#include "platform/DataFolders.h"
#include "settings/MonitorSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
      m_signals({SIGTERM, SIGINT, SIGHUP, SIGUSR1})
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

// Messages of the service itself (not console lines) go to standard error.
void ServiceRunner::info(const QString& text) const
{
    printLine(stderr, QStringLiteral("tocsineld: ") + text);
}

// --data-dir: that folder (made when missing) with logs/ in it; otherwise the window program's
// rule. Returns why the checks cannot run there.
std::optional<QString> ServiceRunner::chooseFolders()
{
    if (!m_options.dataDir.isEmpty()) {
        QString folder = QDir::cleanPath(QDir(m_options.dataDir).absolutePath());
        if (!QDir().mkpath(folder))
            return QStringLiteral("cannot create the data folder ") + folder;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        m_paths.dataFolder = folder;
        const QString logs = folder + QStringLiteral("logs");
        createSingleFolder(logs);
        m_paths.logsFolder = QFileInfo(logs).isDir() ? logs + QLatin1Char('/') : folder;
    } else {
        const AppFolders folders = chooseAppFolders(QFileInfo(m_programFile).absolutePath(),
                                                    m_version.companyName, m_version.productName);
        m_paths.dataFolder = folders.dataFolder;
        m_paths.logsFolder = folders.logsFolder;
        m_paths.ignoredSettingsFile = folders.ignoredSettingsFile;
    }
    m_paths.programFile = m_programFile;
    if (!QFileInfo(m_paths.dataFolder).isDir())
        return QStringLiteral("cannot create the data folder ") + m_paths.dataFolder;
    if (!IsFolderWritable(m_paths.dataFolder))
        return QStringLiteral("cannot write to the data folder ") + m_paths.dataFolder;
    return std::nullopt;
}

void ServiceRunner::reportSettingsFile(SettingsStore::OpenResult result) const
{
    const QString file = m_paths.dataFolder + QStringLiteral("settings.ini");
    switch (result) {
    case SettingsStore::OpenResult::Loaded:
        break;
    case SettingsStore::OpenResult::Missing:
        info(QStringLiteral("no settings file %1: the initial settings are used").arg(file));
        break;
    case SettingsStore::OpenResult::MovedAside:
    case SettingsStore::OpenResult::Unusable:
        // The service says it among its console lines at start; a single check has no
        // console output, so it is said here.
        if (m_options.once)
            if (const std::optional<QString> notice = m_monitor->settingsFileNotice())
                info(*notice);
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
        connect(&cycle, &CheckCycle::unitTemperatureRead, this,
                [this](const QString& unit, std::optional<double> celsius) {
                    m_summary.addUnit(unit, celsius);
                });
        connect(&cycle, &CheckCycle::hostPinged, this,
                [this](const QString& line, std::optional<qint64> roundTripUs) {
                    m_summary.addHost(line, roundTripUs ? std::optional<int>(int(*roundTripUs / 1000))
                                                        : std::nullopt);
                });
        connect(&cycle, &CheckCycle::alarmRaised, this,
                [this](AlarmKind kind) { m_summary.addAlarm(kind); });
        connect(&cycle, &CheckCycle::checkStopped, this,
                [this](const QString& reason) { m_summary.addStop(reason); });
        return;
    }
    m_printer = std::make_unique<ConsolePrinter>(m_monitor->console(), stdout,
                                                 ConsolePrinter::isTerminal(stdout));
    cycle.setRestartHandler([this] {
        // After the ping check's snapshot, from within its worker's last call: the worker
        // ends first.
        QMetaObject::invokeMethod(this, &ServiceRunner::restartInPlace, Qt::QueuedConnection);
    });
    connect(&cycle, &CheckCycle::countdownChanged, this, [this](int seconds) {
        if (m_notifier.enabled())
            m_notifier.notify("STATUS=Next check in " + QByteArray::number(seconds) + " s");
    });
}

int ServiceRunner::run()
{
    if (const std::optional<QString> failure = chooseFolders()) {
        if (m_options.once) {
            printLine(stdout, CycleSummary::unknownLine(*failure));
            return DaemonExit::Unknown;
        }
        info(*failure);
        return DaemonExit::Failure;
    }
    if (!m_signals.ready())
        info(QStringLiteral("cannot watch for signals: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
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
        m_monitor->cycle().BitBtn1Click();
    } else {
        info(QStringLiteral("%1 monitoring from %2, next check in %3 s")
                 .arg(m_version.productAndVersion(), m_paths.dataFolder)
                 .arg(m_monitor->cycle().Countdown()));
        m_notifier.notify("READY=1\nSTATUS=Next check in " +
                          QByteArray::number(m_monitor->cycle().Countdown()) + " s");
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
            info(QStringLiteral("settings.ini is read again when the check in progress ends"));
        } else {
            reloadSettings();
        }
        break;
    case SIGUSR1:
        if (!m_options.once)
            m_monitor->cycle().BitBtn1Click();
        break;
    default:
        break;
    }
}

void ServiceRunner::reloadSettings()
{
    m_reloadPending = false;
    m_notifier.notify("RELOADING=1");
    reportSettingsFile(m_monitor->reloadSettings());
    info(QStringLiteral("settings.ini read again, next check in %1 s")
             .arg(m_monitor->cycle().Countdown()));
    m_notifier.notify("READY=1");
}

// Manual Check comes back at the end of every cycle (after its dialling).
void ServiceRunner::manualCheckEnabledChanged(bool enabled)
{
    if (!enabled) {
        m_notifier.notify("STATUS=Checking");
        return;
    }
    if (m_options.once)
        QMetaObject::invokeMethod(this, &ServiceRunner::finishOnce, Qt::QueuedConnection);
    else if (m_reloadPending)
        reloadSettings();
}

void ServiceRunner::finishOnce()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_monitor->cycle().shutdown();
    m_summary.setAlarmTemperature(
        UnitPage::parseNumber(m_monitor->settings().text(SettingId::AlarmTemperature))
            .value_or(0.0));
    printLine(stdout, m_summary.line());
    QCoreApplication::exit(m_summary.exitCode());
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
    info(QStringLiteral("cannot restart %1 (%2): monitoring goes on without a restart")
             .arg(m_programFile, QString::fromLocal8Bit(std::strerror(error))));
    createMonitor();
    m_monitor->start();
}
