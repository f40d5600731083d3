#include "historywindow/HistoryWindow.h"
#include "app/ModalAnswerer.h"
#include "history/HistoryStore.h"
#include "history/HistoryView.h"
#include "historywindow/FailureStripDelegate.h"
#include "historywindow/HistoryChart.h"
#include "historywindow/HostTableModel.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

constexpr qint64 MinuteMs = 60'000;
constexpr qint64 HourMs = 60 * MinuteMs;
constexpr qint64 DayMs = 24 * HourMs;
constexpr qint64 T0 = 1'709'294'400'000; // 2024-03-01T12:00:00Z: "now" for every window here
// Waits for a query or an export; generous, so that a busy machine never fails a test.
constexpr int WaitMs = 20'000;

// A window on "folder" at T0, waited for until its first data is shown.
std::unique_ptr<HistoryWindow> openForm(const QString& folder,
                                        HistoryRange range = HistoryRange::Day)
{
    auto form = std::make_unique<HistoryWindow>(folder, nullptr, [] { return T0; });
    QSignalSpy loaded(form.get(), &HistoryWindow::loaded);
    form->show();
    EXPECT_TRUE(loaded.wait(WaitMs));
    if (range != HistoryRange::Day) {
        form->setRange(range);
        EXPECT_TRUE(loaded.wait(WaitMs));
    }
    return form;
}

// Answers the export's file dialog with "path", typed as a user types it (selectFile() of an
// existing file only selects it in the list once the folder is read).
void chooseFile(QWidget* modal, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
        ADD_FAILURE() << "a " << modal->metaObject()->className() << " instead of the dialog";
        modal->close();
        return;
    }
    auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    if (!name) {
        ADD_FAILURE() << "no file name field";
        dialog->reject();
        return;
    }
    name->setText(path);
    // Accepted once the answerer is back, so that it answers the boxes accepting may open.
    QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
}

// Deletes what waits for deletion (a closed window that frees itself).
void deleteClosed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<QLineSeries*> lineSeries(const QChart* chart)
{
    std::vector<QLineSeries*> lines;
    for (QAbstractSeries* series : chart->series()) {
        if (series->type() == QAbstractSeries::SeriesTypeLine)
            lines.push_back(static_cast<QLineSeries*>(series));
    }
    return lines;
}

int seriesCount(const QChart* chart, QAbstractSeries::SeriesType type)
{
    const auto all = chart->series();
    return int(std::count_if(all.begin(), all.end(),
                             [type](const QAbstractSeries* s) { return s->type() == type; }));
}

// 40 days before T0 of two units read every 600 s, the alarm temperature raised from 27 to
// 28 degrees 20 days before T0; one day per transaction to write it quickly.
class FortyDays : public ::testing::Test
{
protected:
    static constexpr qint64 IntervalMs = 600'000;
    static constexpr qint64 RaisedAtMs = T0 - 20 * DayMs;

    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        HistoryStore store([] { return T0; });
        ASSERT_TRUE(store.open(s_dir->path()).ok());
        CheckRecord day;
        for (qint64 t = T0 - 40 * DayMs; t < T0; t += IntervalMs) {
            for (int u = 0; u < 2; ++u) {
                const qint64 n = (t - T0) / IntervalMs;
                // Half a minute into each interval, so that every range holds whole intervals.
                day.units.push_back({t + 30'000 + u,
                                     u"10.0.0.%1"_s.arg(u + 1),
                                     u"Cooling"_s,
                                     20.0 + u + double((n * 7 + u * 3) % 30) / 10.0,
                                     t < RaisedAtMs ? 27.0 : 28.0,
                                     {},
                                     1});
            }
            if (day.units.size() >= 2 * 144) {
                ASSERT_TRUE(store.record(day).ok());
                day.units.clear();
            }
        }
        ASSERT_TRUE(store.record(day).ok());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QTemporaryDir* s_dir;
};

QTemporaryDir* FortyDays::s_dir = nullptr;

