#pragma once

#include "alarm/AlarmOutputs.h"
#include "alarm/SoundModule.h"

#include <QStringList>

class QWidget;

/// The window's side of an alarm: restore the main window and play the alarm sound
/// (asynchronously, once; without a sound device it fails quietly).
class WindowAlarmOutputs : public AlarmOutputs
{
public:
    /// The sound module is looked for in "moduleFolders" at the first sound; by default
    /// beside the executable, then in the installed module folder (InstalledFiles).
    explicit WindowAlarmOutputs(QWidget* window, QStringList moduleFolders = {});
    ~WindowAlarmOutputs() override;

    void restoreMainWindow() override;
    void playSound(const QString& wavFile) override;

    /// The player from the sound module; null before the first sound or without the module.
    const SoundPlayer* soundPlayer() const { return m_sound.player(); }

    /// The file name of the sound module (without a folder).
    static QString moduleFileName();

private:
    QWidget* m_window;
    SoundModule m_sound;
};
