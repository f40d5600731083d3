/*
 * Exercises SettingsStore against real files in a fresh temporary folder. The checks cover what
 * open reports (Loaded, Missing, MovedAside or Unusable), how save writes and fails, and how two
 * stores on one file merge. An unusable file, such as one that is not UTF-8, a folder, unreadable,
 * too large or an endless pipe, is renamed to its path plus ".bad", replacing an older one, and
 * the store starts empty. A failed save throws SettingsWriteError, keeps the change in memory and
 * leaves the old file whole. Some tests drop privileges, cap the file size or run threads.
 */
#include "settings/SettingsStore.h"
#include "settings/SettingsWriteError.h"
#include "support/FileSizeLimit.h"
#include "support/Unprivileged.h"

#include <gmock/gmock.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using OpenResult = SettingsStore::OpenResult;

namespace {

// Each test gets its own temporary folder, removed with the fixture, so paths and leftovers never
// carry over between tests.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(u"settings.ini"_s);
        // m_badPath is where open is expected to move a rejected file.
        m_badPath = m_path + u".bad"_s;
    }

    // Being a void helper, an ASSERT failure here only returns from the helper, but gtest still
    // marks the test as failed.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A marker string is returned on failure, so comparing an unreadable file against expected
        // bytes fails visibly instead of matching empty content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Hidden entries are included, so any leftover temporary file, dot-named or not, makes the
    // list differ from the single settings file.
    QStringList dirEntries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_badPath;
};

TEST_F(SettingsFileTest, MissingFileIsCreatedByTheFirstSave)
{
    SettingsStore store;
    // Missing leaves the disk untouched, and even a write does not create the file until save.
    EXPECT_EQ(store.open(m_path), OpenResult::Missing);
    EXPECT_EQ(store.filePath(), m_path);
    EXPECT_TRUE(store.sections().isEmpty());
    store.writeString(u"Settings", u"Timeout", u"5"_s);
    EXPECT_FALSE(QFileInfo::exists(m_path));

    store.save();
    // The saved form is the byte-order mark, the section header, then each key, with CRLF line
    // ends and a blank line after every section.
    EXPECT_EQ(readFile(m_path), "\xEF\xBB\xBF[Settings]\r\nTimeout=5\r\n\r\n");
    EXPECT_EQ(dirEntries(), QStringList{u"settings.ini"_s});
}

TEST_F(SettingsFileTest, LoadsWithAndWithoutByteOrderMark)
{
    // The same load runs once with the byte-order mark and once without, and must read
    // identically.
    for (const QByteArray& prefix : {QByteArray("\xEF\xBB\xBF"), QByteArray()}) {
        writeFile(m_path, prefix + "[Settings]\r\nCheck Interval=900\r\nModem Port=/dev/ttyS1\r\n");
        SettingsStore store;
        EXPECT_EQ(store.open(m_path), OpenResult::Loaded);
        // The default 600 is not used because the file holds 900.
        EXPECT_EQ(store.readInteger(u"Settings", u"Check Interval", 600), 900);
        EXPECT_EQ(store.readString(u"Settings", u"Modem Port"), u"/dev/ttyS1"_s);
        // A file that loads is never moved aside.
        EXPECT_FALSE(QFileInfo::exists(m_badPath));
    }
}

// Opening a second file replaces everything the store held.
TEST_F(SettingsFileTest, OpenStartsAfresh)
{
    SettingsStore store;
    // This key is written before open and must be gone afterwards, because open discards it.
    store.writeString(u"Settings", u"Old", u"1"_s);
    writeFile(m_path, "[Settings]\r\nNew=2\r\n");
    ASSERT_EQ(store.open(m_path), OpenResult::Loaded);
    EXPECT_EQ(store.keys(u"Settings"), QStringList{u"New"_s});
}

