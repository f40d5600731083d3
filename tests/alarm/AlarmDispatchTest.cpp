// Alarm dispatch: the window, the sound, the alarm line, the alarm script (a web address that
// gets the console text, or a local file) and the arming of the dialer. The dispatch runs on
// the test's own thread here, so every bridged call runs at once; the cycle tests run it on
// the checkers' workers.
#include "net/RefusingPort.h"
#include "support/AlarmOutputsRecorder.h"
#include "support/ConsoleText.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingShell.h"

#include "alarm/AlarmDispatch.h"
#include "alarm/MobileId.h"
#include "alarm/ModemDialer.h"
#include "base/UiBridge.h"
#include "console/EventConsole.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Records the desktop steps into one sequence with the console lines and the shell requests.
class SequenceOutputs : public AlarmOutputsRecorder
{
public:
    // The list is held by reference, so it must outlive the recorder; the fixture declares steps
    // before outputs for that reason.
    explicit SequenceOutputs(QStringList& steps) : m_steps(steps) {}
    void restoreMainWindow() override
    {
        // The base recorder is called first, so restoreCount() and sounds() still count this call.
        // Then the step goes into the same list the console connection writes to, which gives a
        // single ordered record.
        AlarmOutputsRecorder::restoreMainWindow();
        m_steps << u"restore"_s;
    }
    void playSound(const QString& wavFile) override
    {
        AlarmOutputsRecorder::playSound(wavFile);
        m_steps << u"sound"_s;
    }

private:
    QStringList& m_steps;
};

// Gives every test its own settings file in a fresh temporary folder, with a dialer, a mobile id
// and a dispatcher built on them.
class AlarmDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sound and script files are made inside this folder, and the dispatcher's program folder
        // is its "program" subfolder.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"program"_s));
        m_store.open(m_dir.filePath(u"settings.ini"_s));
        settings = std::make_unique<MonitorSettings>(m_store);
        // No script, no dialling and no mobile lookup by default, so a test only sees the actions
        // it turns on itself.
        settings->setText(SettingId::AlarmScript, QString());
        settings->setText(SettingId::Timeout, u"1"_s);
        settings->setFlag(SettingId::Dial, false);
        settings->setFlag(SettingId::Mobile, false);
        console.clearConsole(); // a fresh console holds one blank line
        dialer = std::make_unique<ModemDialer>(*settings, console);
        m_mobileId = std::make_unique<MobileId>(*settings, u"127.0.0.1:9"_s);
        // The sound is looked for from programFolder(): beside the program first, then in
        // share/tocsinel one level up, as the Sound cases show.
        dispatch = std::make_unique<AlarmDispatch>(m_bridge, *settings, console, outputs, *dialer,
                                                   *m_mobileId, programFolder());
        // Every console line is added to steps as "line " plus its message, so it interleaves with
        // the restore and sound steps. Using the console as context ends the connection when the
        // console goes.
        QObject::connect(&console, &EventConsole::textAppended, &console,
                         [this](ConsoleColour, const QString& text, bool) {
                             steps << u"line "_s + messageOf(text);
                         });
    }

    QString programFolder() const { return m_dir.filePath(u"program"_s); }
    QString testFolder() const { return m_dir.path(); }
    // Writes a shebang line and sets the permissions. A failure is reported without stopping the
    // test, and the path is returned either way.
    QString makeFile(const QString& name, QFileDevice::Permissions permissions)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0 ||
            !file.setPermissions(permissions))
            ADD_FAILURE() << "cannot make " << path.toStdString();
        return path;
    }
    // The console after the alarm line, coloured.
    QStringList linesAfterAlarm() const { return colouredConsole(console).mid(1); }

    QStringList steps;
    EventConsole console;
    SequenceOutputs outputs{steps};
    // The dispatcher is not handed this object; the tests read from it the programs started and
    // the files opened.
    RecordingShell shell;
    std::unique_ptr<MonitorSettings> settings;
    std::unique_ptr<ModemDialer> dialer;
    std::unique_ptr<AlarmDispatch> dispatch;

private:
    QTemporaryDir m_dir;
    SettingsStore m_store;
    QObject m_context;
    UiBridge m_bridge{&m_context};
    std::unique_ptr<MobileId> m_mobileId;
};

