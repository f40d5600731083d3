#pragma once

#include "alarm/AlarmOutputs.h"

#include <QStringList>

/// The window side of an alarm, recorded instead of shown.
class RecordingOutputs : public AlarmOutputs
{
public:
    void restoreMainWindow() override { ++m_restores; }
    void playSound(const QString& wavFile) override { m_sounds.append(wavFile); }

    /// How often the window was restored.
    int restores() const { return m_restores; }
    /// The sound files started, in order.
    QStringList sounds() const { return m_sounds; }

private:
    int m_restores = 0;
    QStringList m_sounds;
};