// Each range, chosen with the control one after the other: a line per unit plus the alarm
// line, a min-max band per unit where buckets hold several readings, the time axis over
// exactly the range, and no more points than buckets.
TEST_F(FortyDays, ChartShowsEachUnitAndTheAlarmLineOverExactlyTheChosenRange)
{
    struct Case
    {
        HistoryRange range;
        qsizetype pointsPerUnit; // 0: between half and all of MaxBuckets
        int bands;
    };
    const Case cases[] = {
        {HistoryRange::Day, 144, 0}, {HistoryRange::Week, 7 * 144, 0}, {HistoryRange::Month, 0, 2},
        {HistoryRange::Year, 0, 2},  {HistoryRange::Day, 144, 0}, // and back
    };
    auto form = openForm(s_dir->path());
    auto* box = form->findChild<QComboBox*>(u"RangeBox"_s);
    ASSERT_NE(box, nullptr);
    QSignalSpy loaded(form.get(), &HistoryWindow::loaded);
    for (const Case& c : cases) {
        const QString label = HistoryView::label(c.range);
        SCOPED_TRACE(label.toStdString());
        if (form->range() != c.range) {
            box->setCurrentIndex(box->findText(label));
            ASSERT_TRUE(loaded.wait(WaitMs));
        }
        EXPECT_FALSE(form->loading());
        EXPECT_EQ(form->message(), QString());
        const HistorySpan span = HistoryView::spanEnding(c.range, T0);
        EXPECT_EQ(form->span(), span);

        const QChart* chart = form->chart();
        const auto lines = lineSeries(chart);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0]->name(), u"10.0.0.1"_s);
        EXPECT_EQ(lines[1]->name(), u"10.0.0.2"_s);
        EXPECT_EQ(lines[2]->name(), HistoryChart::alarmSeriesName());
        EXPECT_EQ(seriesCount(chart, QAbstractSeries::SeriesTypeArea), c.bands);
        // A band encloses its unit's line, in a few hundred points at most.
        int band = 0;
        for (QAbstractSeries* series : chart->series()) {
            const auto* area = qobject_cast<QAreaSeries*>(series);
            if (!area)
                continue;
            const QLineSeries* line = lines[size_t(band++)];
            auto yMax = [](const QList<QPointF>& p) {
                return std::max_element(p.begin(), p.end(),
                                        [](auto a, auto b) { return a.y() < b.y(); })
                    ->y();
            };
            auto yMin = [](const QList<QPointF>& p) {
                return std::min_element(p.begin(), p.end(),
                                        [](auto a, auto b) { return a.y() < b.y(); })
                    ->y();
            };
            EXPECT_LE(area->upperSeries()->count(), 500);
            EXPECT_EQ(area->upperSeries()->count(), area->lowerSeries()->count());
            EXPECT_GE(yMax(area->upperSeries()->points()), yMax(line->points()));
            EXPECT_LE(yMin(area->lowerSeries()->points()), yMin(line->points()));
        }
        for (int u = 0; u < 2; ++u) {
            const qsizetype points = lines[size_t(u)]->count();
            if (c.pointsPerUnit > 0) {
                EXPECT_EQ(points, c.pointsPerUnit);
            } else if (c.range == HistoryRange::Month) {
                EXPECT_LE(points, HistoryView::MaxBuckets);
                EXPECT_GE(points, HistoryView::MaxBuckets / 2);
            } else {
                EXPECT_LE(points, HistoryView::MaxBuckets * 40 / 365 + 1);
            }
            for (const QPointF& p : lines[size_t(u)]->points()) {
                EXPECT_GE(p.x(), double(span.fromMs));
                EXPECT_LE(p.x(), double(span.toMs));
            }
        }
        // The alarm line steps from 27 to 28 where the setting was raised (when in range).
        const QList<QPointF> alarm = lines[2]->points();
        ASSERT_GE(alarm.size(), 2);
        EXPECT_EQ(alarm.last().y(), 28.0);
        if (span.fromMs < RaisedAtMs) {
            ASSERT_EQ(alarm.size(), 4);
            EXPECT_EQ(alarm[0].y(), 27.0);
            EXPECT_EQ(alarm[1].y(), 27.0);
            EXPECT_EQ(alarm[1].x(), alarm[2].x());
            EXPECT_NEAR(alarm[1].x(), double(RaisedAtMs),
                        double(HistoryReader::bucketWidthMs(span.fromMs, span.toMs,
                                                            HistoryView::MaxBuckets)));
        } else {
            EXPECT_EQ(alarm.size(), 2);
        }

        const auto timeAxes = chart->axes(Qt::Horizontal);
        ASSERT_EQ(timeAxes.size(), 1);
        const auto* timeAxis = qobject_cast<QDateTimeAxis*>(timeAxes.first());
        ASSERT_NE(timeAxis, nullptr);
        EXPECT_EQ(timeAxis->min().toMSecsSinceEpoch(), span.fromMs);
        EXPECT_EQ(timeAxis->max().toMSecsSinceEpoch(), span.toMs);
        EXPECT_EQ(timeAxis->min().timeSpec(), Qt::LocalTime);
        const auto valueAxes = chart->axes(Qt::Vertical);
        ASSERT_EQ(valueAxes.size(), 1);
        const auto* valueAxis = qobject_cast<QValueAxis*>(valueAxes.first());
        ASSERT_NE(valueAxis, nullptr);
        EXPECT_EQ(valueAxis->titleText(), u"°C"_s);
        EXPECT_LE(valueAxis->min(), 20.0);
        EXPECT_GE(valueAxis->max(), 28.0);
    }
}

