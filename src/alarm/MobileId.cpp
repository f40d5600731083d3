#include "alarm/MobileId.h"

#include "net/MakerService.h"
#include "net/WebRequests.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"

#include <QTimer>

#include <optional>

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

MobileId::MobileId(MonitorSettings& settings, QString serviceHost, QObject* parent)
    : QObject(parent), m_settings(settings), m_serviceHost(std::move(serviceHost)),
      m_timerRemoteNumber(new QTimer(this))
{
    m_timerRemoteNumber->setInterval(1);
    connect(m_timerRemoteNumber, &QTimer::timeout, this, &MobileId::TimerRemoteNumberTimer);
}

int MobileId::timerPeriod() const
{
    return m_timerRemoteNumber->interval();
}

bool MobileId::timerActive() const
{
    return m_timerRemoteNumber->isActive();
}

void MobileId::setCaption(const QString& caption)
{
    m_caption = caption;
    Q_EMIT captionChanged(caption);
}

void MobileId::CheckBox2Click(bool on)
{
    if (on) {
        m_timerRemoteNumber->start();
    } else {
        setCaption(QStringLiteral("Enabled"));
        m_mobileId = 0;
    }
}

void MobileId::TimerRemoteNumberTimer()
{
    m_timerRemoteNumber->stop();
    if (!m_settings.flag(SettingId::Mobile))
        return;
    std::optional<qint64> id;
    try {
        id = parseId(PostFormHttpsThenHttp(m_serviceHost, AlarmIdPath, {},
                                           m_settings.text(SettingId::Timeout)));
    } catch (const WebRequestError&) {
    }
    if (!id) {
        m_mobileId = 0;
        setCaption(QStringLiteral("Enabled"));
        m_timerRemoteNumber->setInterval(60000);
        m_timerRemoteNumber->start();
        return;
    }
    if (*id > 0)
        m_mobileId = *id;
    setCaption(QStringLiteral("Enabled (ID: %1)").arg(m_mobileId.load()));
}
