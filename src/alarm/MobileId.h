#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class MonitorSettings;
class QTimer;
class WorkerThreads;

/// The public mobile ID from the maker's service: asked for when the mobile switch is
/// on, shown in the switch's caption, asked again every 60 seconds after a failure.
/// While it is above 0 every ping check sends the mobile record. Lives on the
/// user-interface thread; mobileId() may be read from any thread. The request itself runs on a
/// worker of its own, so a slow service never freezes the window; its answer is taken on the
/// user-interface thread.
class MobileId : public QObject
{
    Q_OBJECT

public:
    /// "serviceHost" is the maker's host (a site may point it elsewhere).
    MobileId(MonitorSettings& settings, QString serviceHost, QObject* parent = nullptr);
    ~MobileId() override;

    /// The ID held, 0 for none.
    qint64 mobileId() const { return m_mobileId.load(); }
    /// The maker's host the requests go to.
    QString serviceHost() const { return m_serviceHost; }
    /// Points later requests at another host (the settings were read again). Only while no
    /// check runs: the ping check reads the host from its worker thread.
    void setServiceHost(const QString& host) { m_serviceHost = host; }
    /// The switch's caption: "Enabled" or "Enabled (ID: n)".
    QString caption() const { return m_caption; }
    /// The period of m_mobileIdTimer in milliseconds.
    int timerPeriod() const;
    /// Whether m_mobileIdTimer runs.
    bool timerActive() const;
    /// Whether a request is on its way.
    bool requestRunning() const { return m_requestRunning; }

    /// The mobile switch changed (the flag is already stored by the caller).
    void followMobileSwitch(bool on);
    /// One tick of m_mobileIdTimer: asks the service for an ID (the answer comes later).
    void askForMobileId();

Q_SIGNALS:
    /// The caption of the mobile switch changed.
    void captionChanged(const QString& caption);

private:
    struct AnswerChannel;

    void setCaption(const QString& caption);
    void takeAnswer(std::optional<qint64> id, quint64 switchGeneration);

    MonitorSettings& m_settings;
    QString m_serviceHost;
    QTimer* m_mobileIdTimer;
    QString m_caption = QStringLiteral("Enabled");
    std::atomic<qint64> m_mobileId{0};
    std::shared_ptr<AnswerChannel> m_channel;
    std::shared_ptr<std::atomic<bool>> m_stopRequest;
    std::unique_ptr<WorkerThreads> m_workers;
    bool m_requestRunning = false;
    bool m_askWhenAnswered = false; // a tick came while a request was on its way
    quint64 m_switchGeneration = 0; // counts the switch's changes
};