// Readable and writable but not executable, so the file exists yet is not started.
constexpr auto ReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto Executable = ReadWrite | QFileDevice::ExeOwner;

// The script start is checked apart from the sequence, since the shell does not write to steps.
TEST_F(AlarmDispatchTest, StepsRunInOrderRestoreSoundLineScript)
{
    makeFile(u"program/alarm.wav"_s, ReadWrite);
    const QString script = makeFile(u"alarm.sh"_s, Executable);
    settings->setText(SettingId::AlarmScript, script);

    dispatch->dispatchAlarm(AlarmKind::Ping, false);

    EXPECT_THAT(steps, ElementsAre(u"restore"_s, u"sound"_s, u"line > Ping ALARM!"_s));
    EXPECT_THAT(colouredConsole(console), ElementsAre(u"{R}> Ping ALARM!"_s));
    ASSERT_EQ(shell.started().size(), 1);
    EXPECT_EQ(shell.started()[0].program, script);
}

// With the actions off (a single check that reports without raising), an alarm only writes its
// line: no window, no sound, no script, no dialling, even with all of them set up.
TEST_F(AlarmDispatchTest, ActionsOffWritesOnlyTheAlarmLine)
{
    makeFile(u"program/alarm.wav"_s, ReadWrite);
    settings->setFlag(SettingId::Play, true);
    settings->setText(SettingId::AlarmScript, makeFile(u"alarm.sh"_s, Executable));
    settings->setLines(SettingId::AcDialNumbers, {u"05001111111"_s});
    settings->setLines(SettingId::PingDialNumbers, {u"06001111111"_s});
    dispatch->setActionsEnabled(false);

    // The result tells whether the dialer was armed. With actions off it is false even for an
    // over-temperature air conditioner alarm that has a number set.
    EXPECT_FALSE(dispatch->dispatchAlarm(AlarmKind::AirConditioner, true));
    EXPECT_FALSE(dispatch->dispatchAlarm(AlarmKind::Ping, false));

    EXPECT_THAT(steps, ElementsAre(u"line > Air Conditioner ALARM!"_s, u"line > Ping ALARM!"_s));
    EXPECT_TRUE(shell.started().empty());
    // A dial list of 0 means the dialer was not armed.
    EXPECT_EQ(dialer->DialList(), 0);
    EXPECT_FALSE(dialer->busy());

    // On again, the same dispatcher does everything.
    dispatch->setActionsEnabled(true);
    // The earlier two calls started nothing, so this one call accounts for the single start.
    EXPECT_TRUE(dispatch->dispatchAlarm(AlarmKind::Ping, false));
    EXPECT_EQ(shell.started().size(), 1u);
}

// One combination of the Play setting and where alarm.wav exists.
struct SoundCase
{
    bool play;
    bool wavBesideProgram;
    bool wavInstalled; ///< in ../share/tocsinel/ from the program's folder
};

class Sound : public AlarmDispatchTest, public ::testing::WithParamInterface<SoundCase>
{
};

TEST_P(Sound, PlaysOnlyWhenTickedAndTheFileIsBesideTheProgramOrInstalled)
{
    settings->setFlag(SettingId::Play, GetParam().play);
    if (GetParam().wavBesideProgram)
        makeFile(u"program/alarm.wav"_s, ReadWrite);
    if (GetParam().wavInstalled) {
        ASSERT_TRUE(QDir(testFolder()).mkpath(u"share/tocsinel"_s));
        makeFile(u"share/tocsinel/alarm.wav"_s, ReadWrite);
    }

    dispatch->dispatchAlarm(AlarmKind::AirConditioner, false);

    EXPECT_EQ(outputs.restoreCount(), 1) << "the window is restored in every case";
    QStringList expected;
    // When both files exist, the one beside the program is the one played.
    if (GetParam().play && GetParam().wavBesideProgram)
        expected = {programFolder() + u"/alarm.wav"_s};
    else if (GetParam().play && GetParam().wavInstalled)
        expected = {testFolder() + u"/share/tocsinel/alarm.wav"_s};
    EXPECT_EQ(outputs.sounds(), expected);
    EXPECT_THAT(colouredConsole(console), ElementsAre(u"{R}> Air Conditioner ALARM!"_s))
        << "a missing sound is not reported";
}

