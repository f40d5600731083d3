// The service's command line: what each set of arguments asks for.
#include "support/QtPrinters.h"

#include "daemon/DaemonOptions.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Action = DaemonOptions::Action;

namespace {

struct ArgumentsCase
{
    const char* name;
    QStringList arguments; // after the program name
    Action action;
    QString dataDir;
    bool once;
    QString textStart; // the text printed begins so
};

void PrintTo(const ArgumentsCase& c, std::ostream* out)
{
    *out << c.name;
}

class DaemonOptionsTest : public ::testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(DaemonOptionsTest, ArgumentsGiveTheirAction)
{
    const ArgumentsCase& c = GetParam();
    const DaemonOptions options =
        DaemonOptions::parse(QStringList{u"tocsineld"_s} + c.arguments, u"Tocsinel 5.0"_s);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.dataDir, c.dataDir);
    EXPECT_EQ(options.once, c.once);
    EXPECT_TRUE(options.text.startsWith(c.textStart)) << options.text.toStdString();
}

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

// The help names every option, the signals and the exit codes a monitoring system relies on.
TEST(DaemonOptionsHelp, TellsOptionsSignalsAndExitCodes)
{
    const QString help =
        DaemonOptions::parse({u"tocsineld"_s, u"--help"_s}, u"Tocsinel 5.0"_s).text;
    for (const QString& part : {u"--data-dir <dir>"_s, u"--once"_s, u"--version"_s, u"SIGHUP"_s,
                                u"SIGUSR1"_s, u"SIGTERM"_s, u"2 an alarm was raised"_s,
                                u"0 nothing alarmed"_s, u"3 the checks could not run"_s})
        EXPECT_TRUE(help.contains(part)) << part.toStdString();
}

} // namespace
