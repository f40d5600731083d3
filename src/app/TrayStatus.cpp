#include "app/TrayStatus.h"

#include "alarm/AlarmDispatch.h"
#include "monitor/CheckCycle.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cstdlib>

namespace {

// How far the countdown may run apart from the clock (a late tick, a suspended machine)
// before the due time is taken again.
constexpr qint64 DriftToleranceMs = 2000;

// The clock time of "dueMs" to the nearest second; with the date when that is another day
// than "nowMs".
QString dueText(qint64 dueMs, qint64 nowMs)
{
    const QDateTime due = QDateTime::fromMSecsSinceEpoch((dueMs + 500) / 1000 * 1000);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const QString format = due.date() == now.date() ? QStringLiteral("HH:mm:ss")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return QLocale::c().toString(due, format);
}

} // namespace

TrayStatus::TrayStatus(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    refresh();
}

void TrayStatus::setProductName(const QString& name)
{
    m_productName = name;
    refresh();
}

void TrayStatus::follow(const CheckCycle& cycle)
{
    connect(&cycle, &CheckCycle::countdownChanged, this, &TrayStatus::countdownChanged);
    connect(&cycle, &CheckCycle::cycleStarted, this, &TrayStatus::cycleStarted);
    connect(&cycle, &CheckCycle::alarmRaised, this, &TrayStatus::alarmRaised);
    connect(&cycle, &CheckCycle::checkStopped, this, &TrayStatus::checkStopped);
    connect(&cycle, &CheckCycle::manualCheckEnabledChanged, this,
            &TrayStatus::manualCheckEnabledChanged);
    if (cycle.cycleRunning())
        beginCycle();
    else if (cycle.countdown() > 0)
        countdownChanged(cycle.countdown());
    refresh();
}

void TrayStatus::countdownChanged(int seconds)
{
    if (seconds < 1) {
        // The countdown ran out (or Manual Check was pressed): the cycle starts now.
        m_lastSeconds = seconds;
        beginCycle();
        refresh();
        return;
    }
    // A later reading of the same countdown takes seconds off: one each second while they are
    // shown, many at once when the window comes back from the notification area. Anything
    // else (re-armed, a new interval) sets a new due time. The text changes only with the due
    // time, so a reading costs a clock reading.
    const qint64 now = m_clock();
    const qint64 due = now + qint64(seconds) * 1000;
    const bool tick = m_dueMs && seconds < m_lastSeconds;
    m_lastSeconds = seconds;
    if (tick && std::llabs(due - *m_dueMs) <= DriftToleranceMs)
        return;
    m_dueMs = due;
    m_dueText = dueText(due, now);
    refresh();
}

void TrayStatus::cycleStarted()
{
    beginCycle();
    refresh();
}

void TrayStatus::beginCycle()
{
    // Nothing is raised between the countdown running out and the first check starting, so
    // either marks the start.
    if (!m_running)
        m_collecting = {};
    m_running = true;
}

void TrayStatus::alarmRaised(AlarmKind kind)
{
    if (kind == AlarmKind::AirConditioner)
        m_collecting.airConditioner = true;
    else
        m_collecting.ping = true;
}

void TrayStatus::checkStopped()
{
    m_collecting.stopped = true;
}

void TrayStatus::manualCheckEnabledChanged(bool enabled)
{
    // The cycle hands back to counting (after its dial runs) by enabling Manual Check.
    if (!enabled || !m_running)
        return;
    const bool alarmBefore = alarm();
    m_running = false;
    m_last = m_collecting;
    m_collecting = {};
    refresh();
    if (alarm() != alarmBefore)
        Q_EMIT alarmChanged(alarm());
}

QString TrayStatus::resultLine() const
{
    if (!m_last)
        return QStringLiteral("No check yet");
    if (m_last->airConditioner && m_last->ping)
        return QStringLiteral("Last check: Air Conditioner and Ping ALARM!");
    if (m_last->airConditioner)
        return QStringLiteral("Last check: Air Conditioner ALARM!");
    if (m_last->ping)
        return QStringLiteral("Last check: Ping ALARM!");
    if (m_last->stopped)
        return QStringLiteral("Last check: stopped by an error");
    return QStringLiteral("Last check: all fine");
}

QString TrayStatus::dueLine() const
{
    if (m_running)
        return QStringLiteral("Checking now");
    if (!m_dueMs)
        return {};
    return QStringLiteral("Next check at ") + m_dueText;
}

void TrayStatus::refresh()
{
    QStringList lines;
    if (!m_productName.isEmpty())
        lines << m_productName;
    lines << resultLine();
    if (const QString due = dueLine(); !due.isEmpty())
        lines << due;
    QString text = lines.join(u'\n');
    if (text == m_toolTip)
        return;
    m_toolTip = std::move(text);
    Q_EMIT toolTipChanged(m_toolTip);
}
