#include "alarm/MobileId.h"

#include "net/MakerService.h"
#include "net/WebRequests.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"

#include "base/WorkerThreads.h"

#include <QTimer>

#include <mutex>
#include <utility>

namespace {

// The answer as a whole number: white space and control characters around it are
// allowed; anything else, or a number outside 32 bits, is no answer.
std::optional<qint64> parseId(const QString& answer)
{
    bool ok = false;
    const int value = trimBlanks(answer).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Carries a request's answer back to the user-interface thread; the worker keeps it alive,
// so an answer that comes after the MobileId is gone goes nowhere.
struct MobileId::AnswerChannel
{
    std::mutex mutex;
    MobileId* receiver = nullptr;

    void deliver(std::optional<qint64> id, quint64 switchGeneration)
    {
        const std::lock_guard lock(mutex);
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, [r = receiver, id, switchGeneration] { r->takeAnswer(id, switchGeneration); },
                Qt::QueuedConnection);
    }
};

MobileId::MobileId(MonitorSettings& settings, QString serviceHost, QObject* parent)
    : QObject(parent), m_settings(settings), m_serviceHost(std::move(serviceHost)),
      m_mobileIdTimer(new QTimer(this)), m_channel(std::make_shared<AnswerChannel>()),
      m_stopRequest(std::make_shared<std::atomic<bool>>(false)),
      m_workers(std::make_unique<WorkerThreads>(m_stopRequest))
{
    m_channel->receiver = this;
    m_mobileIdTimer->setInterval(1);
    connect(m_mobileIdTimer, &QTimer::timeout, this, &MobileId::askForMobileId);
}

MobileId::~MobileId()
{
    {
        const std::lock_guard lock(m_channel->mutex);
        m_channel->receiver = nullptr;
    }
    // A request on its way ends within a moment.
    m_stopRequest->store(true);
    m_workers->joinAll();
}

int MobileId::timerPeriod() const
{
    return m_mobileIdTimer->interval();
}

bool MobileId::timerActive() const
{
    return m_mobileIdTimer->isActive();
}

void MobileId::setCaption(const QString& caption)
{
    m_caption = caption;
    Q_EMIT captionChanged(caption);
}

void MobileId::followMobileSwitch(bool on)
{
    // An answer to a request made before this change is not for the switch as it is now.
    ++m_switchGeneration;
    if (on) {
        m_mobileIdTimer->start();
    } else {
        setCaption(QStringLiteral("Enabled"));
        m_mobileId = 0;
    }
}

void MobileId::askForMobileId()
{
    m_mobileIdTimer->stop();
    if (!m_settings.flag(SettingId::Mobile))
        return;
    if (m_requestRunning) {
        m_askWhenAnswered = true;
        return;
    }
    m_requestRunning = true;
    m_workers->start([channel = m_channel, host = m_serviceHost,
                         timeout = m_settings.text(SettingId::Timeout),
                         generation = m_switchGeneration] {
        std::optional<qint64> id;
        try {
            id = parseId(postFormHttpsThenHttp(host, AlarmIdPath, {}, timeout));
        } catch (const WebRequestError&) {
        }
        channel->deliver(id, generation);
    });
}

void MobileId::takeAnswer(std::optional<qint64> id, quint64 switchGeneration)
{
    m_requestRunning = false;
    const bool askAgain = std::exchange(m_askWhenAnswered, false);
    if (switchGeneration != m_switchGeneration) {
        // Switched off (and maybe on again) meanwhile: this answer is void.
        if (askAgain)
            askForMobileId();
        return;
    }
    if (!id) {
        m_mobileId = 0;
        setCaption(QStringLiteral("Enabled"));
        m_mobileIdTimer->setInterval(60000);
        m_mobileIdTimer->start();
        return;
    }
    if (*id > 0)
        m_mobileId = *id;
    setCaption(QStringLiteral("Enabled (ID: %1)").arg(m_mobileId.load()));
}
