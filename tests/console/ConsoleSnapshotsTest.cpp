// The log snapshots lose no console line: what is written after a snapshot reaches the next
// one when the console is emptied (or a snapshot of its own at the end), and a log that cannot
// be written is said once per episode.
#include "console/ConsoleSnapshots.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

class ConsoleSnapshotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_log.load(m_path);
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(u"log.txt"_s);
    EventConsole m_console; // a fresh console: one blank line
    LogList m_log;
    ConsoleSnapshots m_snapshots{m_console, m_log};
};

TEST_F(ConsoleSnapshotsTest, LinesAfterASnapshotReachTheNextOneWhenTheConsoleIsEmptied)
{
    m_console.addConsoleLine(ConsoleColour::Red, u"> before the first cycle"_s);
    m_snapshots.clearConsole();
    m_console.addConsoleLine(ConsoleColour::Lime, u"> ping 1 works."_s);
    m_snapshots.takeSnapshot();
    m_console.addConsoleLine(ConsoleColour::Red, u"> History not recorded: locked"_s);
    EXPECT_THAT(m_snapshots.unloggedLines(), ElementsAre(u"> History not recorded: locked"_s));

    m_snapshots.clearConsole();
    m_console.addConsoleLine(ConsoleColour::Lime, u"> ping 2 works."_s);
    m_snapshots.takeSnapshot();
    m_snapshots.takeSnapshot(); // the same console again: nothing carried twice
    EXPECT_TRUE(m_snapshots.unloggedLines().isEmpty());

    EXPECT_EQ(m_log.lines(),
              QStringList({u"Log Count: 1"_s, u"> before the first cycle"_s, u"> ping 1 works."_s,
                           u"Log Count: 2"_s, u"> History not recorded: locked"_s,
                           u"> ping 2 works."_s, u"Log Count: 3"_s, u"> ping 2 works."_s}));
}

TEST_F(ConsoleSnapshotsTest, WhatIsLeftAtTheEndIsASnapshotOfItsOwn)
{
    m_snapshots.logUnloggedLines(); // only the fresh console's blank line: nothing to write
    EXPECT_EQ(m_log.snapshotCount(), 0);
    EXPECT_FALSE(QFile::exists(m_path));

    m_console.addConsoleLine(ConsoleColour::Lime, u"> ping works."_s);
    m_snapshots.takeSnapshot();
    m_console.addConsoleLine(ConsoleColour::Red, u"> HTTP Error Nope"_s);
    m_snapshots.logUnloggedLines();
    m_snapshots.logUnloggedLines();
    EXPECT_EQ(m_log.lines(), QStringList({u"Log Count: 1"_s, u" "_s, u"> ping works."_s,
                                          u"Log Count: 2"_s, u"> HTTP Error Nope"_s}));
}

// A folder where the file should be makes every write fail, as a logs folder that cannot be
// written does: one red line, however many snapshots fail; said again only after a snapshot
// was written, and the kept lines, the red one too, reach the file then.
TEST_F(ConsoleSnapshotsTest, ALogThatCannotBeWrittenIsSaidOncePerEpisode)
{
    const QString said = ConsoleSnapshots::logNotWrittenText(m_path);
    QSignalSpy told(&m_snapshots, &ConsoleSnapshots::logNotWritten);
    ASSERT_TRUE(QDir().mkdir(m_path));
    for (int cycle = 0; cycle < 3; ++cycle) {
        m_snapshots.clearConsole();
        m_console.addConsoleLine(ConsoleColour::Lime, u"> cycle %1"_s.arg(cycle));
        m_snapshots.takeSnapshot();
        m_snapshots.takeSnapshot();
    }
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), said);

    ASSERT_TRUE(QDir().rmdir(m_path));
    m_snapshots.clearConsole();
    m_snapshots.takeSnapshot();
    EXPECT_EQ(m_log.lastWrite(), LogList::WriteResult::Rewritten);
    const QStringList lines = m_log.lines();
    EXPECT_EQ(lines.filter(said).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"> cycle 2"_s).size(), 2);

    ASSERT_TRUE(QDir().mkdir(m_path + u".moved"_s));
    ASSERT_TRUE(QFile::rename(m_path, m_path + u".moved/log.txt"_s));
    ASSERT_TRUE(QDir().mkdir(m_path));
    m_snapshots.takeSnapshot();
    EXPECT_EQ(told.count(), 2) << "failing again after a written snapshot is a new episode";
}

} // namespace
