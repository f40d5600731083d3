#pragma once

#include "alarm/AlarmOutputs.h"
#include "alarm/SoundModule.h"

/// The service's side of an alarm: there is no window to restore, and the sound plays through
/// the window program's sound module where that module and a sound device are (silently
/// nothing otherwise; the service never waits on it).
class DaemonAlarmOutputs : public AlarmOutputs
{
public:
    DaemonAlarmOutputs();
    ~DaemonAlarmOutputs() override;

    /// Nothing: the service has no window.
    void restoreMainWindow() override;
    void playSound(const QString& wavFile) override;

private:
    SoundModule m_sound;
};
