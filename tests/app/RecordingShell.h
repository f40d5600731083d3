#pragma once

#include "platform/Shell.h"

#include <QList>

/// A shell that starts and opens nothing and records every request instead.
class RecordingShell : public Shell
{
public:
    struct Start
    {
        QString program;
        QStringList arguments;
    };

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
