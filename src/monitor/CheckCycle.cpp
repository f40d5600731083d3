#include "monitor/CheckCycle.h"

#include "alarm/AlarmDispatch.h"
#include "alarm/ModemDialer.h"
#include "base/UiBridge.h"
#include "base/WorkerThreads.h"
#include "console/ConsoleSnapshots.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/AirConditionerCheck.h"
#include "monitor/CheckContext.h"
#include "monitor/CheckOutcomes.h"
#include "monitor/PingCheck.h"
#include "platform/Shell.h"
#include "settings/MonitorSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <functional>

CheckCycle::CheckCycle(MonitorSettings& settings, EventConsole& console, LogList& log,
                       AlarmOutputs& outputs, MobileId& mobileId, QString dataFolder,
                       QString programFile, QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console), m_log(log),
      m_dataFolder(std::move(dataFolder)), m_programFile(std::move(programFile)),
      m_ui(std::make_unique<UiBridge>(this)), m_snapshots(new ConsoleSnapshots(console, log, this)),
      m_dialer(new ModemDialer(settings, console, this)),
      m_outcomes(new CheckOutcomes(*this, settings, console, this)),
      m_alarm(std::make_unique<AlarmDispatch>(*m_ui, settings, console, outputs, *m_dialer,
                                              mobileId, QFileInfo(m_programFile).absolutePath())),
      m_workers(std::make_unique<WorkerThreads>(m_ui->cancelFlag())), m_dueTimer(new QTimer(this)),
      m_secondsTimer(new QTimer(this)), m_pingCheckTimer(new QTimer(this))
{
    m_alarm->setFailedSource([this](AlarmKind kind) { return m_outcomes->failed(kind); });
    // Precise: the check starts on time, and a second is never shown passed before it has.
    m_dueTimer->setSingleShot(true);
    m_dueTimer->setTimerType(Qt::PreciseTimer);
    connect(m_dueTimer, &QTimer::timeout, this, &CheckCycle::onCountdownDue);
    m_secondsTimer->setSingleShot(true);
    m_secondsTimer->setTimerType(Qt::PreciseTimer);
    connect(m_secondsTimer, &QTimer::timeout, this, &CheckCycle::onSecondPassed);
    m_pingCheckTimer->setInterval(1);
    m_pingCheckTimer->setSingleShot(true);
    connect(m_pingCheckTimer, &QTimer::timeout, this, &CheckCycle::onPingCheckDue);
    // The dialer hands on: after the air-conditioner list to the ping check, after the
    // ping list back to counting.
    connect(m_dialer, &ModemDialer::runEnded, this, [this](int dialList) {
        if (dialList == 1)
            startPingCheck();
        else
            rearmCountdown();
    });
}

CheckCycle::~CheckCycle()
{
    shutdown();
}

void CheckCycle::shutdown()
{
    stopCountdown();
    m_pingCheckTimer->stop();
    m_ui->cancel();
    // The cancellation is the workers' stop flag too: a worker in a wait for the window, a
    // retry wait, a web request, an echo request or a name lookup ends within a moment.
    m_workers->joinAll();
    m_alarm->stopChannels();
}

int CheckCycle::workersRunning() const
{
    return m_workers->running();
}

bool CheckCycle::waitForWorkers(int ms) const
{
    return m_workers->waitForAll(ms);
}

bool CheckCycle::countdownRunning() const
{
    return m_counting;
}

int CheckCycle::countdown() const
{
    if (!m_counting)
        return m_countdown;
    const qint64 left = m_deadline.remainingTime();
    return int(std::max<qint64>(1, (left + 999) / 1000));
}

void CheckCycle::setSecondsShown(bool shown)
{
    m_secondsShown = shown;
    if (!shown) {
        m_secondsTimer->stop();
        return;
    }
    // Brought up to date at once: nothing was said while the seconds were not shown.
    if (m_counting && countdown() != m_countdown)
        setCountdown(countdown());
    armSecondsTimer();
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
    armCountdown(qint64(m_countdown) * 1000);
}

// Runs the countdown for "ms" from now: one timer for the deadline, and the seconds timer
// while they are shown.
void CheckCycle::armCountdown(qint64 ms)
{
    m_deadline = QDeadlineTimer(ms, Qt::PreciseTimer);
    m_counting = true;
    armDueTimer();
    armSecondsTimer();
}

void CheckCycle::stopCountdown()
{
    m_counting = false;
    m_dueTimer->stop();
    m_secondsTimer->stop();
}

void CheckCycle::armDueTimer()
{
    // A timer holds at most about 24 days; a longer wait is taken in steps.
    constexpr qint64 LongestWaitMs = 24LL * 24 * 60 * 60 * 1000;
    m_dueTimer->start(int(std::clamp<qint64>(m_deadline.remainingTime(), 0, LongestWaitMs)));
}

// Until the next whole second before the deadline, when the shown value changes.
void CheckCycle::armSecondsTimer()
{
    if (!m_counting || !m_secondsShown) {
        m_secondsTimer->stop();
        return;
    }
    const qint64 left = m_deadline.remainingTime();
    const qint64 toNextSecond = left % 1000 == 0 ? 1000 : left % 1000;
    if (left <= toNextSecond) {
        m_secondsTimer->stop(); // the deadline comes first
        return;
    }
    m_secondsTimer->start(int(toNextSecond));
}