TEST_F(FortyDays, ChartIsDrawnOnceItsDataArrives)
{
    auto form = std::make_unique<HistoryWindow>(s_dir->path(), nullptr, [] { return T0; });
    QSignalSpy loaded(form.get(), &HistoryWindow::loaded);
    QSignalSpy drawn(form.get(), &HistoryWindow::chartDrawn);
    form->show();
    // The window is there at once, telling that it loads.
    EXPECT_EQ(form->message(), u"Loading..."_s);
    ASSERT_TRUE(drawn.wait(WaitMs));
    EXPECT_EQ(loaded.size(), 1);
    EXPECT_EQ(drawn.size(), 1);
}

// The theme's palette colours the chart: its background, labels and the alarm line.
TEST_F(FortyDays, ChartFollowsThePalette)
{
    struct Case
    {
        const char* name;
        QColor base;
        QColor text;
    };
    const Case cases[] = {
        {"dark", QColor(0x1E, 0x21, 0x24), QColor(0xE4, 0xE8, 0xEB)},
        {"light", QColor(Qt::white), QColor(Qt::black)},
    };
    auto form = openForm(s_dir->path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette palette = form->palette();
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Text, c.text);
        form->setPalette(palette);
        const QChart* chart = form->chart();
        EXPECT_EQ(chart->backgroundBrush().color(), c.base);
        for (const QAbstractAxis* axis : chart->axes())
            EXPECT_EQ(axis->labelsBrush().color(), c.text);
        const auto lines = lineSeries(chart);
        ASSERT_EQ(lines.size(), 3u);
        const QColor alarm = lines[2]->pen().color();
        EXPECT_EQ(alarm, FailureStripDelegate::failureColor(c.base));
        EXPECT_EQ(lines[2]->pen().style(), Qt::DashLine);
        // Every line stands out from the background.
        for (const QLineSeries* line : lines) {
            const QColor color = line->pen().color();
            EXPECT_GT(std::abs(color.lightness() - c.base.lightness()), 60)
                << line->name().toStdString();
        }
        EXPECT_NE(lines[0]->pen().color(), lines[1]->pen().color());
    }
}

// A day of hourly host results: "a" silent at hours 2-5, 12 and from 22 on (answering in
// k + 1 ms otherwise), "b" never answering, and a hostile host line.
class HostDay : public ::testing::Test
{
protected:
    static constexpr qint64 Start = T0 - DayMs + 30 * MinuteMs;
    static QString hostileLine() { return u"c\r\nEvil=1\t"_s + QString(300, u'x'); }

