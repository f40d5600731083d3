// The streaming log list against the whole-in-memory one it replaced: for every kind of file
// and every change made to it between snapshots, both leave log.txt (and any ".bad" file kept
// aside) byte for byte the same, and report the same write, line count and lines.
#include "WholeLogModel.h"

#include "console/LogList.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A missing file reads as "(missing)", so a missing file never compares equal to an empty one.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Replaces the whole file; a failed open or short write fails the test but returns only from this
// helper.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Adds to the end, creating the file when there is none.
void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file in the folder with its bytes.
std::map<QString, QByteArray> folderContent(const QString& folder)
{
    // The map is ordered by name, so two folders compare equal only with the same names holding
    // the same bytes.
    std::map<QString, QByteArray> content;
    const QDir dir(folder);
    // Hidden files count, and only files: a folder in the place of log.txt, as in FolderInTheWay,
    // is not listed.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        content[name] = readBytes(dir.filePath(name));
    return content;
}

// One step done alike to both folders.
struct Step
{
    enum Kind
    {
        Snapshot, // copy `copy` takes a snapshot of `console`
        Load,     // copy `copy` starts again on the file
        Change,   // someone else changes the file
    };
    // Only Snapshot reads console, only Change reads change, and copy picks which of the two
    // program copies a Snapshot or Load uses.
    Kind kind;
    int copy = 0;
    QStringList console;
    std::function<void(const QString& path)> change;
};

Step snapshot(QStringList console, int copy = 0)
{
    return {Step::Snapshot, copy, std::move(console), {}};
}

Step load(int copy = 0)
{
    return {Step::Load, copy, {}, {}};
}

Step change(std::function<void(const QString& path)> fn)
{
    return {Step::Change, 0, {}, std::move(fn)};
}

// The bytes are captured by value, so the same change can run once on each side.
Step appendOf(QByteArray bytes)
{
    return change([bytes](const QString& path) { appendBytes(path, bytes); });
}

Step replaceWith(QByteArray bytes)
{
    return change([bytes](const QString& path) { writeBytes(path, bytes); });
}

// Two folders, one for each implementation, each with up to two copies of the program.
class SideBySide
{
public:
    // Each side gets two copies sharing one size limit; nothing is read until a Load step.
    explicit SideBySide(qint64 maxFileSize = LogList::DefaultMaxFileSize)
    {
        for (int copy = 0; copy < 2; ++copy) {
            m_streamed.push_back(std::make_unique<LogList>(maxFileSize));
            m_whole.push_back(std::make_unique<WholeLogModel>(maxFileSize));
        }
    }

    // Both sides use the same file name in their own folder, so folder contents compare name for
    // name.
    QString streamedPath() const { return m_streamedDir.filePath(u"log.txt"_s); }
    QString wholePath() const { return m_wholeDir.filePath(u"log.txt"_s); }

    // Does the step on both sides, then compares them.
    void run(const Step& step, const std::string& where)
    {
        // Every failure inside this step is reported with its step or run label.
        SCOPED_TRACE(where);
        LogList& streamed = *m_streamed[size_t(step.copy)];
        WholeLogModel& whole = *m_whole[size_t(step.copy)];
        switch (step.kind) {
        case Step::Snapshot:
            // Both copies get the same console lines; then the kind of write and the snapshot
            // count must agree.
            streamed.logSnapshot(step.console);
            whole.logSnapshot(step.console);
            EXPECT_EQ(streamed.lastWrite(), whole.lastWrite());
            EXPECT_EQ(streamed.snapshotCount(), whole.snapshotCount());
            // A failed write leaves each keeping what it last knew of the file; only what
            // is on disk is compared then.
            if (whole.lastWrite() != LogList::WriteResult::Failed)
                expectSameLog(streamed, whole, wholePath());
            break;
        case Step::Load:
            // The files load from equal bytes, since the folders matched after the previous step.
            streamed.load(streamedPath());
            whole.load(wholePath());
            expectSameLog(streamed, whole);
            break;
        case Step::Change:
            // The change runs on both files, which held equal bytes, so the two folders stay
            // comparable.
            step.change(streamedPath());
            step.change(wholePath());
            break;
        }
        // After every kind of step the whole folders are compared, so files kept aside count as
        // much as log.txt.
        EXPECT_EQ(folderContent(m_streamedDir.path()), folderContent(m_wholeDir.path()));
    }

    void run(const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i)
            run(steps[i], "step " + std::to_string(i));
    }

