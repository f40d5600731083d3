#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class MonitorSettings;
class QTimer;

/// The public mobile ID from the maker's service: asked for when the mobile switch is
/// on, shown in the switch's caption, asked again every 60 seconds after a failure.
/// While it is above 0 every ping check sends the mobile record. Lives on the
/// user-interface thread; MobileID() may be read from any thread.
class MobileId : public QObject
{
    Q_OBJECT

public:
    /// "serviceHost" is the maker's host (a site may point it elsewhere).
    MobileId(MonitorSettings& settings, QString serviceHost, QObject* parent = nullptr);

    /// The ID held, 0 for none.
    qint64 MobileID() const { return m_mobileId.load(); }
    /// The maker's host the requests go to.
    QString serviceHost() const { return m_serviceHost; }
    /// The switch's caption: "Enabled" or "Enabled (ID: n)".
    QString caption() const { return m_caption; }
    /// The period of TimerRemoteNumber in milliseconds.
    int timerPeriod() const;
    /// Whether TimerRemoteNumber runs.
    bool timerActive() const;

    /// The mobile switch changed (the flag is already stored by the caller).
    void CheckBox2Click(bool on);
    /// One tick of TimerRemoteNumber: asks the service for an ID.
    void TimerRemoteNumberTimer();

Q_SIGNALS:
    /// The caption of the mobile switch changed.
    void captionChanged(const QString& caption);

private:
    void setCaption(const QString& caption);

    MonitorSettings& m_settings;
    QString m_serviceHost;
    QTimer* m_timerRemoteNumber;
    QString m_caption = QStringLiteral("Enabled");
    std::atomic<qint64> m_mobileId{0};
};
