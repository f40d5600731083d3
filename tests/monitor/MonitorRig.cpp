/*
 * Builds the monitor core without a window in a temporary folder, and drives its check cycles. The
 * constructor makes the folders and an empty program file, opens the settings over settings.ini,
 * loads the log, and forces settings that keep checks local and short. It builds the check cycle
 * last, from the other members. runCycle presses Manual Check, then waitForRearm runs the event
 * loop until the cycle is idle and its workers have ended.
 */
#include "monitor/MonitorRig.h"

#include "alarm/MobileId.h"
#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cstdio>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

MonitorRig::MonitorRig() : MonitorRig(QString()) {}

// m_dir is declared before m_dataFolder, so it already exists when this initializer uses it. The
// data folder ends with "/", so file names are simply appended to it.
MonitorRig::MonitorRig(const QString& sharedDataFolder)
    : m_dataFolder(sharedDataFolder.isEmpty() ? m_dir.filePath(u"data/"_s) : sharedDataFolder)
{
    // Any folder that cannot be made throws, so no test runs on a half-built rig.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(u"program"_s) ||
        !QDir(m_dir.path()).mkpath(u"data"_s) || !QDir(m_dir.path()).mkpath(u"logs"_s))
        throw std::runtime_error("cannot make the test folders");
    // Opening for writing creates the file empty. The cycle is given its path.
    QFile program(programFile());
    if (!program.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot make the program file");
    program.close();

    m_store.open(dataFolder() + u"settings.ini"_s);
    m_settings = std::make_unique<MonitorSettings>(m_store);
    m_log.load(m_dir.filePath(u"logs/log.txt"_s));
    // Nothing may go to the default public addresses: no hosts, no script.
    set(SettingId::AcDevices, QStringList{});
    set(SettingId::PingDevices, QStringList{});
    set(SettingId::AlarmScript, QString());
    set(SettingId::Timeout, u"1"_s);
    set(SettingId::Wait, u"0"_s);
    set(SettingId::Retry, u"1"_s);
    set(SettingId::Dial, false);
    set(SettingId::Mobile, false);
    // The discard port: the ID is never asked for while "Mobile" is off.
    m_mobileId = std::make_unique<MobileId>(*m_settings, u"127.0.0.1:9"_s);
    // The cycle comes last because it takes the settings, console, log, outputs and mobile ID
    // built above.
    m_cycle = std::make_unique<CheckCycle>(*m_settings, m_console, m_log, m_outputs, *m_mobileId,
                                           dataFolder(), programFile());
}

MonitorRig::~MonitorRig()
{
    // The cycle goes before the members it refers to.
    destroyCycle();
}

void MonitorRig::set(SettingId id, const QString& text)
{
    m_settings->setText(id, text);
}

void MonitorRig::set(SettingId id, const QStringList& lines)
{
    m_settings->setLines(id, lines);
}

void MonitorRig::set(SettingId id, bool flag)
{
    m_settings->setFlag(id, flag);
}

bool MonitorRig::runCycle(std::chrono::milliseconds limit)
{
    // When Manual Check is disabled, nothing is started and the call reports false.
    if (!m_cycle->manualCheckEnabled())
        return false;
    m_cycle->startManualCheck();
    return waitForRearm(limit);
}

bool MonitorRig::waitForRearm(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    // Each spy wait ends on a change of the enabled state or on time-out. The loop condition is
    // then checked again, because the cycle may still be running.
    QSignalSpy changes(m_cycle.get(), &CheckCycle::manualCheckEnabledChanged);
    while (!m_cycle->manualCheckEnabled() || m_cycle->cycleRunning()) {
        if (deadline.hasExpired() || !changes.wait(int(deadline.remainingTime()))) {
            // What the cycle got to, for the failure's report.
            std::fprintf(stderr, "The cycle did not end in time (%d workers running). Console:\n",
                         m_cycle->workersRunning());
            for (const QString& line : m_console.plainLines())
                std::fprintf(stderr, "  %s\n", qPrintable(line));
            return false;
        }
    }
    // The checker may still have calls to make to this thread (when an armed dialer re-armed
    // the countdown, the ping checker's last call comes after it): keep serving them.
    const QDeadlineTimer workersDeadline(std::max<qint64>(deadline.remainingTime(), 1000));
    while (!m_cycle->waitForWorkers(20)) {
        if (workersDeadline.hasExpired())
            return false;
        // Queued calls from the workers are served between the 20 ms waits, so a worker waiting on
        // this thread can finish.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void MonitorRig::destroyCycle()
{
    m_cycle.reset();
}

QStringList MonitorRig::logFileLines() const
{
    QFile file(m_dir.filePath(u"logs/log.txt"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLocal8Bit(file.readAll());
    // Lines end in "\r\n". Dropping the last one avoids an empty final element, and an empty file
    // gives an empty list.
    if (text.endsWith(u"\r\n"_s))
        text.chop(2);
    return text.isEmpty() ? QStringList{} : text.split(u"\r\n"_s);
}

QString MonitorRig::programFile() const
{
    return m_dir.filePath(u"program/tocsinel"_s);
}

QString MonitorRig::programFolder() const
{
    return m_dir.filePath(u"program"_s);
}

QString MonitorRig::dataFolder() const
{
    return m_dataFolder;
}

QString MonitorRig::pageFile() const
{
    return dataFolder() + u"temp.txt"_s;
}