private:
    // After a write the lines are compared with what the whole list reads from its file:
    // it could keep lines in memory that its own reading of the file gives otherwise (an
    // emptied file with a mark is appended to without one, then read as if it had one).
    static void expectSameLog(const LogList& streamed, const WholeLogModel& whole,
                              const QString& writtenPath = QString())
    {
        // Encoding and line count are always compared; lines come straight from the whole list
        // after a Load, but after a write from a fresh reader with no size limit, so its cap never
        // makes it skip the file.
        EXPECT_EQ(streamed.encoding(), whole.encoding());
        EXPECT_EQ(streamed.lineCount(), whole.lineCount());
        if (writtenPath.isEmpty()) {
            EXPECT_EQ(streamed.lines(), whole.lines());
            return;
        }
        WholeLogModel reader(std::numeric_limits<qint64>::max());
        reader.load(writtenPath);
        EXPECT_EQ(streamed.lines(), reader.lines());
    }

    // Each side writes into its own temporary folder, removed with the SideBySide.
    QTemporaryDir m_streamedDir;
    QTemporaryDir m_wholeDir;
    // Indexed by Step::copy, which is always 0 or 1.
    std::vector<std::unique_ptr<LogList>> m_streamed;
    std::vector<std::unique_ptr<WholeLogModel>> m_whole;
};

// The limit stays at the default unless a case needs a file kept aside, e.g. 64 against a 100-byte
// file in TooLargeIsKeptAside.
struct SameBytesCase
{
    const char* name;
    std::vector<Step> steps;
    qint64 maxFileSize = LogList::DefaultMaxFileSize;

    friend void PrintTo(const SameBytesCase& c, std::ostream* out) { *out << c.name; }
};

class LogListSameBytes : public ::testing::TestWithParam<SameBytesCase>
{
};

TEST_P(LogListSameBytes, WritesWhatTheWholeLogListWrote)
{
    SideBySide sides(GetParam().maxFileSize);
    sides.run(GetParam().steps);
}

// Two console lines for snapshots to write.
const QStringList Console{u"1/2/24 3:04:05 PM> 10.0.0.1 works."_s, u"> Ping ALARM!"_s};

// Lines in normal form, far more than a snapshot reads at the end of a file, in one byte per
// character or in UTF-16 ("bigEndian" picks its order).
QByteArray manyLines(int unitSize = 1, bool bigEndian = false)
{
    // 20000 lines, with the last address part cycling through i % 250; for size 2 each byte gets a
    // zero byte after it, or before it when bigEndian, so 'a' becomes 'a',0 or 0,'a'. No mark is
    // added: callers prepend one.
    QByteArray lines;
    for (int i = 0; i < 20000; ++i)
        lines += "1/2/24 3:04:05 PM> 10.0.0." + QByteArray::number(i % 250) + " works.\r\n";
    if (unitSize == 1)
        return lines;
    QByteArray wide;
    for (const char c : std::as_const(lines))
        wide += bigEndian ? QByteArray("\0", 1) + c : c + QByteArray("\0", 1);
    return wide;
}
// Non-ASCII text, so what is written depends on the file's encoding.
const QStringList Umlauts{u"> Größe \u20ac works."_s};

