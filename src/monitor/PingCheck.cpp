#include "monitor/PingCheck.h"

#include "alarm/AlarmDispatch.h"
#include "base/TextValues.h"
#include "base/UiBridge.h"
#include "console/ConsoleSnapshots.h"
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

#include <algorithm>
#include <vector>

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

// The address to ping for a host line. A line without a host never means this machine (the
// resolver would answer an empty name with its own address): it fails like a name that does
// not resolve.
QString pingAddress(const HostLine& host)
{
    return host.hostName.isEmpty() ? QStringLiteral("0.0.0.0") : hostToIPv4(host.hostName);
}

} // namespace

PingCheck::PingCheck(CheckContext context) : m_ctx(std::move(context)) {}

void PingCheck::run()
{
    checkHosts();
}

void PingCheck::checkHosts()
{
    m_permissionExplained = false;
    m_attemptsOfHost = 0;
    auto hosts = [&] {
        return m_ctx.ui.call([&] { return m_ctx.settings.lines(SettingId::PingDevices); });
    };
    bool alarm = false;
    const QStringList firstReading = hosts();
    if (UnitPage::isBlank(firstReading.join(QStringLiteral("\r\n")))) {
        // Nothing to ping.
    } else if (m_ctx.parallelPing) {
        alarm = pingAllAtOnce(firstReading);
    } else {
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
    if (alarm) {
        m_ctx.ui.call([&] { Q_EMIT m_ctx.cycle.alarmRaised(AlarmKind::Ping); });
        armed = m_ctx.alarm.dispatchAlarm(AlarmKind::Ping, false);
    }
    m_ctx.ui.call([&] { m_ctx.cycle.snapshots().takeSnapshot(); });
    m_ctx.alarm.sendMobileRecord([&] { m_ctx.cycle.pingReadingsDone(armed); });
    m_ctx.ui.call([&] { m_ctx.cycle.pingCheckDone(armed); });
}

bool PingCheck::pingHost(qsizetype position, const QString& firstReading, bool* watchOnly)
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
        if (attempt(line, made + 1 == attempts, watchOnly))
            return true;
    }
    return false;
}

bool PingCheck::attempt(const QString& line, bool last, bool* watchOnly)
{
    const HostLine host = HostLine::parse(line);
    *watchOnly = host.watchOnly;
    const QString address = pingAddress(host);
    const QString timeoutText =
        m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Timeout); });
    m_ctx.ui.throwIfCancelled();
    // A time-out text that is not a whole number makes the attempt fail, like an ICMP error.
    const auto timeout = integerFromText(timeoutText);
    EchoReply reply;
    if (timeout)
        reply = m_icmp.echo(address, timeoutMs(timeoutText));
    const bool echoed = timeout && reply.status == EchoReply::Status::Echo;
    m_ctx.ui.call([&] {
        writeAttempt({line, echoed, reply.notPermitted, reply.roundTripUs, last || echoed});
    });
    if (!echoed)
        m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
    return echoed;
}

int PingCheck::timeoutMs(const QString& timeoutText) const
{
    return int(
        std::clamp<qint64>(qint64(integerFromText(timeoutText).value_or(0)) * 1000, 0, INT_MAX));
}

