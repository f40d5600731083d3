/*
 * Gives alarm tests a bench in a temporary folder: the constructor fills a fresh settings store
 * with empty device and dial lists, every action off, no script and short timings, loads a log
 * file there and clears the console, and marks the bench ready only when the folder could be made.
 * The remaining methods read back what a run left behind, as console messages or per-count log
 * snapshots, and turn the Qt event loop until a condition holds or a deadline passes.
 */
#include "alarm/AlarmTestBench.h"

#include "alarm/MobileId.h"

#include "support/ConsoleText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

AlarmTestBench::AlarmTestBench()
{
    // Without the folder nothing is set up and m_ok is left as it was, so callers must check it
    // before using the settings.
    if (!m_dir.isValid())
        return;
    m_store.open(m_dir.filePath(u"settings.ini"_s));
    m_settings = std::make_unique<MonitorSettings>(m_store);
    MonitorSettings& s = *m_settings;
    s.setLines(SettingId::PingDevices, {});
    s.setText(SettingId::AlarmScript, QString());
    s.setLines(SettingId::AcDevices, {});
    s.setLines(SettingId::AcDialNumbers, {});
    s.setLines(SettingId::PingDialNumbers, {});
    s.setText(SettingId::ModemPort, u"tocsinel-test-no-modem"_s);
    s.setFlag(SettingId::Dial, false);
    s.setFlag(SettingId::Play, false);
    s.setFlag(SettingId::Mobile, false);
    s.setFlag(SettingId::Restart, false);
    s.setText(SettingId::Timeout, u"2"_s);
    s.setText(SettingId::Retry, u"1"_s);
    s.setText(SettingId::Wait, u"0"_s);
    m_log.load(m_dir.filePath(u"log.txt"_s));
    m_console.clearConsole();
    m_ok = true;
}

QString AlarmTestBench::dataFolder() const
{
    // The trailing slash lets callers append a file name directly.
    return m_dir.path() + u'/';
}

QString AlarmTestBench::programFile() const
{
    return m_dir.filePath(u"tocsinel"_s);
}

QStringList AlarmTestBench::messages() const
{
    return consoleMessages(m_console);
}

QStringList AlarmTestBench::colouredMessages() const
{
    return colourNamedConsole(m_console);
}

QList<QStringList> AlarmTestBench::logSnapshots() const
{
    QList<QStringList> snapshots;
    // Each "Log Count: " line opens a new snapshot, and lines before the first one are dropped.
    // For example "a", "Log Count: 2", "x", "y" give one snapshot holding the messages of "x" and
    // "y".
    for (const QString& line : m_log.lines()) {
        if (line.startsWith(u"Log Count: "_s))
            snapshots.append(QStringList());
        else if (!snapshots.isEmpty())
            snapshots.last().append(messageOf(line));
    }
    return snapshots;
}

bool AlarmTestBench::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the loop now and then, so the condition and the deadline are looked at even
    // when no event comes.
    QTimer wake;
    wake.start(10);
    // The condition is tested before the deadline, so it still wins if both hold at once. A wait
    // can run past the deadline by up to one 10 ms tick.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void AlarmTestBench::spin(int ms)
{
    // The condition never holds, so this just keeps events flowing for ms and returns false.
    waitUntil([] { return false; }, ms);
}

bool AlarmTestBench::askForMobileId(MobileId& mobile)
{
    mobile.askForMobileId();
    // Returns false if the request is still running after 15000 ms.
    return waitUntil([&] { return !mobile.requestRunning(); }, 15000);
}