// Each case starts from a file (or none), loads and snapshots, with changes in between.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogListSameBytes,
    ::testing::Values(
        SameBytesCase{"NoFile", {load(), snapshot(Console), snapshot({}), snapshot(Console)}},
        SameBytesCase{"AppendToCrLf",
                      {replaceWith("old\r\nlines\r\n"), load(), snapshot(Console),
                       snapshot(Console), load(), snapshot({})}},
        SameBytesCase{"LfOnly", {replaceWith("a\nb\n"), load(), snapshot(Console), snapshot({})}},
        SameBytesCase{"MixedLineEnds",
                      {replaceWith("a\r\nb\nc\rd\r\n\n\r"), load(), snapshot({}), snapshot({})}},
        SameBytesCase{"NoFinalLineEnd", {replaceWith("a\r\nlast"), load(), snapshot(Console)}},
        SameBytesCase{"CrAtTheVeryEnd", {replaceWith("a\r\nb\r"), load(), snapshot(Console)}},
        SameBytesCase{"Utf8Mark",
                      {replaceWith("\xef\xbb\xbf"
                                   "caf\xc3\xa9\n"),
                       load(), snapshot(Umlauts), snapshot(Umlauts)}},
        SameBytesCase{"Utf8MarkInCrLf",
                      {replaceWith("\xef\xbb\xbf"
                                   "caf\xc3\xa9\r\n"),
                       load(), snapshot(Umlauts)}},
        SameBytesCase{"SystemNoMark", {replaceWith("caf\xe9 \xff\r\n"), load(), snapshot(Umlauts)}},
        SameBytesCase{"Utf16LittleEndian",
                      {replaceWith(QByteArray("\xff\xfe"
                                              "a\0\r\0\n\0b\0\n\0",
                                              12)),
                       load(), snapshot(Umlauts), snapshot({})}},
        SameBytesCase{"Utf16BigEndianOddSize",
                      {replaceWith(QByteArray("\xfe\xff\0a\0\r\0", 7)), load(), snapshot(Umlauts)}},
        SameBytesCase{"Utf16OddByteIsACr",
                      {replaceWith(QByteArray("\xff\xfe"
                                              "a\0\r",
                                              5)),
                       load(), snapshot({})}},
        SameBytesCase{"EmptiedFileKeepsTheEncoding",
                      {replaceWith("\xef\xbb\xbf"
                                   "x\r\n"),
                       load(), snapshot(Umlauts), replaceWith(""), snapshot(Umlauts), load(),
                       snapshot(Umlauts)}},
        SameBytesCase{"DeletedKeepsTheMark",
                      {replaceWith("\xef\xbb\xbf"
                                   "x\r\n"),
                       load(), snapshot({}),
                       change([](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }),
                       snapshot(Umlauts)}},
        SameBytesCase{"ExternalEdits",
                      {load(), snapshot(Console), appendOf("edited\r\n"), snapshot(Console),
                       appendOf("lf edit\n"), snapshot({}),
                       change([](const QString& path) { ASSERT_TRUE(QFile::resize(path, 5)); }),
                       snapshot({}), replaceWith("\xff\xfe"), snapshot(Umlauts),
                       replaceWith("plain\r\n"), snapshot(Umlauts)}},
        SameBytesCase{"MarkAddedByAnEditor",
                      {load(), snapshot(Console), change([](const QString& path) {
                           // Rewrites the file with the mark bytes in front of what it holds now.
                           writeBytes(path, "\xef\xbb\xbf" + readBytes(path));
                       }),
                       snapshot(Umlauts)}},
        SameBytesCase{
            "TailEditedInPlace",
            {load(), snapshot(Console), snapshot(Console), change([](const QString& path) {
                 // The modification time is saved first so it can be put back after the edit.
                 const QDateTime modified = QFileInfo(path).lastModified();
                 QFile file(path);
                 ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                 ASSERT_TRUE(file.seek(file.size() - 4));
                 // The last snapshot ends "> Ping ALARM!\r\n", so writing at four bytes from the
                 // end leaves "> Ping ALAR\nX\r\n": same size, with a lone LF inside the tail.
                 file.write("\nX");
                 // Flushing before resetting the time keeps a buffered write from landing
                 // afterwards and changing it again.
                 ASSERT_TRUE(file.flush());
                 ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
             }),
             snapshot({})}},
        SameBytesCase{"TwoCopies",
                      {replaceWith("before\n"), load(0), load(1), snapshot(Console, 0),
                       snapshot(Console, 1), snapshot({}, 0), appendOf("by hand\r\n"),
                       snapshot(Umlauts, 1), snapshot({}, 0)}},
        SameBytesCase{"TooLargeIsKeptAside",
                      {replaceWith(QByteArray(100, 'h')),
                       change([](const QString& path) { writeBytes(path + u".bad"_s, "kept"); }),
                       load(), snapshot(Console), snapshot({}), appendOf(QByteArray(100, 'g')),
                       snapshot({}), snapshot({}), snapshot({})},
                      64},
        // Larger files, of which a snapshot reads only the end unless it needs mending.
        SameBytesCase{"LargeInNormalForm",
                      {replaceWith(manyLines()), load(), snapshot(Console), snapshot({})}},
        SameBytesCase{"LargeWithoutFinalLineEnd",
                      {replaceWith(manyLines() + "last"), load(), snapshot(Console)}},
        SameBytesCase{"LargeWithLfNearTheEnd",
                      {replaceWith(manyLines() + "lf\nline\r\n"), load(), snapshot(Console)}},
        SameBytesCase{"LargeWithLoneCrNearTheEnd",
                      {replaceWith(manyLines() + "cr\rline\r\n"), load(), snapshot(Console)}},
        SameBytesCase{"LargeEndingInCr", {replaceWith(manyLines() + "cr\r"), load(), snapshot({})}},
        SameBytesCase{"LargeUtf16LittleEndian",
                      {replaceWith("\xff\xfe" + manyLines(2)), load(), snapshot(Umlauts),
                       appendOf(QByteArray("x\0\n\0", 4)), snapshot(Umlauts)}},
        SameBytesCase{"LargeUtf16BigEndianOddSize",
                      {replaceWith("\xfe\xff" + manyLines(2, true) + QByteArray("\0", 1)), load(),
                       snapshot(Umlauts)}},
        SameBytesCase{"LargeTwoCopies",
                      {replaceWith(manyLines()), load(0), load(1), snapshot(Console, 0),
                       snapshot(Console, 1), appendOf("by hand\n"), snapshot({}, 0),
                       snapshot(Umlauts, 1)}},
        SameBytesCase{"FolderInTheWay",
                      {change([](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }), load(),
                       snapshot(Console),
                       change([](const QString& path) { ASSERT_TRUE(QDir().rmdir(path)); }),
                       snapshot({})}}),
    [](const ::testing::TestParamInfo<SameBytesCase>& info) {
        // Cases are named after their name field, so each name must be a valid test name.
        return std::string(info.param.name);
    });