// Seven combinations; {true, true, true} shows the program folder is preferred, and {false, false,
// true} shows an installed file alone does not play with Play off.
INSTANTIATE_TEST_SUITE_P(PlayAndFile, Sound,
                         ::testing::Values(SoundCase{true, true, false}, SoundCase{true, false, false},
                                           SoundCase{false, true, false}, SoundCase{false, false, false},
                                           SoundCase{true, false, true}, SoundCase{true, true, true},
                                           SoundCase{false, false, true}));

TEST_F(AlarmDispatchTest, BlankScriptIsSkipped)
{
    // Whitespace-only text counts as blank. Unlike text that names nothing, it produces neither a
    // start, an open nor an error line.
    for (const QString& blank : {QString(), u"   "_s, u" \t\r\n"_s}) {
        // Cleared each round so every check sees exactly one alarm line.
        console.clearConsole();
        settings->setText(SettingId::AlarmScript, blank);
        dispatch->dispatchAlarm(AlarmKind::Ping, false);
        EXPECT_THAT(colouredConsole(console), ElementsAre(u"{R}> Ping ALARM!"_s));
    }
    EXPECT_TRUE(shell.started().isEmpty());
    EXPECT_TRUE(shell.opened().isEmpty());
}

// What the alarm script text points to.
enum class Target
{
    ExecutableFile,
    OtherFile,
    FileWithTrailingBlank,
    Folder
};

class LocalScript : public AlarmDispatchTest, public ::testing::WithParamInterface<Target>
{
};

