#pragma once

#include "alarm/AlarmOutputs.h"

class QSoundEffect;
class QWidget;

/// The window's side of an alarm: restore the main window and play the alarm sound
/// (asynchronously, once; without a sound device it fails quietly).
class WindowAlarmOutputs : public AlarmOutputs
{
public:
    explicit WindowAlarmOutputs(QWidget* window);
    ~WindowAlarmOutputs() override;

    void restoreMainWindow() override;
    void playSound(const QString& wavFile) override;

private:
    QWidget* m_window;
    QSoundEffect* m_sound = nullptr;
};