TEST_F(SettingsFileTest, FileThatIsNotUtf8IsMovedAside)
{
    // The value carries a byte that is not valid UTF-8, which makes the whole file unusable.
    const QByteArray bad = "\xEF\xBB\xBF[Settings]\r\nAlarm Script=caf\xE9\r\n";
    writeFile(m_path, bad);
    // An older .bad file already exists and is replaced by the newly rejected one.
    writeFile(m_badPath, "an older rejected file");

    SettingsStore store;
    // The stale key proves that MovedAside also clears what the store held.
    store.writeString(u"Settings", u"Stale", u"1"_s);
    EXPECT_EQ(store.open(m_path), OpenResult::MovedAside);
    EXPECT_TRUE(store.sections().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_path));
    EXPECT_EQ(readFile(m_badPath), bad);

    store.writeString(u"Settings", u"Timeout", u"2"_s);
    // After a move aside, save creates a fresh file and leaves the .bad copy alone.
    store.save();
    EXPECT_EQ(readFile(m_path), "\xEF\xBB\xBF[Settings]\r\nTimeout=2\r\n\r\n");
    EXPECT_EQ(readFile(m_badPath), bad);
}

// A folder in place of the file cannot be read, whoever runs the test.
TEST_F(SettingsFileTest, FolderInPlaceOfTheFileIsMovedAside)
{
    // A non-empty folder stands at the settings path, and the whole folder, with its contents, is
    // what gets renamed.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"settings.ini"_s));
    writeFile(m_path + u"/inside"_s, "kept");
    SettingsStore store;
    EXPECT_EQ(store.open(m_path), OpenResult::MovedAside);
    EXPECT_TRUE(QFileInfo(m_badPath).isDir());
    EXPECT_EQ(readFile(m_badPath + u"/inside"_s), "kept");
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

TEST_F(SettingsFileTest, FileWithoutReadPermissionIsMovedAside)
{
    const QByteArray content = "[Settings]\r\nTimeout=3\r\n";
    writeFile(m_path, content);
    // Empty permissions only stop a non-superuser, so this part runs through RunUnprivileged.
    RunUnprivileged(m_dir.path(), [&] {
        ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::Permissions()));
        SettingsStore store;
        EXPECT_EQ(store.open(m_path), OpenResult::MovedAside);
        EXPECT_FALSE(QFileInfo::exists(m_path));
        // The moved file keeps its empty permissions, so they are restored before its content can
        // be compared.
        ASSERT_TRUE(
            QFile::setPermissions(m_badPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(readFile(m_badPath), content);
    });
}

TEST_F(SettingsFileTest, FileBeyondTheSizeCapIsMovedAside)
{
    // Exactly MaximumFileSize is Loaded and one byte more is MovedAside, so the cap is inclusive.
    for (const qint64 size : {SettingsStore::MaximumFileSize, SettingsStore::MaximumFileSize + 1}) {
        // Zero bytes are valid UTF-8, so only the size can reject the file.
        {
            QFile file(m_path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // resize fills the file with zero bytes.
            ASSERT_TRUE(file.resize(size));
        }
        SettingsStore store;
        const bool tooLarge = size > SettingsStore::MaximumFileSize;
        EXPECT_EQ(store.open(m_path), tooLarge ? OpenResult::MovedAside : OpenResult::Loaded);
        EXPECT_EQ(QFileInfo::exists(m_badPath), tooLarge);
        EXPECT_TRUE(store.sections().isEmpty());
    }
}

// A settings "file" that never ends (a pipe whose writer goes on) is read up to the cap and
// rejected, instead of filling memory or hanging.
TEST_F(SettingsFileTest, EndlessSourceIsReadUpToTheCapAndMovedAside)
{
    // A FIFO stands at the settings path, and opening it for reading waits until the writer thread
    // opens its end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    // The writer learns that the reader gave up from EPIPE rather than a signal.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    qint64 written = 0;
    // The encoded path is captured by value, and written is shared but only read after join.
    std::thread writer([path = QFile::encodeName(m_path), &written] {
        const int fd = ::open(path.constData(), O_WRONLY);
        if (fd < 0)
            return;
        // Each write offers 11 bytes × 1000 = 11,000 bytes.
        const QByteArray line = QByteArray("Key=value\r\n").repeated(1000);
        // Until the reader gives up (EPIPE), and never more than four times the cap.
        while (written < 4 * SettingsStore::MaximumFileSize) {
            const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
            // Once the reader has closed, write fails with EPIPE, which ends the loop.
            if (n <= 0)
                break;
            written += n;
        }
        ::close(fd);
    });
    SettingsStore store;
    // open has to read up to the cap, give up and move the FIFO aside while the writer is still
    // going.
    EXPECT_EQ(store.open(m_path), OpenResult::MovedAside);
    EXPECT_TRUE(store.sections().isEmpty());
    // The join comes after open, so the writer has already seen the reader close.
    writer.join();
    std::signal(SIGPIPE, previous);
    // written counts what the pipe accepted, which can pass the cap by the pipe's buffer plus one
    // 11,000-byte chunk, hence the loose bound of twice the cap.
    EXPECT_LT(written, 2 * SettingsStore::MaximumFileSize) << "the reader stopped near the cap";
    EXPECT_TRUE(QFileInfo::exists(m_badPath));
}

TEST_F(SettingsFileTest, FileThatCannotBeMovedAsideIsLeftInPlace)
{
    const QByteArray bad = "[Settings]\r\nTimeout=\xFF\r\n";
    writeFile(m_path, bad);
    // A non-empty folder at the .bad path makes the rename fail, so the file cannot be moved
    // aside.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"settings.ini.bad"_s));
    writeFile(m_badPath + u"/occupied"_s, "x");

    SettingsStore store;
    // When the rename fails, the file stays byte for byte and the store is empty.
    EXPECT_EQ(store.open(m_path), OpenResult::Unusable);
    EXPECT_TRUE(store.sections().isEmpty());
    EXPECT_EQ(readFile(m_path), bad);
}

TEST_F(SettingsFileTest, SaveIntoMissingFolderThrowsAndKeepsTheChange)
{
    // The folder is never created, so the first save has nowhere to write.
    const QString folder = m_dir.filePath(u"data"_s);
    const QString path = folder + u"/settings.ini"_s;
    SettingsStore store;
    ASSERT_EQ(store.open(path), OpenResult::Missing);
    store.writeString(u"Settings", u"Retry", u"4"_s);
    try {
        store.save();
        FAIL() << "save into a missing folder succeeded";
    } catch (const SettingsWriteError& error) {
        // The message names the path in native separators, and what() carries the same text.
        EXPECT_THAT(error.message().toStdString(),
                    ::testing::HasSubstr(QDir::toNativeSeparators(path).toStdString()));
        EXPECT_EQ(std::string(error.what()), error.message().toStdString());
    }
    // The failed save keeps the change in memory, so the later save at 332 writes it.
    EXPECT_EQ(store.readString(u"Settings", u"Retry"), u"4"_s);

    ASSERT_TRUE(QDir().mkpath(folder));
    store.save();
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF[Settings]\r\nRetry=4\r\n\r\n");
}

// A write that fails part way (here: the file size limit, which holds for the superuser as
// well, standing in for a full disk) leaves the old file whole and no temporary file behind.
TEST_F(SettingsFileTest, FailedWriteLeavesTheOldFileIntact)
{
    SettingsStore store;
    ASSERT_EQ(store.open(m_path), OpenResult::Missing);
    store.writeString(u"Settings", u"Timeout", u"1"_s);
    store.save();
    const QByteArray old = readFile(m_path);

    // The 8192-character value pushes the new file past the 1024-byte limit set below.
    store.writeString(u"Settings", u"AC Devices", QString(8192, u'x'));
    bool thrown = false;
    {
        // The limit is scoped to this block, so the save at 363 runs without it.
        FileSizeLimit limit(1024);
        // If the limit could not be set, no write would fail and the test would prove nothing.
        ASSERT_TRUE(limit.active());
        try {
            store.save();
        } catch (const SettingsWriteError&) {
            thrown = true;
        }
    }

    EXPECT_TRUE(thrown);
    EXPECT_EQ(readFile(m_path), old);
    // Only the settings file is listed, so no temporary file is left behind.
    EXPECT_EQ(dirEntries(), QStringList{u"settings.ini"_s});
    EXPECT_EQ(store.readString(u"Settings", u"AC Devices"), QString(8192, u'x'));

    store.save();
    // After a successful save, the file holds exactly what serialize produces.
    EXPECT_EQ(readFile(m_path), store.serialize());
}

TEST_F(SettingsFileTest, SaveIntoReadOnlyFolderThrows)
{
    // A superuser ignores folder write permission, so this part runs unprivileged.
    RunUnprivileged(m_dir.path(), [&] {
        SettingsStore store;
        ASSERT_EQ(store.open(m_path), OpenResult::Missing);
        store.writeString(u"Settings", u"Timeout", u"1"_s);
        store.save();
        const QByteArray old = readFile(m_path);
        const auto permissions = QFile::permissions(m_dir.path());
        // With read and search permission only, the file can still be read, but nothing can be
        // created or renamed in the folder.
        ASSERT_TRUE(
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        store.writeString(u"Settings", u"Timeout", u"9"_s);
        EXPECT_THROW(store.save(), SettingsWriteError);
        EXPECT_EQ(readFile(m_path), old);

        // With the original permissions back, the same store saves the change it kept.
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), permissions));
        store.save();
        EXPECT_EQ(readFile(m_path), "\xEF\xBB\xBF[Settings]\r\nTimeout=9\r\n\r\n");
    });
}

