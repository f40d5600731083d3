/*
 * Builds the History window and runs its queries on detached worker threads whose answers come
 * back through the reply box. load() raises the previous load's cancel flag, gives the new load a
 * fresh flag and a higher generation number, empties the widgets and shows "Loading..."; its
 * worker builds a HistorySnapshot and posts it to showSnapshot, which drops any answer whose
 * generation is no longer the current one. showSnapshot shows either a message or the chart, fills
 * the host table and emits loaded(); drawChart arms m_awaitingPaint so that the chart view's next
 * paint emits chartDrawn once. The CSV export takes its own worker, writes through a QSaveFile and
 * reports in finishExport. The destructor raises both flags and closes the reply box.
 */
#include "historywindow/HistoryWindow.h"

#include "base/ReplyBox.h"
#include "historywindow/FailureStripDelegate.h"
#include "historywindow/HistoryChart.h"
#include "historywindow/HostTableModel.h"

#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>
#include <thread>

// A QPointer becomes null once the window is deleted (it deletes itself on close), so the next
// showFor builds a new window.
QPointer<HistoryWindow> HistoryWindow::s_open;
// Each worker copies this when it starts, so a change reaches only workers started after it.
std::function<void()> HistoryWindow::s_beforeEachQuery;

namespace {

// The host column's width; longer lines are cut with "..." (the whole line is in the tip).
constexpr int HostColumnWidth = 220;

} // namespace

// An empty clock is replaced by the system clock in epoch milliseconds. buildLayout must come
// before load(), which reads the range box and clears the host model; the first query therefore
// starts as soon as the window is constructed.
HistoryWindow::HistoryWindow(const QString& dataFolder, QWidget* parent, Clock clock)
    : QWidget(parent, Qt::Window), m_folder(dataFolder),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      m_loadCancel(std::make_shared<std::atomic<bool>>(false)),
      m_closing(std::make_shared<std::atomic<bool>>(false)), m_replies(ReplyBox::create(this))
{
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("History"));
    buildLayout();
    resize(920, 700);
    load();
}

HistoryWindow::~HistoryWindow()
{
    // Queries stop within a moment (SQLite checks the flags as it steps and while it waits
    // for a lock). Nobody waits for them: one held by a hung disk ends when the disk answers,
    // holding its own share of what it uses, and its answer goes nowhere.
    m_loadCancel->store(true);
    // m_closing is the flag the export worker checks, so closing the window stops a running export
    // as well as the load.
    m_closing->store(true);
    // Closed so that answers posted later by workers still running are not delivered to this
    // window, whose pointer they carry.
    m_replies->close();
}

