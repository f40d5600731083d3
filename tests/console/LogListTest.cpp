#include "console/LogList.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/Unprivileged.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <functional>
#include <malloc.h>
#include <random>
#include <thread>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using WriteResult = LogList::WriteResult;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

ino_t inodeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// ASCII lines as the file holds them: each followed by CR LF.
QByteArray crLf(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

class LogListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(u"log.txt"_s);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST_F(LogListTest, MissingFileGivesAnEmptyLogThatTheFirstSnapshotCreates)
{
    LogList log;
    log.load(m_path);
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_EQ(log.filePath(), m_path);

    log.logSnapshot({u"1/2/24 3:04:05 PM> host works."_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Rewritten);
    EXPECT_EQ(readBytes(m_path), "Log Count: 1\r\n1/2/24 3:04:05 PM> host works.\r\n");
    EXPECT_EQ(log.lines(), (QStringList{u"Log Count: 1"_s, u"1/2/24 3:04:05 PM> host works."_s}));
    EXPECT_EQ(log.lineCount(), 2);
}

struct LineEndCase
{
    const char* name;
    QByteArray file;
    QStringList lines;

    friend void PrintTo(const LineEndCase& c, std::ostream* out) { *out << c.name; }
};

class LogListLineEnds : public LogListTest, public ::testing::WithParamInterface<LineEndCase>
{
};

// Every kind of line end is a line end; the file is written back with CR LF throughout.
TEST_P(LogListLineEnds, SplitsLinesAndWritesThemWithCrLf)
{
    const LineEndCase& c = GetParam();
    writeBytes(m_path, c.file);
    LogList log;
    log.load(m_path);
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_EQ(log.lineCount(), c.lines.size());

    log.logSnapshot({});
    EXPECT_EQ(readBytes(m_path), crLf(c.lines + QStringList{u"Log Count: 1"_s}));
    LogList reloaded;
    reloaded.load(m_path);
    EXPECT_EQ(reloaded.lines(), log.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogListLineEnds,
    ::testing::Values(LineEndCase{"CrLf", "a\r\nb\r\n", {u"a"_s, u"b"_s}},
                      LineEndCase{"Lf", "a\nb\n", {u"a"_s, u"b"_s}},
                      LineEndCase{"Cr", "a\rb\r", {u"a"_s, u"b"_s}},
                      LineEndCase{"Mixed", "a\r\nb\nc\rd\r\n", {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
                      LineEndCase{
                          "EmptyLines", "a\r\n\r\nb\n\n", {u"a"_s, QString(), u"b"_s, QString()}},
                      LineEndCase{"LfThenCrIsTwoEnds", "a\n\rb", {u"a"_s, QString(), u"b"_s}},
                      LineEndCase{"CrThenCrLf", "a\r\r\n", {u"a"_s, QString()}},
                      LineEndCase{"NoFinalLineEnd", "a\r\nlast", {u"a"_s, u"last"_s}},
                      LineEndCase{"OnlyALineEnd", "\r\n", {QString()}},
                      LineEndCase{"EmptyFile", "", {}}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.name); });

// With no console lines each snapshot adds just its count line; a new start numbers
// again from 1 below the earlier runs.
TEST_F(LogListTest, SnapshotsAreNumberedFromOneAfterEveryLoad)
{
    LogList firstRun;
    firstRun.load(m_path);
    firstRun.logSnapshot({});
    firstRun.logSnapshot({});
    EXPECT_EQ(firstRun.snapshotCount(), 2);
    const QByteArray earlier = "Log Count: 1\r\nLog Count: 2\r\n";
    ASSERT_EQ(readBytes(m_path), earlier);

    LogList secondRun;
    secondRun.load(m_path);
    EXPECT_EQ(secondRun.snapshotCount(), 0);
    secondRun.logSnapshot({u"a"_s, QString(), u"b"_s});
    secondRun.logSnapshot({});
    EXPECT_EQ(readBytes(m_path), earlier + "Log Count: 1\r\na\r\n\r\nb\r\nLog Count: 2\r\n");
    EXPECT_EQ(secondRun.lineCount(), 7);
}

TEST_F(LogListTest, LineBreaksInsideAConsoleLineBecomeSeparateLines)
{
    LogList log;
    log.load(m_path);
    log.logSnapshot({u"a\nb"_s, u"c\r\n"_s});
    const QStringList expected{u"Log Count: 1"_s, u"a"_s, u"b"_s, u"c"_s, QString()};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(log.lineCount(), expected.size());
    EXPECT_EQ(readBytes(m_path), crLf(expected));
}

struct EncodingCase
{
    const char* name;
    QByteArray file;        // as found at start-up; holds bytes invalid in its encoding
    QByteArray writtenBack; // the same lines as they must stay in the file
    QStringConverter::Encoding newLines;
    QByteArray crLf;
    LogFileCodec::Encoding encoding;

    friend void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }
};

class LogListEncodings : public LogListTest, public ::testing::WithParamInterface<EncodingCase>
{
};

// The file keeps its byte-order mark and encoding, the user's bytes stay exactly as
// they were, and new lines are written in the file's encoding.
TEST_P(LogListEncodings, KeepsTheMarkAndTheUsersBytes)
{
    const EncodingCase& c = GetParam();
    writeBytes(m_path, c.file);
    LogList log;
    log.load(m_path);
    EXPECT_EQ(log.encoding(), c.encoding);
    const QString text = u"> Größe \u20ac works."_s;
    log.logSnapshot({text});

    QStringEncoder encoder(c.newLines);
    const QByteArray expected = c.writtenBack + QByteArray(encoder(u"Log Count: 1"_s)) + c.crLf +
                                QByteArray(encoder(text)) + c.crLf;
    EXPECT_EQ(readBytes(m_path), expected);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(::testing::_, u"Log Count: 1"_s, text));
    LogList reloaded;
    reloaded.load(m_path);
    EXPECT_EQ(reloaded.lines(), log.lines());
    EXPECT_EQ(reloaded.encoding(), c.encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogListEncodings,
    ::testing::Values(EncodingCase{"Utf8WithMark",
                                   "\xef\xbb\xbf"
                                   "caf\xc3\xa9 \xc3(\n",
                                   "\xef\xbb\xbf"
                                   "caf\xc3\xa9 \xc3(\r\n",
                                   QStringConverter::Utf8, "\r\n", LogFileCodec::Encoding::Utf8Bom},
                      EncodingCase{"SystemWithoutMark", "caf\xe9 \xff\r\n", "caf\xe9 \xff\r\n",
                                   QStringConverter::System, "\r\n",
                                   LogFileCodec::Encoding::System},
                      EncodingCase{"Utf16LittleEndian",
                                   QByteArray("\xff\xfe"
                                              "a\0\xd8\0\r\0",
                                              8),
                                   QByteArray("\xff\xfe"
                                              "a\0\xd8\0\r\0\n\0",
                                              10),
                                   QStringConverter::Utf16LE, QByteArray("\r\0\n\0", 4),
                                   LogFileCodec::Encoding::Utf16LeBom},
                      EncodingCase{"Utf16BigEndian", QByteArray("\xfe\xff\0a\0\n", 6),
                                   QByteArray("\xfe\xff\0a\0\r\0\n", 8), QStringConverter::Utf16BE,
                                   QByteArray("\0\r\0\n", 4), LogFileCodec::Encoding::Utf16BeBom}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
        return std::string(info.param.name);
    });

// A file that is still what was last written is appended to (same inode); one that
// was loaded with CR LF already in place too.
TEST_F(LogListTest, AppendsToAFileThatIsStillAsWritten)
{
    writeBytes(m_path, "old\r\n");
    LogList log;
    log.load(m_path);
    const ino_t inode = inodeOf(m_path);
    log.logSnapshot({u"x"_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    log.logSnapshot({u"y"_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_EQ(inodeOf(m_path), inode);
    EXPECT_EQ(readBytes(m_path), "old\r\nLog Count: 1\r\nx\r\nLog Count: 2\r\ny\r\n");
}

struct ExternalChange
{
    const char* name;
    std::function<void(const QString& path)> change;
    QStringList expected; // the file's lines after the next snapshot
    WriteResult result;

    friend void PrintTo(const ExternalChange& c, std::ostream* out) { *out << c.name; }
};

class LogListExternalChange : public LogListTest,
                              public ::testing::WithParamInterface<ExternalChange>
{
};

// Whatever someone else did to the file (another copy of the program, a person), the file
// is the record: the next snapshot goes after what it holds now. Only a file whose line ends
// need mending is replaced whole.
TEST_P(LogListExternalChange, KeepsWhatOthersWroteAndAddsTheSnapshot)
{
    LogList log;
    log.load(m_path);
    log.logSnapshot({u"first"_s});
    log.logSnapshot({u"second"_s});
    ASSERT_EQ(log.lastWrite(), WriteResult::Appended);

    GetParam().change(m_path);
    log.logSnapshot({u"third"_s});
    EXPECT_EQ(log.lastWrite(), GetParam().result);
    EXPECT_EQ(readBytes(m_path), crLf(GetParam().expected));
    EXPECT_EQ(log.lines(), GetParam().expected);
    EXPECT_EQ(log.lineCount(), GetParam().expected.size());
    log.logSnapshot({});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_EQ(readBytes(m_path), crLf(GetParam().expected + QStringList{u"Log Count: 4"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogListExternalChange,
    ::testing::Values(
        ExternalChange{"LineAppended",
                       [](const QString& path) {
                           QFile file(path);
                           ASSERT_TRUE(file.open(QIODevice::Append));
                           file.write("edited\r\n");
                       },
                       {u"Log Count: 1"_s, u"first"_s, u"Log Count: 2"_s, u"second"_s,
                        u"edited"_s, u"Log Count: 3"_s, u"third"_s},
                       WriteResult::Appended},
        // Cut off inside a line: the line gets its CR LF back.
        ExternalChange{"Truncated", [](const QString& path) { ASSERT_TRUE(QFile::resize(path, 5)); },
                       {u"Log C"_s, u"Log Count: 3"_s, u"third"_s},
                       WriteResult::Rewritten},
        ExternalChange{"Deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
                       {u"Log Count: 3"_s, u"third"_s},
                       WriteResult::Rewritten},
        // Same size and the modification time put back: only the bytes tell.
        ExternalChange{"TailEditedInPlace",
                       [](const QString& path) {
                           const QDateTime modified = QFileInfo(path).lastModified();
                           QFile file(path);
                           ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                           ASSERT_TRUE(file.seek(file.size() - 4));
                           file.write("XX");
                           ASSERT_TRUE(file.flush());
                           ASSERT_TRUE(
                               file.setFileTime(modified, QFileDevice::FileModificationTime));
                       },
                       {u"Log Count: 1"_s, u"first"_s, u"Log Count: 2"_s, u"secoXX"_s,
                        u"Log Count: 3"_s, u"third"_s},
                       WriteResult::Appended}),
    [](const ::testing::TestParamInfo<ExternalChange>& info) {
        return std::string(info.param.name);
    });

// Two copies of the program on one log, taking turns: each copy's snapshots stay, in the
// order they were taken.
TEST_F(LogListTest, TwoCopiesKeepEachOthersSnapshots)
{
    LogList first;
    LogList second;
    first.load(m_path);
    second.load(m_path);
    first.logSnapshot({u"first copy a"_s});
    second.logSnapshot({u"second copy a"_s});
    first.logSnapshot({u"first copy b"_s});
    second.logSnapshot({u"second copy b"_s});
    EXPECT_EQ(readBytes(m_path),
              crLf({u"Log Count: 1"_s, u"first copy a"_s, u"Log Count: 1"_s, u"second copy a"_s,
                    u"Log Count: 2"_s, u"first copy b"_s, u"Log Count: 2"_s,
                    u"second copy b"_s}));
}

// Two copies writing at the same moment, many times: no snapshot is lost or torn apart.
TEST_F(LogListTest, TwoCopiesWritingAtOnceLoseNothing)
{
    constexpr int Snapshots = 150;
    auto copy = [&](const QString& name) {
        LogList log;
        log.load(m_path);
        for (int i = 0; i < Snapshots; ++i)
            log.logSnapshot({name + u' ' + QString::number(i), name + u" end"_s});
    };
    std::thread a(copy, u"A"_s);
    std::thread b(copy, u"B"_s);
    a.join();
    b.join();

    LogList reader;
    reader.load(m_path);
    const QStringList lines = reader.lines();
    ASSERT_EQ(lines.size(), 2 * Snapshots * 3);
    int next[2] = {0, 0};
    for (qsizetype i = 0; i < lines.size(); i += 3) {
        ASSERT_TRUE(lines[i].startsWith(u"Log Count: "_s)) << lines[i].toStdString();
        const int who = lines[i + 1].startsWith(u'A') ? 0 : 1;
        const QString name = who == 0 ? u"A"_s : u"B"_s;
        EXPECT_EQ(lines[i], u"Log Count: "_s + QString::number(next[who] + 1));
        EXPECT_EQ(lines[i + 1], name + u' ' + QString::number(next[who]));
        EXPECT_EQ(lines[i + 2], name + u" end"_s);
        ++next[who];
    }
    EXPECT_EQ(next[0], Snapshots);
    EXPECT_EQ(next[1], Snapshots);
}

// A folder where the file should be makes every write fail: the lines stay in the
// log, and once the folder is gone the next snapshot writes all of them.
TEST_F(LogListTest, FailedWritesKeepTheLinesAndTheNextSnapshotRepairs)
{
    ASSERT_TRUE(QDir().mkdir(m_path));
    LogList log;
    log.load(m_path);
    EXPECT_EQ(log.lineCount(), 0);
    log.logSnapshot({u"a"_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Failed);
    log.logSnapshot({u"b"_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Failed);
    EXPECT_EQ(log.lineCount(), 4);

    ASSERT_TRUE(QDir().rmdir(m_path));
    log.logSnapshot({u"c"_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Rewritten);
    EXPECT_EQ(readBytes(m_path), crLf({u"Log Count: 1"_s, u"a"_s, u"Log Count: 2"_s, u"b"_s,
                                       u"Log Count: 3"_s, u"c"_s}));
}

TEST_F(LogListTest, ReadOnlyFolderFailsQuietlyAndKeepsTheLines)
{
    const QString folder = m_dir.filePath(u"readonly"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    RunUnprivileged(m_dir.path(), [&] {
        const QString path = folder + u"/log.txt"_s;
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        LogList log;
        log.load(path);
        log.logSnapshot({u"a"_s});
        EXPECT_EQ(log.lastWrite(), WriteResult::Failed);
        EXPECT_FALSE(QFileInfo::exists(path));
        ASSERT_TRUE(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        log.logSnapshot({});
        EXPECT_EQ(readBytes(path), crLf({u"Log Count: 1"_s, u"a"_s, u"Log Count: 2"_s}));
    });
}


// A full disk during an append: the partly written tail is taken back, the lines stay
// in the log, and the next snapshot brings the file up to date.
TEST_F(LogListTest, FullDiskDuringAppendLeavesTheFileAsItWas)
{
    LogList log;
    log.load(m_path);
    log.logSnapshot({u"a"_s});
    const QByteArray before = readBytes(m_path);
    WriteResult result = WriteResult::None;
    {
        FileSizeLimit limit(rlim_t(before.size() + 6));
        ASSERT_TRUE(limit.active());
        log.logSnapshot({u"a line too long for the disk"_s});
        result = log.lastWrite();
    }
    EXPECT_EQ(result, WriteResult::Failed);
    EXPECT_EQ(readBytes(m_path), before);
    EXPECT_EQ(log.lineCount(), 4);

    log.logSnapshot({});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_EQ(readBytes(m_path), crLf({u"Log Count: 1"_s, u"a"_s, u"Log Count: 2"_s,
                                       u"a line too long for the disk"_s, u"Log Count: 3"_s}));
}

// A whole rewrite that fails halfway never leaves half a file behind. (A file with lone LF
// line ends is replaced whole, so that every line ends with CR LF.)
TEST_F(LogListTest, FullDiskDuringRewriteLeavesTheOldFileWhole)
{
    LogList log;
    log.load(m_path);
    log.logSnapshot({QString(200, u'x')});
    QByteArray foreign;
    for (int i = 0; i < 10; ++i)
        foreign += "someone else's line\n";
    writeBytes(m_path, foreign);
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active());
        log.logSnapshot({});
    }
    EXPECT_EQ(log.lastWrite(), WriteResult::Failed);
    EXPECT_EQ(readBytes(m_path), foreign);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{u"log.txt"_s});

    log.logSnapshot({});
    EXPECT_EQ(log.lastWrite(), WriteResult::Rewritten);
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << u"someone else's line"_s;
    EXPECT_EQ(readBytes(m_path), crLf(expected + QStringList{u"Log Count: 2"_s, u"Log Count: 3"_s}));
}

// A file that could not be loaded is renamed out of the way at the first snapshot,
// never overwritten by the new lines alone.
TEST_F(LogListTest, FileTooLargeToLoadIsKeptAside)
{
    const QByteArray history(100, 'h');
    writeBytes(m_path, history);
    writeBytes(m_path + u".bad"_s, "kept from before");
    LogList log(64);
    log.load(m_path);
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_EQ(readBytes(m_path), history); // untouched until something is written

    log.logSnapshot({});
    EXPECT_EQ(readBytes(m_path + u".bad"_s), "kept from before");
    EXPECT_EQ(readBytes(m_path + u".bad.2"_s), history);
    EXPECT_EQ(readBytes(m_path), "Log Count: 1\r\n");
    log.logSnapshot({});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_FALSE(QFileInfo::exists(m_path + u".bad.3"_s));
}

TEST_F(LogListTest, UnreadableFileIsKeptAside)
{
    writeBytes(m_path, "secret\r\n");
    RunUnprivileged(m_dir.path(), [&] {
        ASSERT_TRUE(QFile::setPermissions(m_path, QFile::WriteOwner));
        LogList log;
        log.load(m_path);
        EXPECT_EQ(log.lineCount(), 0);
        log.logSnapshot({});
        ASSERT_TRUE(
            QFile::setPermissions(m_path + u".bad"_s, QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_EQ(readBytes(m_path + u".bad"_s), "secret\r\n");
        EXPECT_EQ(readBytes(m_path), "Log Count: 1\r\n");
    });
}

struct GarbageCase
{
    const char* name;
    std::function<QByteArray()> make;

    friend void PrintTo(const GarbageCase& c, std::ostream* out) { *out << c.name; }
};

class LogListGarbage : public LogListTest, public ::testing::WithParamInterface<GarbageCase>
{
};

// Binary data, one huge line, odd-sized UTF-16: loading, a snapshot and a reload agree.
TEST_P(LogListGarbage, LoadsSnapshotsAndReloadsTheSameLines)
{
    writeBytes(m_path, GetParam().make());
    LogList log;
    log.load(m_path);
    log.logSnapshot({u"> after"_s});
    ASSERT_NE(log.lastWrite(), WriteResult::Failed);
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.size(), log.lineCount());
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{u"Log Count: 1"_s, u"> after"_s}));
    LogList reloaded;
    reloaded.load(m_path);
    EXPECT_EQ(reloaded.lines(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogListGarbage,
    ::testing::Values(GarbageCase{"RandomBinary",
                                  [] {
                                      std::mt19937 random(7);
                                      QByteArray bytes(1 << 20, '\0');
                                      for (char& b : bytes)
                                          b = char(random());
                                      return bytes;
                                  }},
                      GarbageCase{"HugeSingleLine", [] { return QByteArray(16 << 20, 'z'); }},
                      GarbageCase{"OddSizedUtf16",
                                  [] {
                                      return QByteArray("\xff\xfe"
                                                        "a\0\r",
                                                        5);
                                  }},
                      GarbageCase{"Utf16MarkOnly", [] { return QByteArray("\xfe\xff"); }},
                      GarbageCase{"NulsAndControlCharacters",
                                  [] { return QByteArray("\0\x1b[31m\0\r\0", 9); }}),
    [](const ::testing::TestParamInfo<GarbageCase>& info) { return std::string(info.param.name); });

namespace {

// Bytes this process has read through read() and the like so far ("rchar"), or -1.
qint64 bytesReadSoFar()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Heap bytes in use (0 where the allocator does not tell, as under AddressSanitizer).
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

} // namespace

// The file is the record: start-up reads its first bytes only, snapshots read a few bytes at
// its end, and none of it is kept in memory.
TEST_F(LogListTest, StartUpReadsOnlyTheHeadAndTheLogHoldsNoHistory)
{
    QByteArray history;
    for (int i = 0; i < 100000; ++i)
        history += "1/2/24 3:04:05 PM> 192.168.10." + QByteArray::number(i % 250) +
                   " works. A line of a typical length for the log.\r\n";
    writeBytes(m_path, "\xef\xbb\xbf" + history);
    ASSERT_GE(bytesReadSoFar(), 0);
    constexpr qint64 Small = 256 * 1024;

    LogList log;
    qint64 readBefore = bytesReadSoFar();
    log.load(m_path);
    EXPECT_LT(bytesReadSoFar() - readBefore, Small);
    EXPECT_EQ(log.encoding(), LogFileCodec::Encoding::Utf8Bom);

    const qint64 heapBefore = heapInUse();
    log.logSnapshot({u"a"_s});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_LT(heapInUse() - heapBefore, history.size() / 4);

    readBefore = bytesReadSoFar();
    for (int i = 0; i < 5; ++i)
        log.logSnapshot({u"b"_s});
    EXPECT_LT(bytesReadSoFar() - readBefore, Small);
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_LT(heapInUse() - heapBefore, history.size() / 4);

    QByteArray expected = "\xef\xbb\xbf" + history + "Log Count: 1\r\na\r\n";
    for (int i = 2; i <= 6; ++i)
        expected += "Log Count: " + QByteArray::number(i) + "\r\nb\r\n";
    EXPECT_EQ(readBytes(m_path), expected);
    EXPECT_EQ(log.lineCount(), 100000 + 12);
}

// A file whose line ends need mending is replaced whole from itself, in blocks: a file far
// larger than one block comes out mended, with nothing of it lost.
TEST_F(LogListTest, RewriteOfALargeFileStreamsItWhole)
{
    QByteArray lfFile;
    QByteArray crLfFile;
    for (int i = 0; i < 200000; ++i) {
        const QByteArray line = "line " + QByteArray::number(i);
        lfFile += line + (i % 3 == 0 ? "\r" : "\n");
        crLfFile += line + "\r\n";
    }
    writeBytes(m_path, lfFile);
    const qint64 heapBefore = heapInUse();
    LogList log;
    log.load(m_path);
    log.logSnapshot({});
    EXPECT_EQ(log.lastWrite(), WriteResult::Rewritten);
    EXPECT_LT(heapInUse() - heapBefore, crLfFile.size() / 2);
    EXPECT_EQ(readBytes(m_path), crLfFile + "Log Count: 1\r\n");
    log.logSnapshot({});
    EXPECT_EQ(log.lastWrite(), WriteResult::Appended);
    EXPECT_EQ(log.lineCount(), 200002);
}

// A long log costs a snapshot no more than a short one: the first snapshot after start-up
// reads only the end of the file, whatever its encoding, and appends to it.
TEST_F(LogListTest, FirstSnapshotOfALongLogReadsOnlyItsEnd)
{
    struct Case
    {
        const char* name;
        QByteArray mark;
        QStringConverter::Encoding encoding;
    };
    const Case cases[] = {
        {"system", {}, QStringConverter::Latin1},
        {"utf-8", "\xef\xbb\xbf", QStringConverter::Utf8},
        {"utf-16le", "\xff\xfe", QStringConverter::Utf16LE},
        {"utf-16be", "\xfe\xff", QStringConverter::Utf16BE},
    };
    ASSERT_GE(bytesReadSoFar(), 0);
    constexpr qint64 Body = 64LL * 1024 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringEncoder encode(c.encoding);
        QString lastLines;
        for (int i = 0; i < 2000; ++i)
            lastLines += u"> 10.0.0.1 works.\r\n"_s;
        const QByteArray end = encode.encode(lastLines);
        // A hole of zeros makes the body long without writing it: reading it still costs.
        writeBytes(m_path, c.mark);
        ASSERT_TRUE(QFile::resize(m_path, c.mark.size() + Body));
        {
            QFile file(m_path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write(end), end.size());
        }
        const qint64 sizeBefore = QFileInfo(m_path).size();

        LogList log;
        const qint64 readBefore = bytesReadSoFar();
        log.load(m_path);
        log.logSnapshot({u"a"_s});
        EXPECT_LT(bytesReadSoFar() - readBefore, 1024 * 1024);
        EXPECT_EQ(log.lastWrite(), WriteResult::Appended);

        const QByteArray added = encode.encode(u"Log Count: 1\r\na\r\n"_s);
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), sizeBefore + added.size());
        ASSERT_TRUE(file.seek(sizeBefore - end.size()));
        EXPECT_EQ(file.readAll(), end + added);
        // The hole holds no line end: it begins the first of the last lines.
        EXPECT_EQ(log.lineCount(), 2000 + 2);
        ASSERT_TRUE(QFile::remove(m_path));
    }
}
