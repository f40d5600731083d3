// The history file in a shared data folder: two programs creating it at once, damaged files
// kept aside one after the other, a path that is no regular file, and the journal after a
// prune of a long history.
#include "HistoryTestSupport.h"

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <thread>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 T0 = 1'717'200'000'000; // 2024-06-01T00:00:00Z

QString historyFile(const QString& folder)
{
    return QDir(folder).filePath(u"history.sqlite"_s);
}

// Runs "body" on a thread of its own and waits for it generously; a body that blocks for good
// ends the whole test program, since the thread can be neither joined nor left behind.
template <typename Body> auto withinDeadline(Body body)
{
    auto result = std::async(std::launch::async, std::move(body));
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked";
        std::fprintf(stderr, "a history call blocked for a minute\n");
        std::_Exit(1);
    }
    return result.get();
}

// Two programs sharing a data folder start at the same moment: each opens history.sqlite on a
// connection of its own while the other creates it. Neither may find the other's brand-new
// file damaged (and keep it aside, losing what the other wrote). Repeated in fresh folders
// so that the moments of the race are met.
TEST(HistoryFileTest, TwoProgramsCreatingTheHistoryAtOnceNeverJudgeItDamaged)
{
    constexpr int Rounds = 150;
    for (int round = 0; round < Rounds; ++round) {
        QTemporaryDir dir;
        std::latch start(2);
        auto program = [&](int n) {
            HistoryStore store([] { return T0; });
            start.arrive_and_wait();
            std::vector<HistoryOutcome> outcomes = {store.open(dir.path())};
            outcomes.push_back(store.record(generatedCheck(T0 + n, 1, 2)));
            return outcomes;
        };
        auto first = std::async(std::launch::async, program, 0);
        auto second = std::async(std::launch::async, program, 1);
        for (const auto& outcomes : {first.get(), second.get()}) {
            for (const HistoryOutcome& outcome : outcomes) {
                // Waiting out the other's short write lock may cost a record; never the file.
                if (outcome.problem == HistoryProblem::Locked)
                    continue;
                ASSERT_TRUE(outcome.ok())
                    << "round " << round << ": " << outcome.consoleLine.toStdString();
            }
        }
        ASSERT_FALSE(QFileInfo::exists(historyFile(dir.path()) + u".bad"_s)) << round;
        ASSERT_TRUE(HistoryReader(dir.path()).hasRecords()) << round;
    }
}

// Damage found at each of five opens: the files are kept as .bad, .bad.1 and .bad.2 from the
// oldest to the newest, none written over another; from the fourth on, the oldest makes way
// and the line says so.
TEST(HistoryFileTest, RepeatedDamageKeepsEachFileAsideAndDropsOnlyTheOldest)
{
    QTemporaryDir dir;
    const QString file = historyFile(dir.path());
    const auto damaged = [](int n) {
        return QByteArray("damaged history %1 ").replace("%1", QByteArray::number(n)).repeated(300);
    };
    QStringList lines;
    for (int n = 1; n <= 5; ++n) {
        writeFileBytes(file, damaged(n));
        HistoryStore store([] { return T0; });
        const HistoryOutcome outcome = store.open(dir.path());
        EXPECT_EQ(outcome.problem, HistoryProblem::Damaged) << n;
        EXPECT_TRUE(outcome.reportNow) << n;
        lines << outcome.consoleLine;
        EXPECT_TRUE(store.record(generatedCheck(T0, 1, 1)).ok()) << n;
        store.close();
        // The new file in its place is a history of its own.
        EXPECT_TRUE(HistoryReader(dir.path()).hasRecords()) << n;
    }
    const QString said = u"History file damaged: kept as %1, a new one started (%2)"_s;
    EXPECT_THAT(lines,
                ElementsAre(said.arg(u"history.sqlite.bad"_s, file),
                            said.arg(u"history.sqlite.bad.1"_s, file),
                            said.arg(u"history.sqlite.bad.2"_s, file),
                            said.arg(u"history.sqlite.bad.2 (oldest kept file dropped)"_s, file),
                            said.arg(u"history.sqlite.bad.2 (oldest kept file dropped)"_s, file)));
    // The three newest, in order.
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(fileBytes(HistoryStore::keptAsidePath(file, slot)), damaged(slot + 3)) << slot;
    EXPECT_FALSE(QFileInfo::exists(file + u".bad.3"_s));
}

