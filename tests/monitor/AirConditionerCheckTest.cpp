// The air-conditioner check, run as part of real cycles against fake units on loopback:
// the console lines and their colours, retries and waits, the alarm decision, the page file,
// the number format, and answers that no unit should give.
#include "monitor/MonitorRig.h"
#include "monitor/UnwritableFolder.h"
#include "net/RefusingPort.h"
#include "support/ConsoleText.h"
#include "support/FakeUnit.h"
#include "support/UnitPageText.h"

#include "alarm/ModemDialer.h"
#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// "@" in an expected line stands for the unit's address.
QStringList withAddress(const QStringList& lines, const QString& address)
{
    QStringList result;
    for (const QString& line : lines)
        result.append(QString(line).replace(u'@', address));
    return result;
}

// What the log file must hold after one cycle: the two snapshots of the cycle, each the
// console as it was then. Without a ping list both hold the same lines.
QStringList twoSnapshotsOf(const QStringList& consoleLines)
{
    return QStringList{u"Log Count: 1"_s} + consoleLines + QStringList{u"Log Count: 2"_s} +
           consoleLines;
}

class AirConditionerCheckTest : public ::testing::Test
{
protected:
    void setUnits(const QStringList& addresses) { rig.set(SettingId::AcDevices, addresses); }
    bool alarmRaised()
    {
        return consoleMessages(rig.console()).contains(u"> Air Conditioner ALARM!"_s);
    }

    MonitorRig rig;
};

TEST_F(AirConditionerCheckTest, ReadingWithinLimitsIsOneLimeStatusLineAndOneTemperatureLine)
{
    FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    setUnits({unit.address()});
    rig.set(SettingId::AlarmTemperature, u"26"_s);

    ASSERT_TRUE(rig.runCycle());

    EXPECT_THAT(
        colouredConsole(rig.console()),
        ElementsAreArray(withAddress(
            {u"{L}> @ Status: Unit On"_s, u"{L}> @ Temperature: {W}23.5"_s}, unit.address())));
    EXPECT_EQ(unit.requestCount(), 2) << "the page is fetched once per phase";
    EXPECT_EQ(rig.outputs().restoreCount(), 0);
    // Both snapshots were written, so the check handed over to the ping check.
    EXPECT_THAT(rig.logFileLines(), ElementsAreArray(twoSnapshotsOf(rig.console().plainLines())));
}

struct AttemptCase
{
    const char* name;
    std::vector<FakeUnit::Answer> answers;
    QString retry;
    int requests;
    QStringList lines; // coloured, "@" for the address
};

void PrintTo(const AttemptCase& c, std::ostream* out)
{
    *out << c.name;
}

class AttemptColours : public AirConditionerCheckTest,
                       public ::testing::WithParamInterface<AttemptCase>
{
};

TEST_P(AttemptColours, EveryAttemptWritesItsLineInTheReadingsColour)
{
    const AttemptCase& c = GetParam();
    FakeUnit unit(c.answers);
    setUnits({unit.address()});
    rig.set(SettingId::Retry, c.retry);
    rig.set(SettingId::AlarmTemperature, u"26"_s);

    ASSERT_TRUE(rig.runCycle());

    EXPECT_THAT(colouredConsole(rig.console()),
                ElementsAreArray(withAddress(c.lines, unit.address())));
    EXPECT_EQ(unit.requestCount(), c.requests);
}

const FakeUnit::Answer Fails = FakeUnit::error(500);
const FakeUnit::Answer Reads23 = FakeUnit::reading("Unit On", "23.5");

