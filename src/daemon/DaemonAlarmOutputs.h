#pragma once

#include "alarm/AlarmOutputs.h"

/// The service's side of an alarm: there is no window to restore, and the sound plays where a
/// sound device is.
class DaemonAlarmOutputs : public AlarmOutputs
{
public:
    DaemonAlarmOutputs();
    ~DaemonAlarmOutputs() override;

    /// Nothing: the service has no window.
    void restoreMainWindow() override;
    void playSound(const QString& wavFile) override;
};
