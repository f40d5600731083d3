// The mobile record: the console text sent to the maker's service after every ping check
// while a mobile ID is held, and the console line its answer leaves.
#include "alarm/AlarmTestBench.h"
#include "support/AlarmOutputsRecorder.h"
#include "support/ConsoleText.h"
#include "support/LoopbackHttpServer.h"
#include "support/UnitPageText.h"

#include "alarm/AlarmDispatch.h"
#include "alarm/MobileId.h"
#include "alarm/ModemDialer.h"
#include "base/UiBridge.h"
#include "monitor/CheckCycle.h"
#include "net/MakerService.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string IdPath = AlarmIdPath.toStdString();
const std::string SavePath = AlarmSavePath.toStdString();

// The console text a record carried.
QString sentMessage(const LoopbackHttpServer::Request& request)
{
    const auto found = request.params.find("message");
    return found == request.params.end() ? u"<no message field>"_s
                                         : QString::fromStdString(found->second);
}

class MobileRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bench.ok());
        m_bench.settings().setFlag(SettingId::Mobile, true);
        m_service->setAnswer(IdPath, "42");
        ASSERT_TRUE(AlarmTestBench::askForMobileId(m_mobile));
        ASSERT_EQ(m_mobile.mobileId(), 42);
    }

    void writeCheckLines()
    {
        EventConsole& console = m_bench.console();
        console.clearConsole();
        console.addConsoleLine(ConsoleColour::Lime, u"01.02.2030 10:00:00> gateway works."_s);
        console.addConsoleLine(ConsoleColour::Red,
                               u"01.02.2030 10:00:01> Sıcaklık 23,5 °C & a=b+c% failed!"_s);
    }

    AlarmTestBench m_bench;
    AlarmOutputsRecorder m_outputs;
    std::unique_ptr<LoopbackHttpServer> m_service = std::make_unique<LoopbackHttpServer>();
    MobileId m_mobile{m_bench.settings(), m_service->hostAndPort()};
    QObject m_context;
    UiBridge m_ui{&m_context};
    ModemDialer m_dialer{m_bench.settings(), m_bench.console()};
    AlarmDispatch m_dispatch{m_ui,     m_bench.settings(), m_bench.console(),   m_outputs,
                             m_dialer, m_mobile,           m_bench.dataFolder()};
};

struct RecordCase
{
    std::string body;
    int status;
    QStringList addedLines;
};

// One form line, "message=" + the console text; "OK" exactly writes nothing, any other
// answer is shown after "> HTTP Error ", and an answer that never came (an error status over
// http after the failed https attempt) leaves the line ending in its blank.
TEST_F(MobileRecordTest, AnswerTable)
{
    const RecordCase cases[] = {
        {"OK", 200, {}},
        {"Saved", 200, {u"red > HTTP Error Saved"_s}},
        {"ok", 200, {u"red > HTTP Error ok"_s}},
        {" OK", 200, {u"red > HTTP Error  OK"_s}},
        {"OK", 500, {u"red > HTTP Error "_s}},
        // The answer is data: its line breaks make no line of their own and its escape
        // sequences reach no terminal.
        {"Nope\r\n> Ping ALARM!", 200, {u"red > HTTP Error Nope\ufffd\ufffd> Ping ALARM!"_s}},
        {"\x1b]0;pwned\x07Nope\x1b[2J", 200, {u"red > HTTP Error \ufffdNope\ufffd"_s}},
    };
    std::size_t sent = 0;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE("\"" + c.body + "\" status " + std::to_string(c.status));
        writeCheckLines();
        const QString text = m_bench.console().consoleText();
        const QStringList before = m_bench.colouredMessages();
        m_service->setAnswer(SavePath, c.body, c.status);
        m_dispatch.sendMobileRecord([] {});

        const auto records = m_service->requestsTo(SavePath);
        ASSERT_EQ(records.size(), ++sent);
        EXPECT_EQ(records.back().method, "POST");
        EXPECT_EQ(records.back().params.size(), 1u);
        EXPECT_EQ(sentMessage(records.back()), text);
        EXPECT_EQ(m_bench.colouredMessages(), before + c.addedLines);
    }
}

TEST_F(MobileRecordTest, NoServiceAtAllShowsEmptyHttpError)
{
    m_service.reset();
    writeCheckLines();
    m_dispatch.sendMobileRecord([] {});
    EXPECT_EQ(m_bench.colouredMessages().last(), u"red > HTTP Error "_s);
}

TEST_F(MobileRecordTest, NoIdNoRecord)
{
    m_bench.settings().setFlag(SettingId::Mobile, false);
    m_mobile.followMobileSwitch(false);
    writeCheckLines();
    const QStringList before = m_bench.colouredMessages();
    m_dispatch.sendMobileRecord([] {});
    EXPECT_THAT(m_service->requestsTo(SavePath), IsEmpty());
    EXPECT_EQ(m_bench.colouredMessages(), before);
}

