/*
 * Tests GetInetFile against loopback servers that answer, fail, stay silent or refuse, and against
 * page files that cannot be written. Every test starts with known old bytes in the page file. A
 * success must replace them byte for byte. A failure must throw, keep the old bytes and leave no
 * temporary file beside them, and a link at the page name must be replaced, not written through.
 */
#include "net/NetTestSupport.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"
#include "net/WebRequests.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>


using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

const QByteArray OldContent = "old content\r\nsecond line\r\n";

class GetInetFileTest : public ::testing::Test
{
protected:
    // Every test starts from OldContent, which the failure tests expect to find unchanged.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        writeFile(OldContent);
    }

    void writeFile(const QByteArray& bytes) const
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray fileContent() const
    {
        QFile file(m_path);
        // "(missing)" differs from every expected body, the empty one too, so a file that vanished
        // cannot pass.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Nothing but the page file: no temporary file was left behind.
    QStringList folderEntries() const
    {
        // Hidden and System also list dot-named and special entries, so a leftover temporary is
        // seen.
        return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_folder;
    // Built from m_folder, which is declared first and so already exists here.
    QString m_path = m_folder.filePath(u"temp.txt"_s);
};

QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    // The 256 byte values, then mixed line endings and a NUL that the _ba literal keeps: 272 bytes
    // that must arrive unchanged, with no line ending translated.
    return bytes + "\r\n\n\r line\r\n\x00 end"_ba;
}

TEST_F(GetInetFileTest, WritesTheBodyByteForByte)
{
    // The empty body must still replace the old content, leaving a file of zero bytes.
    for (const QByteArray& body : {everyByteValue(), QByteArray(100000, 'x'), QByteArray()}) {
        SCOPED_TRACE(body.size());
        LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& response) {
            response.set_content(body.toStdString(), "application/octet-stream");
        });
        EXPECT_TRUE(GetInetFile(server.url(), m_path, u"5"_s));
        EXPECT_EQ(fileContent(), body);
        EXPECT_EQ(server.requests().at(0).method, "GET");
        EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s));
    }
}

TEST_F(GetInetFileTest, CreatesAMissingFile)
{
    QFile::remove(m_path);
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("page", "text/html");
    });
    EXPECT_TRUE(GetInetFile(server.url(), m_path, u"5"_s));
    EXPECT_EQ(fileContent(), "page");
}

TEST_F(GetInetFileTest, FailureKeepsTheOldFile)
{
    LoopbackHttpServer notFound([](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("no such page", "text/html");
    });
    LoopbackHttpServer serverError([](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content("broken", "text/html");
    });
    const RawTcpServer silent(RawTcpServer::silent());
    const RefusingPort refusing;
    struct Case
    {
        QString url;
        QString timeout;
        std::string message;
    };
    // Each case names the prefix its failure message must start with. The last pairs a reachable
    // server with the unusable time-out "one".
    const Case cases[] = {
        {refusing.url(), u"1"_s, "connection refused"},
        {notFound.url(), u"1"_s, "HTTP 404"},
        {serverError.url(), u"1"_s, "HTTP 500"},
        {silent.url(), u"1"_s, "timed out"},
        {notFound.url(), u"one"_s, "invalid time-out setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Only the start of the message is compared, so text after the expected prefix may vary.
        const RequestFailure failure = failureOf([&] { GetInetFile(c.url, m_path, c.timeout); });
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), StartsWith(c.message));
        EXPECT_EQ(fileContent(), OldContent);
        EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s));
    }
}

TEST_F(GetInetFileTest, FailsWhenTheFileCannotBeWritten)
{
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("page", "text/html");
    });
    // The folder does not exist, so the file cannot be created whatever the server sends.
    const QString inMissingFolder = m_folder.filePath(u"no-such-folder/temp.txt"_s);
    const RequestFailure failure =
        failureOf([&] { GetInetFile(server.url(), inMissingFolder, u"5"_s); });
    EXPECT_TRUE(failure.failed);
    EXPECT_THAT(failure.message.toStdString(), StartsWith("cannot write"));
}

// A link planted at the page file's name (in a folder that others can write) must not carry the
// page anywhere else: the download replaces the link itself, and the link's target, existing or
// not, stays as it was.
TEST_F(GetInetFileTest, LinkAtThePageFileIsReplacedNotFollowed)
{
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("page", "text/html");
    });
    const QString victim = m_folder.filePath(u"victim.txt"_s);
    const QString absent = m_folder.filePath(u"absent.txt"_s);
    for (const QString& target : {victim, absent}) {
        SCOPED_TRACE(target.toStdString());
        // The link is made fresh each round. victim.txt is rewritten every round and absent.txt
        // never exists, so the link points once at an existing file and once at a missing one.
        QFile::remove(m_path);
        ASSERT_TRUE(QFile::link(target, m_path));
        QFile::remove(victim);
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("victim's own bytes");
        }

        EXPECT_TRUE(GetInetFile(server.url(), m_path, u"5"_s));

        EXPECT_FALSE(QFileInfo(m_path).isSymLink());
        EXPECT_EQ(fileContent(), "page");
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "victim's own bytes");
        EXPECT_FALSE(QFileInfo::exists(absent));
        // Only these two entries: nothing was created at absent.txt or left as a temporary.
        EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s, u"victim.txt"_s));
    }
}

// A write that stops part way (here the file size limit; a full disk behaves the same) must fail
// the call and leave the old file, never commit a cut-off page.
TEST_F(GetInetFileTest, WriteStoppingPartWayKeepsTheOldFile)
{
    // 64 KiB against a 4096-byte limit, so the write is cut off well before the end.
    const QByteArray body(64 * 1024, 'p');
    LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body.toStdString(), "text/html");
    });
    RequestFailure failure;
    {
        // Scoped to this block, so the checks below read the file without the limit.
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        failure = failureOf([&] { GetInetFile(server.url(), m_path, u"5"_s); });
    }

    EXPECT_TRUE(failure.failed);
    EXPECT_THAT(failure.message.toStdString(), StartsWith("cannot write"));
    EXPECT_EQ(fileContent(), OldContent);
    EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s));
}

} // namespace
