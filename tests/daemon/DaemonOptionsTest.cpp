// The service's command line: what each set of arguments asks for.
#include "support/QtPrinters.h"

#include "daemon/DaemonOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Action = DaemonOptions::Action;

namespace {

// One command line with the action, data folder and --once flag expected from it.
struct ArgumentsCase
{
    const char* name;
    QStringList arguments; // after the program name
    Action action;
    QString dataDir;
    bool once;
    // The printed text must begin with this. An empty value matches any text, so the Run cases
    // check no text.
    QString textStart; // the text printed begins so
};

// Lets gtest name a failing case by its name.
void PrintTo(const ArgumentsCase& c, std::ostream* out)
{
    *out << c.name;
}

class DaemonOptionsTest : public ::testing::TestWithParam<ArgumentsCase>
{
};

// parse takes the whole argument list with the program name first. The second argument is the
// version text that --version prints.
TEST_P(DaemonOptionsTest, ArgumentsGiveTheirAction)
{
    const ArgumentsCase& c = GetParam();
    const DaemonOptions options =
        DaemonOptions::parse(QStringList{u"tocsineld"_s} + c.arguments, u"Tocsinel 5.0"_s);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.dataDir, c.dataDir);
    EXPECT_EQ(options.once, c.once);
    // The actual text is streamed on failure so a wrong message can be read.
    EXPECT_TRUE(options.text.startsWith(c.textStart)) << options.text.toStdString();
}

// UnknownOptionWithOnce expects once to be true even though parsing fails, so options read before
// the bad one stay recorded. "--data-dir" with nothing after it and "--data-dir=" with an empty
// value fail with different messages.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, DaemonOptionsTest,
    ::testing::Values(
        ArgumentsCase{"Nothing", {}, Action::Run, {}, false, {}},
        ArgumentsCase{"DataDir",
                      {u"--data-dir"_s, u"/var/lib/tocsinel"_s},
                      Action::Run,
                      u"/var/lib/tocsinel"_s,
                      false,
                      {}},
        ArgumentsCase{"DataDirWithEquals",
                      {u"--data-dir=/srv/t"_s, u"--once"_s},
                      Action::Run,
                      u"/srv/t"_s,
                      true,
                      {}},
        ArgumentsCase{
            "Version", {u"--version"_s}, Action::ShowVersion, {}, false, u"Tocsinel 5.0\n"_s},
        ArgumentsCase{"Help", {u"--help"_s}, Action::ShowHelp, {}, false, u"Usage: "_s},
        ArgumentsCase{
            "UnknownOption", {u"--fast"_s}, Action::Fail, {}, false, u"Unknown option 'fast'."_s},
        ArgumentsCase{"UnknownOptionWithOnce",
                      {u"--once"_s, u"--fast"_s},
                      Action::Fail,
                      {},
                      true,
                      u"Unknown option 'fast'."_s},
        ArgumentsCase{"DataDirMissingValue",
                      {u"--data-dir"_s},
                      Action::Fail,
                      {},
                      false,
                      u"Missing value after '--data-dir'."_s},
        ArgumentsCase{"DataDirEmpty",
                      {u"--data-dir="_s},
                      Action::Fail,
                      {},
                      false,
                      u"The data folder given with --data-dir is empty."_s},
        ArgumentsCase{"StrayArgument",
                      {u"/auto"_s},
                      Action::Fail,
                      {},
                      false,
                      u"Unexpected argument '/auto'."_s}),
    [](const auto& info) { return std::string(info.param.name); });

// The options of a single check and --config: their values, and the usage errors they make.
struct CheckOptionsCase
{
    // A command line for a single check, with the values the parsed options must hold.
    const char* name;
    QStringList arguments;
    Action action;
    QString configFile;
    // 55 when -t is not given, as every case without it expects.
    int timeoutSeconds;
    // Compared through text(), so the range is expected exactly as typed.
    QString warning; // the range's text; empty: none
    QString critical;
    bool alarm;
    QString textStart;
};

void PrintTo(const CheckOptionsCase& c, std::ostream* out)
{
    *out << c.name;
}

class CheckOptionsTest : public ::testing::TestWithParam<CheckOptionsCase>
{
};

// The values are checked only when parsing succeeds. After a usage error, only the action and the
// message are compared.
TEST_P(CheckOptionsTest, ValuesAndUsageErrors)
{
    const CheckOptionsCase& c = GetParam();
    const DaemonOptions options =
        DaemonOptions::parse(QStringList{u"tocsineld"_s} + c.arguments, u"Tocsinel 5.0"_s);
    EXPECT_EQ(options.action, c.action);
    EXPECT_TRUE(options.text.startsWith(c.textStart)) << options.text.toStdString();
    if (c.action != Action::Run)
        return;
    EXPECT_EQ(options.configFile, c.configFile);
    EXPECT_EQ(options.timeoutSeconds, c.timeoutSeconds);
    // warning and critical are optional ranges. An absent one compares as the empty text.
    EXPECT_EQ(options.warning ? options.warning->text() : QString(), c.warning);
    EXPECT_EQ(options.critical ? options.critical->text() : QString(), c.critical);
    EXPECT_EQ(options.alarm, c.alarm);
}

