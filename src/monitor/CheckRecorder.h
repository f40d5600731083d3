#pragma once

#include "history/CheckRecord.h"
#include "metrics/MetricsSnapshot.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CheckCycle;
class EventConsole;
class HistoryStore;
class MetricsServer;
class MonitorSettings;

/// Keeps what every check read: each check's readings go into the reading history
/// (history.sqlite in the data folder) and, when a metrics address is set, into the snapshot
/// the metrics endpoint serves. A failure of either is said once on the console in red, and the
/// checks go on as if nothing were recorded. Lives on the user-interface thread, where the
/// cycle's signals arrive.
class CheckRecorder : public QObject
{
    Q_OBJECT

public:
    /// Follows "cycle"'s readings; nothing is opened until start().
    CheckRecorder(CheckCycle& cycle, MonitorSettings& settings, EventConsole& console,
                  QString dataFolder, QString version, QObject* parent = nullptr);
    ~CheckRecorder() override;

    /// Opens, for a non-blank "metricsAddress" (the "Metrics Address" setting), the history
    /// and the metrics endpoint, which starts with the last check the history holds and the
    /// alarms it counts; a failure gets its red console line. Without an address the history
    /// is opened by the first check that has something to record.
    void start(const QString& metricsAddress);

    /// Takes a new "Metrics Address" (the settings were read again): a blank text stops the
    /// endpoint, a new address moves it there, an address it could not serve before is tried
    /// again, and an address it serves already is left as it is. An endpoint that comes up
    /// serves the last recorded check at once. When the new address cannot be served the one
    /// in force stays (or the endpoint stays off); returns why, as one sentence.
    std::optional<QString> applyMetricsAddress(const QString& metricsAddress);

    /// Where the metrics endpoint serves, when it runs ("http://127.0.0.1:9810/metrics").
    std::optional<QString> metricsUrl() const;

private:
    void unitStatusRead(const QString& unit, const QString& statusText, int attempts);
    void unitTemperatureRead(const QString& unit, std::optional<double> celsius, int attempts,
                             const QString& failure);
    void hostPinged(const QString& line, std::optional<qint64> roundTripUs, int attempts);
    void alarmRaised(AlarmEventKind kind);
    void checkFinished();
    void reportProblem(const QString& text);
    QString keptEndpointText(const QString& failure) const;
    void openHistory();
    void loadLastCheck();
    double alarmTemperature() const;

    MonitorSettings& m_settings;
    EventConsole& m_console;
    QString m_dataFolder;
    std::unique_ptr<HistoryStore> m_history;
    bool m_historyOpened = false;
    bool m_lastCheckLoaded = false; ///< the snapshot started from the history's last check
    std::unique_ptr<MetricsServer> m_metrics;

    CheckRecord m_pending;        ///< the running check's readings, written when it ends
    QString m_pendingStatus;      ///< the status text of the unit being read
    qint64 m_cycleStartMs = 0;    ///< when the running cycle began
    MetricsSnapshot m_snapshot;   ///< what the endpoint shows
    bool m_unitsSeen = false;     ///< the running cycle's air-conditioner check has reported
    bool m_hostsSeen = false;     ///< the running cycle's ping check has reported
    int m_checksEnded = 0;        ///< checks of the running cycle that have ended
};
