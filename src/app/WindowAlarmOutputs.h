#pragma once

#include "alarm/AlarmOutputs.h"

#include <QStringList>

#include <memory>

class QWidget;
class SoundPlayer;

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
    const SoundPlayer* soundPlayer() const { return m_player.get(); }

    /// The file name of the sound module (without a folder).
    static QString moduleFileName();

private:
    void loadPlayer();

    QWidget* m_window;
    QStringList m_moduleFolders;
    bool m_loadTried = false;
    std::unique_ptr<SoundPlayer> m_player;
};
