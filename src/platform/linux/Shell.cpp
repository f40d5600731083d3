/*
 * Starts programs and opens files for the Linux desktop: both run detached through QProcess,
 * opening goes through xdg-open, and Shell::instance() hands out either the override given to
 * setInstance() or one desktop shell shared by every caller.
 */
#include "platform/Shell.h"

#include <QProcess>

namespace {

const QString DesktopOpener = QStringLiteral("xdg-open");

class DesktopShell final : public Shell
{
public:
    bool startProgram(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }

    bool openWithDefaultApplication(const QString& target) override
    {
        // An argument list, never a shell string: the target cannot change the command.
        return QProcess::startDetached(DesktopOpener, {target});
    }
};

Shell* g_override = nullptr;

} // namespace

QString Shell::openCommandText(const QString& target) const
{
    return DesktopOpener + QStringLiteral(" \"") + target + QLatin1Char('"');
}

Shell& Shell::instance()
{
    static DesktopShell desktop;
    // Passing nullptr to setInstance() brings back the desktop shell.
    return g_override ? *g_override : desktop;
}

void Shell::setInstance(Shell* shell)
{
    g_override = shell;
}