// A named pipe or a device where the history belongs: opening, recording and reading all
// return at once, nothing is renamed or written, and one line says why the history is off.
TEST(HistoryFileTest, NamedPipeOrDeviceIsLeftAloneAndTheHistoryIsOffWithOneLine)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& path)> make;
        QString kind;
        bool fileThere; ///< the reader finds a history file (else it reads an empty history)
    };
    const std::vector<Case> cases = {
        {"named pipe as the file",
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         u"the history file is a named pipe"_s, true},
        {"named pipe as the journal",
         [](const QString& p) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(p + u"-wal"_s).constData(), 0600), 0);
         },
         u"its journal (-wal) is a named pipe"_s, false},
        {"device as the file",
         [](const QString& p) { ASSERT_TRUE(QFile::link(u"/dev/zero"_s, p)); },
         u"the history file is a device"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = historyFile(dir.path());
        c.make(file);
        const auto outcomes = withinDeadline([&] {
            HistoryStore store([] { return T0; });
            std::vector<HistoryOutcome> all = {store.open(dir.path())};
            for (int i = 0; i < 2; ++i)
                all.push_back(store.record(generatedCheck(T0 + i, 1, 1)));
            return all;
        });
        const QString line = u"History off: "_s + c.kind +
                             u", not a regular file, left as it is ("_s + file + u")"_s;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].problem, HistoryProblem::NotRegularFile) << i;
            EXPECT_EQ(outcomes[i].consoleLine, line) << i;
            EXPECT_EQ(outcomes[i].reportNow, i == 0) << i;
        }
        EXPECT_FALSE(QFileInfo::exists(file + u".bad"_s));
        // The reader says so too, rather than waiting for a writer to the pipe.
        const QString readError = withinDeadline([&] {
            try {
                HistoryReader(dir.path()).lastCheck();
            } catch (const HistoryError& error) {
                return error.message();
            }
            return QString();
        });
        if (c.fileThere)
            EXPECT_THAT(readError.toStdString(), ::testing::HasSubstr(c.kind.toStdString()));
        else
            EXPECT_EQ(readError, QString());
    }
}

