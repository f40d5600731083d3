#include "daemon/DaemonAlarmOutputs.h"

DaemonAlarmOutputs::DaemonAlarmOutputs() = default;

DaemonAlarmOutputs::~DaemonAlarmOutputs() = default;

void DaemonAlarmOutputs::restoreMainWindow() {}

void DaemonAlarmOutputs::playSound(const QString& wavFile)
{
    m_sound.play(wavFile);
}