// On the user-interface thread: the console line of one attempt.
void PingCheck::writeAttempt(const Attempt& attempt)
{
    // The line as typed stays in the list; what is shown, recorded and printed of it holds no
    // control character.
    const QString line = replaceControlCharacters(attempt.line);
    // Without ICMP access every host fails alike; the user is told why, and how to allow
    // pings, once per check.
    if (attempt.notPermitted && !m_permissionExplained) {
        m_permissionExplained = true;
        m_ctx.console.addConsoleLine(ConsoleColour::Red,
                                     consoleStamp() + QStringLiteral("> ") + notPermittedText());
    }
    if (attempt.echoed)
        m_ctx.console.addConsoleLine(ConsoleColour::Lime, consoleStamp() + QStringLiteral("> ") +
                                                              line + QStringLiteral(" works."));
    else
        m_ctx.console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") +
                                                             line + QStringLiteral(" failed!"));
    // A host's attempts are written one after the other, in both ways of pinging.
    ++m_attemptsOfHost;
    if (attempt.last) {
        const std::optional<qint64> roundTrip =
            attempt.echoed ? std::optional<qint64>(attempt.roundTripUs) : std::nullopt;
        Q_EMIT m_ctx.cycle.hostPinged(line, roundTrip, m_attemptsOfHost, attempt.notPermitted);
        m_attemptsOfHost = 0;
    }
}

// Each round of attempts goes to all hosts at once: every host's first attempt, then the
// retries of those that failed, with the retry wait after every round that had a failure. The
// console gets the same lines in the same order as one host after the other would give: a
// host's lines are written once it and every host above it are done. The hosts are the
// non-blank lines of "firstReading"; each round reads their lines again. Returns whether the
// alarm is due.
bool PingCheck::pingAllAtOnce(const QStringList& firstReading)
{
    struct Host
    {
        qsizetype position = 0;
        QString line;
        bool watchOnly = false;
        bool answered = false;
        bool done = false;
        QList<Attempt> attempts;
    };
    std::vector<Host> hosts;
    for (qsizetype i = 0; i < firstReading.size(); ++i)
        if (!UnitPage::isBlank(firstReading[i]))
            hosts.push_back({i, firstReading[i], false, false, false, {}});
    const QString retryText = m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Retry); });
    // A retry text that is not a whole number allows one attempt.
    const int attempts = std::max(1, integerFromText(retryText).value_or(1));

    size_t written = 0; // hosts whose lines are on the console
    for (int made = 0; made < attempts && written < hosts.size(); ++made) {
        const bool last = made + 1 == attempts;
        // Each attempt reads its line again (the list may have changed meanwhile).
        const QStringList lines =
            m_ctx.ui.call([&] { return m_ctx.settings.lines(SettingId::PingDevices); });
        std::vector<Host*> round;
        QStringList addresses;
        for (Host& host : hosts) {
            if (host.done)
                continue;
            if (host.position < lines.size())
                host.line = lines[host.position];
            const HostLine parsed = HostLine::parse(host.line);
            host.watchOnly = parsed.watchOnly;
            addresses << pingAddress(parsed);
            round.push_back(&host);
        }
        const QString timeoutText =
            m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Timeout); });
        m_ctx.ui.throwIfCancelled();
        // A time-out text that is not a whole number makes the attempts fail, like an ICMP error.
        const bool timeoutValid = integerFromText(timeoutText).has_value();
        QList<EchoReply> replies(addresses.size());
        if (timeoutValid)
            replies = m_icmp.echoAll(addresses, timeoutMs(timeoutText));
        m_ctx.ui.throwIfCancelled();
        bool anyFailed = false;
        for (size_t i = 0; i < round.size(); ++i) {
            Host& host = *round[i];
            const EchoReply& reply = replies[qsizetype(i)];
            const bool echoed = timeoutValid && reply.status == EchoReply::Status::Echo;
            host.answered = echoed;
            host.done = echoed || last;
            host.attempts.append(
                {host.line, echoed, reply.notPermitted, reply.roundTripUs, host.done});
            anyFailed = anyFailed || !echoed;
        }
        // The lines of every host that is done and has only done hosts above it.
        m_ctx.ui.call([&] {
            for (; written < hosts.size() && hosts[written].done; ++written)
                for (const Attempt& attempt : hosts[written].attempts)
                    writeAttempt(attempt);
        });
        if (anyFailed)
            m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
    }
    return std::any_of(hosts.begin(), hosts.end(),
                       [](const Host& host) { return !host.answered && !host.watchOnly; });
}
