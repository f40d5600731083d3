/*
 * Posts the alert state to each configured Alertmanager in rounds. checkEnded records the check in
 * m_alerts and either starts a round or, while one runs, marks the next as waiting. startRound
 * parses the URL list, reports invalid entries, builds one body and hands one post per valid URL
 * to a worker. Each worker queues postEnded back to this object's thread, which counts m_postsLeft
 * down and calls roundEnded at zero. m_failing holds the entries in a failure episode, so each
 * failure is reported once and its recovery once.
 */
#include "alarm/AlertmanagerChannel.h"

#include "base/TextValues.h"
#include "base/WorkerThreads.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "net/WebRequests.h"
#include "settings/MonitorSettings.h"

#include <QSysInfo>
#include <QUrl>

namespace {

const QString AlertsPath = QStringLiteral("/api/v2/alerts");

// How long a firing alert lasts without a further post: well past the next check, so it does
// not resolve between checks, yet it does resolve when the monitor stops posting.
std::chrono::seconds holdTime(int checkIntervalSeconds)
{
    // Example: a 60-second interval gives 3 * 60 + 300 = 480 seconds. Widening to qint64 keeps the
    // product from overflowing int for very large intervals.
    return std::chrono::seconds(3 * qint64(checkIntervalSeconds) + 300);
}

} // namespace

AlertmanagerChannel::AlertmanagerChannel(MonitorSettings& settings, EventConsole& console,
                                         QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console),
      m_stop(std::make_shared<std::atomic<bool>>(false)),
      m_workers(std::make_unique<WorkerThreads>(m_stop))
{
}

AlertmanagerChannel::~AlertmanagerChannel()
{
    // A post in flight ends at its next wait; its queued report is dropped with this object.
    m_stop->store(true);
    // The flag is set before the join, so the workers can see it while they are being waited for.
    m_workers->joinAll();
}

AlertmanagerChannel::UrlList AlertmanagerChannel::parseUrls(const QString& text)
{
    UrlList list;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        const QUrl url(entry, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        const bool web = url.isValid() && (scheme == u"http" || scheme == u"https") &&
                         !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
                         url.userInfo().isEmpty();
        (web ? list.valid : list.invalid) << entry;
    }
    // Only valid entries are deduplicated, so a URL written twice gets one post. Invalid
    // duplicates still get one line, through m_failing.
    list.valid.removeDuplicates();
    return list;
}

void AlertmanagerChannel::checkEnded(const AlarmReport& report)
{
    m_alerts.takeCheck(report, QDateTime::currentDateTimeUtc());
    // The report is already in m_alerts, so the waiting round sends the latest state, and several
    // checks during one round collapse into a single later round.
    if (m_roundRunning) {
        m_roundWaiting = true;
        return;
    }
    startRound();
}

void AlertmanagerChannel::addLine(bool red, const QString& text)
{
    m_console.addConsoleLine(red ? ConsoleColour::Red : ConsoleColour::Lime,
                             consoleStamp() + QStringLiteral("> ") + text);
}

void AlertmanagerChannel::startRound()
{
    m_roundWaiting = false;
    const UrlList urls = parseUrls(m_settings.text(SettingId::AlertmanagerUrl));
    // Entries no longer in the list end their episodes: a URL put back is reported afresh.
    const QStringList listed = urls.valid + urls.invalid;
    for (auto it = m_failing.begin(); it != m_failing.end();)
        it = listed.contains(*it) ? std::next(it) : m_failing.erase(it);
    // Invalid entries join m_failing as well, so each gets one red line until it leaves the list.
    for (const QString& entry : urls.invalid) {
        if (m_failing.contains(entry))
            continue;
        m_failing.insert(entry);
        addLine(true, QStringLiteral("Alertmanager URL \"%1\" is not an http:// or https:// "
                                     "address: nothing is posted to it.")
                          .arg(replaceControlCharacters(entry)));
    }
    // Without a valid URL or anything to send, no round starts and m_roundRunning stays false, so
    // the next check tries afresh.
    if (urls.valid.isEmpty() || m_alerts.empty())
        return;

    // The body time is kept for deliveredUpTo. An alert resolved after this moment went out as
    // firing and must be sent again.
    m_roundTime = QDateTime::currentDateTimeUtc();
    const QByteArray body =
        m_alerts.body(QSysInfo::machineHostName(), m_settings.text(SettingId::RoomName),
                      m_roundTime, holdTime(m_settings.checkInterval()));
    const QString timeout = m_settings.text(SettingId::Timeout);
    m_roundRunning = true;
    m_roundFailed = false;
    // postEnded counts this down. Each postEnded is queued to this thread, so none runs before
    // startRound returns.
    m_postsLeft = int(urls.valid.size());
    for (const QString& base : urls.valid) {
        QString endpoint = base;
        while (endpoint.endsWith(QLatin1Char('/')))
            endpoint.chop(1);
        endpoint += AlertsPath;
        // The worker gets its own copies of the URL, body and time-out, so it never reads
        // m_settings or m_alerts.
        m_workers->start([this, base, endpoint, body, timeout] {
            Outcome outcome{base, QString()};
            try {
                postJson(endpoint, body, timeout);
            } catch (const WebRequestError& error) {
                outcome.failure = error.message();
            }
            // Dropped by Qt when the channel is gone by then.
            QMetaObject::invokeMethod(
                this, [this, outcome] { postEnded(outcome); }, Qt::QueuedConnection);
        });
    }
}

void AlertmanagerChannel::postEnded(const Outcome& outcome)
{
    const QString shown = replaceControlCharacters(outcome.url);
    if (!outcome.failure.isEmpty()) {
        // One failed post marks the whole round failed, so its resolved alerts stay to be sent
        // again in the next round.
        m_roundFailed = true;
        if (!m_failing.contains(outcome.url)) {
            m_failing.insert(outcome.url);
            addLine(true, QStringLiteral("Alertmanager %1 not reached: %2")
                              .arg(shown, replaceControlCharacters(outcome.failure)));
        }
    } else if (m_failing.remove(outcome.url)) {
        addLine(false, QStringLiteral("Alertmanager %1 reached again.").arg(shown));
    }
    if (--m_postsLeft == 0)
        roundEnded();
}

void AlertmanagerChannel::roundEnded()
{
    m_roundRunning = false;
    if (!m_roundFailed)
        m_alerts.deliveredUpTo(m_roundTime);
    Q_EMIT postsEnded();
    // The waiting round starts only after postsEnded is emitted, so listeners see the end of every
    // round.
    if (m_roundWaiting)
        startRound();
}
