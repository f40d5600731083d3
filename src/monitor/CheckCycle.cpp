#include "monitor/CheckCycle.h"

#include "alarm/AlarmDispatch.h"
#include "alarm/ModemDialer.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckContext.h"
#include "monitor/TKlima.h"
#include "monitor/TPing.h"
#include "platform/Shell.h"
#include "platform/UiBridge.h"
#include "platform/WorkerThread.h"
#include "settings/MonitorSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <functional>

CheckCycle::CheckCycle(MonitorSettings& settings, EventConsole& console, LogList& log,
                       AlarmOutputs& outputs, MobileId& mobileId, QString dataFolder,
                       QString programFile, QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console), m_log(log),
      m_dataFolder(std::move(dataFolder)), m_programFile(std::move(programFile)),
      m_ui(std::make_shared<UiBridge>(this)), m_dialer(new ModemDialer(settings, console, this)),
      m_alarm(std::make_shared<AlarmDispatch>(*m_ui, settings, console, outputs, *m_dialer,
                                              mobileId, QFileInfo(m_programFile).absolutePath())),
      m_timerKlima(new QTimer(this)), m_timerPing(new QTimer(this))
{
    m_timerKlima->setInterval(1000);
    m_timerKlima->setTimerType(Qt::CoarseTimer);
    connect(m_timerKlima, &QTimer::timeout, this, &CheckCycle::TimerKlimaTimer);
    m_timerPing->setInterval(1);
    m_timerPing->setSingleShot(true);
    connect(m_timerPing, &QTimer::timeout, this, &CheckCycle::TimerPingTimer);
    // The dialer hands on: after the air-conditioner list to the ping check, after the
    // ping list back to counting.
    connect(m_dialer, &ModemDialer::runEnded, this, [this](int dialList) {
        if (dialList == 1)
            startPingCheck();
        else
            RearmCountdown();
    });
}

CheckCycle::~CheckCycle()
{
    shutdown();
}

void CheckCycle::shutdown()
{
    m_timerKlima->stop();
    m_timerPing->stop();
    m_ui->cancel();
    // A worker notices the cancellation within a moment, or after its current network
    // request, whose time is bounded by the connection time-out. One that is still in its
    // request after this wait holds the bridge and the dispatch itself (see the workers'
    // start) and touches nothing else when it returns.
    WorkerThread::WaitForAll(3000);
}

bool CheckCycle::countdownRunning() const
{
    return m_timerKlima->isActive();
}

void CheckCycle::setCountdown(int seconds)
{
    m_countdown = seconds;
    Q_EMIT countdownChanged(seconds);
}

void CheckCycle::setManualCheckEnabled(bool enabled)
{
    m_manualCheckEnabled = enabled;
    Q_EMIT manualCheckEnabledChanged(enabled);
}

void CheckCycle::setCountdownToInterval()
{
    m_countdown = m_settings.checkInterval();
}

void CheckCycle::start()
{
    m_timerKlima->start();
}

void CheckCycle::TimerKlimaTimer()
{
    if (m_cycleRunning)
        return;
    setCountdown(m_countdown - 1);
    if (m_countdown < 1) {
        m_timerKlima->stop();
        startAirConditionerCheck();
    }
}

void CheckCycle::SpinEditIntervalChange()
{
    m_timerKlima->stop();
    setCountdown(m_settings.checkInterval());
    // While a cycle runs the countdown stands still until the cycle hands back, so an
    // interval change can never start a second cycle.
    if (!m_cycleRunning)
        m_timerKlima->start();
}

void CheckCycle::BitBtn1Click()
{
    if (m_cycleRunning || !m_manualCheckEnabled)
        return;
    m_countdown = 1;
    TimerKlimaTimer();
}

void CheckCycle::startAirConditionerCheck()
{
    m_cycleRunning = true;
    startChecker(Checker::AirConditioner);
}

void CheckCycle::TimerPingTimer()
{
    m_timerPing->stop();
    startChecker(Checker::Ping);
}

// Runs a checker on a worker of its own. The worker holds the bridge and the dispatch, so one
// still inside a request when the cycle goes away returns into them, finds the bridge
// cancelled and unwinds without touching the cycle.
void CheckCycle::startChecker(Checker which)
{
    const CheckContext context{*m_ui,    m_settings, m_console,   m_log,
                               *this,    *m_alarm,   *m_dialer,   m_dataFolder};
    std::function<void()> body;
    if (which == Checker::AirConditioner)
        body = [checker = std::make_shared<TKlima>(context)] { checker->Execute(); };
    else
        body = [checker = std::make_shared<TPing>(context)] { checker->Execute(); };
    WorkerThread::Start([body = std::move(body), ui = m_ui, alarm = m_alarm, cycle = this, which] {
        // A checker that dies of an unexpected error must not leave the cycle running for
        // ever: say why on the console and hand over as after a failed check.
        QString reason;
        try {
            body();
            return;
        } catch (const CheckCancelled&) {
            return;
        } catch (const std::exception& error) {
            reason = QString::fromLocal8Bit(error.what());
        } catch (...) {
            reason = QStringLiteral("unknown error");
        }
        ui->call([&] { cycle->checkerFailed(which, reason); });
    });
}

void CheckCycle::checkerFailed(Checker which, const QString& reason)
{
    const QString check = which == Checker::AirConditioner ? QStringLiteral("Air conditioner")
                                                           : QStringLiteral("Ping");
    m_console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") + check +
                                                     QStringLiteral(" check stopped: ") +
                                                     reason);
    m_log.logSnapshot(m_console.plainLines());
    if (m_dialer->busy())
        m_dialer->startArmed(); // an alarm armed it: the dialer hands on when it is done
    else if (which == Checker::AirConditioner)
        startPingCheck();
    else
        RearmCountdown();
    if (which == Checker::Ping)
        applyRestartRule();
    Q_EMIT checkFinished();
}

void CheckCycle::CycleStart()
{
    m_timerKlima->stop();
    setManualCheckEnabled(false);
    m_console.clearConsole();
}

void CheckCycle::startPingCheck()
{
    m_timerPing->start();
}

void CheckCycle::RearmCountdown()
{
    m_cycleRunning = false;
    setCountdown(m_settings.checkInterval());
    m_timerKlima->start();
    setManualCheckEnabled(true);
}

void CheckCycle::applyRestartRule()
{
    if (!m_settings.flag(SettingId::Restart))
        return;
    ++m_restartCount;
    if (m_restartCount == 10) {
        // A fresh copy without arguments; a failure to start it is not reported.
        Shell::instance().startProgram(m_programFile, {});
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}
