#pragma once

#include "platform/Shell.h"

#include <QList>

/// A shell that starts and opens nothing and records every request instead. Installs itself
/// as the shell in use for its lifetime.
class RecordingShell : public Shell
{
public:
    struct Start
    {
        QString program;
        QStringList arguments;
    };

    RecordingShell();
    ~RecordingShell() override;
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    /// Records the request and reports success.
    bool startProgram(const QString& program, const QStringList& arguments) override;
    /// Records the request and reports success.
    bool openWithDefaultApplication(const QString& target) override;

    /// Every startProgram() request, in order.
    const QList<Start>& started() const { return m_started; }
    /// Every openWithDefaultApplication() request, in order.
    const QStringList& opened() const { return m_opened; }

private:
    QList<Start> m_started;
    QStringList m_opened;
};