// Two copies of the program on one settings file: each saves only over what the file holds
// now, so neither undoes the other's change, and what one saved is kept in the other's
// memory from then on.
TEST_F(SettingsFileTest, TwoCopiesKeepEachOthersChanges)
{
    // Trace: first adds AC Devices. second's save then starts from the file, which already has it,
    // and sets Retry=3. first's next save starts from that file and sets Timeout=2. Existing keys
    // keep their place, and new ones follow.
    writeFile(m_path, "\xEF\xBB\xBF[Settings]\r\nTimeout=1\r\nRetry=1\r\n\r\n");
    SettingsStore first;
    SettingsStore second;
    ASSERT_EQ(first.open(m_path), OpenResult::Loaded);
    ASSERT_EQ(second.open(m_path), OpenResult::Loaded);

    first.writeString(u"Settings", u"AC Devices", u"10.0.0.5"_s);
    first.save();
    second.writeString(u"Settings", u"Retry", u"3"_s);
    second.save();
    first.writeString(u"Settings", u"Timeout", u"2"_s);
    first.save();
    const QByteArray expected = "\xEF\xBB\xBF[Settings]\r\nTimeout=2\r\nRetry=3\r\n"
                                "AC Devices=10.0.0.5\r\n\r\n";
    EXPECT_EQ(readFile(m_path), expected);
    // After its save, first's memory also holds second's Retry=3.
    EXPECT_EQ(first.serialize(), expected);
    // second learned AC Devices through its own save at 403.
    EXPECT_EQ(second.readString(u"Settings", u"AC Devices"), u"10.0.0.5"_s);
}

