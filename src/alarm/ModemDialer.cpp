#include "alarm/ModemDialer.h"

#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"

#include <QStringEncoder>
#include <QTimer>

#include <climits>

ModemDialer::ModemDialer(MonitorSettings& settings, EventConsole& console, QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console), m_timerDial(new QTimer(this))
{
    m_timerDial->setSingleShot(true);
    m_timerDial->setTimerType(Qt::PreciseTimer);
    connect(m_timerDial, &QTimer::timeout, this, &ModemDialer::TimerDialTimer);
}

bool ModemDialer::busy() const
{
    return m_armedPending || m_timerDial->isActive();
}

QByteArray ModemDialer::dialCommand(const QString& number)
{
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
    m_armedPending = true;
}

void ModemDialer::startArmed()
{
    if (!m_armedPending)
        return;
    m_armedPending = false;
    m_timerDial->start(1);
}

QStringList ModemDialer::currentList() const
{
    return m_settings.lines(m_dialList == 1 ? SettingId::AcDialNumbers
                                            : SettingId::PingDialNumbers);
}

void ModemDialer::addLine(bool red, const QString& message)
{
    m_console.addConsoleLine(red ? ConsoleColour::Red : ConsoleColour::Lime,
                             consoleStamp() + message);
}

void ModemDialer::TimerDialTimer()
{
    m_timerDial->stop();
    if (!m_settings.flag(SettingId::Dial)) {
        if (m_dialIndex > 0) {
            TelefonKapa();
            ComKapa();
        }
        handOn();
        return;
    }
    const QStringList list = currentList();
    const int count = int(list.size());
    const int index = m_dialIndex;
    if (index == 0) {
        ComOlustur();
        const QString number = list.value(0);
        addLine(false, QStringLiteral("> Dialing ") + number + QStringLiteral("..."));
        TelefonAc(number);
        m_dialIndex = 1;
        // The call duration is read once per run. A duration of 0 or less lets each call
        // end at once, so the run still ends and hands on.
        const qint64 seconds =
            integerFromText(m_settings.text(SettingId::CallDuration)).value_or(0);
        m_periodMs = int(std::clamp<qint64>(seconds * 1000, 0, INT_MAX));
        m_timerDial->start(m_periodMs);
    } else if (index < count) {
        TelefonKapa();
        addLine(false, QStringLiteral("> Dialing ") + list[index] + QStringLiteral("..."));
        TelefonAc(list[index]);
        m_dialIndex = index + 1;
        m_timerDial->start(m_periodMs);
    } else {
        TelefonKapa();
        ComKapa();
        addLine(false, QStringLiteral("> Dial Ended."));
        handOn();
    }
}

void ModemDialer::handOn()
{
    Q_EMIT runEnded(m_dialList);
}

void ModemDialer::ComOlustur()
{
    m_portName = m_settings.text(SettingId::ModemPort);
    if (!m_port.open(m_portName))
        addLine(true, QStringLiteral("> Unable to open ") + m_portName);
}

void ModemDialer::write(const QByteArray& bytes)
{
    if (!m_port.write(bytes))
        addLine(true, QStringLiteral("> Unable to write to ") + m_portName);
}

void ModemDialer::TelefonAc(const QString& number)
{
    write(dialCommand(number));
}

void ModemDialer::TelefonKapa()
{
    write(hangUpCommand());
}

void ModemDialer::ComKapa()
{
    m_port.close();
}
