/*
 * Both alarm outputs do nothing: no window restored, no sound played.
 */
#include "daemon/DaemonAlarmOutputs.h"

void DaemonAlarmOutputs::restoreMainWindow() {}

void DaemonAlarmOutputs::playSound(const QString& /*wavFile*/) {}