// Only one window exists at a time: when one is open, this call's folder and parent are not used
// and that window is just brought forward. A minimized window is restored with showNormal, since
// show() alone leaves it minimized.
HistoryWindow* HistoryWindow::showFor(const QString& dataFolder, QWidget* parent)
{
    if (!s_open) {
        s_open = new HistoryWindow(dataFolder, parent);
        s_open->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (s_open->isMinimized())
        s_open->showNormal();
    else
        s_open->show();
    s_open->raise();
    s_open->activateWindow();
    return s_open;
}

void HistoryWindow::setBeforeEachQuery(std::function<void()> hook)
{
    s_beforeEachQuery = std::move(hook);
}

HistoryWindow* HistoryWindow::openWindow()
{
    return s_open;
}

// The chart stack holds the message label and the chart view; showMessage and drawChart switch
// between them, and message() reads the stack's current page. Each range box item carries its
// HistoryRange as an int, which range() and setRange read back.
void HistoryWindow::buildLayout()
{
    auto* top = new QHBoxLayout;
    auto* rangeLabel = new QLabel(QStringLiteral("Range:"));
    m_rangeBox = new QComboBox;
    m_rangeBox->setObjectName(QStringLiteral("RangeBox"));
    for (HistoryRange range : HistoryView::ranges())
        m_rangeBox->addItem(HistoryView::label(range), int(range));
    rangeLabel->setBuddy(m_rangeBox);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An ignored horizontal size hint lets a long status, such as an export path, be clipped
    // instead of widening the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(rangeLabel);
    top->addWidget(m_rangeBox);
    top->addWidget(m_status, 1);

    // The chart view takes ownership of the chart it is given.
    m_chart = new QChart;
    m_chart->legend()->setShowToolTips(true);
    m_chartView = new HistoryChartView(m_chart);
    m_chartView->setObjectName(QStringLiteral("ChartView"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("MessageLabel"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setMargin(24);
    m_chartStack = new QStackedWidget;
    m_chartStack->addWidget(m_message);
    m_chartStack->addWidget(m_chartView);

    m_hostModel = new HostTableModel(this);
    m_hostTable = new QTableView;
    m_hostTable->setObjectName(QStringLiteral("HostTable"));
    m_hostTable->setModel(m_hostModel);
    m_stripDelegate = new FailureStripDelegate(m_hostTable);
    m_hostTable->setItemDelegateForColumn(HostTableModel::StripColumn, m_stripDelegate);
    m_hostTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_hostTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_hostTable->setWordWrap(false);
    m_hostTable->setTextElideMode(Qt::ElideRight);
    m_hostTable->verticalHeader()->hide();
    m_hostTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height of the font height plus 8 pixels: a 17-pixel font gives 25-pixel
    // rows.
    m_hostTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* header = m_hostTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->resizeSection(HostTableModel::HostColumn, HostColumnWidth);
    // Each numeric column starts as wide as its header text plus 24 pixels of padding, the text
    // coming from the model's headerData.
    for (int column : {int(HostTableModel::AvailabilityColumn), int(HostTableModel::FailuresColumn),
                       int(HostTableModel::MeanColumn), int(HostTableModel::WorstColumn)})
        header->resizeSection(
            column,
            header->fontMetrics().horizontalAdvance(
                m_hostModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                24);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_chartStack);
    splitter->addWidget(m_hostTable);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* bottom = new QHBoxLayout;
    m_exportButton = new QPushButton(QStringLiteral("Export CSV..."));
    m_exportButton->setObjectName(QStringLiteral("ExportButton"));
    m_closeButton = new QPushButton(QStringLiteral("Close"));
    m_closeButton->setObjectName(QStringLiteral("CloseButton"));
    bottom->addWidget(m_exportButton);
    bottom->addStretch(1);
    bottom->addWidget(m_closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    // Connected only after the items were added, so filling the box does not start a load. A load
    // starts only when the index actually changes, which is also how setRange triggers one.
    connect(m_rangeBox, &QComboBox::currentIndexChanged, this, [this] { load(); });
    connect(m_exportButton, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    // The view emits painted on every paint; m_awaitingPaint, set by drawChart and cleared by
    // load, lets only the first paint after new data emit chartDrawn.
    connect(m_chartView, &HistoryChartView::painted, this, [this] {
        if (m_awaitingPaint) {
            m_awaitingPaint = false;
            Q_EMIT chartDrawn();
        }
    });
}

HistoryRange HistoryWindow::range() const
{
    return HistoryRange(m_rangeBox->currentData().toInt());
}

void HistoryWindow::setRange(HistoryRange range)
{
    m_rangeBox->setCurrentIndex(m_rangeBox->findData(int(range)));
}

QString HistoryWindow::message() const
{
    return m_chartStack->currentWidget() == m_message ? m_message->text() : QString();
}

void HistoryWindow::showMessage(const QString& text)
{
    m_message->setText(text);
    m_chartStack->setCurrentWidget(m_message);
}

// The range box's index changes call this again, and each call supersedes the one before.
void HistoryWindow::load()
{
    // The load before this one is no longer wanted: stop it, and drop what it may still send.
    m_loadCancel->store(true);
    // The running worker keeps its own copy of the old flag, so raising it stops that query while
    // the new worker gets a fresh, lowered flag.
    m_loadCancel = std::make_shared<std::atomic<bool>>(false);
    // showSnapshot compares this number to discard an older load's answer: choosing 7 days and
    // then 30 days quickly makes generations 1 and 2, and the 7-day answer is ignored.
    const quint64 generation = ++m_generation;
    const HistoryRange chosen = range();
    // The span is fixed here from the clock and copied into the worker; the export reuses it so
    // that it covers the same range.
    m_span = HistoryView::spanEnding(chosen, m_clock());
    m_loading = true;
    m_awaitingPaint = false;
    // Cleared so that a palette change while loading does not redraw the previous range's data.
    m_snapshot.reset();
    m_hostModel->clear();
    m_status->setText(QStringLiteral("Loading..."));
    showMessage(QStringLiteral("Loading..."));

    startWorker([this, replies = m_replies, generation, chosen, span = m_span, folder = m_folder,
                 cancel = m_loadCancel] {
        std::shared_ptr<HistorySnapshot> snapshot;
        try {
            snapshot = std::make_shared<HistorySnapshot>(
                HistoryView(folder, cancel.get()).load(chosen, span));
        } catch (const HistoryCancelled&) {
            return;
        }
        // Delivered on the window's thread while the window is there ("this" is only
        // carried, never used here).
        replies->post([this, generation, snapshot] { showSnapshot(generation, snapshot); });
    });
}

// Runs on the window's thread, posted by load's worker.
void HistoryWindow::showSnapshot(quint64 generation,
                                 const std::shared_ptr<HistorySnapshot>& snapshot)
{
    if (generation != m_generation)
        return;
    m_loading = false;
    m_snapshot = snapshot;
    m_status->clear();
    // The cases are checked in order: a read error, then a history with no readings at all, then a
    // range without unit readings; only otherwise is the chart drawn. The host table is filled in
    // every case.
    if (!snapshot->error.isEmpty()) {
        showMessage(QStringLiteral("The history cannot be read: %1").arg(snapshot->error));
        m_status->setText(QStringLiteral("The history cannot be read."));
    } else if (snapshot->historyEmpty) {
        showMessage(QStringLiteral("No readings recorded yet"));
    } else if (snapshot->units.empty()) {
        showMessage(QStringLiteral("No unit readings in the last %1")
                        .arg(HistoryView::label(snapshot->range)));
    } else {
        drawChart();
    }
    m_hostModel->setReport(snapshot->hosts, snapshot->span);
    Q_EMIT loaded();
}

// Requesting an update makes sure a paint follows, so painted can fire and chartDrawn be emitted.
void HistoryWindow::drawChart()
{
    HistoryChart::show(*m_chart, *m_snapshot, palette());
    m_chartStack->setCurrentWidget(m_chartView);
    m_awaitingPaint = true;
    m_chartView->viewport()->update();
}

// Redraws only when a snapshot exists and the chart is the page shown; a message page has nothing
// to recolour.
void HistoryWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme change recolours the chart.
    if (event->type() == QEvent::PaletteChange && m_snapshot &&
        m_chartStack->currentWidget() == m_chartView)
        drawChart();
}

void HistoryWindow::exportCsv()
{
    const HistoryRange chosen = range();
    // The suggested file lies in the home folder and is named after the chosen range.
    const QString suggested = QDir::home().filePath(HistoryView::exportFileName(chosen));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                                      QStringLiteral("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The button stays disabled until finishExport, so only one export runs at a time from this
    // window.
    m_exportButton->setEnabled(false);
    m_status->setText(QStringLiteral("Exporting..."));
    startWorker(
        [this, replies = m_replies, path, span = m_span, folder = m_folder, closing = m_closing] {
            // Written beside the target and renamed over it when complete, so a failed export
            // leaves no half-written file.
            QString error;
            bool ok = false;
            try {
                QSaveFile file(path);
                // Unbuffered: the writer buffers itself, and a buffered QSaveFile would miss a
                // write that fails in its final flush (a full disk) and commit a cut file.
                if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                    error = file.errorString();
                } else {
                    // The export checks the closing flag, not the load's flag, so changing the
                    // range does not stop an export; closing the window does.
                    HistoryView(folder, closing.get()).exportCsv(span, file);
                    // Reached only when the export returned without throwing; when it throws, the
                    // QSaveFile is destroyed uncommitted and its temporary file is discarded,
                    // leaving any existing target as it was.
                    ok = file.commit();
                    if (!ok)
                        error = file.errorString();
                }
            } catch (const HistoryCancelled&) {
                // A cancelled export means the window is closing, so nothing is reported.
                return;
            } catch (const HistoryError& e) {
                error = e.message();
            }
            replies->post([this, ok, path, error] { finishExport(ok, path, error); });
        });
}

// A thread no one joins: it holds what it uses (folder, span, flags, the reply box) by value.
void HistoryWindow::startWorker(std::function<void()> body)
{
    // An exception leaving a std::thread's function would end the program, so every exception is
    // caught here and only logged. The hook runs on the worker before the query body.
    std::thread([hook = s_beforeEachQuery, body = std::move(body)] {
        try {
            if (hook)
                hook();
            body();
        } catch (const std::exception& e) {
            qWarning("history window: a query ended by an unexpected error: %s", e.what());
        } catch (...) {
            qWarning("history window: a query ended by an unexpected error");
        }
    }).detach();
}

// Runs on the window's thread, posted by the export worker.
void HistoryWindow::finishExport(bool ok, const QString& path, const QString& error)
{
    m_exportButton->setEnabled(true);
    const QString shownPath = QDir::toNativeSeparators(path);
    if (ok) {
        const QString text = QStringLiteral("Exported to %1").arg(shownPath);
        m_status->setText(text);
        Q_EMIT exportFinished(true, text);
        return;
    }
    const QString text =
        QStringLiteral("The history could not be exported to %1: %2").arg(shownPath, error);
    m_status->setText(QStringLiteral("Export failed."));
    // The warning dialog is modal and blocks, so exportFinished(false, ...) is emitted only after
    // the user dismisses it.
    QMessageBox::warning(this, QStringLiteral("Export CSV"), text);
    Q_EMIT exportFinished(false, text);
}