// Random files, random changes and two copies, in long runs: the streaming list keeps
// writing exactly what the whole one wrote. A small size limit brings in the files kept aside.
TEST(LogListSameBytesRandom, LongRunsOfSnapshotsAndChanges)
{
    // Line-break forms, a NUL, a two-byte character and the start-of-file sequences the named
    // cases use, so random files mix all of them.
    static const QByteArray Pieces[] = {"a",        "b",       "\xc3\xa9",          "\r",
                                        "\n",       "\r\n",    QByteArray("\0", 1), "\xef\xbb\xbf",
                                        "\xff\xfe", "\xfe\xff"};
    // A fixed seed makes every run repeatable.
    std::mt19937 random(12);
    // 0 to 11 pieces per file or append.
    const auto bytes = [&] {
        QByteArray result;
        for (int n = int(random() % 12); n > 0; --n)
            result += Pieces[random() % std::size(Pieces)];
        return result;
    };
    // 0 to 3 console lines; about one in five is "x\ny", with a break inside.
    const auto console = [&] {
        QStringList lines;
        for (int n = int(random() % 4); n > 0; --n)
            lines << (random() % 5 == 0 ? u"x\ny"_s : u"> h"_s + QString::number(random() % 100));
        return lines;
    };
    for (int run = 0; run < 40; ++run) {
        // Odd runs use a 400-byte limit, so longer random files are kept aside as ".bad" files.
        SideBySide sides(run % 2 == 0 ? LogList::DefaultMaxFileSize : 400);
        std::vector<Step> steps;
        // Half the runs start with a file, the others with none.
        if (random() % 2 == 0)
            steps.push_back(replaceWith(bytes()));
        steps.push_back(load(0));
        steps.push_back(load(1));
        for (int i = 0; i < 40; ++i) {
            // Of the 20 values, 0 to 8 snapshot, 9 to 11 append, 12 and 13 replace, 14 truncates,
            // 15 deletes and 16 to 19 reload one copy.
            const unsigned pick = random() % 20;
            if (pick < 9)
                steps.push_back(snapshot(console(), int(random() % 2)));
            else if (pick < 12)
                steps.push_back(appendOf(bytes()));
            else if (pick < 14)
                steps.push_back(replaceWith(bytes()));
            else if (pick < 15)
                steps.push_back(change([n = random() % 8](const QString& path) {
                    // Cuts the file to at most n bytes, 0 to 7; the min keeps a shorter file at
                    // its size. A missing file reports size 0 and the resize result is ignored.
                    QFile::resize(path, std::min<qint64>(QFileInfo(path).size(), n));
                }));
            else if (pick < 16)
                steps.push_back(change([](const QString& path) { QFile::remove(path); }));
            else
                steps.push_back(load(int(random() % 2)));
        }
        for (size_t i = 0; i < steps.size(); ++i) {
            sides.run(steps[i], "run " + std::to_string(run) + ", step " + std::to_string(i));
            // Stop at the first failure: later steps start from folders that already differ and
            // would only repeat it.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace
