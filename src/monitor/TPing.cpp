#include "monitor/TPing.h"

#include "alarm/AlarmDispatch.h"
#include "base/UiBridge.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "monitor/HostLine.h"
#include "monitor/UnitPage.h"
#include "net/WebRequests.h"
#include "platform/Icmp.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"

#include <QCoreApplication>

namespace {

// What failed and the two ways to allow it; names the program file for the capability.
QString notPermittedText()
{
    QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        program = QStringLiteral("<program>");
    return QStringLiteral("Ping not permitted: the system lets this program open neither a ping "
                          "socket nor a raw socket. Allow ping sockets with the sysctl "
                          "net.ipv4.ping_group_range (e.g. \"0 2147483647\"), or give the program "
                          "the cap_net_raw capability: setcap cap_net_raw+ep ") +
           program;
}

} // namespace

TPing::TPing(CheckContext context) : m_ctx(std::move(context)) {}

void TPing::Execute()
{
    PingNow();
}

void TPing::PingNow()
{
    m_permissionExplained = false;
    auto hosts = [&] {
        return m_ctx.ui.call([&] { return m_ctx.settings.lines(SettingId::PingDevices); });
    };
    bool alarm = false;
    if (!UnitPage::isBlank(hosts().join(QStringLiteral("\r\n")))) {
        // The list is read again before each line.
        for (qsizetype i = 0;; ++i) {
            const QStringList lines = hosts();
            if (i >= lines.size())
                break;
            if (UnitPage::isBlank(lines[i]))
                continue;
            bool watchOnly = false;
            const bool answered = pingHost(i, lines[i], &watchOnly);
            if (!answered && !watchOnly)
                alarm = true;
        }
    }
    bool armed = false;
    if (alarm)
        armed = m_ctx.alarm.DispatchAlarm(AlarmKind::Ping, false);
    m_ctx.ui.call([&] { m_ctx.log.logSnapshot(m_ctx.console.plainLines()); });
    m_ctx.alarm.SendMobileRecord([&] { m_ctx.cycle.pingReadingsDone(armed); });
    m_ctx.ui.call([&] { m_ctx.cycle.pingCheckDone(armed); });
}

bool TPing::pingHost(qsizetype position, const QString& firstReading, bool* watchOnly)
{
    const QString retryText = m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Retry); });
    // A retry text that is not a whole number allows one attempt.
    const int attempts = std::max(1, integerFromText(retryText).value_or(1));
    QString line = firstReading;
    for (int made = 0; made < attempts; ++made) {
        // Each attempt reads its line again (the list may have changed meanwhile).
        line = m_ctx.ui.call([&] {
            const QStringList lines = m_ctx.settings.lines(SettingId::PingDevices);
            return position < lines.size() ? lines[position] : line;
        });
        if (attempt(line, watchOnly))
            return true;
    }
    return false;
}

bool TPing::attempt(const QString& line, bool* watchOnly)
{
    const HostLine host = HostLine::parse(line);
    *watchOnly = host.watchOnly;
    const QString address = HostToIPv4(host.hostName);
    const QString timeoutText =
        m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Timeout); });
    m_ctx.ui.throwIfCancelled();
    // A time-out text that is not a whole number makes the attempt fail, like an ICMP error.
    const auto timeout = integerFromText(timeoutText);
    EchoReply reply;
    if (timeout)
        reply = sendEcho(address, int(std::clamp<qint64>(qint64(*timeout) * 1000, 0, INT_MAX)));
    const bool echoed = timeout && reply.status == EchoReply::Status::Echo;
    // Without ICMP access every host fails alike; the user is told why, and how to allow
    // pings, once per check.
    const bool explain = reply.notPermitted && !m_permissionExplained;
    m_permissionExplained = m_permissionExplained || explain;
    m_ctx.ui.call([&] {
        if (explain)
            m_ctx.console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") +
                                                                 notPermittedText());
        if (echoed)
            m_ctx.console.addConsoleLine(ConsoleColour::Lime, consoleStamp() +
                                                                  QStringLiteral("> ") + line +
                                                                  QStringLiteral(" works."));
        else
            m_ctx.console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") +
                                                                 line + QStringLiteral(" failed!"));
    });
    if (!echoed)
        m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
    return echoed;
}
