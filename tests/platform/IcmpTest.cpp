#include "platform/Icmp.h"
#include "base/StopFlag.h"

#include "platform/EchoResponder.h"
#include "support/NetnsLab.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using Forgery = EchoResponder::Forgery;
using Status = EchoReply::Status;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void PrintTo(Status status, std::ostream* out)
{
    EchoReply reply;
    reply.status = status;
    *out << reply.statusText().toStdString();
}

namespace {

// Skips when this machine gives the test no ICMP at all (not root, no ping sockets).
bool loopbackUsable(QString* why)
{
    if (::geteuid() == 0)
        return true;
    const EchoReply probe = sendEcho(QStringLiteral("127.0.0.1"), 1000);
    *why = probe.detail;
    return probe.status != Status::Error;
}

TEST(IcmpLoopback, AnswersEchoForEveryDataSize)
{
    QString why;
    if (!loopbackUsable(&why))
        GTEST_SKIP() << "no ICMP access for this user: " << why.toStdString();
    QByteArray varied(1400, '\0');
    for (int i = 0; i < varied.size(); ++i)
        varied[i] = char(i * 7);
    const QList<QByteArray> payloads = {defaultEchoPayload(), QByteArrayLiteral("hello"),
                                        QByteArray(), varied, QByteArray(65507, 'x')};
    for (const QByteArray& payload : payloads) {
        SCOPED_TRACE(payload.size());
        const EchoReply reply = sendEcho(QStringLiteral("127.0.0.1"), 3000, payload);
        EXPECT_EQ(reply.status, Status::Echo) << reply.detail.toStdString();
        EXPECT_EQ(reply.statusText(), QStringLiteral("Echo"));
        EXPECT_EQ(reply.fromAddress, QStringLiteral("127.0.0.1"));
        EXPECT_GE(reply.roundTripMs, 0);
        EXPECT_LE(reply.roundTripMs, 3000);
    }
    EXPECT_EQ(defaultEchoPayload().size(), 32);
}

TEST(IcmpLoopback, ConcurrentRequestsEachGetTheirOwnReply)
{
    QString why;
    if (!loopbackUsable(&why))
        GTEST_SKIP() << "no ICMP access for this user: " << why.toStdString();
    constexpr int kThreads = 16;
    constexpr int kRounds = 25;
    std::vector<int> echoes(kThreads, 0);
    std::vector<QString> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &echoes, &problems] {
            // Four loopback addresses, so that replies from another address are in flight too.
            const QString target = QStringLiteral("127.0.0.%1").arg(1 + t % 4);
            for (int round = 0; round < kRounds; ++round) {
                const QByteArray payload =
                    QStringLiteral("thread %1 round %2").arg(t).arg(round).toLatin1();
                const EchoReply reply = sendEcho(target, 3000, payload);
                if (reply.status == Status::Echo && reply.fromAddress == target)
                    ++echoes[t];
                else
                    problems[t] =
                        reply.statusText() + u' ' + reply.fromAddress + u' ' + reply.detail;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(echoes[t], kRounds) << "thread " << t << ": " << problems[t].toStdString();
}

// Sessions on several threads at once, beside one-off requests (as a sweep sends them while
// the ping check runs): each request gets its own reply.
TEST(IcmpLoopback, ConcurrentSessionsEachGetTheirOwnReplies)
{
    QString why;
    if (!loopbackUsable(&why))
        GTEST_SKIP() << "no ICMP access for this user: " << why.toStdString();
    constexpr int kThreads = 12;
    constexpr int kRounds = 20;
    std::vector<int> echoes(kThreads, 0);
    std::vector<QString> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &echoes, &problems] {
            EchoSession session;
            const QStringList targets = {QStringLiteral("127.0.0.%1").arg(1 + t % 4),
                                         QStringLiteral("127.0.0.%1").arg(5 + t % 4)};
            for (int round = 0; round < kRounds; ++round) {
                const QByteArray payload =
                    QStringLiteral("thread %1 round %2").arg(t).arg(round).toLatin1();
                QList<EchoReply> replies;
                if (t % 3 == 0) // one-off requests
                    replies = {sendEcho(targets[0], 3000, payload)};
                else if (t % 3 == 1)
                    replies = {session.echo(targets[0], 3000, payload)};
                else
                    replies = session.echoAll(targets, 3000, payload);
                for (qsizetype i = 0; i < replies.size(); ++i) {
                    if (replies[i].status == Status::Echo && replies[i].fromAddress == targets[i])
                        ++echoes[t];
                    else
                        problems[t] = replies[i].statusText() + u' ' + replies[i].fromAddress +
                                      u' ' + replies[i].detail;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(echoes[t], t % 3 == 2 ? 2 * kRounds : kRounds)
            << "thread " << t << ": " << problems[t].toStdString();
}

TEST(IcmpArguments, InvalidRequestsFailAtOnce)
{
    const QStringList invalid = {QString(),
                                 QStringLiteral("localhost"),
                                 QStringLiteral("256.1.1.1"),
                                 QStringLiteral("1.2.3"),
                                 QStringLiteral("1.2.3.4.5"),
                                 QStringLiteral(" 127.0.0.1"),
                                 QStringLiteral("127.0.0.1 "),
                                 QStringLiteral("127.0.0.01"),
                                 QStringLiteral("0x7f.0.0.1"),
                                 QStringLiteral("::1"),
                                 QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("junk"),
                                 QStringLiteral("127.0.0.\u0661"),
                                 QStringLiteral("0.0.0.0")};
    for (const QString& address : invalid) {
        SCOPED_TRACE(address.toStdString());
        QElapsedTimer clock;
        clock.start();
        const EchoReply reply = sendEcho(address, 10000);
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(reply.status, Status::Error);
        EXPECT_EQ(reply.statusText(), QStringLiteral("Error"));
        EXPECT_FALSE(reply.detail.isEmpty());
        EXPECT_TRUE(reply.fromAddress.isEmpty());
        EXPECT_FALSE(reply.notPermitted) << "a bad address is not a missing permission";
    }

    const EchoReply tooLarge = sendEcho(QStringLiteral("127.0.0.1"), 10000, QByteArray(65508, 'x'));
    EXPECT_EQ(tooLarge.status, Status::Error);
    EXPECT_THAT(tooLarge.detail.toStdString(), HasSubstr("65508"));
}

// A worker that is already asked to stop sends nothing and does not wait; this needs no ICMP
// access, because the stop request is looked at before any socket is opened.
TEST(IcmpStop, StopRequestedBeforehandCancelsAtOnce)
{
    auto stop = std::make_shared<std::atomic<bool>>(true);
    EchoReply reply;
    QElapsedTimer clock;
    clock.start();
    std::thread([&] {
        StopFlag::Scope scope(stop);
        reply = sendEcho(QStringLiteral("127.0.0.1"), 10000);
    }).join();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(reply.status, Status::Error);
    EXPECT_EQ(reply.detail, QStringLiteral("cancelled"));
    EXPECT_TRUE(reply.fromAddress.isEmpty());
    EXPECT_FALSE(reply.notPermitted);

    // Another thread's stop flag is not this one's.
    QString why;
    if (loopbackUsable(&why)) {
        const EchoReply unstopped = sendEcho(QStringLiteral("127.0.0.1"), 3000);
        EXPECT_EQ(unstopped.status, Status::Echo) << unstopped.detail.toStdString();
    }
}

// Which kind of socket the sender's namespace leaves to sendEcho.
enum class SocketPath
{
    Raw,
    Ping
};

std::string pathName(SocketPath path)
{
    return path == SocketPath::Raw ? "Raw" : "Ping";
}

// Runs the echo tests inside namespaces that the test suite builds and removes itself.
class IcmpNamespaceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() != 0) {
            s_skipReason = "building network namespaces needs root";
            return;
        }
        auto lab = std::make_unique<NetnsLab>(QStringLiteral("icmp"));
        if (!lab->failure().isEmpty()) {
            s_skipReason = "ip netns is not usable here: " + lab->failure().toStdString();
            return;
        }
        s_lab = std::move(lab);
    }

    static void TearDownTestSuite() { s_lab.reset(); }

    void SetUp() override
    {
        if (!s_lab)
            GTEST_SKIP() << s_skipReason;
    }

    // Ping sockets are refused in the sender's namespace for the raw path and allowed for the
    // ping path, where the sending threads also give up CAP_NET_RAW: each path is the only one.
    static void usePath(SocketPath path)
    {
        const QString range =
            path == SocketPath::Ping ? QStringLiteral("0 2147483647") : QStringLiteral("1 0");
        ASSERT_TRUE(s_lab->setSysctl(NetnsLab::Host::Sender,
                                     QStringLiteral("net.ipv4.ping_group_range"), range));
    }

    // Starts "body" on a thread inside the sender's namespace; the body never runs elsewhere.
    static std::thread startInSender(SocketPath path, std::function<void()> body)
    {
        return std::thread([path, body = std::move(body)] {
            if (!s_lab->enter(NetnsLab::Host::Sender)) {
                ADD_FAILURE() << "cannot join the sender's namespace";
                return;
            }
            if (path == SocketPath::Ping && !NetnsLab::dropRawSocketCapability()) {
                ADD_FAILURE() << "cannot drop CAP_NET_RAW";
                return;
            }
            body();
        });
    }

    static EchoReply pingFromSender(SocketPath path, const QString& target, int timeoutMs)
    {
        EchoReply reply;
        reply.detail = QStringLiteral("never sent");
        startInSender(path, [&] { reply = sendEcho(target, timeoutMs); }).join();
        return reply;
    }

    static inline std::unique_ptr<NetnsLab> s_lab;
    static inline std::string s_skipReason;
};

class IcmpPathTest : public IcmpNamespaceTest, public ::testing::WithParamInterface<SocketPath>
{
protected:
    void SetUp() override
    {
        IcmpNamespaceTest::SetUp();
        if (!IsSkipped())
            usePath(GetParam());
    }
};

TEST_P(IcmpPathTest, AnsweringHostEchoes)
{
    const EchoReply reply = pingFromSender(GetParam(), NetnsLab::answeringAddress(), 3000);
    EXPECT_EQ(reply.status, Status::Echo) << reply.detail.toStdString();
    EXPECT_EQ(reply.statusText(), QStringLiteral("Echo"));
    EXPECT_EQ(reply.fromAddress, NetnsLab::answeringAddress());
}

TEST_P(IcmpPathTest, SilentHostTimesOutAfterTheTimeout)
{
    QElapsedTimer clock;
    clock.start();
    const EchoReply reply = pingFromSender(GetParam(), NetnsLab::silentAddress(), 700);
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(reply.status, Status::TimedOut) << reply.detail.toStdString();
    EXPECT_TRUE(reply.fromAddress.isEmpty());
    EXPECT_FALSE(reply.notPermitted);
    EXPECT_GE(elapsed, 700);
    EXPECT_LT(elapsed, 5000);
}

TEST_P(IcmpPathTest, RouterReportsUnreachableNet)
{
    const EchoReply reply = pingFromSender(GetParam(), NetnsLab::unreachableAddress(), 3000);
    EXPECT_EQ(reply.status, Status::Unreachable) << reply.detail.toStdString();
    EXPECT_EQ(reply.fromAddress, NetnsLab::answeringAddress());
    EXPECT_THAT(reply.detail.toStdString(), HasSubstr("unreachable"));
}

TEST_P(IcmpPathTest, NoRouteIsUnreachableAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    const EchoReply reply = pingFromSender(GetParam(), NetnsLab::unroutedAddress(), 5000);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(reply.status, Status::Unreachable) << reply.detail.toStdString();
    EXPECT_TRUE(reply.fromAddress.isEmpty());
}

// Replies cross between threads only if matching fails: the silent host's responder answers
// three of eight identical requests, so exactly three senders may see an echo.
TEST_P(IcmpPathTest, OnlyAnsweredRequestsCountAsEchoes)
{
    constexpr int kSenders = 8;
    constexpr int kAnswered = 3;
    EchoResponder responder(*s_lab, Forgery::None, kAnswered, 5000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    std::vector<EchoReply> replies(kSenders);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSenders; ++i)
        threads.push_back(startInSender(
            GetParam(), [&replies, i] { replies[i] = sendEcho(NetnsLab::silentAddress(), 1500); }));
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(responder.finish(), kAnswered);
    int echoes = 0;
    for (const EchoReply& reply : replies) {
        if (reply.status == Status::Echo)
            ++echoes;
        else
            EXPECT_EQ(reply.status, Status::TimedOut) << reply.detail.toStdString();
    }
    EXPECT_EQ(echoes, kAnswered);
}

// Busy traffic with the answering host must not satisfy a request to the silent one.
TEST_P(IcmpPathTest, RepliesOfAnotherHostDoNotCount)
{
    EchoReply silent;
    std::vector<EchoReply> busy(40);
    std::thread quiet =
        startInSender(GetParam(), [&] { silent = sendEcho(NetnsLab::silentAddress(), 800); });
    std::thread chatty = startInSender(GetParam(), [&] {
        for (EchoReply& reply : busy)
            reply = sendEcho(NetnsLab::answeringAddress(), 2000);
    });
    quiet.join();
    chatty.join();
    EXPECT_EQ(silent.status, Status::TimedOut) << silent.detail.toStdString();
    for (const EchoReply& reply : busy)
        EXPECT_EQ(reply.status, Status::Echo) << reply.detail.toStdString();
}

// A stop request ends the wait for the reply of a silent host long before its time-out. The
// flag is set once the silent host's responder has seen the request and sent back an answer
// that is not ours, so the wait is under way and has already read past something.
TEST_P(IcmpPathTest, StopRequestEndsTheWait)
{
    EchoResponder responder(*s_lab, Forgery::WrongIdentifier, 1, 5000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    EchoReply reply;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> returnedAt{-1};
    std::thread sender = startInSender(GetParam(), [&] {
        StopFlag::Scope scope(stop);
        reply = sendEcho(NetnsLab::silentAddress(), 10000);
        returnedAt = clock.elapsed();
    });
    EXPECT_EQ(responder.finish(), 1) << "the request never reached the silent host";
    const qint64 stoppedAt = clock.elapsed();
    stop->store(true);
    sender.join();
    EXPECT_GE(returnedAt.load(), stoppedAt) << "returned before the stop request";
    EXPECT_LT(returnedAt.load() - stoppedAt, 2000);
    EXPECT_EQ(reply.status, Status::Error) << reply.detail.toStdString();
    EXPECT_EQ(reply.detail, QStringLiteral("cancelled"));
    EXPECT_TRUE(reply.fromAddress.isEmpty());
    EXPECT_FALSE(reply.notPermitted);
}

// A kept socket goes on working after ICMP errors: an error that comes after its request has
// timed out is kept by the socket for its next call, and must not make the next request fail.
// (The silent host's responder sends the errors: the router reports only a few unreachable
// requests per second.)
TEST_P(IcmpPathTest, SessionKeepsWorkingAfterAnError)
{
    EchoResponder responder(*s_lab, Forgery::UnreachableForUs, 1, 5000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    EchoReply late;
    std::vector<EchoReply> replies;
    startInSender(GetParam(), [&] {
        EchoSession session;
        late = session.echo(NetnsLab::silentAddress(), 0); // over before the error comes
        EXPECT_EQ(responder.finish(), 1);                  // the error has been sent
        for (const QString& target : {NetnsLab::answeringAddress(), QStringLiteral("127.0.0.1"),
                                      NetnsLab::unroutedAddress(), NetnsLab::answeringAddress()})
            replies.push_back(session.echo(target, 3000));
    }).join();
    EXPECT_THAT(late.status, ::testing::AnyOf(Status::TimedOut, Status::Unreachable));
    const std::vector<Status> expected = {Status::Echo, Status::Echo, Status::Unreachable,
                                          Status::Echo};
    ASSERT_EQ(replies.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(replies[i].status, expected[i]) << i << ": " << replies[i].detail.toStdString();
}

// One round to many hosts at once: each outcome lands at its own address's place, errors and
// echoes of the others cross no request, and the silent ones wait out one time-out together.
// In the first round the silent host's responder reports the first request to it as
// unreachable; the second round, over the same socket, has no responder.
TEST_P(IcmpPathTest, RoundGivesEachAddressItsOwnOutcome)
{
    const QStringList targets = {
        NetnsLab::silentAddress(),   NetnsLab::answeringAddress(),   QStringLiteral("bad"),
        NetnsLab::silentAddress(),   NetnsLab::silentAliasAddress(), QStringLiteral("127.0.0.1"),
        NetnsLab::unroutedAddress(), NetnsLab::answeringAddress(),   QStringLiteral("0.0.0.0"),
        NetnsLab::silentAddress(),   NetnsLab::unroutedAddress(),    QStringLiteral("127.0.0.2")};
    std::vector<Status> expected = {Status::Unreachable, Status::Echo,        Status::Error,
                                    Status::TimedOut,    Status::TimedOut,    Status::Echo,
                                    Status::Unreachable, Status::Echo,        Status::Error,
                                    Status::TimedOut,    Status::Unreachable, Status::Echo};
    EchoResponder responder(*s_lab, Forgery::UnreachableForUs, 1, 5000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    QList<EchoReply> first;
    QList<EchoReply> second;
    qint64 firstMs = 0;
    startInSender(GetParam(), [&] {
        EchoSession session;
        QElapsedTimer clock;
        clock.start();
        first = session.echoAll(targets, 800);
        firstMs = clock.elapsed();
        responder.finish();
        second = session.echoAll(targets, 300);
    }).join();
    for (const QList<EchoReply>& replies : {first, second}) {
        ASSERT_EQ(replies.size(), targets.size());
        for (qsizetype i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(targets[i].toStdString());
            EXPECT_EQ(replies[i].status, expected[size_t(i)]) << replies[i].detail.toStdString();
            if (replies[i].status == Status::Echo) {
                EXPECT_EQ(replies[i].fromAddress, targets[i]);
            }
        }
        expected[0] = Status::TimedOut;
    }
    EXPECT_GE(firstMs, 800);
    EXPECT_LT(firstMs, 3 * 800) << "the silent hosts were waited for one after the other";
}

// Paced, a round's requests leave the interval apart, and the answers that come meanwhile are
// taken at once: the first host's round trip is its own, not the time the round took to send.
TEST_P(IcmpPathTest, PacedRoundSendsTheIntervalApartAndTakesAnswersMeanwhile)
{
    using namespace std::chrono_literals;
    const QStringList targets(5, NetnsLab::answeringAddress());
    QList<EchoReply> replies;
    qint64 elapsedMs = 0;
    startInSender(GetParam(), [&] {
        EchoSession session;
        session.setSendInterval(150ms);
        QElapsedTimer clock;
        clock.start();
        replies = session.echoAll(targets, 3000);
        elapsedMs = clock.elapsed();
    }).join();
    ASSERT_EQ(replies.size(), targets.size());
    for (const EchoReply& reply : replies)
        EXPECT_EQ(reply.status, Status::Echo) << reply.detail.toStdString();
    EXPECT_GE(elapsedMs, 4 * 150);
    // Unread until the last send, it would have waited 600 ms.
    EXPECT_LT(replies[0].roundTripMs, 300);
}

// Eight requests of one round to the silent host, of which its responder answers three: the
// round hands each answer to its own request only.
TEST_P(IcmpPathTest, RoundCountsOnlyAnsweredRequests)
{
    constexpr int kRequests = 8;
    constexpr int kAnswered = 3;
    EchoResponder responder(*s_lab, Forgery::None, kAnswered, 5000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    QList<EchoReply> replies;
    startInSender(GetParam(), [&] {
        EchoSession session;
        replies = session.echoAll(QStringList(kRequests, NetnsLab::silentAddress()), 1000);
    }).join();
    EXPECT_EQ(responder.finish(), kAnswered);
    ASSERT_EQ(replies.size(), kRequests);
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(),
                            [](const EchoReply& reply) { return reply.status == Status::Echo; }),
              kAnswered);
    for (const EchoReply& reply : replies)
        EXPECT_THAT(reply.status, ::testing::AnyOf(Status::Echo, Status::TimedOut));
}

// The stop flag ends a round's wait, and every request still waiting is cancelled.
TEST_P(IcmpPathTest, StopRequestEndsTheRound)
{
    EchoResponder responder(*s_lab, Forgery::WrongIdentifier, 1, 5000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    QList<EchoReply> replies;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> returnedAt{-1};
    std::thread sender = startInSender(GetParam(), [&] {
        StopFlag::Scope scope(stop);
        EchoSession session;
        replies = session.echoAll({NetnsLab::answeringAddress(), NetnsLab::silentAddress(),
                                   NetnsLab::silentAliasAddress()},
                                  10000);
        returnedAt = clock.elapsed();
    });
    EXPECT_EQ(responder.finish(), 1) << "the request never reached the silent host";
    const qint64 stoppedAt = clock.elapsed();
    stop->store(true);
    sender.join();
    EXPECT_GE(returnedAt.load(), stoppedAt) << "returned before the stop request";
    EXPECT_LT(returnedAt.load() - stoppedAt, 2000);
    ASSERT_EQ(replies.size(), 3);
    EXPECT_EQ(replies[0].status, Status::Echo) << replies[0].detail.toStdString();
    for (qsizetype i : {1, 2}) {
        EXPECT_EQ(replies[i].status, Status::Error);
        EXPECT_EQ(replies[i].detail, QStringLiteral("cancelled"));
    }
}

// A paced run hands every address exactly one outcome, the one a round gives it, as soon as it
// is known: the addresses that are no addresses at once, an echo before the time-out of a
// silent host sent earlier.
TEST_P(IcmpPathTest, PacedRunHandsEachOutcomeOnAsSoonAsKnown)
{
    const QStringList targets = {NetnsLab::silentAddress(),   NetnsLab::answeringAddress(),
                                 QStringLiteral("bad"),       NetnsLab::unroutedAddress(),
                                 QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0")};
    const std::vector<Status> expected = {Status::TimedOut,    Status::Echo, Status::Error,
                                          Status::Unreachable, Status::Echo, Status::Error};
    QList<qsizetype> order;
    QList<EchoReply> replies(targets.size());
    startInSender(GetParam(), [&] {
        EchoSession session;
        session.echoEach(targets, 1000, EchoPacing{2, std::chrono::milliseconds(5)},
                         [&](qsizetype index, const EchoReply& reply) {
                             order << index;
                             replies[index] = reply;
                         });
    }).join();
    ASSERT_EQ(order.size(), targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i].toStdString());
        EXPECT_EQ(order.count(i), 1);
        EXPECT_EQ(replies[i].status, expected[size_t(i)]) << replies[i].detail.toStdString();
    }
    EXPECT_EQ(order.mid(0, 2), (QList<qsizetype>{2, 5})) << "refused before anything is sent";
    EXPECT_LT(order.indexOf(1), order.indexOf(0)) << "the echo waited for the silent host";
}

// The pacing holds: never more requests waiting than allowed (four silent hosts, two at a
// time, take two time-outs), and never two sends closer than the interval. Lower bounds only,
// so a loaded machine cannot fail it.
TEST_P(IcmpPathTest, PacedRunKeepsToItsBoundAndInterval)
{
    qint64 silentMs = 0;
    qint64 answeringMs = 0;
    QList<Status> answering;
    startInSender(GetParam(), [&] {
        EchoSession session;
        QElapsedTimer clock;
        clock.start();
        session.echoEach(QStringList(4, NetnsLab::silentAddress()), 300,
                         EchoPacing{2, std::chrono::microseconds(0)},
                         [](qsizetype, const EchoReply&) {});
        silentMs = clock.elapsed();
        clock.restart();
        session.echoEach(QStringList(5, NetnsLab::answeringAddress()), 3000,
                         EchoPacing{8, std::chrono::milliseconds(50)},
                         [&](qsizetype, const EchoReply& reply) { answering << reply.status; });
        answeringMs = clock.elapsed();
    }).join();
    EXPECT_GE(silentMs, 600) << "more than two requests waited at once";
    EXPECT_GE(answeringMs, 200) << "sends closer than the interval";
    EXPECT_EQ(answering, QList<Status>(5, Status::Echo));
}

INSTANTIATE_TEST_SUITE_P(Paths, IcmpPathTest, ::testing::Values(SocketPath::Raw, SocketPath::Ping),
                         [](const auto& info) { return pathName(info.param); });

TEST_F(IcmpNamespaceTest, NoPermittedSocketIsAnError)
{
    usePath(SocketPath::Raw); // ping sockets refused ...
    EchoReply reply;
    startInSender(SocketPath::Raw, [&] {
        if (NetnsLab::dropRawSocketCapability()) // ... and raw sockets too
            reply = sendEcho(NetnsLab::answeringAddress(), 3000);
    }).join();
    EXPECT_EQ(reply.status, Status::Error);
    EXPECT_TRUE(reply.notPermitted);
    EXPECT_THAT(reply.detail.toStdString(), StartsWith("ICMP not permitted: ping socket: "));
    EXPECT_THAT(reply.detail.toStdString(), HasSubstr("; raw socket: "));
}

struct ForgeryCase
{
    const char* name;
    Forgery forgery;
    Status expected;
};

const ForgeryCase kForgeries[] = {
    {"Genuine", Forgery::None, Status::Echo},
    {"WrongIdentifier", Forgery::WrongIdentifier, Status::TimedOut},
    {"WrongSequence", Forgery::WrongSequence, Status::TimedOut},
    {"AlteredData", Forgery::AlteredData, Status::TimedOut},
    {"ShortData", Forgery::ShortData, Status::TimedOut},
    {"BadChecksum", Forgery::BadChecksum, Status::TimedOut},
    {"TruncatedHeader", Forgery::TruncatedHeader, Status::TimedOut},
    {"WrongSource", Forgery::WrongSource, Status::TimedOut},
    {"RequestEchoed", Forgery::RequestEchoed, Status::TimedOut},
    {"UnreachableForUs", Forgery::UnreachableForUs, Status::Unreachable},
    {"UnreachableForOther", Forgery::UnreachableForOther, Status::TimedOut},
    {"UnreachableElsewhere", Forgery::UnreachableElsewhere, Status::TimedOut},
    {"UnreachableOfReply", Forgery::UnreachableOfReply, Status::TimedOut},
    {"UnreachableCutShort", Forgery::UnreachableCutShort, Status::TimedOut},
};

class IcmpForgeryTest : public IcmpNamespaceTest,
                        public ::testing::WithParamInterface<std::tuple<SocketPath, ForgeryCase>>
{
protected:
    void SetUp() override
    {
        IcmpNamespaceTest::SetUp();
        if (!IsSkipped())
            usePath(std::get<0>(GetParam()));
    }
};

// Only an answer that matches target, identifier, sequence and data counts; anything else is
// ignored and the request times out.
TEST_P(IcmpForgeryTest, OnlyTheMatchingAnswerCounts)
{
    const auto& [path, sample] = GetParam();
    EchoResponder responder(*s_lab, sample.forgery, 1, 3000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    const EchoReply reply = pingFromSender(path, NetnsLab::silentAddress(), 300);
    EXPECT_EQ(responder.finish(), 1);
    EXPECT_EQ(reply.status, sample.expected) << reply.detail.toStdString();
    if (sample.expected != Status::TimedOut) {
        EXPECT_EQ(reply.fromAddress, NetnsLab::silentAddress());
    }
}

// The same over a socket that a session keeps: it has answered before, and after the forged
// answer it still takes a genuine one.
TEST_P(IcmpForgeryTest, OnlyTheMatchingAnswerCountsOnAKeptSocket)
{
    const auto& [path, sample] = GetParam();
    EchoResponder responder(*s_lab, sample.forgery, 1, 3000);
    ASSERT_TRUE(responder.waitUntilListening()) << responder.failure().toStdString();
    EchoReply before;
    EchoReply forged;
    EchoReply after;
    startInSender(path, [&] {
        EchoSession session;
        before = session.echo(NetnsLab::answeringAddress(), 3000);
        forged = session.echo(NetnsLab::silentAddress(), 300);
        after = session.echo(NetnsLab::answeringAddress(), 3000);
    }).join();
    EXPECT_EQ(responder.finish(), 1);
    EXPECT_EQ(before.status, Status::Echo) << before.detail.toStdString();
    EXPECT_EQ(forged.status, sample.expected) << forged.detail.toStdString();
    EXPECT_EQ(after.status, Status::Echo) << after.detail.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, IcmpForgeryTest,
                         ::testing::Combine(::testing::Values(SocketPath::Raw, SocketPath::Ping),
                                            ::testing::ValuesIn(kForgeries)),
                         [](const auto& info) {
                             return pathName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
