#pragma once

#include <QString>
#include <QStringList>

/// Starting programs and opening files or addresses the way the desktop does.
/// One implementation per platform; tests install their own to observe the calls.
class Shell
{
public:
    virtual ~Shell() = default;

    /// Starts "program" with exactly these arguments, without waiting; false when it did not start.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;

    /// Opens a local file, folder or web address with the desktop's default application.
    virtual bool openWithDefaultApplication(const QString& target) = 0;

    /// The command openWithDefaultApplication(target) runs, as a user would type it (for
    /// messages only; it is never run as a string).
    virtual QString openCommandText(const QString& target) const;

    /// The shell in use: the platform's own unless a test installed another.
    static Shell& instance();

    /// Installs "shell" (not owned) in place of the platform's own; nullptr restores it.
    static void setInstance(Shell* shell);
};
