// SQLite is loaded when the history is first opened, not when the program starts, and a
// system whose SQLite cannot be loaded gets one clear line per failure episode and no file,
// while nothing crashes. This program links no SQLite of its own, as the programs do not.
#include "history/HistoryStore.h"
#include "support/ChildRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set in the environment of the child run only.
constexpr char ChildMark[] = "TOCSINEL_SQLITE_LIBRARY_CHILD";

bool sqliteMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libsqlite3.so");
}

// The child runs with a libsqlite3.so.0 first in the library path that has none of SQLite's
// functions: opening the history fails with the reason and creates nothing, and so does each
// later attempt; only the first says it on the console.
class ChildHistory : public ::testing::Test
{
public:
    void TestBody() override
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        HistoryStore store;
        const HistoryOutcome opened = store.open(folder.path());
        EXPECT_EQ(opened.problem, HistoryProblem::Other);
        const QString expected = u"History not recorded: database library unavailable: "
                                 u"libsqlite3.so.0 lacks a function this program uses ("_s;
        EXPECT_TRUE(opened.consoleLine.startsWith(expected)) << opened.consoleLine.toStdString();
        EXPECT_TRUE(opened.reportNow);
        EXPECT_FALSE(store.available());

        CheckRecord check;
        check.alarms.push_back({1700000000000, AlarmEventKind::Ping});
        const HistoryOutcome recorded = store.record(check);
        EXPECT_EQ(recorded.problem, HistoryProblem::Other);
        EXPECT_EQ(recorded.consoleLine, opened.consoleLine);
        EXPECT_FALSE(recorded.reportNow) << "the same episode is said once";
        EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

const bool ChildRegistered = [] {
    if (!qEnvironmentVariableIsSet(ChildMark))
        return false;
    ::testing::RegisterTest("SqliteLibraryChild", "HistoryWithUnusableLibrary", nullptr, nullptr,
                            __FILE__, __LINE__, []() -> ::testing::Test* { return new ChildHistory; });
    return true;
}();

TEST(SqliteLibrary, LoadedWhenTheHistoryIsFirstOpened)
{
    if (ChildRegistered)
        GTEST_SKIP() << "the child run checks the unusable library";
    ASSERT_FALSE(sqliteMapped()) << "SQLite was loaded before the history was opened";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    HistoryStore store;
    const HistoryOutcome opened = store.open(folder.path());
    EXPECT_TRUE(opened.ok()) << opened.consoleLine.toStdString();
    EXPECT_TRUE(sqliteMapped());
    EXPECT_TRUE(QFile::exists(store.filePath()));
}

TEST(SqliteLibrary, UnusableLibraryIsSaidOnceAndCreatesNothing)
{
    if (ChildRegistered)
        GTEST_SKIP() << "the child run checks the unusable library";
    expectChildTestPasses(ChildMark, QString::fromUtf8(TOCSINEL_HOLLOW_SQLITE_DIR), u"SqliteLibraryChild.HistoryWithUnusableLibrary"_s);
}

} // namespace
