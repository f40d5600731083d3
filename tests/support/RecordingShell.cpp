/*
 * Registers itself as the Shell instance from construction until destruction, appends every start
 * or open request to a list, and always reports success.
 */
#include "support/RecordingShell.h"

RecordingShell::RecordingShell()
{
    Shell::setInstance(this);
}

RecordingShell::~RecordingShell()
{
    Shell::setInstance(nullptr);
}

bool RecordingShell::startProgram(const QString& program, const QStringList& arguments)
{
    m_started.append({program, arguments});
    return true;
}

bool RecordingShell::openWithDefaultApplication(const QString& target)
{
    m_opened.append(target);
    return true;
}
