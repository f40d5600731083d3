#include "AlarmOutputsRecorder.h"

void AlarmOutputsRecorder::restoreMainWindow()
{
    ++m_restores;
}

void AlarmOutputsRecorder::playSound(const QString& wavFile)
{
    m_sounds.append(wavFile);
}
