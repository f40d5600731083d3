#pragma once

#include "platform/SerialPort.h"

#include <QObject>
#include <QString>

#include <atomic>

class EventConsole;
class MonitorSettings;
class QTimer;

/// Calls every number of an alarm's dial list through a fax/modem: a tone-dial command,
/// the call duration, a hang-up, then the next number; at the end it hands the cycle on
/// (signal runEnded). A small state machine on m_dialTimer; lives on the user-interface thread.
class ModemDialer : public QObject
{
    Q_OBJECT

public:
    ModemDialer(MonitorSettings& settings, EventConsole& console, QObject* parent = nullptr);

    /// Which list the run uses: 1 air-conditioner dial list, 2 ping dial list (0 before any alarm).
    int DialList() const { return m_dialList.load(); }
    /// Numbers dialled in the run, which is also the index of the next line.
    int DialIndex() const { return m_dialIndex.load(); }
    /// Whether a run is armed or calling.
    bool busy() const;

    /// Arms a run on "dialList" without starting it: the first tick comes only with
    /// startArmed(), once the arming checker has done its last reading of the console.
    void arm(int dialList);
    /// Starts m_dialTimer at 1 ms when a run is armed and not started yet.
    void startArmed();

    /// One tick of m_dialTimer.
    void onDialTick();

    /// Opens the modem port named in the settings.
    void openPort();
    /// Writes the dial command for "number".
    void dialNumber(const QString& number);
    /// Writes the hang-up command.
    void hangUp();
    /// Closes the port.
    void closePort();

    /// The bytes of the dial command: "ATDT ", the number in the locale's 8-bit text, CR LF.
    static QByteArray dialCommand(const QString& number);
    /// The bytes of the hang-up command: "ATH" CR LF.
    static QByteArray hangUpCommand();

Q_SIGNALS:
    /// The run is over; the cycle goes on by "dialList" (1: ping check, 2: countdown).
    void runEnded(int dialList);

private:
    void write(const QByteArray& bytes);
    void handOn();
    QStringList currentList() const;
    void addLine(bool red, const QString& message);

    MonitorSettings& m_settings;
    EventConsole& m_console;
    QTimer* m_dialTimer;
    SerialPort m_port;
    QString m_portName;
    int m_periodMs = 0;
    bool m_armedPending = false;
    std::atomic<int> m_dialList{0};
    std::atomic<int> m_dialIndex{0};
};
