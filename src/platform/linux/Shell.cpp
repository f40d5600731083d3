#include "platform/Shell.h"

#include <QProcess>

namespace {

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
        return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    }
};

Shell* g_override = nullptr;

} // namespace

Shell& Shell::instance()
{
    static DesktopShell desktop;
    return g_override ? *g_override : desktop;
}

void Shell::setInstance(Shell* shell)
{
    g_override = shell;
}
