/*
 * Runs six threads that each post a form and download a page five times against one loopback
 * server, then time out against a server that never answers. Every thread keeps its results in its
 * own slot, and once all threads are joined each slot must hold exactly that thread's answers, in
 * order.
 */
#include "net/NetTestSupport.h"
#include "net/RawTcpServer.h"
#include "net/WebRequests.h"
#include "support/LoopbackHttpServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Checker, discovery and user-interface threads may all run requests at the same moment; each
// call keeps to its own client, its own answer and its own file.
TEST(ConcurrentRequestsTest, ThreadsDoNotDisturbEachOther)
{
    // The answer echoes the form's id when there is one, else the request target: posting id=2.3
    // gives "answer 2.3", fetching /page/2 gives "answer /page/2".
    LoopbackHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        const auto id = request.params.find("id");
        const std::string text = id == request.params.end() ? request.target : id->second;
        response.set_content("answer " + text, "text/plain");
    });
    const RawTcpServer silent(RawTcpServer::silent());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    constexpr int Threads = 6;
    constexpr int Rounds = 5;
    // One slot per thread, written by that thread alone, so no lock is needed; the slots are read
    // only after every join.
    std::vector<QStringList> answers(Threads);
    std::vector<QString> stalled(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            const QString file = folder.filePath(u"page%1.txt"_s.arg(i));
            for (int round = 0; round < Rounds; ++round) {
                try {
                    answers[size_t(i)].append(postForm(server.url(u"/post"_s),
                                                       {u"id=%1.%2"_s.arg(i).arg(round)}, u"5"_s));
                    downloadToFile(server.url(u"/page/%1"_s.arg(i)), file, u"5"_s);
                    QFile page(file);
                    answers[size_t(i)].append(page.open(QIODevice::ReadOnly)
                                                  ? QString::fromUtf8(page.readAll())
                                                  : u"(no file)"_s);
                } catch (const WebRequestError& error) {
                    answers[size_t(i)].append(error.message());
                }
            }
            // Each thread waits one second on the silent server, all at the same time, and each
            // must get its own time-out.
            stalled[size_t(i)] = failureOf([&] { postForm(silent.url(), {}, u"1"_s); }).message;
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < Threads; ++i) {
        QStringList expected;
        for (int round = 0; round < Rounds; ++round)
            expected << u"answer %1.%2"_s.arg(i).arg(round) << u"answer /page/%1"_s.arg(i);
        EXPECT_EQ(answers[size_t(i)], expected);
        EXPECT_EQ(stalled[size_t(i)], u"timed out"_s);
    }
}

} // namespace
