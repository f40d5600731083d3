/*
 * Builds monitors for whole channel cycles over a temporary folder. make() writes settings.ini
 * from the given lines plus safe defaults, then creates a Monitor that shares the recorded
 * outputs. It also gathers that monitor's console lines containing the channel word into m_lines.
 * runCycle() presses Manual Check and runs the event loop until everything has settled.
 */
#include "alarm/ChannelMonitor.h"

#include "alarm/AlertmanagerChannel.h"
#include "console/EventConsole.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

ChannelMonitor::ChannelMonitor(QString channelWord) : m_word(std::move(channelWord))
{
    m_ok = m_dir.isValid() && QDir(m_dir.path()).mkpath(u"logs"_s);
}

std::unique_ptr<Monitor> ChannelMonitor::make(const QStringList& lines)
{
    // The file starts with a UTF-8 byte order mark and a [Settings] section, and every line ends
    // in CRLF.
    QByteArray bytes = "\xEF\xBB\xBF[Settings]\r\n";
    QStringList keys;
    for (const QString& line : lines) {
        bytes += line.toUtf8() + "\r\n";
        keys << line.section(u'=', 0, 0);
    }
    for (const QString& line :
         {u"Ping Devices="_s, u"AC Devices="_s, u"Alarm Script="_s, u"Timeout=1"_s, u"Retry=1"_s,
          u"Wait=0"_s, u"AC Dial Numbers="_s, u"Ping Dial Numbers="_s, u"Mobile=False"_s}) {
        // A default goes in only when no given line has its key, so "Timeout=5" keeps "Timeout=1"
        // out.
        if (!keys.contains(line.section(u'=', 0, 0)))
            bytes += line.toUtf8() + "\r\n";
    }
    QFile file(m_dir.filePath(u"settings.ini"_s));
    // A failed open or a short write gives nullptr.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return nullptr;
    file.close();
    auto made =
        std::make_unique<Monitor>(Monitor::Paths{m_dir.filePath(u"tocsinel"_s), m_dir.path() + u'/',
                                                 m_dir.path() + u"/logs/"_s},
                                  m_outputs);
    // Connections from every monitor made feed the same m_lines; each one ends with its monitor's
    // console.
    QObject::connect(&made->console(), &EventConsole::textAppended, &made->console(),
                     [this](ConsoleColour colour, const QString& text, bool) {
                         // Red becomes "red " and any other colour "lime "; only the text after
                         // the first "> " is kept.
                         if (text.contains(m_word))
                             m_lines << (colour == ConsoleColour::Red ? u"red "_s : u"lime "_s) +
                                            text.section(u"> "_s, 1);
                     });
    return made;
}

bool ChannelMonitor::runCycle(Monitor& monitor, int limitMs)
{
    CheckCycle& cycle = monitor.cycle();
    cycle.startManualCheck();
    return QTest::qWaitFor(
        [&] {
            // All four must hold at once, so a cycle that has ended but still has a worker or an
            // Alertmanager post pending keeps the wait going.
            return cycle.manualCheckEnabled() && !cycle.cycleRunning() &&
                   cycle.workersRunning() == 0 && !monitor.alertmanager().busy();
        },
        limitMs);
}
