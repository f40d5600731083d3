/*
 * Reads the service's command line into a DaemonOptions and finds which settings file the service
 * reads. parse() builds a QCommandLineParser with the help text, the options and their
 * descriptions. It then checks in a fixed order: parse errors, stray arguments, help, version,
 * empty folder or file values, options that need --once, the time-out, the two ranges, and last
 * --test-mail against --once. The first failure returns an Action::Fail with its message, and any
 * later checks are skipped. settingsFileFor() picks between the --config file, the data folder's
 * settings.ini and the system-wide file.
 */
#include "daemon/DaemonOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#ifndef TOCSINEL_SYSTEM_SETTINGS_FILE
// A build can define this path to change it. The literal is also spliced into Description by
// string-literal concatenation, so the help text names the same file.
#define TOCSINEL_SYSTEM_SETTINGS_FILE "/etc/tocsinel/settings.ini"
#endif

namespace {

// What --help adds after the options: settings, signals, output and exit codes.
const char* const Description =
    "Tocsinel's headless monitor: the window program's check cycle (air-conditioner\n"
    "units, pings, alarms, log.txt) without a window, for a machine with no desktop.\n"
    "\n"
    "Settings: the file given with --config; without it settings.ini in the data\n"
    "folder, or " TOCSINEL_SYSTEM_SETTINGS_FILE " when the data folder has none.\n"
    "The file is only read, never written. Without a readable settings file the\n"
    "service does not start (exit status 78).\n"
    "\n"
    "The service checks once at start, then every check interval. Every line the\n"
    "window's event console shows is printed on standard output, time-stamped as\n"
    "there, in colour when standard output is a terminal. When standard output is\n"
    "the systemd journal, each line carries its priority instead (<3> the alarms,\n"
    "<4> other red lines and warnings, <6> the rest) and no time stamp.\n"
    "\n"
    "Signals: SIGHUP reads the settings file again (after a check in progress),\n"
    "SIGUSR1 starts a check now, SIGTERM and SIGINT end the service (exit status 0).\n"
    "\n"
    "--once runs one check cycle at once and prints nothing on standard output but\n"
    "one summary line in the monitoring-plugin format: \"TOCSINEL OK - ...\",\n"
    "\"TOCSINEL WARNING - ...\", \"TOCSINEL CRITICAL - ...\" or \"TOCSINEL UNKNOWN -\n"
    "...\", its parts joined with \" / \", and after \"|\" the performance data: each\n"
    "unit's temperature with its thresholds, each host's round trip in ms and packet\n"
    "loss in %. An alarm is reported, not raised (no alarm script, dialling or mobile\n"
    "record) unless --alarm is given; log.txt is written as always.\n"
    "\n"
    "Exit status of --once: 0 OK, 1 WARNING (a unit past -w), 2 CRITICAL (an\n"
    "alarm, a unit past -c or without a reading), 3 UNKNOWN (no readable settings,\n"
    "a setting without a whole number, no permission to ping, the time-out, a usage\n"
    "error). The service: 0 ended by a signal, 1 could not start, 78 no settings.";

// "-t": a whole number of seconds from 1 on.
std::optional<int> seconds(const QString& text)
{
    // toInt() clears "ok" for text that is not a whole number. The "> 0" test then rejects "0" and
    // negative values, so "-t abc", "-t 0" and "-t -5" all give nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString DaemonOptions::systemSettingsFile()
{
    // Built from the same macro as the help text, so the two cannot disagree.
    return QStringLiteral(TOCSINEL_SYSTEM_SETTINGS_FILE);
}

QString DaemonOptions::settingsFileFor(const QString& configFile, const QString& dataFolder,
                                       const QString& systemFile)
{
    // A given --config file is only made absolute and cleaned; its existence is not checked here,
    // so a missing one is still returned.
    if (!configFile.isEmpty())
        return QDir::cleanPath(QDir(configFile).absolutePath());
    const QString own = dataFolder + QStringLiteral("settings.ini");
    // Example with dataFolder "/srv/t/": if "/srv/t/settings.ini" exists it wins. If it does not
    // but the system file exists, the system file is returned. If neither exists,
    // "/srv/t/settings.ini" is returned, which then is missing. An empty systemFile always falls
    // back to the data folder's file.
    if (QFileInfo::exists(own) || systemFile.isEmpty() || !QFileInfo::exists(systemFile))
        return own;
    return systemFile;
}

DaemonOptions DaemonOptions::parse(const QStringList& arguments, const QString& productAndVersion)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    // Lets a single dash with a word, such as "-once", be read as the long option "--once", while
    // "-t", "-w" and "-c" stay single-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep logs/ (and settings.ini, unless --config says otherwise) in <dir> "
                       "(created if missing). Default: the window program's data folder (the "
                       "program's folder when it is writable and not an installed copy, else "
                       "~/.local/share/ZUNBRIK/Tocsinel/)."),
        QStringLiteral("dir"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read the settings from <file> (never "
                                                   "written)."),
                                    QStringLiteral("file"));
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Run one check cycle now, print its summary "
                                                 "line and exit with 0, 1, 2 or 3 (see above)."));
    // "-t" and "--timeout" are one option; %1 becomes DefaultTimeoutSeconds in the help text.
    const QCommandLineOption timeout(
        {QStringLiteral("t"), QStringLiteral("timeout")},
        QStringLiteral("With --once: give up after <seconds> (default %1) with UNKNOWN, naming "
                       "what was still running.")
            .arg(DefaultTimeoutSeconds),
        QStringLiteral("seconds"));
    const QCommandLineOption warning(
        {QStringLiteral("w"), QStringLiteral("warning")},
        QStringLiteral("With --once: WARNING for a unit whose temperature <range> alerts on "
                       "(monitoring-plugin ranges: N outside 0..N, N: below N, ~:N above N, N:M "
                       "outside N..M, @N:M inside N..M)."),
        QStringLiteral("range"));
    const QCommandLineOption critical(
        {QStringLiteral("c"), QStringLiteral("critical")},
        QStringLiteral("With --once: CRITICAL for a unit whose temperature <range> alerts on, "
                       "or that gave no reading. Without -w and -c a temperature above the alarm "
                       "temperature is critical."),
        QStringLiteral("range"));
    const QCommandLineOption alarm(QStringLiteral("alarm"),
                                   QStringLiteral("With --once: an alarm also calls the alarm "
                                                  "script, dials and sends the mobile record."));
    const QCommandLineOption testMail(
        QStringLiteral("test-mail"),
        QStringLiteral("Send one test message with the mail settings (Mail Server, Mail From, "
                       "Mail To, Mail User, Mail Password), print the outcome and exit: 0 sent, "
                       "1 not sent."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Help and version were added first, so they are listed before these options in the help text.
    parser.addOptions({dataDir, config, once, timeout, warning, critical, alarm, testMail});

    DaemonOptions options;
    // Captures "options" by reference, so a failure keeps whatever was already set (notably
    // "once"). It returns a copy with the error text ending in a line break, as the header's
    // "text" requires.
    auto fail = [&](const QString& text) {
        options.action = Action::Fail;
        options.text = text + QLatin1Char('\n');
        return options;
    };
    // After a failed parse, isSet() cannot be relied on, so the raw arguments are searched. Only
    // the exact argument "--once" is matched there.
    if (!parser.parse(arguments)) {
        // A monitoring system that calls "--once" wrongly should see UNKNOWN.
        options.once = arguments.contains(QStringLiteral("--once"));
        return fail(parser.errorText());
    }
    // Set before every later check, so each later failure still carries "once" and is reported as
    // a single check's failure.
    options.once = parser.isSet(once);
    // Checked before help and version, so "--help extra" fails rather than printing help.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unexpected argument '%1'.")
                        .arg(parser.positionalArguments().constFirst()));
    // Help and version return before any value is checked, so "--help --data-dir=" still prints
    // help.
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
    if (parser.isSet(dataDir)) {
        options.dataDir = parser.value(dataDir);
        // "--data-dir=" is set but empty, and is refused rather than falling back to the default
        // folder.
        if (options.dataDir.isEmpty())
            return fail(QStringLiteral("The data folder given with --data-dir is empty."));
    }
    if (parser.isSet(config)) {
        options.configFile = parser.value(config);
        if (options.configFile.isEmpty())
            return fail(QStringLiteral("The settings file given with --config is empty."));
    }
    // names().constLast() is the long name, so "-w 30" without --once fails with "--warning goes
    // with --once.".
    for (const QCommandLineOption* onceOnly : {&timeout, &warning, &critical, &alarm})
        if (parser.isSet(*onceOnly) && !options.once)
            return fail(
                QStringLiteral("--%1 goes with --once.").arg(onceOnly->names().constLast()));
    if (parser.isSet(timeout)) {
        const std::optional<int> value = seconds(parser.value(timeout));
        if (!value)
            return fail(
                QStringLiteral("The time-out '%1' is not a whole number of seconds above 0.")
                    .arg(parser.value(timeout)));
        // Only a valid value replaces the default; without -t the default of 55 seconds stays.
        options.timeoutSeconds = *value;
    }
    // Pairs each range option with its field, so one loop parses both. A range that fails leaves
    // nullopt in its field, but the whole result is then a Fail.
    const std::pair<const QCommandLineOption*, std::optional<ThresholdRange>*> ranges[] = {
        {&warning, &options.warning}, {&critical, &options.critical}};
    for (const auto& [option, range] : ranges) {
        if (!parser.isSet(*option))
            continue;
        *range = ThresholdRange::parse(parser.value(*option));
        if (!*range)
            return fail(QStringLiteral("The --%1 range '%2' is not a range (N, N:, ~:N, N:M or "
                                       "@N:M).")
                            .arg(option->names().constLast(), parser.value(*option)));
    }
    options.alarm = parser.isSet(alarm);
    options.testMail = parser.isSet(testMail);
    // Checked last, so an earlier error (a bad range, say) is the one reported when both mistakes
    // are made.
    if (options.testMail && options.once)
        return fail(QStringLiteral("--test-mail does not go with --once."));
    // Action is still Run here.
    return options;
}
