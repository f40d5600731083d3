// The whole-file writer: what a symbolic link at the file's name means for a data file and for
// a file of the program's own, the permissions an existing file keeps, and a write that stops
// part way never committed.
#include "platform/WholeFile.h"

#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
std::atomic<int> fsyncCalls{0};
}

// Counts the program's calls of fsync() and passes them on, so the tests can see which writes
// are forced to disk.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    ++fsyncCalls;
    return real(fd);
}
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

namespace {

const QByteArray OldBytes = "old bytes\r\n";
const QByteArray NewBytes = "[Settings]\r\nTimeout=1\r\n";

// What is at the file's name before the write.
enum class Before
{
    Nothing,
    File,
    LinkToFile,   // a link to "target.txt", which exists
    LinkToNothing // a link to "target.txt", which does not
};

struct LinkCase
{
    const char* name;
    LinkRule rule;
    Before before;
    bool refused;
    bool linkKept;                    // the name is still a link afterwards
    std::optional<QByteArray> target; // target.txt afterwards; nullopt: absent
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class WholeFileTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_folder.filePath(name); }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }

    static bool write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    QTemporaryDir m_folder;
};

class WholeFileLinks : public WholeFileTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(WholeFileLinks, DataFilesFollowOnlyLinksToExistingFilesOwnFilesNever)
{
    const LinkCase& c = GetParam();
    const QString name = path(u"settings.ini"_s);
    const QString target = path(u"target.txt"_s);
    switch (c.before) {
    case Before::Nothing:
        break;
    case Before::File:
        ASSERT_TRUE(write(name, OldBytes));
        break;
    case Before::LinkToFile:
        ASSERT_TRUE(write(target, OldBytes));
        ASSERT_TRUE(QFile::link(target, name));
        break;
    case Before::LinkToNothing:
        ASSERT_TRUE(QFile::link(target, name));
        break;
    }

    const FileWriteResult written = writeWholeFile(name, NewBytes, c.rule);
    const std::optional<QString> reason =
        written.ok() ? std::nullopt : std::optional<QString>(written.failure);