    void SetUp() override
    {
        HistoryStore store([] { return T0; });
        ASSERT_TRUE(store.open(m_dir.path()).ok());
        CheckRecord check;
        for (int k = 0; k < 24; ++k) {
            const bool answered = !((k >= 2 && k <= 5) || k == 12 || k >= 22);
            check.hosts.push_back(
                {Start + k * HourMs, u"a"_s, answered,
                 answered ? std::optional<qint64>((k + 1) * 1000 + 250) : std::nullopt,
                 answered ? 1 : 3});
            if (k < 3)
                check.hosts.push_back({Start + k * HourMs, u"b"_s, false, std::nullopt, 3});
            if (k == 0)
                check.hosts.push_back({Start, hostileLine(), true, 31, 1}); // loopback-fast
        }
        ASSERT_TRUE(store.record(check).ok());
    }

    QTemporaryDir m_dir;
};

TEST_F(HostDay, HostTableGivesEachHostsFiguresOverTheRange)
{
    auto form = openForm(m_dir.path());
    // No unit was read, so the chart's place says so.
    EXPECT_EQ(form->message(), u"No unit readings in the last 24 hours"_s);
    const HostTableModel* model = form->hostModel();
    ASSERT_EQ(model->rowCount(), 3);
    const QLocale locale;
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < HostTableModel::StripColumn; ++c)
            cells << model->index(r, c).data().toString();
        return cells;
    };
    // a: 17 of 24 answered, in 1+2 + 7..12 + 14..22 = 222 ms and 17 times 0.25 ms, the worst
    // 22.25 ms: the microseconds recorded show.
    EXPECT_THAT(row(0), ElementsAre(u"a"_s, locale.toString(17.0 / 24.0 * 100, 'f', 2) + u" %"_s,
                                    u"7"_s, locale.toString(222.0 / 17.0 + 0.25, 'f', 3),
                                    locale.toString(22.25, 'f', 3)));
    EXPECT_EQ(locale.toString(17.0 / 24.0 * 100, 'f', 2), locale.toString(70.83, 'f', 2));
    EXPECT_THAT(row(1), ElementsAre(u"b"_s, locale.toString(0.0, 'f', 2) + u" %"_s, u"3"_s, u"-"_s,
                                    u"-"_s));
    // The hostile line shows on one line, its control characters as spaces.
    const QString shown = u"c  Evil=1 "_s + QString(300, u'x');
    // Its echo of 31 microseconds does not show as 0.
    EXPECT_THAT(row(2),
                ElementsAre(shown, locale.toString(100.0, 'f', 2) + u" %"_s, u"0"_s,
                            locale.toString(0.031, 'f', 3), locale.toString(0.031, 'f', 3)));
    const QTableView* table = form->hostTable();
    EXPECT_EQ(table->rowHeight(2), table->rowHeight(0));
    EXPECT_EQ(table->columnWidth(HostTableModel::HostColumn),
              table->horizontalHeader()->sectionSize(HostTableModel::HostColumn));
    EXPECT_LT(table->columnWidth(HostTableModel::HostColumn), table->width() / 2);
}

