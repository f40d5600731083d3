#pragma once

#include "alarm/AlarmOutputs.h"

#include <QStringList>

#include <string>

/// Records what an alarm does to the desktop instead of doing it.
class AlarmOutputsRecorder : public AlarmOutputs
{
public:
    /// Counts the request (or throws, see failNextRestore()).
    void restoreMainWindow() override;
    /// Records the sound file.
    void playSound(const QString& wavFile) override;
    /// Records the notification as "summary: failed|failed|...".
    void notifyAlarm(const QString& summary, const QStringList& failed) override;

    /// How often the window was restored.
    int restoreCount() const { return m_restores; }
    /// Every sound started, in order.
    const QStringList& sounds() const { return m_sounds; }
    /// Every desktop notification, in order.
    const QStringList& notifications() const { return m_notifications; }
    /// Makes the next restoreMainWindow() throw std::runtime_error("what"), as an unexpected
    /// failure of the desktop would.
    void failNextRestore(std::string what) { m_failure = std::move(what); }

private:
    std::string m_failure;
    int m_restores = 0;
    QStringList m_sounds;
    QStringList m_notifications;
};