void CheckCycle::onSecondPassed()
{
    if (!m_counting)
        return;
    if (const int seconds = countdown(); seconds != m_countdown)
        setCountdown(seconds);
    armSecondsTimer();
}

void CheckCycle::onCountdownDue()
{
    if (!m_counting || m_cycleRunning)
        return;
    if (!m_deadline.hasExpired()) {
        armDueTimer();
        return;
    }
    runOutCountdown();
}

void CheckCycle::runOutCountdown()
{
    stopCountdown();
    setCountdown(0);
    startAirConditionerCheck();
}

void CheckCycle::onCountdownTick()
{
    if (m_cycleRunning)
        return;
    const int seconds = countdown() - 1;
    if (seconds < 1) {
        runOutCountdown();
        return;
    }
    armCountdown(qint64(seconds) * 1000);
    setCountdown(seconds);
}

void CheckCycle::followCheckInterval()
{
    stopCountdown();
    setCountdown(m_settings.checkInterval());
    // While a cycle runs the countdown stands still until the cycle hands back, so an
    // interval change can never start a second cycle.
    if (!m_cycleRunning)
        armCountdown(qint64(m_countdown) * 1000);
}

void CheckCycle::startManualCheck()
{
    if (m_cycleRunning || !m_manualCheckEnabled)
        return;
    runOutCountdown();
}

void CheckCycle::startAirConditionerCheck()
{
    m_cycleRunning = true;
    startChecker(Checker::AirConditioner);
}

void CheckCycle::onPingCheckDue()
{
    m_pingCheckTimer->stop();
    Q_EMIT pingCheckStarted();
    startChecker(Checker::Ping);
}

void CheckCycle::setAlarmActionsEnabled(bool enabled)
{
    m_alarm->setActionsEnabled(enabled);
}

bool CheckCycle::alarmActionsEnabled() const
{
    return m_alarm->actionsEnabled();
}

bool CheckCycle::parallelPing() const
{
    return m_settings.flag(SettingId::ParallelPing);
}

void CheckCycle::setParallelPing(bool on)
{
    m_settings.setFlag(SettingId::ParallelPing, on);
}

// Runs a checker on a worker of its own (joined at the latest when the cycle goes).
void CheckCycle::startChecker(Checker which)
{
    const CheckContext context{*m_ui, m_settings, m_console,         m_log,
                               *this, *m_alarm,   m_pageFileWarning, m_dataFolder};
    std::function<void()> body;
    if (which == Checker::AirConditioner)
        body = [checker = std::make_shared<AirConditionerCheck>(context)] { checker->run(); };
    else
        body = [checker = std::make_shared<PingCheck>(context)] { checker->run(); };
    m_workers->start([this, body = std::move(body), which] {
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
        try {
            m_ui->call([&] { checkerFailed(which, reason); });
        } catch (const CheckCancelled&) {
        }
    });
}

void CheckCycle::checkerFailed(Checker which, const QString& reason)
{
    const QString check = which == Checker::AirConditioner ? QStringLiteral("Air conditioner")
                                                           : QStringLiteral("Ping");
    m_console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") + check +
                                                     QStringLiteral(" check stopped: ") + reason);
    m_snapshots->takeSnapshot();
    Q_EMIT checkStopped(reason);
    // An alarm may have armed the dialer before the error: it then hands on when it is done.
    const bool armed = m_dialer->busy();
    if (which == Checker::AirConditioner) {
        airConditionerCheckDone(armed);
    } else {
        pingReadingsDone(armed);
        pingCheckDone(armed);
    }
}

void CheckCycle::startCycle()
{
    stopCountdown();
    setManualCheckEnabled(false);
    m_snapshots->clearConsole();
    Q_EMIT cycleStarted();
}

void CheckCycle::airConditionerCheckDone(bool armedDialer)
{
    Q_EMIT checkEnded(AlarmKind::AirConditioner);
    if (armedDialer)
        releaseDialer(); // it hands on to the ping check when it is done
    else
        startPingCheck();
    Q_EMIT checkFinished();
}

void CheckCycle::pingReadingsDone(bool armedDialer)
{
    if (armedDialer)
        releaseDialer(); // it re-arms the countdown when it is done
}

void CheckCycle::pingCheckDone(bool armedDialer)
{
    Q_EMIT checkEnded(AlarmKind::Ping);
    if (!armedDialer)
        rearmCountdown();
    applyRestartRule();
    Q_EMIT checkFinished();
}

// The one place where a run armed by an alarm may start ticking. Its lines must not reach the
// arming check's snapshot nor, after the ping check, the mobile record's text: a checker
// reports only after its last reading of the console.
void CheckCycle::releaseDialer()
{
    m_dialer->startArmed();
}

void CheckCycle::startPingCheck()
{
    m_pingCheckTimer->start();
}

void CheckCycle::rearmCountdown()
{
    m_cycleRunning = false;
    setCountdown(m_settings.checkInterval());
    armCountdown(qint64(m_countdown) * 1000);
    setManualCheckEnabled(true);
}

void CheckCycle::applyRestartRule()
{
    if (!m_settings.flag(SettingId::Restart))
        return;
    ++m_restartCount;
    if (m_restartCount == 10) {
        if (m_restartHandler) {
            m_restartHandler();
            return;
        }
        // A fresh copy without arguments; a failure to start it is not reported.
        Shell::instance().startProgram(m_programFile, {});
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}