// The strip of "a", painted by the real table: red over each failure period, not elsewhere.
TEST_F(HostDay, FailureStripMarksEachFailurePeriod)
{
    auto form = openForm(m_dir.path());
    const HostTableModel* model = form->hostModel();
    ASSERT_EQ(model->rowCount(), 3);
    struct Expected
    {
        int fromHour, toHour;
        bool ongoing;
    };
    const Expected expected[] = {{2, 6, false}, {12, 13, false}, {22, 23, true}};
    const auto& periods = model->periods(0);
    ASSERT_EQ(periods.size(), std::size(expected));
    for (size_t i = 0; i < periods.size(); ++i) {
        EXPECT_EQ(periods[i].startMs, Start + expected[i].fromHour * HourMs) << i;
        EXPECT_EQ(periods[i].endMs, Start + expected[i].toHour * HourMs) << i;
        EXPECT_EQ(periods[i].ongoing, expected[i].ongoing) << i;
    }
    EXPECT_EQ(model->periods(1).size(), 1u);
    EXPECT_TRUE(model->periods(2).empty());

    QTableView* table = form->hostTable();
    const QImage image = table->viewport()->grab().toImage();
    const QRect cell = table->visualRect(model->index(0, HostTableModel::StripColumn));
    ASSERT_GT(cell.width(), 100);
    const QColor red = FailureStripDelegate::failureColor(table->palette().color(QPalette::Base));
    const HistorySpan span = form->span();
    auto colourAt = [&](qint64 ms) {
        const QRect strip = cell.adjusted(4, 4, -4, -4);
        const QRect mark = FailureStripDelegate::periodRect(strip, span, ms, ms);
        return image.pixelColor(mark.left(), strip.center().y());
    };
    auto hour = [](double h) { return Start + qint64(h * double(HourMs)); };
    for (double h : {3.0, 4.0, 5.5, 12.5, 22.5})
        EXPECT_EQ(colourAt(hour(h)), red) << "hour " << h;
    for (double h : {0.5, 1.0, 8.0, 10.0, 17.0, 20.0})
        EXPECT_NE(colourAt(hour(h)), red) << "hour " << h;
    // The host without failures has no red at all in its strip.
    const QRect clean = table->visualRect(model->index(2, HostTableModel::StripColumn));
    for (int x = clean.left(); x <= clean.right(); ++x)
        ASSERT_NE(image.pixelColor(x, clean.center().y()), red) << "x " << x;
}