INSTANTIATE_TEST_SUITE_P(
    Retries, AttemptColours,
    ::testing::Values(
        AttemptCase{"Retry0MeansOneAttemptPerPhase",
                    {Fails},
                    u"0"_s,
                    2,
                    {u"{R}> @ Status: Connection Error"_s,
                     u"{R}> @ Temperature: {W}Connection Error"_s,
                     u"{R}> Air Conditioner ALARM!"_s}},
        AttemptCase{"Retry1MeansOneAttemptPerPhase",
                    {Fails},
                    u"1"_s,
                    2,
                    {u"{R}> @ Status: Connection Error"_s,
                     u"{R}> @ Temperature: {W}Connection Error"_s,
                     u"{R}> Air Conditioner ALARM!"_s}},
        AttemptCase{
            "Retry3UnreachableThreeAttemptsPerPhase",
            {Fails},
            u"3"_s,
            6,
            {u"{R}> @ Status: Connection Error"_s, u"{R}> @ Status: Connection Error"_s,
             u"{R}> @ Status: Connection Error"_s, u"{R}> @ Temperature: {W}Connection Error"_s,
             u"{R}> @ Temperature: {W}Connection Error"_s,
             u"{R}> @ Temperature: {W}Connection Error"_s, u"{R}> Air Conditioner ALARM!"_s}},
        AttemptCase{"Retry3ReadingAtOnceIsNotRepeated",
                    {Reads23},
                    u"3"_s,
                    2,
                    {u"{L}> @ Status: Unit On"_s, u"{L}> @ Temperature: {W}23.5"_s}},
        // Once an attempt of the unit failed, its later status lines stay red.
        AttemptCase{"StatusStaysRedAfterAFailedAttempt",
                    {Fails, Reads23},
                    u"3"_s,
                    3,
                    {u"{R}> @ Status: Connection Error"_s, u"{R}> @ Status: Unit On"_s,
                     u"{L}> @ Temperature: {W}23.5"_s}},
        // The value was written in white, which is the prefix colour of a later good attempt.
        AttemptCase{"TemperaturePrefixWhiteAfterAFailedAttempt",
                    {FakeUnit::reading("Unit On", "22"), Fails, FakeUnit::reading("Unit On", "22")},
                    u"3"_s,
                    3,
                    {u"{L}> @ Status: Unit On"_s, u"{R}> @ Temperature: {W}Connection Error"_s,
                     u"{W}> @ Temperature: 22"_s}},
        AttemptCase{"TemperaturePrefixRedWhenTheRetryIsAboveTheLimit",
                    {FakeUnit::reading("Unit On", "30"), Fails, FakeUnit::reading("Unit On", "30")},
                    u"3"_s,
                    3,
                    {u"{L}> @ Status: Unit On"_s, u"{R}> @ Temperature: {W}Connection Error"_s,
                     u"{R}> @ Temperature: {W}30"_s, u"{R}> Air Conditioner ALARM!"_s}},
        AttemptCase{"ExactlyTheAlarmTemperatureIsWithinLimits",
                    {FakeUnit::reading("Unit On", "26")},
                    u"1"_s,
                    2,
                    {u"{L}> @ Status: Unit On"_s, u"{L}> @ Temperature: {W}26"_s}},
        AttemptCase{"AboveTheAlarmTemperatureIsRed",
                    {FakeUnit::reading("Unit On", "26.1")},
                    u"1"_s,
                    2,
                    {u"{L}> @ Status: Unit On"_s, u"{R}> @ Temperature: {W}26.1"_s,
                     u"{R}> Air Conditioner ALARM!"_s}},
        // An empty tag is shown, not retried, and is no problem.
        AttemptCase{"EmptyResponseIsNotRetriedAndNoProblem",
                    {FakeUnit::reading("", "23.5")},
                    u"3"_s,
                    2,
                    {u"{L}> @ Status: Empty Response!"_s, u"{L}> @ Temperature: {W}23.5"_s}},
        AttemptCase{"FewerThanElevenLinesReadableStatusButNoTemperature",
                    {FakeUnit::firstLines(8)},
                    u"2"_s,
                    3,
                    {u"{L}> @ Status: Unit On"_s, u"{R}> @ Temperature: {W}Connection Error"_s,
                     u"{R}> @ Temperature: {W}Connection Error"_s,
                     u"{R}> Air Conditioner ALARM!"_s}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AirConditionerCheckTest, FailedAttemptLineIsWrittenAfterTheWait)
{
    FakeUnit unit(Fails);
    setUnits({unit.address()});
    rig.set(SettingId::Retry, u"2"_s);
    rig.set(SettingId::Wait, u"1"_s);
    std::vector<FakeUnit::Clock::time_point> lineTimes;
    QObject::connect(&rig.console(), &EventConsole::textAppended, &rig.console(),
                     [&](ConsoleColour, const QString& text, bool) {
                         // One fragment of each failed line carries the error text.
                         if (text.contains(u"Connection Error"_s))
                             lineTimes.push_back(FakeUnit::Clock::now());
                     });

    ASSERT_TRUE(rig.runCycle());

    const auto requests = unit.requestTimes();
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(lineTimes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The wait runs between the failed request and its line; waits never end early.
        EXPECT_GE(lineTimes[i] - requests[i], 1000ms) << "attempt " << i;
        if (i + 1 < 4) {
            EXPECT_GE(requests[i + 1], lineTimes[i]) << "the next attempt starts after the line";
        }
    }
}

struct DecisionCase
{
    const char* name;
    std::vector<std::optional<FakeUnit::Answer>> units; // nullopt: a port that refuses
    bool singleRoom;
    QString alarmTemperature;
    bool alarm;
    bool dialerArmed; // on the air-conditioner dial list, with "Dial" off
};

void PrintTo(const DecisionCase& c, std::ostream* out)
{
    *out << c.name;
}

class AlarmDecision : public AirConditionerCheckTest,
                      public ::testing::WithParamInterface<DecisionCase>
{
};

TEST_P(AlarmDecision, FollowsSingleRoomAndTheAlarmTemperature)
{
    const DecisionCase& c = GetParam();
    std::vector<std::unique_ptr<FakeUnit>> units;
    std::vector<std::unique_ptr<RefusingPort>> refusing;
    QStringList addresses;
    for (const auto& answer : c.units) {
        if (answer) {
            units.push_back(std::make_unique<FakeUnit>(*answer));
            addresses << units.back()->address();
        } else {
            refusing.push_back(std::make_unique<RefusingPort>());
            addresses << refusing.back()->hostAndPort();
        }
    }
    setUnits(addresses);
    rig.set(SettingId::SingleRoom, c.singleRoom);
    rig.set(SettingId::AlarmTemperature, c.alarmTemperature);
    rig.set(SettingId::AcDialNumbers, QStringList{u"05001111111"_s});
    rig.set(SettingId::Dial, false);

    ASSERT_TRUE(rig.runCycle());

    EXPECT_EQ(alarmRaised(), c.alarm);
    EXPECT_EQ(rig.outputs().restoreCount(), c.alarm ? 1 : 0);
    // An armed dialer keeps the list it was armed on; with "Dial" off it hands on at once.
    EXPECT_EQ(rig.cycle().dialer().DialList(), c.dialerArmed ? 1 : 0);
    EXPECT_EQ(rig.console().lineCount(), qsizetype(2 * addresses.size() + (c.alarm ? 1 : 0)));
}

const FakeUnit::Answer At23 = FakeUnit::reading("Unit On", "23");
const FakeUnit::Answer At30 = FakeUnit::reading("Unit On", "30");

INSTANTIATE_TEST_SUITE_P(
    Units, AlarmDecision,
    ::testing::Values(
        DecisionCase{"Exactly26IsWithinLimits",
                     {FakeUnit::reading("Unit On", "26")},
                     false,
                     u"26"_s,
                     false,
                     false},
        DecisionCase{"Above26ArmsTheDialer",
                     {FakeUnit::reading("Unit On", "26.1")},
                     false,
                     u"26"_s,
                     true,
                     true},
        DecisionCase{"SingleRoomOneGoodReadingIsEnough", {At23, At30}, true, u"26"_s, false, false},
        DecisionCase{"SingleRoomOffOneHotUnit", {At23, At30}, false, u"26"_s, true, true},
        DecisionCase{
            "SingleRoomBothUnreachable", {std::nullopt, std::nullopt}, true, u"26"_s, true, false},
        DecisionCase{"SingleRoomOffBothUnreachable",
                     {std::nullopt, std::nullopt},
                     false,
                     u"26"_s,
                     true,
                     false},
        DecisionCase{
            "SingleRoomOffOneUnreachable", {At23, std::nullopt}, false, u"26"_s, true, false},
        DecisionCase{
            "SingleRoomOneUnreachableOneGood", {std::nullopt, At23}, true, u"26"_s, false, false},
        // No temperature read yet: 0 is above -5, so the unreadable unit sets OverTemperature.
        DecisionCase{
            "UnreadableFirstUnitBelowZeroLimitArms", {std::nullopt}, false, u"-5"_s, true, true},
        DecisionCase{"UnreadableUnitDoesNotArm", {std::nullopt}, false, u"26"_s, true, false},
        // An unreadable unit is judged on the last temperature read in the pass.
        DecisionCase{"UnreadableAfterAColdReadingDoesNotArm",
                     {FakeUnit::reading("Unit On", "-10"), std::nullopt},
                     false,
                     u"-5"_s,
                     true,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AirConditionerCheckTest, PageFileIsDeletedAfterEveryAttempt)
{
    // A page file left behind by an earlier run must not be read by a failed attempt.
    QFile stale(rig.pageFile());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    for (const std::string& line : UnitPageText::lines("<td>Stale</td>", "<b>99</b>"))
        stale.write(QByteArray::fromStdString(line) + "\r\n");
    stale.close();

    FakeUnit unit({Fails, Reads23, Fails, Reads23});
    std::vector<bool> pageFileThere;
    unit.setObserver([&](int) { pageFileThere.push_back(QFile::exists(rig.pageFile())); });
    setUnits({unit.address()});
    rig.set(SettingId::Retry, u"3"_s);

    ASSERT_TRUE(rig.runCycle());

    EXPECT_THAT(colouredConsole(rig.console()),
                ElementsAreArray(withAddress(
                    {u"{R}> @ Status: Connection Error"_s, u"{R}> @ Status: Unit On"_s,
                     u"{R}> @ Temperature: {W}Connection Error"_s, u"{W}> @ Temperature: 23.5"_s},
                    unit.address())));
    EXPECT_EQ(pageFileThere, (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(QFile::exists(rig.pageFile()));
}

class UnwritableDataFolderTest : public AirConditionerCheckTest,
                                 public ::testing::WithParamInterface<UnwritableFolder::Cause>
{
};

// A data folder that cannot be written (read-only, full) loses the page file, not the units:
// each is read from its download. The failure is one red line, naming the file and the reason,
// when the writes start failing, then nothing, in this cycle or the next, until a write
// succeeds again.
TEST_P(UnwritableDataFolderTest, ToldOncePerEpisodeAndUnitsAreStillRead)
{
    FakeUnit unit(Reads23);
    setUnits({unit.address()});
    rig.set(SettingId::AlarmTemperature, u"26"_s);
    UnwritableFolder dataFolder(rig.dataFolder(), GetParam());
    if (!dataFolder.failure().isEmpty())
        GTEST_SKIP() << dataFolder.failure().toStdString();

    const QString told = u"{R}> Page file not written: cannot write \""_s + rig.pageFile() +
                         u"\": "_s + dataFolder.reason();
    const QStringList readings = withAddress(
        {u"{L}> @ Status: Unit On"_s, u"{L}> @ Temperature: {W}23.5"_s}, unit.address());
    const struct
    {
        const char* name;
        bool unwritable;
        bool toldAgain;
    } cycles[] = {
        {"first cycle unwritable", true, true},
        {"second cycle still unwritable", true, false},
        {"writable again", false, false},
        {"unwritable again", true, true},
    };
    for (const auto& c : cycles) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dataFolder.setUnwritable(c.unwritable));

        ASSERT_TRUE(rig.runCycle());

        EXPECT_THAT(colouredConsole(rig.console()),
                    ElementsAreArray(c.toldAgain ? QStringList{told} + readings : readings));
        EXPECT_EQ(rig.outputs().restoreCount(), 0) << "no alarm";
        EXPECT_FALSE(QFile::exists(rig.pageFile()));
    }
    EXPECT_EQ(unit.requestCount(), 8);
}

INSTANTIATE_TEST_SUITE_P(Causes, UnwritableDataFolderTest,
                         ::testing::Values(UnwritableFolder::Cause::ReadOnly,
                                           UnwritableFolder::Cause::FullDisk),
                         [](const auto& info) {
                             return std::string(info.param == UnwritableFolder::Cause::FullDisk
                                                    ? "FullDisk"
                                                    : "ReadOnly");
                         });

// A unit whose status or temperature text runs to hundreds of kilobytes is shown cut, in the
// console and so in both snapshots of log.txt; the temperature is still read from its whole
// text (leading zeros here), so the second unit is above the alarm temperature.
TEST_F(AirConditionerCheckTest, OversizedTagTextsAreCutOnTheConsoleAndInTheLog)
{
    const std::string zeros(300000, '0');
    FakeUnit verbose(FakeUnit::reading(std::string(600000, 'S'), zeros + "23.5"));
    FakeUnit hot(FakeUnit::reading("Unit On", zeros + "27"));
    setUnits({verbose.address(), hot.address()});
    rig.set(SettingId::AlarmTemperature, u"26"_s);

    ASSERT_TRUE(rig.runCycle());

    const QString shownZeros = QString(256, u'0') + u"..."_s;
    EXPECT_THAT(colouredConsole(rig.console()),
                ElementsAreArray(withAddress({u"{L}> @ Status: "_s + QString(256, u'S') + u"..."_s,
                                              u"{L}> @ Temperature: {W}"_s + shownZeros},
                                             verbose.address()) +
                                 withAddress({u"{L}> @ Status: Unit On"_s,
                                              u"{R}> @ Temperature: {W}"_s + shownZeros,
                                              u"{R}> Air Conditioner ALARM!"_s},
                                             hot.address())));
    const QStringList logged = rig.logFileLines();
    EXPECT_THAT(logged, ElementsAreArray(twoSnapshotsOf(rig.console().plainLines())));
    EXPECT_LT(logged.join(QString()).size(), 8000);
}

// Two running copies keep their page file in one data folder: each attempt still writes
// "temp.txt" there, but each copy reads the page it downloaded itself, never the other's.
TEST(AirConditionerCheckCopies, TwoCopiesSharingTheDataFolderReadOnlyTheirOwnUnits)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString dataFolder = shared.path() + u"/"_s;
    MonitorRig first(dataFolder);
    MonitorRig second(dataFolder);
    FakeUnit north(FakeUnit::reading("North On", "21.5"));
    FakeUnit south(FakeUnit::reading("South On", "24.5"));
    // Many readings each, so that the two copies' downloads interleave closely.
    constexpr int Readings = 100;
    first.set(SettingId::AcDevices, QStringList(Readings, north.address()));
    second.set(SettingId::AcDevices, QStringList(Readings, south.address()));

    first.cycle().startManualCheck();
    second.cycle().startManualCheck();
    // Both cycles run at once; each rig's wait also waits for the other's workers.
    const auto counting = [](const MonitorRig& rig) {
        return rig.cycle().manualCheckEnabled() && !rig.cycle().cycleRunning();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return counting(first) && counting(second); }, 60000));
    ASSERT_TRUE(first.waitForRearm());
    ASSERT_TRUE(second.waitForRearm());

    // Every line that is not this copy's own reading of its own unit.
    const auto foreign = [](MonitorRig& rig, const QString& address, const QString& status,
                            const QString& temperature) {
        const QString own[] = {u"> "_s + address + u" Status: "_s + status,
                               u"> "_s + address + u" Temperature: "_s + temperature};
        QStringList lines = consoleMessages(rig.console());
        EXPECT_EQ(lines.size(), 2 * Readings);
        for (qsizetype i = 0; i < lines.size(); ++i)
            lines[i] = lines[i] == own[i % 2] ? QString() : u"line %1: "_s.arg(i) + lines[i];
        lines.removeAll(QString());
        return lines;
    };
    EXPECT_THAT(foreign(first, north.address(), u"North On"_s, u"21.5"_s), IsEmpty());
    EXPECT_THAT(foreign(second, south.address(), u"South On"_s, u"24.5"_s), IsEmpty());
    EXPECT_FALSE(QFile::exists(dataFolder + u"temp.txt"_s));
}

TEST_F(AirConditionerCheckTest, TemperaturesUseTheDotWhateverTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FakeUnit dot(FakeUnit::reading("Unit On", "23.5"));
    FakeUnit comma(FakeUnit::reading("Unit On", "23,5"));
    setUnits({dot.address(), comma.address()});
    rig.set(SettingId::AlarmTemperature, u"26"_s);

    const bool ran = rig.runCycle();
    QLocale::setDefault(before);

    ASSERT_TRUE(ran);
    const QStringList lines = consoleMessages(rig.console());
    EXPECT_EQ(lines.value(1), u"> "_s + dot.address() + u" Temperature: 23.5"_s);
    EXPECT_EQ(lines.value(3), u"> "_s + comma.address() + u" Temperature: Connection Error"_s);
}

TEST_F(AirConditionerCheckTest, BlankListWritesNoUnitLinesAndRaisesNoAlarm)
{
    // Single Room would call "no good reading" an alarm; a blank list is never judged.
    setUnits({QString(), u"   "_s, u"\t"_s});
    rig.set(SettingId::SingleRoom, true);

    ASSERT_TRUE(rig.runCycle());

    EXPECT_EQ(rig.console().lineCount(), 0);
    EXPECT_EQ(rig.outputs().restoreCount(), 0);
    EXPECT_THAT(rig.logFileLines(), ElementsAreArray({u"Log Count: 1"_s, u"Log Count: 2"_s}));
}

struct UnusableSetting
{
    const char* name;
    SettingId id;
    QString text;
};

void PrintTo(const UnusableSetting& c, std::ostream* out)
{
    *out << c.name;
}

class UnusableSettings : public AirConditionerCheckTest,
                         public ::testing::WithParamInterface<UnusableSetting>
{
};

TEST_P(UnusableSettings, StillEndWithTheSnapshotAndTheHandOver)
{
    FakeUnit unit(Reads23);
    setUnits({unit.address()});
    rig.set(GetParam().id, GetParam().text);

    ASSERT_TRUE(rig.runCycle());

    const QStringList lines = consoleMessages(rig.console());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"> "_s + unit.address() + u" Status: "_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"> "_s + unit.address() + u" Temperature: "_s))
        << lines[1].toStdString();
    EXPECT_THAT(rig.logFileLines(), ElementsAreArray(twoSnapshotsOf(rig.console().plainLines())));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnusableSettings,
    ::testing::Values(
        UnusableSetting{"RetryWord", SettingId::Retry, u"twice"_s},
        UnusableSetting{"RetryEmpty", SettingId::Retry, QString()},
        UnusableSetting{"AlarmTemperatureWord", SettingId::AlarmTemperature, u"warm"_s},
        UnusableSetting{"AlarmTemperatureEmpty", SettingId::AlarmTemperature, QString()},
        UnusableSetting{"TimeoutWord", SettingId::Timeout, u"soon"_s},
        UnusableSetting{"TimeoutEmpty", SettingId::Timeout, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
