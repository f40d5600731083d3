// The ping check where the system allows no ICMP at all (neither ping sockets nor raw sockets):
// every host fails as usual, and one red console line per check says why and how to allow it.
// The test runs its own program again in a fresh network namespace (ping sockets off there) with
// CAP_NET_RAW removed, which is what a normal user on such a system has.
#include "monitor/MonitorRig.h"
#include "support/ConsoleText.h"
#include "support/NetnsLab.h"

#include "platform/Icmp.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

namespace {

// Set in the environment of the child run only.
constexpr char ChildMark[] = "TOCSINEL_PING_PERMISSION_CHILD";
constexpr char ChildSuite[] = "PingWithoutIcmpAccessChild";
constexpr char ChildTest[] = "TwoHostsRetryTwo";

// Runs in the child, without ICMP access: a ping check of two hosts with two attempts each.
class ChildCheck : public ::testing::Test
{
public:
    void TestBody() override
    {
        const EchoReply probe = sendEcho(u"127.0.0.1"_s, 1000);
        ASSERT_TRUE(probe.notPermitted) << "ICMP is allowed here: " << probe.detail.toStdString();

        MonitorRig rig;
        rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s, u"127.0.0.2 second host"_s});
        rig.set(SettingId::Retry, u"2"_s);
        ASSERT_TRUE(rig.runCycle());

        const QStringList lines = colourNamedConsole(rig.console());
        const QStringList explanations = lines.filter(u"not permitted"_s);
        ASSERT_THAT(explanations, SizeIs(1)) << lines.join(u'\n').toStdString();
        const std::string explanation = explanations[0].toStdString();
        EXPECT_THAT(explanation, ::testing::StartsWith("red > Ping not permitted: "));
        EXPECT_THAT(explanation, HasSubstr("net.ipv4.ping_group_range"));
        EXPECT_THAT(explanation, HasSubstr("cap_net_raw"));
        EXPECT_THAT(explanation, HasSubstr("setcap cap_net_raw+ep " +
                                           QCoreApplication::applicationFilePath().toStdString()));
        // The host lines are as they always are, after the explanation.
        EXPECT_THAT(lines.filter(u"failed!"_s),
                    ElementsAre(u"red > 127.0.0.1 failed!"_s, u"red > 127.0.0.1 failed!"_s,
                                u"red > 127.0.0.2 second host failed!"_s,
                                u"red > 127.0.0.2 second host failed!"_s));
        EXPECT_LT(lines.indexOf(explanations[0]), lines.indexOf(u"red > 127.0.0.1 failed!"_s));
        EXPECT_TRUE(lines.contains(u"red > Ping ALARM!"_s));
        // The log holds the check as the console shows it.
        EXPECT_EQ(rig.logFileLines(),
                  QStringList({u"Log Count: 1"_s, u"Log Count: 2"_s}) + rig.console().plainLines());
    }
};

// The child's test exists only in the child run.
const bool ChildRegistered = [] {
    if (!qEnvironmentVariableIsSet(ChildMark))
        return false;
    ::testing::RegisterTest(ChildSuite, ChildTest, nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ChildCheck; });
    return true;
}();

TEST(PingWithoutIcmpAccess, OneRedExplanationPerCheck)
{
    if (ChildRegistered)
        GTEST_SKIP() << "the child run checks the ping check itself";
    const QString filter = u"--gtest_filter=%1.%2"_s.arg(QString::fromLatin1(ChildSuite),
                                                         QString::fromLatin1(ChildTest));
    const NetnsLab::Isolated::Command command =
        NetnsLab::Isolated::withoutIcmpAccess(QCoreApplication::applicationFilePath(), {filter});
    if (!command.failure.isEmpty())
        GTEST_SKIP() << command.failure.toStdString();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildMark), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.program, command.arguments);
    ASSERT_TRUE(child.waitForFinished(120000)) << "the child run did not end";
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Without a run of the test, the namespace or the capabilities could not be set up here.
    if (!output.contains(u"[ RUN      ] "_s))
        GTEST_SKIP() << "cannot run without ICMP access here: " << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"[       OK ] %1.%2"_s.arg(QString::fromLatin1(ChildSuite),
                                                            QString::fromLatin1(ChildTest))))
        << output.toStdString();
}

} // namespace
