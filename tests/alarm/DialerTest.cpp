// The modem dialer against a pseudo-terminal standing in for the modem: the exact bytes on
// the line, the console lines of a run, the hand-over at its end, and the port's lifetime.
#include "alarm/AlarmTestBench.h"
#include "alarm/PtyModem.h"

#include "alarm/ModemDialer.h"
#include "platform/SerialPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

QByteArray dial(const QString& number)
{
    return "ATDT " + number.toLatin1() + "\r\n";
}

const QByteArray HangUp = "ATH\r\n";

class DialerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bench.ok());
        ASSERT_TRUE(m_modem.failure().isEmpty()) << m_modem.failure().toStdString();
        settings().setFlag(SettingId::Dial, true);
        settings().setText(SettingId::ModemPort, m_modem.slavePath());
        // Driven tick by tick, the run's own timer never fires within a test.
        settings().setText(SettingId::CallDuration, u"3600"_s);
        QObject::connect(&m_dialer, &ModemDialer::runEnded, &m_dialer,
                         [this](int dialList) { m_handOvers.append(dialList); });
    }

    MonitorSettings& settings() { return m_bench.settings(); }

    // Arms a run as the alarm does and starts it; the test then drives the ticks itself (its
    // first tick stops the pending 1 ms timer before the event loop could fire it).
    void armForTicks(int dialList)
    {
        m_dialer.arm(dialList);
        m_dialer.startArmed();
    }

    // The console lines written since the last call.
    QStringList newMessages()
    {
        const QStringList all = m_bench.colouredMessages();
        const QStringList added = all.mid(m_seen);
        m_seen = all.size();
        return added;
    }

    AlarmTestBench m_bench;
    PtyModem m_modem;
    ModemDialer m_dialer{m_bench.settings(), m_bench.console()};
    QList<int> m_handOvers;
    qsizetype m_seen = 0;
};

struct RunCase
{
    const char* name;
    int dialList;
    QStringList numbers;
};

class DialerRunTest : public DialerTest, public ::testing::WithParamInterface<RunCase>
{
};

// A run over n numbers takes n + 1 ticks: the first opens the port and dials line 0, each
// later one hangs up and dials the next line back to back, the last hangs up, closes the port,
// writes "> Dial Ended." and hands on by the list. Numbers go out exactly as typed: blanks
// inside them are kept, and a blank line is dialled as an empty number.
TEST_P(DialerRunTest, EveryTickWritesItsCommandsAndLines)
{
    const RunCase& run = GetParam();
    settings().setLines(run.dialList == 1 ? SettingId::AcDialNumbers : SettingId::PingDialNumbers,
                        run.numbers);
    armForTicks(run.dialList);
    EXPECT_TRUE(m_dialer.busy());
    EXPECT_EQ(m_modem.othersOpen(), 0);

    for (qsizetype i = 0; i < run.numbers.size(); ++i) {
        m_dialer.onDialTick();
        const QByteArray expected = (i == 0 ? QByteArray() : HangUp) + dial(run.numbers[i]);
        EXPECT_EQ(m_modem.read(expected.size()), expected) << "tick " << i;
        EXPECT_THAT(newMessages(), ElementsAre(u"lime > Dialing "_s + run.numbers[i] + u"..."_s))
            << "tick " << i;
        EXPECT_EQ(m_modem.othersOpen(), 1) << "the port stays open during the run";
        EXPECT_EQ(m_dialer.DialIndex(), i + 1);
        EXPECT_THAT(m_handOvers, IsEmpty());
    }
    m_dialer.onDialTick();
    EXPECT_EQ(m_modem.read(HangUp.size()), HangUp);
    EXPECT_THAT(newMessages(), ElementsAre(u"lime > Dial Ended."_s));
    EXPECT_EQ(m_modem.othersOpen(), 0) << "the port is closed at the end of the run";
    EXPECT_THAT(m_handOvers, ElementsAre(run.dialList));
    EXPECT_FALSE(m_dialer.busy());
    EXPECT_EQ(m_modem.readRest(), QByteArray()) << "no other command is ever sent";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DialerRunTest,
    ::testing::Values(
        RunCase{"OneNumberAirConditionerList", 1, {u"05001111111"_s}},
        RunCase{"ThreeNumbersPingList", 2, {u"0 212 555 01 01"_s, u""_s, u"  06003333333 "_s}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Lines removed during a run end it at the next tick (the count is taken afresh).
TEST_F(DialerTest, ListShortenedDuringRunEndsAtNextTick)
{
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s, u"222"_s, u"333"_s});
    armForTicks(2);
    m_dialer.onDialTick();
    m_dialer.onDialTick();
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s});
    m_dialer.onDialTick();
    EXPECT_EQ(m_modem.read(100, 500), dial(u"111"_s) + HangUp + dial(u"222"_s) + HangUp);
    EXPECT_THAT(m_bench.messages(),
                ElementsAre(u"> Dialing 111..."_s, u"> Dialing 222..."_s, u"> Dial Ended."_s));
    EXPECT_THAT(m_handOvers, ElementsAre(2));
}

