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
    bool alarm = false;
    bool parallel = false;
    const QStringList firstReading = m_ctx.ui.call([&] {
        parallel = m_ctx.settings.flag(SettingId::ParallelPing);
        return m_ctx.settings.lines(SettingId::PingDevices);
    });
    if (UnitPage::isBlank(firstReading.join(QStringLiteral("\r\n")))) {
        // Nothing to ping.
    } else if (parallel) {
        alarm = pingAllAtOnce(firstReading);
    } else {
        alarm = pingOneAfterAnother();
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

// On the user-interface thread: the first host at or after list position "from", with the
// settings its first attempt needs. The list is read again for each host, so a line added or
// removed meanwhile counts; blank lines are skipped.
PingCheck::HostReading PingCheck::readHost(qsizetype from) const
{
    const QStringList lines = m_ctx.settings.lines(SettingId::PingDevices);
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (!UnitPage::isBlank(lines[i]))
            return {true, i, lines[i], m_ctx.settings.text(SettingId::Retry),
                    m_ctx.settings.text(SettingId::Timeout)};
    }
    return {};
}

// One host after the other, each with its attempts. Every hand-over to the user-interface
// thread both writes and reads: an answering host costs one (its line, and the next host's
// reading), since on a large list those hand-overs, not the echoes, are what the check would
// otherwise spend its time on. After a failed attempt the reading waits for the pause.
bool PingCheck::pingOneAfterAnother()
{
    bool alarm = false;
    HostReading next = m_ctx.ui.call([&] { return readHost(0); });
    while (next.found) {
        const HostReading host = next;
        next = {};
        // A retry text that is not a whole number allows one attempt.
        const int attempts = std::max(1, integerFromText(host.retryText).value_or(1));
        QString line = host.line;
        QString timeoutText = host.timeoutText;
        bool echoed = false;
        bool watchOnly = false;
        for (int made = 0; made < attempts && !echoed; ++made) {
            if (made > 0) {
                // Each attempt reads its line again (the list may have changed meanwhile).
                m_ctx.ui.call([&] {
                    const QStringList lines = m_ctx.settings.lines(SettingId::PingDevices);
                    if (host.position < lines.size())
                        line = lines[host.position];
                    timeoutText = m_ctx.settings.text(SettingId::Timeout);
                });
            }
            const bool last = made + 1 == attempts;
            const HostLine parsed = HostLine::parse(line);
            watchOnly = parsed.watchOnly;
            const QString address = pingAddress(parsed);
            m_ctx.ui.throwIfCancelled();
            // A time-out text that is not a whole number makes the attempt fail, like an ICMP
            // error.
            const bool timeoutValid = integerFromText(timeoutText).has_value();
            EchoReply reply;
            if (timeoutValid)
                reply = m_icmp.echo(address, timeoutMs(timeoutText));
            echoed = timeoutValid && reply.status == EchoReply::Status::Echo;
            m_ctx.ui.call([&] {
                writeAttempt({line, echoed, reply.notPermitted, reply.roundTripUs, last || echoed});
                if (echoed)
                    next = readHost(host.position + 1);
            });
            if (!echoed)
                m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
        }
        if (!echoed) {
            next = m_ctx.ui.call([&] { return readHost(host.position + 1); });
            if (!watchOnly)
                alarm = true;
        }
    }
    return alarm;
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
// retries of those that failed, with the retry wait after every round but the last that had a
// failure. The requests of a round leave "Ping Interval (ms)" apart. The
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
        // Each attempt reads its line again (the list may have changed meanwhile), and each
        // round its time-out and pacing.
        QString timeoutText;
        QString intervalText;
        const QStringList lines = m_ctx.ui.call([&] {
            timeoutText = m_ctx.settings.text(SettingId::Timeout);
            intervalText = m_ctx.settings.text(SettingId::PingInterval);
            return m_ctx.settings.lines(SettingId::PingDevices);
        });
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
        m_ctx.ui.throwIfCancelled();
        // A time-out text that is not a whole number makes the attempts fail, like an ICMP error.
        const bool timeoutValid = integerFromText(timeoutText).has_value();
        QList<EchoReply> replies(addresses.size());
        // The requests leave at least the interval apart, so a long list never floods the
        // network; the answers are taken meanwhile.
        m_icmp.setSendInterval(std::chrono::milliseconds(pingIntervalMsFromText(intervalText)));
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
        // The wait is between rounds: after the last one there is nothing to wait for.
        if (anyFailed && !last)
            m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
    }
    return std::any_of(hosts.begin(), hosts.end(),
                       [](const Host& host) { return !host.answered && !host.watchOnly; });
}
