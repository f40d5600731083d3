/*
 * Tests downloadToFile and downloadPageToFile against loopback servers that answer, fail, stay
 * silent or refuse. Every test starts with known old bytes in the page file. A success must
 * replace them byte for byte, a failure must leave them, and in every case the folder must hold
 * nothing beyond the expected files. downloadPageToFile also returns the body with any
 * file-writing failure beside it, so it can return the page while the file keeps its old bytes.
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

#include <functional>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

const QByteArray OldContent = "old content\r\nsecond line\r\n";

class DownloadToFileTest : public ::testing::Test
{
protected:
    // Every test begins with OldContent in the page file, which the failure tests expect to find
    // unchanged.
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
        // "(missing)" differs from every body used, the empty one included, so a file that
        // vanished never passes as a written one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Nothing but the page file: no temporary file was left behind.
    QStringList folderEntries() const
    {
        // Hidden and System also list dot-named and special entries, so a leftover temporary
        // cannot escape the check.
        return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_folder;
    // Built from m_folder, so m_folder must stay declared above this member.
    QString m_path = m_folder.filePath(u"temp.txt"_s);
};

QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    // The 256 byte values, then mixed line endings and a NUL. The _ba literal keeps the NUL and
    // the bytes after it, which a conversion from a plain C string would cut off. That makes 272
    // bytes in all.
    return bytes + "\r\n\n\r line\r\n\x00 end"_ba;
}

TEST_F(DownloadToFileTest, WritesTheBodyByteForByte)
{
    // Every byte value, a large body and an empty one: the empty page must still replace the old
    // two lines.
    for (const QByteArray& body : {everyByteValue(), QByteArray(100000, 'x'), QByteArray()}) {
        SCOPED_TRACE(body.size());
        LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& response) {
            response.set_content(body.toStdString(), "application/octet-stream");
        });
        EXPECT_TRUE(downloadToFile(server.url(), m_path, u"5"_s));
        EXPECT_EQ(fileContent(), body);
        EXPECT_EQ(server.requests().at(0).method, "GET");
        EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s));
    }
}

TEST_F(DownloadToFileTest, CreatesAMissingFile)
{
    QFile::remove(m_path);
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("page", "text/html");
    });
    EXPECT_TRUE(downloadToFile(server.url(), m_path, u"5"_s));
    EXPECT_EQ(fileContent(), "page");
}

TEST_F(DownloadToFileTest, FailureKeepsTheOldFile)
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
    // Each case pairs a server with the prefix its failure message must start with. In the last
    // case the server would answer, and the unusable time-out "one" alone must fail the call.
    const Case cases[] = {
        {refusing.url(), u"1"_s, "connection refused"},
        {notFound.url(), u"1"_s, "HTTP 404"},
        {serverError.url(), u"1"_s, "HTTP 500"},
        {silent.url(), u"1"_s, "timed out"},
        {notFound.url(), u"one"_s, "invalid time-out setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A failed download fails the body download as well: there is no page to read.
        for (const auto& download : {
                 std::function<void()>([&] { downloadToFile(c.url, m_path, c.timeout); }),
                 std::function<void()>([&] { downloadPageToFile(c.url, m_path, c.timeout, 1000); }),
             }) {
            // Only the start of failureOf's message is compared, so text after the expected prefix
            // may vary.
            const RequestFailure failure = failureOf(download);
            EXPECT_TRUE(failure.failed);
            EXPECT_THAT(failure.message.toStdString(), StartsWith(c.message));
            EXPECT_EQ(fileContent(), OldContent);
            EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s));
        }
    }
}

TEST_F(DownloadToFileTest, BodyDownloadReturnsThePageAndWritesTheFile)
{
    const QByteArray body = everyByteValue();
    LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body.toStdString(), "application/octet-stream");
    });
    // With the body's own length as the last argument, the page must still come back whole and be
    // written.
    const DownloadedPage page = downloadPageToFile(server.url(), m_path, u"5"_s, body.size());
    EXPECT_EQ(page.body, body);
    // An empty fileFailure means the file was written as well.
    EXPECT_EQ(page.fileFailure, QString());
    EXPECT_EQ(fileContent(), body);
}

// A link planted at the page file's name (in a folder that others can write) must not carry the
// page anywhere else: the download replaces the link itself, and the link's target, existing or
// not, stays as it was.
TEST_F(DownloadToFileTest, LinkAtThePageFileIsReplacedNotFollowed)
{
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("page", "text/html");
    });
    const QString victim = m_folder.filePath(u"victim.txt"_s);
    const QString absent = m_folder.filePath(u"absent.txt"_s);
    // Each target under both calls: "bodyDownload" for downloadPageToFile, else downloadToFile.
    const std::pair<QString, bool> cases[] = {
        {victim, false}, {absent, false}, {victim, true}, {absent, true}};
    for (const auto& [target, bodyDownload] : cases) {
        SCOPED_TRACE(target.toStdString() +
                     (bodyDownload ? " downloadPageToFile" : " downloadToFile"));
        // Each round puts a fresh link at the page name. victim.txt is rewritten every round and
        // absent.txt is never created, so the link points both at an existing file and at a
        // missing one.
        QFile::remove(m_path);
        ASSERT_TRUE(QFile::link(target, m_path));
        QFile::remove(victim);
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("victim's own bytes");
        }

        if (bodyDownload) {
            EXPECT_EQ(downloadPageToFile(server.url(), m_path, u"5"_s, 100).fileFailure, QString());
        } else {
            EXPECT_TRUE(downloadToFile(server.url(), m_path, u"5"_s));
        }

        EXPECT_FALSE(QFileInfo(m_path).isSymLink());
        EXPECT_EQ(fileContent(), "page");
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "victim's own bytes");
        EXPECT_FALSE(QFileInfo::exists(absent));
        // Exactly these two entries: nothing appeared at absent.txt's name or as a leftover
        // temporary.
        EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s, u"victim.txt"_s));
    }
}

// A page file that cannot be written: a folder that is not there, or a write that stops part
// way (the file size limit; a full disk behaves the same). downloadToFile fails; the body download
// returns the page with the reason beside it. Either way the old file stays, never a cut-off
// page, and no temporary file is left.
TEST_F(DownloadToFileTest, UnwritableFileFailsGetInetFileButNotTheBodyDownload)
{
    // 64 KiB, far over the 4096-byte limit of the second case, so the write must stop part way.
    const QByteArray body(64 * 1024, 'p');
    LoopbackHttpServer server([&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body.toStdString(), "text/html");
    });
    struct Case
    {
        const char* name;
        QString file;
        rlim_t sizeLimit; // 0: none
    };
    const Case cases[] = {
        {"missing folder", m_folder.filePath(u"no-such-folder/temp.txt"_s), 0},
        {"write stops part way", m_path, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFailure failure;
        DownloadedPage page;
        {
            // The limit, when set, lasts only for this block, so the checks below read and list
            // files without it.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit) {
                limit.emplace(c.sizeLimit);
                ASSERT_TRUE(limit->active());
            }
            failure = failureOf([&] { downloadToFile(server.url(), c.file, u"5"_s); });
            page = downloadPageToFile(server.url(), c.file, u"5"_s, body.size());
        }

        // Both failures start with the quoted file name, so the reason names the path that could
        // not be written.
        const std::string cannotWrite = "cannot write \"" + c.file.toStdString() + "\": ";
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), StartsWith(cannotWrite));
        EXPECT_EQ(page.body, body);
        EXPECT_EQ(page.fileFailure, failure.message) << "the same reason, told to the caller";
        EXPECT_EQ(fileContent(), OldContent);
        EXPECT_THAT(folderEntries(), ElementsAre(u"temp.txt"_s));
    }
}

} // namespace