// What shows in the chart's place when there is no chart to draw.
TEST(HistoryWindowTest, EmptyAndUnreadableHistoriesAreToldClearly)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& folder)> prepare;
        std::function<void(const QString& message)> check;
    };
    auto write = [](const QString& folder, const QByteArray& bytes) {
        QFile file(QDir(folder).filePath(HistoryStore::fileName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"no history file", [](const QString&) {},
         [](const QString& m) { EXPECT_EQ(m, u"No readings recorded yet"_s); }},
        {"a history without rows",
         [](const QString& folder) {
             HistoryStore store([] { return T0; });
             ASSERT_TRUE(store.open(folder).ok());
         },
         [](const QString& m) { EXPECT_EQ(m, u"No readings recorded yet"_s); }},
        {"only readings older than the range",
         [](const QString& folder) {
             HistoryStore store([] { return T0; });
             ASSERT_TRUE(store.open(folder).ok());
             CheckRecord check;
             check.units.push_back({T0 - 2 * DayMs, u"u"_s, u"Cooling"_s, 21.0, 27.0, {}, 1});
             ASSERT_TRUE(store.record(check).ok());
         },
         [](const QString& m) { EXPECT_EQ(m, u"No unit readings in the last 24 hours"_s); }},
        {"a damaged file", [&](const QString& folder) { write(folder, QByteArray(8192, 'x')); },
         [](const QString& m) {
             EXPECT_THAT(m.toStdString(), StartsWith("The history cannot be read: "));
             EXPECT_THAT(m.toStdString(), HasSubstr("history.sqlite"));
         }},
        {"another program's database",
         [](const QString& folder) {
             sqlite3* db = nullptr;
             ASSERT_EQ(
                 sqlite3_open(
                     QFile::encodeName(QDir(folder).filePath(u"history.sqlite"_s)).constData(),
                     &db),
                 SQLITE_OK);
             sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         [](const QString& m) {
             EXPECT_THAT(m.toStdString(), StartsWith("The history cannot be read: "));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.prepare(dir.path());
        auto form = openForm(dir.path());
        EXPECT_FALSE(form->loading());
        c.check(form->message());
        EXPECT_EQ(form->hostModel()->rowCount(), 0);
        EXPECT_TRUE(form->chart()->series().isEmpty());
    }
}

// Another program holds the file locked against readers (exclusive locking in WAL mode).
class LockedHistory
{
public:
    explicit LockedHistory(const QString& folder)
    {
        const QByteArray file = QFile::encodeName(QDir(folder).filePath(HistoryStore::fileName()));
        EXPECT_EQ(sqlite3_open(file.constData(), &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db,
                               "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                               "INSERT INTO alarms VALUES (1, 'ping')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ~LockedHistory() { release(); }
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
};

// The query waits for the lock: the window shows "Loading..." meanwhile and its data after.
TEST_F(HostDay, WindowLoadsWhileTheFileIsLockedAndShowsTheDataAfter)
{
    LockedHistory lock(m_dir.path());
    HistoryWindow form(m_dir.path(), nullptr, [] { return T0; });
    QSignalSpy loaded(&form, &HistoryWindow::loaded);
    form.show();
    EXPECT_FALSE(loaded.wait(300));
    EXPECT_TRUE(form.loading());
    EXPECT_EQ(form.message(), u"Loading..."_s);
    lock.release();
    ASSERT_TRUE(loaded.wait(WaitMs));
    EXPECT_EQ(form.hostModel()->rowCount(), 3);
}

// Closing while the query runs (here: waits for a lock) ends the window at once, and nothing
// arrives afterwards.
TEST_F(HostDay, ClosingDuringLoadingIsSafe)
{
    LockedHistory lock(m_dir.path());
    QPointer<HistoryWindow> form = new HistoryWindow(m_dir.path(), nullptr, [] { return T0; });
    form->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy loaded(form.data(), &HistoryWindow::loaded);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->loading());
    // Switch ranges too, so that two queries are in flight.
    form->setRange(HistoryRange::Week);
    QElapsedTimer timer;
    timer.start();
    QSignalSpy destroyed(form.data(), &QObject::destroyed);
    form->close();
    deleteClosed();
    ASSERT_EQ(destroyed.size(), 1);
    // Well within the lock's wait: the queries were given up, not waited out.
    EXPECT_LT(timer.elapsed(), HistoryReader::BusyTimeoutMs);
    EXPECT_TRUE(form.isNull());
    lock.release();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.size(), 0);
}

// A query held by a disk that hangs (a dead network mount, which no flag can stop): the
// window closes at once without waiting for it, and the query, when the disk answers, ends
// without touching the window that is gone.
TEST_F(HostDay, ClosingWhileAQueryHangsDoesNotWaitForIt)
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
        int passed = 0;
    };
    auto gate = std::make_shared<Gate>();
    HistoryWindow::setBeforeEachQuery([gate] {
        std::unique_lock lock(gate->mutex);
        ++gate->held;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        ++gate->passed;
        gate->changed.notify_all();
    });
    QPointer<HistoryWindow> form = new HistoryWindow(m_dir.path(), nullptr, [] { return T0; });
    HistoryWindow::setBeforeEachQuery({});
    form->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy loaded(form.data(), &HistoryWindow::loaded);
    form->show();
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60),
                                           [&] { return gate->held == 1; }));
    }
    ASSERT_TRUE(form->loading());
    QSignalSpy destroyed(form.data(), &QObject::destroyed);
    // Would never return if the window waited for its query: the gate opens only after it.
    form->close();
    deleteClosed();
    ASSERT_EQ(destroyed.size(), 1);
    EXPECT_TRUE(form.isNull());

    {
        std::unique_lock lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60),
                                           [&] { return gate->passed == 1; }));
    }
    // The query runs on (or sees it was cancelled) and its answer goes nowhere.
    QTest::qWait(200);
    EXPECT_EQ(loaded.size(), 0);
}