// A change whose save failed is still written by the next save, on top of what another copy
// wrote meanwhile.
TEST_F(SettingsFileTest, UnsavedChangeSurvivesAnotherCopysSave)
{
    SettingsStore first;
    SettingsStore second;
    ASSERT_EQ(first.open(m_path), OpenResult::Missing);
    ASSERT_EQ(second.open(m_path), OpenResult::Missing);
    const QString folder = m_dir.path();
    // While the folder is renamed, the settings path cannot be written, so first's save fails.
    ASSERT_TRUE(QDir().rename(folder, folder + u".away"_s));
    first.writeString(u"Settings", u"Retry", u"5"_s);
    EXPECT_THROW(first.save(), SettingsWriteError);
    ASSERT_TRUE(QDir().rename(folder + u".away"_s, folder));

    // second's save creates the file with Wait alone.
    second.writeString(u"Settings", u"Wait", u"2"_s);
    second.save();
    first.writeString(u"Settings", u"Timeout", u"4"_s);
    first.save();
    // Wait comes first because it was already in the file, and first's pending Retry and new
    // Timeout follow it.
    EXPECT_EQ(readFile(m_path),
              "\xEF\xBB\xBF[Settings]\r\nWait=2\r\nRetry=5\r\nTimeout=4\r\n\r\n");
}

// Two copies saving at the same moment, many times: every key of both ends up in the file.
TEST_F(SettingsFileTest, TwoCopiesSavingAtOnceLoseNoKey)
{
    // Each thread writes 100 keys and saves after every one, so the saves of the two threads
    // interleave.
    constexpr int Keys = 100;
    auto copy = [&](const QString& prefix) {
        SettingsStore store;
        // The result is not checked, because whichever copy saves first creates the file.
        store.open(m_path);
        for (int i = 0; i < Keys; ++i) {
            store.writeString(u"Settings", prefix + QString::number(i), QString::number(i));
            store.save();
        }
    };
    std::thread a(copy, u"A"_s);
    std::thread b(copy, u"B"_s);
    a.join();
    b.join();
    SettingsStore reader;
    ASSERT_EQ(reader.open(m_path), OpenResult::Loaded);
    // 200 keys means no save dropped a key the other copy had written.
    EXPECT_EQ(reader.keys(u"Settings").size(), 2 * Keys);
}

} // namespace
