/*
 * Drives HistoryStore through failure causes (a read-only folder, a zero file size limit for a
 * full disk, and damaged or foreign files) and checks what open and record report. runFailureCase
 * holds a case's cause over two records and, by the case's flag, over open too, then drops it and
 * records a third check, which must succeed. Exactly one reportNow line is expected, at open or at
 * the first record, and every failing outcome carries the case's problem and that same line. The
 * file must then hold host rows only for checks whose record succeeded, and damaged files must be
 * kept aside under the expected name. A second test holds SQLite's write lock from another
 * connection and expects quick failures, reported once per locked episode.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryStore.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Every store here reads its clock as T0; writeHistory writes checks from T0 - 1,000,000 ms on, so
// the queries' filter time_ms >= 1717200000000 leaves them out.
constexpr qint64 T0 = 1'717'200'000'000; // 2024-06-01T00:00:00Z

QString historyFile(const QString& folder)
{
    return QDir(folder).filePath(u"history.sqlite"_s);
}

// With folder F and reason "read-only" this gives "History not recorded: read-only
// (F/history.sqlite)".
QString notRecorded(const QString& reason, const QString& folder)
{
    return u"History not recorded: "_s + reason + u" ("_s + historyFile(folder) + u")"_s;
}

// The kept file is named relative to the folder, the new file by its full path.
QString damagedAtOpenAs(const QString& folder, const QString& keptAs)
{
    return u"History file damaged: kept as "_s + keptAs + u", a new one started ("_s +
           historyFile(folder) + u")"_s;
}

QString damagedAtOpen(const QString& folder)
{
    return damagedAtOpenAs(folder, u"history.sqlite.bad"_s);
}

// A history of "checks" checks written by a store of its own, closed again.
void writeHistory(const QString& folder, int checks)
{
    HistoryStore store([] { return T0; });
    ASSERT_TRUE(store.open(folder).ok());
    // Checks 600 ms apart; ASSERT_TRUE failing here returns only from this helper, so the calling
    // case goes on.
    for (int i = 0; i < checks; ++i)
        ASSERT_TRUE(store.record(generatedCheck(T0 - 1'000'000 + i * 600, 4, 20)).ok());
}

// An SQLite file of some other program.
void writeForeignDatabase(const QString& folder, const char* sql)
{
    sqlite3* db = nullptr;
    // A bare SQLite connection, so the file gets only the given statement and none of the store's
    // tables.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(historyFile(folder)).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Holds a cause of failure while alive.
using Cause = std::shared_ptr<void>;

// Mode 0555 takes write permission from everyone; the Cause owns a null pointer but its deleter
// still runs when the last copy ends, giving the folder 0755 back before the third record.
Cause readOnlyFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    EXPECT_EQ(::chmod(path.constData(), 0555), 0);
    return Cause(nullptr, [path](void*) { ::chmod(path.constData(), 0755); });
}

// Converting to shared_ptr<void> keeps the FileSizeLimit's own deleter, so the limit object lives
// exactly as long as the Cause.
Cause fullDisk(const QString&)
{
    auto limit = std::make_shared<FileSizeLimit>(0);
    EXPECT_TRUE(limit->active());
    return limit;
}

// The history file cut in half, as a crash of the disk or a careless copy leaves it.
void truncateHistory(const QString& folder)
{
    writeHistory(folder, 400);
    QFile file(historyFile(folder));
    // Resizing to half keeps the first half byte for byte.
    ASSERT_TRUE(file.resize(file.size() / 2));
}

// A history whose index of host lines is overwritten with garbage: opening and pruning do not
// touch it, the next record does.
void damageHostIndex(const QString& folder)
{
    writeHistory(folder, 3);
    // The automatic index on hosts' unique column; its root page number locates it in the file.
    const auto root = rawRows(historyFile(folder), "SELECT rootpage FROM sqlite_schema "
                                                   "WHERE name = 'sqlite_autoindex_hosts_1'");
    ASSERT_EQ(root.size(), 1u);
    const auto pageSize = rawRows(historyFile(folder), "PRAGMA page_size");
    QFile file(historyFile(folder));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Pages are numbered from 1, so page n starts at (n - 1) × page size: root page 5 with
    // 4096-byte pages starts at byte 16384.
    ASSERT_TRUE(file.seek((root[0][0].toLongLong() - 1) * pageSize[0][0].toLongLong()));
    file.write(QByteArray(int(pageSize[0][0].toLongLong()), '\xA5'));
}

struct FailureCase
{
    const char* name;
    // Runs before the store opens and, for permission cases, outside RunUnprivileged.
    std::function<void(const QString& folder)> arrange; ///< files before the store opens
    std::function<Cause(const QString& folder)> cause;  ///< held over two records
    bool causeBeforeOpen;                               ///< and over open
    bool unprivileged;                                  ///< the cause is a permission
    // The problem every failing outcome of the case must carry.
    HistoryProblem problem;
    int reportedAt; ///< 0: open, 1: the first record
    // Built from the folder, since the temporary path is known only at run time.
    std::function<QString(const QString& folder)> line;
    bool keepsDamagedBytes;                   ///< the kept file holds the file as arranged
    QString keptAs = u"history.sqlite.bad"_s; ///< the name the damaged file is kept under
};

std::vector<FailureCase> failureCases()
{
    const auto nothing = [](const QString&) {};
    // An empty Cause holds nothing and ends with no effect.
    const auto noCause = [](const QString&) { return Cause(); };
    const auto history = [](const QString& f) { writeHistory(f, 3); };
    const auto readOnly = [](const QString& f) { return notRecorded(u"read-only"_s, f); };
    const auto diskFull = [](const QString& f) { return notRecorded(u"disk full"_s, f); };
    const auto damagedAtRecord = [](const QString& f) {
        return notRecorded(u"damaged file kept as history.sqlite.bad"_s, f);
    };
    // Named values for causeBeforeOpen, so each case reads as Before or After.
    const auto Before = true;
    const auto After = false;
    return {
        {"read-only empty folder", nothing, readOnlyFolder, Before, true, HistoryProblem::ReadOnly,
         0, readOnly, false},
        {"read-only folder holding a history", history, readOnlyFolder, Before, true,
         HistoryProblem::ReadOnly, 0, readOnly, false},
        {"full disk, no file yet", nothing, fullDisk, Before, false, HistoryProblem::DiskFull, 0,
         diskFull, false},
        {"full disk at start, under a history", history, fullDisk, Before, false,
         HistoryProblem::DiskFull, 0, diskFull, false},
        {"disk fills while running", history, fullDisk, After, false, HistoryProblem::DiskFull, 1,
         diskFull, false},
        {"garbage bytes",
         [](const QString& f) {
             // With .bad and .bad-wal already taken, this file must be kept as .bad.1 and both
             // older files left unchanged.
             writeFileBytes(historyFile(f),
                            QByteArray("this is not a database, just text\n").repeated(200));
             // An older damaged file and its journal stay as they are: this one is kept
             // under the next name.
             writeFileBytes(historyFile(f) + u".bad"_s, "older");
             writeFileBytes(historyFile(f) + u".bad-wal"_s, "older journal");
         },
         noCause, Before, false, HistoryProblem::Damaged, 0,
         [](const QString& f) { return damagedAtOpenAs(f, u"history.sqlite.bad.1"_s); }, true,
         u"history.sqlite.bad.1"_s},
        {"truncated history", truncateHistory, noCause, Before, false, HistoryProblem::Damaged, 0,
         damagedAtOpen, true},
        {"database of another program",
         [](const QString& f) { writeForeignDatabase(f, "CREATE TABLE notes(text TEXT)"); },
         noCause, Before, false, HistoryProblem::Damaged, 0, damagedAtOpen, true},
        {"history of an unknown version",
         [](const QString& f) { writeForeignDatabase(f, "PRAGMA user_version = -1"); }, noCause,
         Before, false, HistoryProblem::Damaged, 0, damagedAtOpen, true},
        {"damaged index found while recording", damageHostIndex, noCause, Before, false,
         HistoryProblem::Damaged, 1, damagedAtRecord, true},
    };
}

// Opens and records twice while the cause holds, then once more without it; exactly one line
// is due, every outcome names the case's problem or succeeded, and the file holds exactly
// the checks that were recorded.
void runFailureCase(const FailureCase& c, const QString& folder)
{
    std::vector<HistoryOutcome> outcomes;
    const std::vector<CheckRecord> checks = {generatedCheck(T0, 4, 20),
                                             generatedCheck(T0 + 600'000, 4, 20),
                                             generatedCheck(T0 + 1'200'000, 4, 20)};
    const QByteArray arranged = fileBytes(historyFile(folder));
    HistoryStore store([] { return T0; });
    // Whether open runs before the cause or first under it, outcomes[0] is open and record i lands
    // at outcomes[i + 1], which reportedAt and the row check rely on.
    if (!c.causeBeforeOpen)
        outcomes.push_back(store.open(folder));
    {
        // The block scope ends the cause before the third record.
        const Cause cause = c.cause(folder);
        if (c.causeBeforeOpen)
            outcomes.push_back(store.open(folder));
        outcomes.push_back(store.record(checks[0]));
        outcomes.push_back(store.record(checks[1]));
    }
    // With the cause gone, this record must work and the store stay available.
    outcomes.push_back(store.record(checks[2]));
    EXPECT_TRUE(outcomes.back().ok()) << outcomes.back().consoleLine.toStdString();
    EXPECT_TRUE(store.available());

    QStringList reported;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].reportNow)
            reported.append(QString::number(i) + u": "_s + outcomes[i].consoleLine);
        if (!outcomes[i].ok()) {
            EXPECT_EQ(outcomes[i].problem, c.problem)
                << "outcome " << i << ": " << outcomes[i].consoleLine.toStdString();
            // Later failures repeat the first failure's line but, per the check below, are not
            // reported again.
            EXPECT_EQ(outcomes[i].consoleLine, outcomes[c.reportedAt].consoleLine);
        }
    }
    // Exactly one reported line, tagged with the index of its outcome.
    EXPECT_THAT(reported, ElementsAre(QString::number(c.reportedAt) + u": "_s + c.line(folder)));

    std::vector<QVariantList> hosts;
    for (size_t i = 0; i < checks.size(); ++i) {
        // In "disk fills while running" both held records fail, so only the third check's rows are
        // expected.
        if (outcomes[i + 1].ok()) {
            for (const auto& row : expectedHostRows(checks[i]))
                hosts.push_back(row);
        }
    }
    EXPECT_THAT(rawRows(historyFile(folder),
                        "SELECT r.time_ms, h.line, r.answered, r.round_trip_us, r.attempts "
                        "FROM host_results r JOIN hosts h ON h.id = r.host_id "
                        "WHERE r.time_ms >= 1717200000000 ORDER BY r.time_ms, r.position"),
                ElementsAreArray(hosts));

    if (c.problem == HistoryProblem::Damaged) {
        const QString kept = QDir(folder).filePath(c.keptAs);
        EXPECT_TRUE(QFile::exists(kept));
        // Compared with the bytes read before the store opened, so the kept file is the damaged
        // one untouched.
        if (c.keepsDamagedBytes) {
            EXPECT_EQ(fileBytes(kept), arranged);
        }
        // A journal left beside the kept file would not belong to any live history.
        EXPECT_FALSE(QFile::exists(kept + u"-wal"_s));
        // Only the case kept under another name placed older files, which must still hold what the
        // case wrote.
        if (c.keptAs != u"history.sqlite.bad"_s) {
            EXPECT_EQ(fileBytes(historyFile(folder) + u".bad"_s), "older");
            EXPECT_EQ(fileBytes(historyFile(folder) + u".bad-wal"_s), "older journal");
        }
    }
}

TEST(HistoryFailureTest, EachCauseGivesOneLineAndTheNextRecordAfterItWorks)
{
    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path();
        c.arrange(folder);
        // Permission causes run unprivileged, since a privileged process can write in a folder of
        // mode 0555.
        if (c.unprivileged)
            RunUnprivileged(folder, [&] { runFailureCase(c, folder); });
        else
            runFailureCase(c, folder);
    }
}

TEST(HistoryFailureTest, LockHeldByAnotherConnectionFailsPromptlyAndOncePerEpisode)
{
    QTemporaryDir dir;
    const QString file = historyFile(dir.path());
    writeHistory(dir.path(), 1);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
    auto lock = [&] {
        // BEGIN IMMEDIATE takes SQLite's write lock, and the uncommitted insert keeps it held
        // until COMMIT.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO alarms VALUES (1, 'ping')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    };
    auto unlock = [&] {
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    const QString lockedLine = notRecorded(u"database locked"_s, dir.path());

    // Locked before the store opens, so open meets the lock too.
    lock();
    HistoryStore store([] { return T0; });
    // Opening waits for nobody: the pruning is left to a later record.
    const HistoryOutcome opened = store.open(dir.path());
    EXPECT_TRUE(opened.ok()) << opened.consoleLine.toStdString();
    EXPECT_FALSE(opened.reportNow);

    std::vector<HistoryOutcome> outcomes;
    QElapsedTimer timer;
    timer.start();
    outcomes.push_back(store.record(generatedCheck(T0, 4, 20)));
    // Only the first locked record is timed.
    const qint64 lockedMs = timer.elapsed();
    outcomes.push_back(store.record(generatedCheck(T0 + 600'000, 4, 20)));
    unlock();
    const CheckRecord recorded = generatedCheck(T0 + 1'200'000, 4, 20);
    outcomes.push_back(store.record(recorded));
    // Locking again after a success begins a new episode, which must be reported anew.
    lock();
    outcomes.push_back(store.record(generatedCheck(T0 + 1'800'000, 4, 20)));
    unlock();

    // Generous: the store gives up after a few milliseconds; this only shows it does not wait
    // for the other connection.
    EXPECT_LT(lockedMs, 1000);
    // The first failure of each episode is reported, the repeat is not, and the success between
    // ends the episode.
    const std::vector<std::pair<HistoryProblem, bool>> expected = {
        {HistoryProblem::Locked, true},
        {HistoryProblem::Locked, false},
        {HistoryProblem::None, false},
        {HistoryProblem::Locked, true},
    };
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].problem, expected[i].first) << i;
        EXPECT_EQ(outcomes[i].reportNow, expected[i].second) << i;
        // A success carries an empty line; each locked failure carries the same line.
        EXPECT_EQ(outcomes[i].consoleLine, outcomes[i].ok() ? QString() : lockedLine) << i;
    }
    // Only the third check, recorded between the locks, reached the file.
    EXPECT_THAT(rawRows(file, "SELECT r.time_ms, h.line, r.answered, r.round_trip_us, r.attempts "
                              "FROM host_results r JOIN hosts h ON h.id = r.host_id "
                              "WHERE r.time_ms >= 1717200000000 ORDER BY r.time_ms, r.position"),
                ElementsAreArray(expectedHostRows(recorded)));
    sqlite3_close(other);
}

} // namespace