// On its own timer: the first tick comes at once after the start, each call stands for the
// call duration, and the run ends one duration after the last number.
TEST_F(DialerTest, TimedRunKeepsEachCallForTheCallDuration)
{
    settings().setText(SettingId::CallDuration, u"1"_s);
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s, u"222"_s, u"333"_s});
    QList<qint64> at;
    QElapsedTimer clock;
    QObject::connect(&m_bench.console(), &EventConsole::textAppended, &m_dialer,
                     [&](ConsoleColour, const QString&, bool) { at.append(clock.elapsed()); });
    m_dialer.arm(2);
    clock.start();
    m_dialer.startArmed();
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_handOvers.isEmpty(); }, 20000));

    EXPECT_THAT(m_bench.messages(), ElementsAre(u"> Dialing 111..."_s, u"> Dialing 222..."_s,
                                                u"> Dialing 333..."_s, u"> Dial Ended."_s));
    EXPECT_EQ(m_modem.read(100, 500),
              dial(u"111"_s) + HangUp + dial(u"222"_s) + HangUp + dial(u"333"_s) + HangUp);
    EXPECT_THAT(m_handOvers, ElementsAre(2));
    ASSERT_EQ(at.size(), 4);
    EXPECT_LT(at[0], 900) << "the first number is dialled right after the start";
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(at[i] - at[i - 1], 900) << "call " << i << " was cut short";
    EXPECT_LT(at[3], 15000);
}

// A call duration of 0, below 0 or not a number gives no positive period: the run still
// dials every number, ends and hands on.
TEST_F(DialerTest, NonPositiveCallDurationStillEndsAndHandsOn)
{
    for (const QString& duration : {u"0"_s, u"-5"_s, u"abc"_s}) {
        SCOPED_TRACE(duration.toStdString());
        m_handOvers.clear();
        m_bench.console().clearConsole();
        settings().setText(SettingId::CallDuration, duration);
        settings().setLines(SettingId::AcDialNumbers, {u"111"_s, u"222"_s});
        m_dialer.arm(1);
        m_dialer.startArmed();
        ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_handOvers.isEmpty(); }, 5000));
        EXPECT_THAT(m_handOvers, ElementsAre(1));
        EXPECT_EQ(m_modem.read(100, 500), dial(u"111"_s) + HangUp + dial(u"222"_s) + HangUp);
        EXPECT_THAT(m_bench.messages(),
                    ElementsAre(u"> Dialing 111..."_s, u"> Dialing 222..."_s, u"> Dial Ended."_s));
        EXPECT_EQ(m_modem.othersOpen(), 0);
    }
}

// A port that cannot be opened: one red open line, then a red write line after every command;
// the run goes on and ends as usual. The lines show the port name as typed.
TEST_F(DialerTest, MissingPortReportsEveryCommandAndStillEnds)
{
    settings().setText(SettingId::ModemPort, u"tocsinel-no-such-modem"_s);
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s, u"222"_s});
    armForTicks(2);
    const QString open = u"red > Unable to open tocsinel-no-such-modem"_s;
    const QString write = u"red > Unable to write to tocsinel-no-such-modem"_s;

    m_dialer.onDialTick();
    EXPECT_THAT(newMessages(), ElementsAre(open, u"lime > Dialing 111..."_s, write));
    m_dialer.onDialTick();
    EXPECT_THAT(newMessages(), ElementsAre(write, u"lime > Dialing 222..."_s, write));
    m_dialer.onDialTick();
    EXPECT_THAT(newMessages(), ElementsAre(write, u"lime > Dial Ended."_s));
    EXPECT_THAT(m_handOvers, ElementsAre(2));
}

// A port name that leads to an ordinary file, as a full path or climbing out of the device
// folder, is no modem: the file is never opened for the run and keeps every byte, and the run
// reports it like a missing port.
TEST_F(DialerTest, PortNameOfARegularFileIsRefusedAndTheFileKept)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notes = folder.filePath(u"notes.txt"_s);
    const QByteArray content = "meeting notes\r\nline two\n\0binary\xff"_ba;
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s});
    // "/dev/" + the name: the second one climbs out of the device folder.
    for (const QString& port : {notes, u".."_s + notes}) {
        SCOPED_TRACE(port.toStdString());
        settings().setText(SettingId::ModemPort, port);
        armForTicks(2);
        m_dialer.onDialTick();
        m_dialer.onDialTick();
        EXPECT_THAT(newMessages(),
                    ElementsAre(u"red > Unable to open "_s + port, u"lime > Dialing 111..."_s,
                                u"red > Unable to write to "_s + port,
                                u"red > Unable to write to "_s + port, u"lime > Dial Ended."_s));
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
    }
    EXPECT_THAT(m_handOvers, ElementsAre(2, 2));
}