    if (c.refused) {
        ASSERT_TRUE(reason.has_value());
        EXPECT_THAT(reason->toStdString(), HasSubstr("symbolic link"));
        EXPECT_THAT(reason->toStdString(), HasSubstr("does not exist"));
    } else {
        EXPECT_EQ(reason, std::nullopt);
        EXPECT_EQ(read(name), NewBytes);
    }
    EXPECT_EQ(QFileInfo(name).isSymLink(), c.linkKept);
    EXPECT_EQ(QFileInfo::exists(target) ? std::optional(read(target)) : std::nullopt, c.target);
    // No temporary file is left behind, whatever happened.
    QStringList expected{u"settings.ini"_s};
    if (c.target)
        expected << u"target.txt"_s;
    EXPECT_THAT(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                UnorderedElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFileLinks,
    ::testing::Values(LinkCase{"DataNewFile", LinkRule::WriteThroughToExisting, Before::Nothing,
                               false, false, std::nullopt},
                      LinkCase{"DataFile", LinkRule::WriteThroughToExisting, Before::File, false,
                               false, std::nullopt},
                      // The user moved the file elsewhere and linked it: the link keeps working.
                      LinkCase{"DataLinkToFile", LinkRule::WriteThroughToExisting,
                               Before::LinkToFile, false, true, NewBytes},
                      // Writing would create a file wherever the link points: refused.
                      LinkCase{"DataLinkToNothing", LinkRule::WriteThroughToExisting,
                               Before::LinkToNothing, true, true, std::nullopt},
                      LinkCase{"OwnFile", LinkRule::ReplaceLink, Before::File, false, false,
                               std::nullopt},
                      LinkCase{"OwnLinkToFile", LinkRule::ReplaceLink, Before::LinkToFile, false,
                               false, OldBytes},
                      LinkCase{"OwnLinkToNothing", LinkRule::ReplaceLink, Before::LinkToNothing,
                               false, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A replaced file keeps its permissions, also when it is reached through a link.
TEST_F(WholeFileTest, ExistingFileKeepsItsPermissions)
{
    const QString direct = path(u"log.txt"_s);
    const QString target = path(u"target.txt"_s);
    const QString link = path(u"settings.ini"_s);
    ASSERT_TRUE(write(direct, OldBytes));
    ASSERT_TRUE(write(target, OldBytes));
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString& file : {direct, target})
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);

    for (const QString& name : {direct, link}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(writeWholeFile(name, NewBytes).ok());
        EXPECT_EQ(read(name), NewBytes);
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
}

// A write that stops part way (the file size limit here; a full disk behaves the same) is
// never committed, under either rule: the old file stays and nothing is left behind.
TEST_F(WholeFileTest, WriteStoppingPartWayKeepsTheOldFile)
{
    const QString name = path(u"settings.ini"_s);
    for (const LinkRule rule : {LinkRule::WriteThroughToExisting, LinkRule::ReplaceLink}) {
        ASSERT_TRUE(write(name, OldBytes));
        FileWriteResult written;
        {
            const FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.active());
            written = writeWholeFile(name, QByteArray(64 * 1024, 'x'), rule);
        }
        EXPECT_FALSE(written.ok());
        EXPECT_EQ(read(name), OldBytes);
        EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{u"settings.ini"_s});
    }
}

// A data file is on disk before it replaces the old one; a scratch file (a downloaded page)
// is not forced there. Both are written whole, from one buffer or in pieces.
TEST_F(WholeFileTest, OnlySyncedWritesForceTheFileToDisk)
{
    const QString name = path(u"temp.txt"_s);
    const auto pieces = [](WholeFileWriter& writer) {
        writer.write(QByteArray("[Settings]\r\n"));
        writer.write(QByteArray("Timeout=1\r\n"));
        return QString();
    };
    for (const Durability durability : {Durability::Synced, Durability::Unsynced}) {
        const bool synced = durability == Durability::Synced;
        SCOPED_TRACE(synced ? "synced" : "unsynced");
        const int before = fsyncCalls;
        EXPECT_TRUE(writeWholeFile(name, NewBytes, LinkRule::ReplaceLink, durability).ok());
        EXPECT_EQ(read(name), NewBytes);
        EXPECT_EQ(fsyncCalls - before, synced ? 1 : 0);
        EXPECT_TRUE(
            writeWholeFileStreamed(name, pieces, LinkRule::ReplaceLink, durability).ok());
        EXPECT_EQ(read(name), NewBytes);
        EXPECT_EQ(fsyncCalls - before, synced ? 2 : 0);
    }
}

// Content written in pieces, small and large, arrives whole and in order; content that cannot
// be produced, or a write that stops part way, leaves the old file and nothing else.
TEST_F(WholeFileTest, StreamedContentIsWrittenWholeOrNotAtAll)
{
    const QString name = path(u"log.txt"_s);
    QByteArray expected;
    const auto manyPieces = [&](WholeFileWriter& writer) {
        for (int i = 0; i < 5000; ++i) {
            const QByteArray piece = i % 1000 == 999 ? QByteArray(300 * 1024, char('a' + i % 26))
                                                     : "line " + QByteArray::number(i) + "\r\n";
            expected += piece;
            if (!writer.write(piece))
                return u"write failed"_s;
        }
        return QString();
    };
    ASSERT_TRUE(write(name, OldBytes));
    ASSERT_TRUE(writeWholeFileStreamed(name, manyPieces).ok());
    EXPECT_EQ(read(name), expected);

    ASSERT_TRUE(write(name, OldBytes));
    const FileWriteResult refused = writeWholeFileStreamed(name, [](WholeFileWriter& writer) {
        writer.write(QByteArray("partial"));
        return u"the source could not be read"_s;
    });
    EXPECT_EQ(refused.failure, u"the source could not be read"_s);
    EXPECT_EQ(read(name), OldBytes);

    FileWriteResult stopped;
    {
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        stopped = writeWholeFileStreamed(name, manyPieces);
    }
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(read(name), OldBytes);
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{u"log.txt"_s});
}

} // namespace