// With the alarm actions off, no record is sent although an ID is held; the console is read
// all the same (the hand-over waits for it).
TEST_F(MobileRecordTest, ActionsOffNoRecord)
{
    m_dispatch.setActionsEnabled(false);
    writeCheckLines();
    const QStringList before = m_bench.colouredMessages();
    bool consoleRead = false;
    m_dispatch.sendMobileRecord([&] { consoleRead = true; });
    EXPECT_TRUE(consoleRead);
    EXPECT_THAT(m_service->requestsTo(SavePath), IsEmpty());
    EXPECT_EQ(m_bench.colouredMessages(), before);
}

// Whole cycles with a fake air-conditioner unit and no ping hosts: one record after every
// ping check, with and without an alarm, carrying what the ping check's snapshot holds.
class MobileRecordCycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bench.ok());
        MonitorSettings& s = m_bench.settings();
        s.setLines(SettingId::AcDevices, {m_unit.hostAndPort()});
        s.setText(SettingId::AlarmTemperature, u"26"_s);
        s.setFlag(SettingId::Mobile, true);
        m_service.setAnswer(IdPath, "42");
        m_service.setAnswer(SavePath, "OK");
        ASSERT_TRUE(AlarmTestBench::askForMobileId(m_mobile));
        ASSERT_EQ(m_mobile.mobileId(), 42);
    }

    void runCycle(const std::string& temperature)
    {
        m_unit.setAnswer("/", UnitPageText::text("Unit On", temperature));
        m_cycle.startManualCheck();
        ASSERT_TRUE(AlarmTestBench::waitUntil(
            [&] { return !m_cycle.cycleRunning() && m_cycle.workersRunning() == 0; }, 30000));
    }

    AlarmTestBench m_bench;
    AlarmOutputsRecorder m_outputs;
    LoopbackHttpServer m_unit;
    LoopbackHttpServer m_service;
    MobileId m_mobile{m_bench.settings(), m_service.hostAndPort()};
    CheckCycle m_cycle{m_bench.settings(), m_bench.console(),    m_bench.log(),        m_outputs,
                       m_mobile,           m_bench.dataFolder(), m_bench.programFile()};
};

TEST_F(MobileRecordCycleTest, OneRecordAfterEveryPingCheck)
{
    const QString unit = m_unit.hostAndPort();
    ASSERT_NO_FATAL_FAILURE(runCycle("23.5"));
    ASSERT_NO_FATAL_FAILURE(runCycle("30.5"));
    m_service.setAnswer(SavePath, "Nope");
    ASSERT_NO_FATAL_FAILURE(runCycle("23.5"));

    const auto records = m_service.requestsTo(SavePath);
    ASSERT_EQ(records.size(), 3u);
    const QList<QStringList> snapshots = m_bench.logSnapshots();
    ASSERT_EQ(snapshots.size(), 6) << "an air-conditioner and a ping snapshot per cycle";
    const QStringList quiet = {u"> "_s + unit + u" Status: Unit On"_s,
                               u"> "_s + unit + u" Temperature: 23.5"_s};
    EXPECT_EQ(messagesOfText(sentMessage(records[0])), quiet);
    EXPECT_EQ(
        messagesOfText(sentMessage(records[1])),
        QStringList({u"> "_s + unit + u" Status: Unit On"_s,
                     u"> "_s + unit + u" Temperature: 30.5"_s, u"> Air Conditioner ALARM!"_s}));
    EXPECT_EQ(messagesOfText(sentMessage(records[2])), quiet);
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_EQ(messagesOfText(sentMessage(records[cycle])), snapshots[2 * cycle + 1])
            << "the record of cycle " << cycle << " is what its ping check logged";

    // The error line comes after the ping check's snapshot, so it never reaches the log.
    EXPECT_EQ(m_bench.colouredMessages().last(), u"red > HTTP Error Nope"_s);
    EXPECT_FALSE(snapshots.last().join(u'\n').contains(u"HTTP Error"_s));
    EXPECT_TRUE(m_cycle.manualCheckEnabled());
}

// The answer comes after the ping check's snapshot: it reaches log.txt with the next one, at
// the head of the next cycle's air-conditioner snapshot.
TEST_F(MobileRecordCycleTest, AnErrorAnswerReachesTheNextSnapshot)
{
    m_service.setAnswer(SavePath, "Nope");
    ASSERT_NO_FATAL_FAILURE(runCycle("23.5"));
    m_service.setAnswer(SavePath, "OK");
    ASSERT_NO_FATAL_FAILURE(runCycle("23.5"));

    const QList<QStringList> snapshots = m_bench.logSnapshots();
    ASSERT_EQ(snapshots.size(), 4);
    EXPECT_FALSE(snapshots[1].join(u'\n').contains(u"HTTP Error"_s));
    ASSERT_FALSE(snapshots[2].isEmpty());
    EXPECT_EQ(snapshots[2].first(), u"> HTTP Error Nope"_s);
    EXPECT_EQ(snapshots[2].filter(u"HTTP Error"_s).size(), 1);
    EXPECT_FALSE(snapshots[3].join(u'\n').contains(u"HTTP Error"_s));
}

} // namespace
