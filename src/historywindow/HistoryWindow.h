#pragma once

#include "history/HistoryView.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QChart;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class FailureStripDelegate;
class HistoryChartView;
class HostTableModel;
class ReplyBox;

/// The History window: the units' temperatures as a chart, the hosts' availability as a
/// table with failure strips, over the last 24 hours, 7 days, 30 days or 365 days, and the
/// range's export as CSV. Queries run on worker threads: the window opens at once and shows
/// "Loading..." until the data is there; closing it stops the queries and does not wait for
/// them (a query held by a hung disk ends on its own, touching nothing of the window).
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    /// Gives the current UTC epoch milliseconds.
    using Clock = std::function<qint64()>;

    /// Shows the history of "dataFolder" (history.sqlite there); "clock" is the system clock
    /// when empty.
    explicit HistoryWindow(const QString& dataFolder, QWidget* parent = nullptr, Clock clock = {});
    ~HistoryWindow() override;

    /// Opens the window for "dataFolder", or raises the one already open: one at a time. It
    /// frees itself when it closes.
    static HistoryWindow* showFor(const QString& dataFolder, QWidget* parent);
    /// The window open now, if any.
    static HistoryWindow* openWindow();

    /// The folder whose history is shown.
    QString dataFolder() const { return m_folder; }
    /// The range chosen.
    HistoryRange range() const;
    /// Chooses a range (as the control does) and loads it.
    void setRange(HistoryRange range);
    /// The span loaded last (the one shown, or being read).
    HistorySpan span() const { return m_span; }
    /// A query is running.
    bool loading() const { return m_loading; }
    /// The text shown instead of the chart ("Loading...", "No readings recorded yet", an
    /// error); empty while the chart is shown.
    QString message() const;

    /// For tests: runs on each query's worker before the query, as a disk that hangs would hold
    /// it (empty: none). Taken by the workers started after the call.
    static void setBeforeEachQuery(std::function<void()> hook);

    QChart* chart() const { return m_chart; }
    QTableView* hostTable() const { return m_hostTable; }
    HostTableModel* hostModel() const { return m_hostModel; }

Q_SIGNALS:
    /// The data of the current range is in the widgets (or its message is shown).
    void loaded();
    /// The chart was painted for the first time after its data arrived.
    void chartDrawn();
    /// An export ended; "message" says where it went or why it failed.
    void exportFinished(bool ok, const QString& message);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildLayout();
    void load();
    void showSnapshot(quint64 generation, const std::shared_ptr<HistorySnapshot>& snapshot);
    void showMessage(const QString& text);
    void drawChart();
    void exportCsv();
    void finishExport(bool ok, const QString& path, const QString& error);
    static void startWorker(std::function<void()> body);

    QString m_folder;
    Clock m_clock;
    HistorySpan m_span;
    bool m_loading = false;
    bool m_awaitingPaint = false;
    quint64 m_generation = 0;
    std::shared_ptr<HistorySnapshot> m_snapshot;
    // Raised to stop the running load; each load has its own.
    std::shared_ptr<std::atomic<bool>> m_loadCancel;
    // Raised when the window goes, for the export and the loads alike.
    std::shared_ptr<std::atomic<bool>> m_closing;
    // Where the workers' answers go while the window is there.
    std::shared_ptr<ReplyBox> m_replies;

    QComboBox* m_rangeBox = nullptr;
    QLabel* m_status = nullptr;
    QStackedWidget* m_chartStack = nullptr;
    QLabel* m_message = nullptr;
    HistoryChartView* m_chartView = nullptr;
    QChart* m_chart = nullptr;
    QTableView* m_hostTable = nullptr;
    HostTableModel* m_hostModel = nullptr;
    FailureStripDelegate* m_stripDelegate = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_closeButton = nullptr;

    static QPointer<HistoryWindow> s_open;
    static std::function<void()> s_beforeEachQuery;
};