// A history written by hand: infinite temperatures and alarm temperatures among finite ones,
// a host line and a unit address of megabytes. The window shows the finite readings on finite
// axes, counts the infinite ones as failed readings, and cuts the long labels for display.
TEST(HistoryWindowTest, CraftedHistoryWithInfiniteValuesAndHugeLabelsShowsAFiniteChart)
{
    QTemporaryDir dir;
    const double inf = std::numeric_limits<double>::infinity();
    const QString hugeHost = u"h"_s + QString(4 * 1024 * 1024, u'x');
    const QString hugeUnit = u"u"_s + QString(1024 * 1024, u'y');
    {
        HistoryStore store([] { return T0; });
        ASSERT_TRUE(store.open(dir.path()).ok());
        CheckRecord check;
        const double temperatures[] = {21, inf, -inf, 22, inf};
        const double alarms[] = {27, 27, inf, 27, -inf};
        for (int k = 0; k < 5; ++k) {
            const qint64 t = T0 - (5 - k) * HourMs;
            check.units.push_back(
                {t, u"10.0.0.1"_s, u"Cooling"_s, temperatures[k], alarms[k], {}, 1});
            check.units.push_back({t + 1, hugeUnit, u"Cooling"_s, k % 2 ? inf : 23.0, 27.0, {}, 1});
            check.hosts.push_back({t + 2, hugeHost, true, 500, 1});
        }
        ASSERT_TRUE(store.record(check).ok());
    }
    auto form = openForm(dir.path());
    EXPECT_TRUE(form->message().isEmpty()) << form->message().toStdString();
    const QChart* chart = form->chart();
    const auto valueAxes = chart->axes(Qt::Vertical);
    ASSERT_EQ(valueAxes.size(), 1);
    const auto* valueAxis = qobject_cast<QValueAxis*>(valueAxes.first());
    ASSERT_NE(valueAxis, nullptr);
    EXPECT_TRUE(std::isfinite(valueAxis->min()));
    EXPECT_TRUE(std::isfinite(valueAxis->max()));
    EXPECT_LE(valueAxis->min(), 21.0);
    EXPECT_GE(valueAxis->max(), 27.0);
    EXPECT_LT(valueAxis->max() - valueAxis->min(), 100.0);
    for (const QLineSeries* line : lineSeries(chart)) {
        EXPECT_LE(line->name().size(), 64) << line->name().left(80).toStdString();
        for (const QPointF& point : line->points())
            EXPECT_TRUE(std::isfinite(point.y())) << line->name().left(80).toStdString();
    }
    // The unit's two finite readings (the infinite ones count as failures).
    const auto lines = lineSeries(chart);
    const auto unit = std::find_if(lines.begin(), lines.end(), [](const QLineSeries* line) {
        return line->name() == u"10.0.0.1"_s;
    });
    ASSERT_NE(unit, lines.end());
    EXPECT_EQ((*unit)->count(), 2);

    const HostTableModel* model = form->hostModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QString shown = model->index(0, HostTableModel::HostColumn).data().toString();
    EXPECT_LE(shown.size(), 1000);
    EXPECT_TRUE(shown.startsWith(u"hxxx"_s));
    EXPECT_TRUE(shown.endsWith(u"..."_s));
    EXPECT_LE(model->index(0, HostTableModel::HostColumn).data(Qt::ToolTipRole).toString().size(),
              500);
    // And the whole window paints.
    EXPECT_FALSE(form->grab().isNull());
}

// "Export CSV..." through its file dialog writes exactly the reader's export of the range.
TEST_F(HostDay, ExportWritesTheRangeAsTheReaderExportsIt)
{
    auto form = openForm(m_dir.path());
    ModalAnswerer modals;
    QTemporaryDir target;
    const QString path = target.filePath(u"out.csv"_s);
    QString suggested;
    modals.handleNext([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            suggested = dialog->selectedFiles().value(0);
        chooseFile(modal, path);
    });
    QSignalSpy finished(form.get(), &HistoryWindow::exportFinished);
    form->findChild<QPushButton*>(u"ExportButton"_s)->click();
    ASSERT_TRUE(finished.size() == 1 || finished.wait(WaitMs));
    EXPECT_TRUE(finished.at(0).at(0).toBool()) << finished.at(0).at(1).toString().toStdString();
    EXPECT_EQ(QFileInfo(suggested).fileName(), u"tocsinel-history-24-hours.csv"_s);

    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    HistoryReader(m_dir.path()).exportCsv(form->span().fromMs, form->span().toMs, expected);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected.data());
    EXPECT_GT(expected.data().count("\r\n"), 24);
    EXPECT_TRUE(modals.unexpected().isEmpty());
}

