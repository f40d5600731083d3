#pragma once

#include "alarm/AlarmOutputs.h"

/// The service's side of an alarm: there is no window to restore, and no sound. A service
/// runs where nobody listens (often without a sound device at all); its alarms reach people
/// through the journal, the alarm script and the dialling.
class DaemonAlarmOutputs : public AlarmOutputs
{
public:
    /// Nothing: the service has no window.
    void restoreMainWindow() override;
    /// Nothing: the service plays no sound and opens no sound device.
    void playSound(const QString& wavFile) override;
};
