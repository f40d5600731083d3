#include "daemon/DaemonOptions.h"

#include <QCommandLineParser>

namespace {

// What --help adds after the options: signals, output and exit codes.
const char* const Description =
    "Tocsinel's headless monitor: the window program's check cycle (air-conditioner\n"
    "units, pings, alarms, log.txt) without a window, for a machine with no desktop.\n"
    "\n"
    "It reads settings.ini from the data folder and never writes it. Every line the\n"
    "window's event console shows is printed on standard output, time-stamped as\n"
    "there, in colour when standard output is a terminal.\n"
    "\n"
    "Signals: SIGHUP reads settings.ini again (after a check in progress), SIGUSR1\n"
    "starts a check now, SIGTERM and SIGINT end the service (exit status 0).\n"
    "\n"
    "--once runs one check cycle at once and prints nothing on standard output but\n"
    "one summary line in the monitoring-plugin format: \"TOCSINEL OK - ...\",\n"
    "\"TOCSINEL CRITICAL - ...\" or \"TOCSINEL UNKNOWN - ...\", and after \"|\" the\n"
    "performance data: each unit's temperature with the alarm temperature as the\n"
    "critical threshold, each host's round trip in ms. The console lines go to\n"
    "log.txt as always. Exit status: 0 nothing alarmed, 2 an alarm was raised,\n"
    "3 the checks could not run (the data folder cannot be made or written, a\n"
    "usage error).";

} // namespace

DaemonOptions DaemonOptions::parse(const QStringList& arguments, const QString& productAndVersion)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep settings.ini and logs/ in <dir> (created if missing). Default: the "
                       "window program's data folder (the program's folder when it is "
                       "writable and not an installed copy, else "
                       "~/.local/share/ZUNBRIK/Tocsinel/)."),
        QStringLiteral("dir"));
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Run one check cycle now, print its summary "
                                                 "line and exit with 0, 2 or 3 (see above)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(dataDir);
    parser.addOption(once);

    DaemonOptions options;
    if (!parser.parse(arguments)) {
        options.action = Action::Fail;
        options.text = parser.errorText() + QLatin1Char('\n');
        // A monitoring system that calls "--once" wrongly should see UNKNOWN.
        options.once = arguments.contains(QStringLiteral("--once"));
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.action = Action::Fail;
        options.text = QStringLiteral("Unexpected argument '%1'.\n")
                           .arg(parser.positionalArguments().constFirst());
        options.once = parser.isSet(once);
        return options;
    }
    if (parser.isSet(help)) {
        options.action = Action::ShowHelp;
        options.text = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Action::ShowVersion;
        options.text = productAndVersion + QLatin1Char('\n');
        return options;
    }
    options.once = parser.isSet(once);
    if (parser.isSet(dataDir)) {
        options.dataDir = parser.value(dataDir);
        if (options.dataDir.isEmpty()) {
            options.action = Action::Fail;
            options.text = QStringLiteral("The data folder given with --data-dir is empty.\n");
        }
    }
    return options;
}
