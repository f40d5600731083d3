#pragma once

#include "history/CheckRecord.h"
#include "metrics/MetricsSnapshot.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CheckCycle;
class EventConsole;
class HistoryWriter;
struct LastCheckLoad;
class MetricsServer;
class MonitorSettings;

/// Keeps what every check read: each check's readings go into the reading history
/// (history.sqlite in the data folder) and, when a metrics address is set, into the snapshot
/// the metrics endpoint serves. A value no thermometer gives (Thermometer::gives()) is kept as
/// unreadable, though the console showed it as read. A failure of either is said once on the
/// console in red, and the checks go on as if nothing were recorded. Lives on the user-interface
/// thread, where the cycle's signals arrive.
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

    /// Waits up to "ms" milliseconds until every check handed over is written (or failed),
    /// then runs the console lines the writes sent; true when nothing is left to write.
    bool waitForHistory(int ms);
    /// The writer, for tests that hold its writes.
    HistoryWriter& historyWriter() { return *m_history; }

    /// The longest wait at start() for the last recorded check (read on the writer's thread)
    /// before the metrics endpoint starts without it; it is shown when it comes if no check
    /// ran meanwhile.
    static constexpr int LastCheckWaitMs = 5000;

private:
    void unitStatusRead(const QString& unit, const QString& statusText, int attempts);
    void unitTemperatureRead(const QString& unit, std::optional<double> celsius, int attempts,
                             QString failure);
    void hostPinged(const QString& line, std::optional<qint64> roundTripUs, int attempts);
    void alarmRaised(AlarmEventKind kind);
    void checkFinished();
    void reportProblem(const QString& text);
    QString keptEndpointText(const QString& failure) const;
    void openHistory();
    void loadLastCheck();
    void applyLastCheck(const LastCheckLoad& load);
    double alarmTemperature() const;

    MonitorSettings& m_settings;
    EventConsole& m_console;
    QString m_dataFolder;
    std::unique_ptr<HistoryWriter> m_history;
    bool m_historyOpened = false;
    bool m_lastCheckLoaded = false; ///< the snapshot started from the history's last check
    bool m_lastCheckApplied = false; ///< the last recorded check reached the snapshot (or failed)
    std::unique_ptr<MetricsServer> m_metrics;

    CheckRecord m_pending;        ///< the running check's readings, written when it ends
    QString m_pendingStatus;      ///< the status text of the unit being read
    qint64 m_cycleStartMs = 0;    ///< when the running cycle began
    MetricsSnapshot m_snapshot;   ///< what the endpoint shows
    bool m_unitsSeen = false;     ///< the running cycle's air-conditioner check has reported
    bool m_hostsSeen = false;     ///< the running cycle's ping check has reported
    int m_checksEnded = 0;        ///< checks of the running cycle that have ended
};