// A long history pruned at open: the rows deleted passed through the journal, which is then
// cut back instead of staying at its largest while the program runs.
TEST(HistoryFileTest, PruningLeavesTheJournalSmall)
{
    QTemporaryDir dir;
    {
        HistoryStore store([] { return T0; });
        ASSERT_TRUE(store.open(dir.path()).ok());
        CheckRecord batch;
        for (int i = 0; i < 1500; ++i) {
            const CheckRecord check = generatedCheck(T0 + i * 600'000LL, 10, 40);
            batch.units.insert(batch.units.end(), check.units.begin(), check.units.end());
            batch.hosts.insert(batch.hosts.end(), check.hosts.begin(), check.hosts.end());
            if (batch.hosts.size() >= 4000) {
                ASSERT_TRUE(store.record(batch).ok());
                batch = {};
            }
        }
        ASSERT_TRUE(store.record(batch).ok());
    }
    const qint64 before = QFileInfo(historyFile(dir.path())).size();
    ASSERT_GT(before, 1024 * 1024);

    // Opened 420 days on, every row is over the limit.
    HistoryStore store([] { return T0 + 420 * DayMs; });
    ASSERT_TRUE(store.open(dir.path()).ok());
    EXPECT_THAT(rawRows(historyFile(dir.path()), "SELECT count(*) FROM host_results"),
                ElementsAre(QVariantList{qint64(0)}));
    // Still open, as a running program keeps it.
    EXPECT_LT(QFileInfo(historyFile(dir.path()) + u"-wal"_s).size(), 64 * 1024);
}

// Three years of checks, every six hours, each with its units, hosts and an alarm, recorded a
// few hundred at a time.
qint64 writeYearsOfChecks(const QString& folder)
{
    HistoryStore store([] { return T0; });
    EXPECT_TRUE(store.open(folder).ok());
    CheckRecord batch;
    qint64 checks = 0;
    for (qint64 time = T0; time < T0 + 3 * 365 * DayMs; time += DayMs / 4, ++checks) {
        CheckRecord check = generatedCheck(time, 4, 12);
        check.alarms.push_back({time, AlarmEventKind::Ping});
        check.timing = CheckTiming{time, time + 500};
        batch.units.insert(batch.units.end(), check.units.begin(), check.units.end());
        batch.hosts.insert(batch.hosts.end(), check.hosts.begin(), check.hosts.end());
        batch.alarms.insert(batch.alarms.end(), check.alarms.begin(), check.alarms.end());
        // A record holds one timing: that of its last check.
        batch.timing = check.timing;
        if (batch.hosts.size() >= 6000) {
            EXPECT_TRUE(store.record(batch).ok());
            batch = {};
        }
    }
    EXPECT_TRUE(store.record(batch).ok());
    return checks;
}

qint64 rowCount(const QString& folder, const char* table)
{
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table;
    return rawRows(historyFile(folder), sql.constData()).at(0).at(0).toLongLong();
}

// Years of history pruned in many short transactions: each deletes at most a batch of each
// table, the journal never holds more than a few of them, and exactly the rows within 400
// days of now are left.
TEST(HistoryFileTest, PruningYearsOfHistoryRunsInSmallTransactions)
{
    QTemporaryDir dir;
    writeYearsOfChecks(dir.path());
    const qint64 now = T0 + 3 * 365 * DayMs;
    const QString cutoff = QString::number(now - HistoryStore::KeepMs);
    const auto keptRows = [&](const char* table, const char* column) {
        const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table + " WHERE " + column +
                               " >= " + cutoff.toLatin1();
        return rawRows(historyFile(dir.path()), sql.constData()).at(0).at(0).toLongLong();
    };
    const qint64 units = keptRows("unit_readings", "time_ms");
    const qint64 hosts = keptRows("host_results", "time_ms");
    const qint64 alarms = keptRows("alarms", "time_ms");
    const qint64 checks = keptRows("checks", "end_ms");
    ASSERT_GT(rowCount(dir.path(), "host_results"), 3 * hosts / 2);

    HistoryStore store([now] { return now; });
    qint64 batches = 0;
    qint64 largestBatch = 0;
    qint64 largestJournal = 0;
    store.setAfterPruneBatch([&](qint64 rows) {
        ++batches;
        largestBatch = std::max(largestBatch, rows);
        largestJournal =
            std::max(largestJournal, QFileInfo(historyFile(dir.path()) + u"-wal"_s).size());
    });
    ASSERT_TRUE(store.open(dir.path()).ok());
    EXPECT_GT(batches, 4);
    EXPECT_LE(largestBatch, 4 * HistoryStore::PruneBatchRows);
    EXPECT_LT(largestJournal, 8 * 1024 * 1024);
    EXPECT_EQ(rowCount(dir.path(), "unit_readings"), units);
    EXPECT_EQ(rowCount(dir.path(), "host_results"), hosts);
    EXPECT_EQ(rowCount(dir.path(), "alarms"), alarms);
    EXPECT_EQ(rowCount(dir.path(), "checks"), checks);
    EXPECT_LT(QFileInfo(historyFile(dir.path()) + u"-wal"_s).size(), 64 * 1024);
}

// On the history's own thread a long pruning gives way between its batches: a check posted
// while it runs is written before the pruning has ended, and the pruning then finishes.
TEST(HistoryFileTest, ChecksAreWrittenBetweenThePruningsBatches)
{
    QTemporaryDir dir;
    writeYearsOfChecks(dir.path());
    const qint64 now = T0 + 3 * 365 * DayMs;
    QObject receiver;
    HistoryWriter writer(&receiver, [now] { return now; });
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    writer.post([&, going](HistoryStore& store, const HistoryWriter::Reply&) {
        store.setAfterPruneBatch([going](qint64) { going.wait_for(std::chrono::seconds(30)); });
        EXPECT_TRUE(store.open(dir.path()).ok());
    });
    std::atomic<bool> prunedBefore = false;
    writer.post([&](HistoryStore& store, const HistoryWriter::Reply&) {
        prunedBefore = !store.prunePending();
        EXPECT_TRUE(store.record(generatedCheck(now, 1, 1)).ok());
    });
    go.set_value();
    ASSERT_TRUE(writer.waitForIdle(120000));
    EXPECT_FALSE(prunedBefore) << "the check waited for the whole pruning";
    const QByteArray older = "SELECT count(*) FROM host_results WHERE time_ms < " +
                             QByteArray::number(now - HistoryStore::KeepMs);
    EXPECT_THAT(rawRows(historyFile(dir.path()), older.constData()),
                ElementsAre(QVariantList{qint64(0)}));
    const QByteArray newest =
        "SELECT count(*) FROM host_results WHERE time_ms >= " + QByteArray::number(now);
    EXPECT_THAT(rawRows(historyFile(dir.path()), newest.constData()),
                ElementsAre(QVariantList{qint64(1)}));
}

} // namespace
