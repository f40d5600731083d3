#pragma once

#include "alarm/AlarmOutputs.h"

#include <QStringList>

/// Records what an alarm does to the desktop instead of doing it.
class AlarmOutputsRecorder : public AlarmOutputs
{
public:
    /// Counts the request.
    void restoreMainWindow() override;
    /// Records the sound file.
    void playSound(const QString& wavFile) override;

    /// How often the window was restored.
    int restoreCount() const { return m_restores; }
    /// Every sound started, in order.
    const QStringList& sounds() const { return m_sounds; }

private:
    int m_restores = 0;
    QStringList m_sounds;
};
