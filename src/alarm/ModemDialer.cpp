/*
 * Calls each number of the chosen dial list through the modem port in turn, paced by a single-shot
 * timer. arm() marks a run as pending, and startArmed() turns it into a first tick. Each
 * onDialTick() reads m_dialIndex: index 0 opens the port and dials the first number, later indexes
 * hang up and dial the next one, and the last tick closes the port and emits runEnded(). Clearing
 * the Dial setting ends the run at its next tick.
 */
#include "alarm/ModemDialer.h"

#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"

#include <QStringEncoder>
#include <QTimer>

#include <climits>

ModemDialer::ModemDialer(MonitorSettings& settings, EventConsole& console, QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console), m_dialTimer(new QTimer(this))
{
    // Single-shot, because every tick restarts the timer itself with the period it needs.
    m_dialTimer->setSingleShot(true);
    m_dialTimer->setTimerType(Qt::PreciseTimer);
    connect(m_dialTimer, &QTimer::timeout, this, &ModemDialer::onDialTick);
}

bool ModemDialer::busy() const
{
    // A run counts as busy from arm() on, even before startArmed() has started the timer.
    return m_armedPending || m_dialTimer->isActive();
}

QByteArray ModemDialer::dialCommand(const QString& number)
{
    // Encodes the number in the system's 8-bit encoding, so "5551234" gives "ATDT 5551234"
    // followed by CR LF.
    QStringEncoder encoder(QStringConverter::System);
    return QByteArrayLiteral("ATDT ") + QByteArray(encoder.encode(number)) +
           QByteArrayLiteral("\r\n");
}

QByteArray ModemDialer::hangUpCommand()
{
    return QByteArrayLiteral("ATH\r\n");
}

void ModemDialer::arm(int dialList)
{
    m_dialList = dialList;
    m_dialIndex = 0;
    // Index 0 makes the next tick open the port before it dials.
    m_armedPending = true;
}

void ModemDialer::startArmed()
{
    if (!m_armedPending)
        return;
    m_armedPending = false;
    // A 1 ms start makes the first tick run from the event loop, not inside this call.
    m_dialTimer->start(1);
}

QStringList ModemDialer::currentList() const
{
    // Dial list 1 reads the air-conditioner numbers; any other value reads the ping numbers.
    return m_settings.lines(m_dialList == 1 ? SettingId::AcDialNumbers
                                            : SettingId::PingDialNumbers);
}

void ModemDialer::addLine(bool red, const QString& message)
{
    m_console.addConsoleLine(red ? ConsoleColour::Red : ConsoleColour::Lime,
                             consoleStamp() + message);
}

void ModemDialer::onDialTick()
{
    // onDialTick() is public, so a direct call first cancels any tick still pending.
    m_dialTimer->stop();
    if (!m_settings.flag(SettingId::Dial)) {
        // The port is open only after the first dial, so at index 0 there is nothing to hang up or
        // close.
        if (m_dialIndex > 0) {
            hangUp();
            closePort();
        }
        handOn();
        return;
    }
    const QStringList list = currentList();
    const int count = int(list.size());
    const int index = m_dialIndex;
    if (index == 0) {
        openPort();
        const QString number = list.value(0);
        addLine(false, QStringLiteral("> Dialing ") + number + QStringLiteral("..."));
        dialNumber(number);
        m_dialIndex = 1;
        // The call duration is read once per run. A duration of 0 or less lets each call
        // end at once, so the run still ends and hands on.
        const qint64 seconds =
            integerFromText(m_settings.text(SettingId::CallDuration)).value_or(0);
        // For example, 30 seconds gives 30000 ms; a negative value gives 0, and values above
        // INT_MAX ms are capped.
        m_periodMs = int(std::clamp<qint64>(seconds * 1000, 0, INT_MAX));
        m_dialTimer->start(m_periodMs);
    } else if (index < count) {
        hangUp();
        addLine(false, QStringLiteral("> Dialing ") + list[index] + QStringLiteral("..."));
        dialNumber(list[index]);
        m_dialIndex = index + 1;
        m_dialTimer->start(m_periodMs);
    } else {
        // Three numbers take four ticks: the dials for indexes 0, 1 and 2, then this closing tick.
        hangUp();
        closePort();
        addLine(false, QStringLiteral("> Dial Ended."));
        handOn();
    }
}

void ModemDialer::handOn()
{
    // Listeners choose the next step of the cycle from the list that just ran.
    Q_EMIT runEnded(m_dialList);
}

void ModemDialer::openPort()
{
    m_portName = m_settings.text(SettingId::ModemPort);
    // A failed open is only logged in red, and the run goes on.
    if (!m_port.open(m_portName))
        addLine(true, QStringLiteral("> Unable to open ") + m_portName);
}

void ModemDialer::write(const QByteArray& bytes)
{
    // A failed write is logged the same way, and the timer still moves to the next number.
    if (!m_port.write(bytes))
        addLine(true, QStringLiteral("> Unable to write to ") + m_portName);
}

void ModemDialer::dialNumber(const QString& number)
{
    write(dialCommand(number));
}

void ModemDialer::hangUp()
{
    write(hangUpCommand());
}

void ModemDialer::closePort()
{
    m_port.close();
}
