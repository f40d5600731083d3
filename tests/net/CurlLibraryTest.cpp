// libcurl is loaded by the first web request, not when the program starts, and a system whose
// libcurl cannot be loaded fails each request with a clear reason instead of crashing.
// This program links no libcurl of its own, as the window program does not.
#include "net/WebRequests.h"
#include "support/ChildRun.h"
#include "support/LoopbackHttpServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::StartsWith;

namespace {

// Set in the environment of the child run only.
constexpr char ChildMark[] = "TOCSINEL_CURL_LIBRARY_CHILD";

bool libcurlMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

// The child runs with a libcurl.so.4 first in the library path that has none of libcurl's
// functions: every request fails with the reason, and a second request says the same.
class ChildRequests : public ::testing::Test
{
public:
    void TestBody() override
    {
        LoopbackHttpServer server;
        server.setAnswer("/page", "the page");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(u"page.txt"_s);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                downloadToFile(server.url(u"/page"_s), file, u"5"_s);
                ADD_FAILURE() << "the request succeeded without libcurl";
            } catch (const WebRequestError& error) {
                EXPECT_THAT(error.message().toStdString(),
                            StartsWith("network library unavailable: libcurl.so.4 lacks"));
            }
        }
        EXPECT_TRUE(server.requests().empty());
        EXPECT_FALSE(QFile::exists(file));
    }
};

const bool ChildRegistered = [] {
    if (!qEnvironmentVariableIsSet(ChildMark))
        return false;
    ::testing::RegisterTest("CurlLibraryChild", "RequestsWithUnusableLibrary", nullptr, nullptr,
                            __FILE__, __LINE__, []() -> ::testing::Test* { return new ChildRequests; });
    return true;
}();

TEST(CurlLibrary, LoadedByTheFirstRequest)
{
    if (ChildRegistered)
        GTEST_SKIP() << "the child run checks the unusable library";
    ASSERT_FALSE(libcurlMapped()) << "libcurl was loaded before any request";
    LoopbackHttpServer server;
    server.setAnswer("/page", "the page");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(u"page.txt"_s);
    EXPECT_TRUE(downloadToFile(server.url(u"/page"_s), file, u"5"_s));
    EXPECT_TRUE(libcurlMapped());
    QFile page(file);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), "the page");
}

TEST(CurlLibrary, UnusableLibraryFailsEachRequestWithItsReason)
{
    if (ChildRegistered)
        GTEST_SKIP() << "the child run checks the unusable library";
    expectChildTestPasses(ChildMark, QString::fromUtf8(TOCSINEL_HOLLOW_CURL_DIR), u"CurlLibraryChild.RequestsWithUnusableLibrary"_s);
}

} // namespace
