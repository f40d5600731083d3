#pragma once

#include <QString>
#include <QStringList>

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

    Action action = Action::Run;
    QString text;    ///< the help, the version line or the error, each ending with a line break
    QString dataDir; ///< "--data-dir": settings.ini and logs/ there; empty: the window's rule
    bool once = false;

    /// Reads "arguments" (the program name first). "productAndVersion" is the About box's
    /// text, which --version prints.
    static DaemonOptions parse(const QStringList& arguments, const QString& productAndVersion);
};

/// The exit codes of the service; with --once those that monitoring plugins use.
namespace DaemonExit {
inline constexpr int Ok = 0;       ///< ended cleanly; --once: nothing alarmed
inline constexpr int Failure = 1;  ///< the service could not start (its data folder, say)
inline constexpr int Critical = 2; ///< --once: an alarm was raised
inline constexpr int Unknown = 3;  ///< --once: the checks could not run (also a usage error)
} // namespace DaemonExit