// --warning, --critical and --alarm are usage errors without --once, but --config is not. "-t 0"
// is rejected with the "not a whole number" message. A reversed range such as "30:20" is named
// with its option. "-c @-5:30" shows that a value beginning with "@" and holding a minus is taken
// as the option's value.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CheckOptionsTest,
    ::testing::Values(
        CheckOptionsCase{"Defaults", {u"--once"_s}, Action::Run, {}, 55, {}, {}, false, {}},
        CheckOptionsCase{"ShortOptions",
                         {u"--once"_s, u"-t"_s, u"2"_s, u"-w"_s, u"25"_s, u"-c"_s, u"@-5:30"_s},
                         Action::Run,
                         {},
                         2,
                         u"25"_s,
                         u"@-5:30"_s,
                         false,
                         {}},
        CheckOptionsCase{"LongOptionsAndAlarm",
                         {u"--once"_s, u"--timeout=9"_s, u"--warning=~:24"_s, u"--critical"_s,
                          u"10:"_s, u"--alarm"_s},
                         Action::Run,
                         {},
                         9,
                         u"~:24"_s,
                         u"10:"_s,
                         true,
                         {}},
        CheckOptionsCase{"Config",
                         {u"--config"_s, u"/etc/site/tocsinel.ini"_s},
                         Action::Run,
                         u"/etc/site/tocsinel.ini"_s,
                         55,
                         {},
                         {},
                         false,
                         {}},
        CheckOptionsCase{"ConfigEmpty",
                         {u"--config="_s},
                         Action::Fail,
                         {},
                         55,
                         {},
                         {},
                         false,
                         u"The settings file given with --config is empty."_s},
        CheckOptionsCase{"MalformedRange",
                         {u"--once"_s, u"-c"_s, u"30:20"_s},
                         Action::Fail,
                         {},
                         55,
                         {},
                         {},
                         false,
                         u"The --critical range '30:20' is not a range"_s},
        CheckOptionsCase{"TimeoutNotANumber",
                         {u"--once"_s, u"-t"_s, u"0"_s},
                         Action::Fail,
                         {},
                         55,
                         {},
                         {},
                         false,
                         u"The time-out '0' is not a whole number"_s},
        CheckOptionsCase{"ThresholdWithoutOnce",
                         {u"-w"_s, u"25"_s},
                         Action::Fail,
                         {},
                         55,
                         {},
                         {},
                         false,
                         u"--warning goes with --once."_s},
        CheckOptionsCase{"AlarmWithoutOnce",
                         {u"--alarm"_s},
                         Action::Fail,
                         {},
                         55,
                         {},
                         {},
                         false,
                         u"--alarm goes with --once."_s}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the settings come from: --config, else the data folder's file, else the system-wide
// one, else the data folder's (missing) file.
TEST(DaemonOptionsSettingsFile, ConfigThenDataFolderThenSystem)
{
    // Every path lives under a temporary folder, so the test reads and creates nothing in the real
    // /etc.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + u"/data/"_s;
    const QString system = dir.filePath(u"etc/settings.ini"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"etc"_s)));
    // Creates an empty file by opening it for writing. Only its existence matters to
    // settingsFileFor.
    const auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    // Neither file exists yet, so the data folder's file is chosen anyway, and a missing file
    // there is the end of the search.
    EXPECT_EQ(DaemonOptions::settingsFileFor({}, data, system), data + u"settings.ini"_s);
    touch(system);
    // Only the system-wide file exists, so it is used.
    EXPECT_EQ(DaemonOptions::settingsFileFor({}, data, system), system);
    touch(data + u"settings.ini"_s);
    // Once both exist, the data folder's file wins over the system-wide one.
    EXPECT_EQ(DaemonOptions::settingsFileFor({}, data, system), data + u"settings.ini"_s);
    // A --config path is used even though it does not exist. It comes back cleaned, with "x/.."
    // removed.
    EXPECT_EQ(DaemonOptions::settingsFileFor(dir.filePath(u"x/../given.ini"_s), data, system),
              dir.filePath(u"given.ini"_s));
    EXPECT_EQ(DaemonOptions::systemSettingsFile(), u"/etc/tocsinel/settings.ini"_s);
}

// The help names every option, the settings search, the signals, the journal priorities and
// the exit codes a monitoring system and an administrator rely on.
TEST(DaemonOptionsHelp, TellsOptionsSignalsAndExitCodes)
{
    // The help comes from parse itself, given --help, so it is the text the program really prints.
    const QString help =
        DaemonOptions::parse({u"tocsineld"_s, u"--help"_s}, u"Tocsinel 5.0"_s).text;
    // Each of these pieces must appear somewhere in the help, including the journal priority "<3>"
    // and the exit code 78 for missing settings.
    for (const QString& part :
         {u"--data-dir <dir>"_s, u"--config <file>"_s, u"--once"_s, u"-t, --timeout <seconds>"_s,
          u"-w, --warning <range>"_s, u"-c, --critical <range>"_s, u"--alarm"_s, u"--version"_s,
          u"/etc/tocsinel/settings.ini"_s, u"SIGHUP"_s, u"SIGUSR1"_s, u"SIGTERM"_s, u"<3>"_s,
          u"0 OK, 1 WARNING"_s, u"2 CRITICAL"_s, u"3 UNKNOWN"_s, u"78 no settings"_s})
        EXPECT_TRUE(help.contains(part)) << part.toStdString();
}

} // namespace