// Only text that names an existing file as it stands is started or opened. Anything else is posted
// to as an address, which fails here and writes the connection error line.
TEST_P(LocalScript, ExistingFileIsStartedOrOpenedOtherTextIsAnAddress)
{
    QString text;
    switch (GetParam()) {
    case Target::ExecutableFile:
    case Target::FileWithTrailingBlank:
        text = makeFile(u"alarm.sh"_s, Executable);
        break;
    case Target::OtherFile:
        text = makeFile(u"alarm.txt"_s, ReadWrite);
        break;
    case Target::Folder:
        text = programFolder();
        break;
    }
    // Kept before the blank is appended, so the expectations can name the real file.
    const QString path = text;
    if (GetParam() == Target::FileWithTrailingBlank)
        text += u' '; // the text is taken as it stands: no such file

    settings->setText(SettingId::AlarmScript, text);
    dispatch->dispatchAlarm(AlarmKind::AirConditioner, false);

    switch (GetParam()) {
    case Target::ExecutableFile:
        ASSERT_EQ(shell.started().size(), 1);
        EXPECT_EQ(shell.started()[0].program, path);
        // The executable is started bare.
        EXPECT_TRUE(shell.started()[0].arguments.isEmpty()) << "the console text is not passed";
        EXPECT_TRUE(shell.opened().isEmpty());
        EXPECT_TRUE(linesAfterAlarm().isEmpty());
        break;
    case Target::OtherFile:
        // A file without the execute bit is handed to the shell to open rather than started.
        EXPECT_THAT(shell.opened(), ElementsAre(path));
        EXPECT_TRUE(shell.started().isEmpty());
        EXPECT_TRUE(linesAfterAlarm().isEmpty());
        break;
    case Target::FileWithTrailingBlank:
    case Target::Folder:
        EXPECT_TRUE(shell.started().isEmpty());
        EXPECT_TRUE(shell.opened().isEmpty());
        EXPECT_THAT(linesAfterAlarm(), ElementsAre(u"{R}> Script URL connection error!"_s));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, LocalScript,
                         ::testing::Values(Target::ExecutableFile, Target::OtherFile,
                                           Target::FileWithTrailingBlank, Target::Folder));

// A web address or a relative path is never looked up in the working folder: a program
// planted there under the address's name (or the relative name) is neither run nor opened.
// The text is posted to instead, as an address.
TEST_F(AlarmDispatchTest, PlantedFileInTheWorkingFolderIsNeverRun)
{
    // Answers "OK" to every request, so the address call is reported as a success.
    LoopbackHttpServer script([](const httplib::Request&, httplib::Response& response) {
        response.set_content("OK", "text/plain");
    });
    const QString address = script.url(u"/alarm.php"_s);
    // "http://127.0.0.1:port/alarm.php" read as a relative path is "http:/127.0.0.1:port/alarm.php".
    const QString planted = u"http:/"_s + script.hostAndPort() + u"/alarm.php"_s;
    // The section drops the last segment, leaving the "http:/host:port" folder in which the
    // planted file is made.
    ASSERT_TRUE(QDir(testFolder()).mkpath(planted.section(u'/', 0, -2)));
    makeFile(planted, Executable);
    makeFile(u"alarm.sh"_s, Executable);
    ASSERT_TRUE(QFileInfo(testFolder() + u'/' + planted).isExecutable());
    const QString saved = QDir::currentPath();
    // From here on, both the address and "alarm.sh" read as relative paths name executable files.
    ASSERT_TRUE(QDir::setCurrent(testFolder()));
    ASSERT_TRUE(QFileInfo(address).isFile()) << "the planted file is what the address names there";

    settings->setText(SettingId::AlarmScript, address);
    dispatch->dispatchAlarm(AlarmKind::Ping, false);
    // A bare relative name is not run either; it is posted to as an address and fails.
    settings->setText(SettingId::AlarmScript, u"alarm.sh"_s);
    dispatch->dispatchAlarm(AlarmKind::Ping, false);
    // The working folder is restored right after the two dispatches.
    QDir::setCurrent(saved);

    EXPECT_TRUE(shell.started().isEmpty());
    EXPECT_TRUE(shell.opened().isEmpty());
    // Only the real address reaches the server.
    EXPECT_EQ(script.requests().size(), 1u);
    // The first alarm line is dropped, leaving the success of the first call, then the second
    // call's alarm line and its error.
    EXPECT_THAT(linesAfterAlarm(),
                ElementsAre(u"{L}> Script successfully post."_s, u"{R}> Ping ALARM!"_s,
                            u"{R}> Script URL connection error!"_s));
}

// One script answer and the console line it should produce.
struct ScriptCase
{
    const char* name;
    AlarmKind kind;
    int status;         // 0: a port that refuses
    std::string answer; // the body the script answers with
    QString timeout;
    QString line; // coloured
};

// Lets gtest print the case by its name.
void PrintTo(const ScriptCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptCall : public AlarmDispatchTest, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(ScriptCall, PostsTheConsoleTextAndReportsTheAnswer)
{
    const ScriptCase& c = GetParam();
    LoopbackHttpServer script([&c](const httplib::Request&, httplib::Response& response) {
        response.status = c.status;
        response.set_content(c.answer, "text/plain");
    });
    // Used instead of the server when the status is 0.
    RefusingPort refusing;
    settings->setText(SettingId::AlarmScript,
                      c.status == 0 ? refusing.url(u"/alarm.php"_s) : script.url(u"/alarm.php"_s));
    settings->setText(SettingId::Timeout, c.timeout);
    // An earlier line, so the posted message holds two lines: this one and the alarm line.
    console.addConsoleLine(ConsoleColour::Red,
                           u"12:00:00> 127.0.0.1:8080 Status: Connection Error"_s);

    dispatch->dispatchAlarm(c.kind, false);

    const QString alarmLine =
        c.kind == AlarmKind::AirConditioner ? u"> Air Conditioner ALARM!"_s : u"> Ping ALARM!"_s;
    EXPECT_THAT(colouredConsole(console).mid(1), ElementsAre(u"{R}"_s + alarmLine, c.line));
    const auto posts = script.requests();
    // A timeout that is not a number makes no request at all, yet it is reported like a failed
    // connection. A refused port never reaches the server either.
    if (c.status == 0 || !integerFromText(c.timeout)) {
        EXPECT_TRUE(posts.empty());
        return;
    }
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    // The message is the console text as it was after the alarm line, every line ended by CR LF.
    const QStringList lines = console.plainLines();
    const std::string message = (lines[0] + u"\r\n"_s + lines[1] + u"\r\n"_s).toStdString();
    const std::string problem = c.kind == AlarmKind::AirConditioner ? "ac" : "ping";
    EXPECT_EQ(posts[0].params.find("message")->second, message);
    EXPECT_EQ(posts[0].params.find("problem")->second, problem);
    // The form body must put message before problem.
    EXPECT_EQ(posts[0].body.rfind("message=", 0), 0u) << "message first";
    EXPECT_TRUE(posts[0].body.ends_with("&problem=" + problem)) << "problem second";
}

// Only a status of 200 with a body of exactly "OK" counts as success, and the success wording then
// depends on the kind. Any other body gives "Script post." in red, and a failed request gives the
// connection error.
INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptCall,
    ::testing::Values(
        ScriptCase{"OkAirConditioner", AlarmKind::AirConditioner, 200, "OK", u"1"_s,
                   u"{L}> Script successfully sent."_s},
        ScriptCase{"OkPing", AlarmKind::Ping, 200, "OK", u"1"_s,
                   u"{L}> Script successfully post."_s},
        ScriptCase{"OkWithLineBreak", AlarmKind::Ping, 200, "OK\n", u"1"_s, u"{R}> Script post."_s},
        ScriptCase{"OkWithBlank", AlarmKind::AirConditioner, 200, " OK", u"1"_s,
                   u"{R}> Script post."_s},
        ScriptCase{"LowerCaseOk", AlarmKind::Ping, 200, "ok", u"1"_s, u"{R}> Script post."_s},
        ScriptCase{"EmptyAnswer", AlarmKind::AirConditioner, 200, "", u"1"_s,
                   u"{R}> Script post."_s},
        ScriptCase{"OtherText", AlarmKind::Ping, 200, "Mail sent", u"1"_s, u"{R}> Script post."_s},
        // An error status fails the request, even with "OK" in the body.
        ScriptCase{"ServerError", AlarmKind::Ping, 500, "OK", u"1"_s,
                   u"{R}> Script URL connection error!"_s},
        ScriptCase{"Unreachable", AlarmKind::AirConditioner, 0, "", u"1"_s,
                   u"{R}> Script URL connection error!"_s},
        ScriptCase{"TimeoutNotANumber", AlarmKind::Ping, 200, "OK", u"one"_s,
                   u"{R}> Script URL connection error!"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// One alarm and the dial list it should arm.
struct ArmingCase
{
    const char* name;
    AlarmKind kind;
    bool overTemperature;
    QStringList dialNumbers; // of the kind's list
    int dialList;            // 0: not armed
};

void PrintTo(const ArmingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Arming : public AlarmDispatchTest, public ::testing::WithParamInterface<ArmingCase>
{
};

// Arming depends on the kind, its own number list and the over-temperature flag.
TEST_P(Arming, DependsOnTheKindTheListAndOverTemperature)
{
    const ArmingCase& c = GetParam();
    const bool air = c.kind == AlarmKind::AirConditioner;
    // The other kind's list is never looked at.
    settings->setLines(air ? SettingId::AcDialNumbers : SettingId::PingDialNumbers, c.dialNumbers);
    // The other kind's list holds a number, so arming from the wrong list would show up.
    settings->setLines(air ? SettingId::PingDialNumbers : SettingId::AcDialNumbers, {u"0700"_s});
    // The dialer is armed whatever the script did.
    RefusingPort refusing;
    settings->setText(SettingId::AlarmScript, refusing.url());

    const bool armed = dispatch->dispatchAlarm(c.kind, c.overTemperature);

    EXPECT_EQ(armed, c.dialList != 0);
    EXPECT_EQ(dialer->DialList(), c.dialList);
    // An armed dialer starts at the first number, and busy() matches the return value.
    EXPECT_EQ(dialer->DialIndex(), 0);
    EXPECT_EQ(dialer->busy(), armed);
    EXPECT_THAT(linesAfterAlarm(), ElementsAre(u"{R}> Script URL connection error!"_s));
}

// An air conditioner alarm arms list 1 only when over temperature, while a ping alarm arms list 2
// even with the flag false. Blank entries count as no numbers, whatever the flag.
INSTANTIATE_TEST_SUITE_P(
    Lists, Arming,
    ::testing::Values(
        ArmingCase{
            "AirConditionerAboveTheLimit", AlarmKind::AirConditioner, true, {u"05001111111"_s}, 1},
        ArmingCase{"AirConditionerUnreadableOnly",
                   AlarmKind::AirConditioner,
                   false,
                   {u"05001111111"_s},
                   0},
        ArmingCase{"AirConditionerBlankList",
                   AlarmKind::AirConditioner,
                   true,
                   {QString(), u"  "_s, u"\t"_s},
                   0},
        ArmingCase{"Ping", AlarmKind::Ping, false, {u"06001111111"_s}, 2},
        ArmingCase{"PingBlankList", AlarmKind::Ping, true, {u" "_s}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
