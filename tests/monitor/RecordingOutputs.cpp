/*
 * Counts main-window restores and keeps each requested sound file in order.
 */
#include "RecordingOutputs.h"

void RecordingOutputs::restoreMainWindow()
{
    ++m_restores;
}

void RecordingOutputs::playSound(const QString& wavFile)
{
    m_sounds.append(wavFile);
}
