#pragma once

#include "daemon/ThresholdRange.h"

#include <QString>
#include <QStringList>

#include <optional>

/// What the service was asked to do on its command line.
struct DaemonOptions
{
    enum class Action
    {
        Run,         ///< monitor (for good, or one cycle with "once")
        ShowHelp,    ///< print "text" on standard output and exit 0
        ShowVersion, ///< print "text" on standard output and exit 0
        Fail,        ///< print "text" on standard error and exit with a usage error
    };

    /// The time a single check may take by default: below the 60 s after which Nagios gives
    /// up on a plugin, so the check's own UNKNOWN line says what was still running.
    static constexpr int DefaultTimeoutSeconds = 55;

    Action action = Action::Run;
    QString text;       ///< the help, the version line or the error, each ending with a line break
    QString dataDir;    ///< "--data-dir": logs/ there (and settings.ini); empty: the window's rule
    QString configFile; ///< "--config": the settings file to read; empty: searched for
    bool once = false;
    /// "--once" only: "-t": seconds the whole check may take.
    int timeoutSeconds = DefaultTimeoutSeconds;
    /// "--once" only: "-w" and "-c", the units' temperature thresholds.
    std::optional<ThresholdRange> warning;
    std::optional<ThresholdRange> critical;
    /// "--once" only: "--alarm", an alarm does what it does in the service (script, dialling,
    /// mobile record); without it the check only reports.
    bool alarm = false;
    /// "--test-mail": send one test message with the mail settings, print the outcome, exit.
    bool testMail = false;

    /// Reads "arguments" (the program name first). "productAndVersion" is the About box's
    /// text, which --version prints.
    static DaemonOptions parse(const QStringList& arguments, const QString& productAndVersion);

    /// The settings file that is read: "configFile" when given; otherwise settings.ini in
    /// "dataFolder" (ending with "/") when it is there, else "systemFile" when that is there,
    /// else settings.ini in "dataFolder" (which then is missing).
    static QString settingsFileFor(const QString& configFile, const QString& dataFolder,
                                   const QString& systemFile);
    /// The system-wide settings file (/etc/tocsinel/settings.ini unless built otherwise).
    static QString systemSettingsFile();
};

/// The exit codes of the service; with --once those that monitoring plugins use.
namespace DaemonExit {
inline constexpr int Ok = 0;           ///< ended cleanly; --once: nothing alarmed
inline constexpr int Failure = 1;      ///< the service could not start (its data folder, say)
inline constexpr int Warning = 1;      ///< --once: a unit passed its warning threshold
inline constexpr int Critical = 2;     ///< --once: an alarm was raised, or a critical threshold
inline constexpr int Unknown = 3;      ///< --once: the checks could not run (also a usage error)
inline constexpr int ConfigError = 78; ///< the service has no readable settings file (EX_CONFIG)
} // namespace DaemonExit