// A failed export says why and leaves what was there: no half-written file, no temporary one.
TEST_F(HostDay, FailedExportIsToldAndLeavesNothingHalfWritten)
{
    struct Case
    {
        const char* name;
        const char* file;
        bool removeFolder;
        bool limitSize;
    };
    const Case cases[] = {
        {"a folder that is gone", "gone/out.csv", true, false},
        {"the disk full after a few bytes", "out.csv", false, true},
    };
    auto form = openForm(m_dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir target;
        const QString path = target.filePath(QString::fromLatin1(c.file));
        QDir().mkpath(QFileInfo(path).path());
        if (c.limitSize) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old export\r\n");
        }
        // A reader keeps the history's shared-memory file in place, so that only the export's
        // own writes meet the size limit.
        sqlite3* reader = nullptr;
        ASSERT_EQ(
            sqlite3_open(
                QFile::encodeName(QDir(m_dir.path()).filePath(u"history.sqlite"_s)).constData(),
                &reader),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM hosts", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ModalAnswerer modals;
        modals.handleNext([&](QWidget* modal) {
            // The folder chosen is gone by the time the file is written.
            if (c.removeFolder)
                QDir(QFileInfo(path).path()).removeRecursively();
            chooseFile(modal, path);
        });
        if (c.limitSize)
            modals.answerNext(u"Yes"_s); // replace the file that is there
        modals.answerNext(u"OK"_s);
        QSignalSpy finished(form.get(), &HistoryWindow::exportFinished);
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limitSize) {
                limit = std::make_unique<FileSizeLimit>(200);
                ASSERT_TRUE(limit->active());
            }
            form->findChild<QPushButton*>(u"ExportButton"_s)->click();
            ASSERT_TRUE(finished.size() == 1 || finished.wait(WaitMs));
        }
        sqlite3_close(reader);
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        const QString text = finished.at(0).at(1).toString();
        EXPECT_THAT(text.toStdString(), StartsWith("The history could not be exported to " +
                                                   path.toStdString() + ": "));
        ASSERT_FALSE(modals.boxes().isEmpty());
        EXPECT_EQ(modals.boxes().last().text, text);
        EXPECT_EQ(modals.boxes().last().answer, u"OK"_s);
        EXPECT_TRUE(modals.unexpected().isEmpty());
        EXPECT_TRUE(modals.pendingAnswers().isEmpty());
        if (c.limitSize) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), "old export\r\n");
            EXPECT_THAT(QDir(target.path()).entryList(QDir::Files | QDir::Hidden),
                        ElementsAre(u"out.csv"_s));
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        EXPECT_TRUE(form->findChild<QPushButton*>(u"ExportButton"_s)->isEnabled());
    }
}

// One window at a time: opening again raises the one that is open.
TEST_F(HostDay, OneWindowAtATime)
{
    QPointer<HistoryWindow> first = HistoryWindow::showFor(m_dir.path(), nullptr);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->windowTitle(), u"History"_s);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(HistoryWindow::showFor(m_dir.path(), nullptr), first.data());
    EXPECT_EQ(HistoryWindow::openWindow(), first.data());
    QSignalSpy destroyed(first.data(), &QObject::destroyed);
    first->findChild<QPushButton*>(u"CloseButton"_s)->click();
    deleteClosed();
    ASSERT_EQ(destroyed.size(), 1);
    EXPECT_EQ(HistoryWindow::openWindow(), nullptr);
    HistoryWindow* second = HistoryWindow::showFor(m_dir.path(), nullptr);
    EXPECT_NE(second, nullptr);
    delete second;
}

} // namespace