// Dialling off before the first tick: no port, no line, and the hand-over at once.
TEST_F(DialerTest, DiallingOffBeforeFirstTickHandsOnAtOnce)
{
    settings().setFlag(SettingId::Dial, false);
    for (const int list : {1, 2}) {
        SCOPED_TRACE(list);
        m_handOvers.clear();
        settings().setLines(list == 1 ? SettingId::AcDialNumbers : SettingId::PingDialNumbers,
                            {u"111"_s});
        m_dialer.arm(list);
        m_dialer.startArmed();
        ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_handOvers.isEmpty(); }, 2000));
        EXPECT_THAT(m_handOvers, ElementsAre(list));
        EXPECT_EQ(m_dialer.DialIndex(), 0);
        EXPECT_FALSE(m_dialer.busy());
    }
    EXPECT_THAT(m_bench.messages(), IsEmpty());
    EXPECT_EQ(m_modem.readRest(), QByteArray());
}

// Dialling off in the middle of a run: the next tick hangs up, closes the port and hands on,
// without "> Dial Ended." and without dialling the rest.
TEST_F(DialerTest, DiallingOffDuringRunHangsUpClosesAndHandsOn)
{
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s, u"222"_s});
    armForTicks(2);
    m_dialer.onDialTick();
    EXPECT_EQ(m_modem.read(dial(u"111"_s).size()), dial(u"111"_s));
    settings().setFlag(SettingId::Dial, false);
    m_dialer.onDialTick();
    EXPECT_EQ(m_modem.read(HangUp.size()), HangUp);
    EXPECT_EQ(m_modem.readRest(), QByteArray());
    EXPECT_EQ(m_modem.othersOpen(), 0);
    EXPECT_THAT(m_bench.messages(), ElementsAre(u"> Dialing 111..."_s));
    EXPECT_THAT(m_handOvers, ElementsAre(2));
    EXPECT_FALSE(m_dialer.busy());
}

// The two runs of one cycle on the same port: the first closes it before the second opens it.
TEST_F(DialerTest, SecondRunReopensThePortTheFirstClosed)
{
    settings().setLines(SettingId::AcDialNumbers, {u"111"_s});
    settings().setLines(SettingId::PingDialNumbers, {u"222"_s});
    for (const int list : {1, 2}) {
        armForTicks(list);
        m_dialer.onDialTick();
        EXPECT_EQ(m_modem.othersOpen(), 1) << "run " << list << " holds exactly one descriptor";
        m_dialer.onDialTick();
        EXPECT_EQ(m_modem.othersOpen(), 0) << "run " << list << " closed its port";
    }
    EXPECT_EQ(m_modem.read(100, 500), dial(u"111"_s) + HangUp + dial(u"222"_s) + HangUp);
    EXPECT_THAT(m_handOvers, ElementsAre(1, 2));
    EXPECT_THAT(m_bench.messages(), ElementsAre(u"> Dialing 111..."_s, u"> Dial Ended."_s,
                                                u"> Dialing 222..."_s, u"> Dial Ended."_s));
}

// A port whose flow control holds every byte back (here: a terminal whose buffer is full and
// never read) makes the write fail within its bound instead of freezing the window; the run
// goes on once the port takes data again.
TEST_F(DialerTest, BlockedPortReportsWriteFailureWithinBound)
{
    settings().setLines(SettingId::PingDialNumbers, {u"111"_s, u"222"_s});
    ASSERT_TRUE(m_modem.fillUntilFull());
    armForTicks(2);
    QElapsedTimer clock;
    clock.start();
    m_dialer.onDialTick();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_THAT(newMessages(), ElementsAre(u"lime > Dialing 111..."_s,
                                           u"red > Unable to write to "_s + m_modem.slavePath()));

    m_modem.readRest();
    m_dialer.onDialTick();
    EXPECT_EQ(m_modem.read(100, 500), HangUp + dial(u"222"_s));
    EXPECT_THAT(newMessages(), ElementsAre(u"lime > Dialing 222..."_s));
}

TEST(SerialPortTest, DevicePathOfPortName)
{
    const std::pair<QString, QString> cases[] = {
        {u"COM1"_s, u"/dev/ttyS0"_s},
        {u"COM2"_s, u"/dev/ttyS1"_s},
        {u"COM10"_s, u"/dev/ttyS9"_s},
        {u"ttyUSB0"_s, u"/dev/ttyUSB0"_s},
        {u"/dev/pts/7"_s, u"/dev/pts/7"_s},
        {u"COMX"_s, u"/dev/COMX"_s},
        {u"serial/by-id/m"_s, u"/dev/serial/by-id/m"_s},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(SerialPort::devicePath(name), path) << name.toStdString();
}

} // namespace
