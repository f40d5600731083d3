#pragma once

#include "alarm/AlarmOutputs.h"
#include "alarm/SoundModule.h"

#include <QStringList>

#include <functional>
#include <memory>

class DesktopNotifier;
class QWidget;

/// The window's side of an alarm: restore the main window, play the alarm sound
/// (asynchronously, once; without a sound device it fails quietly) and show a desktop
/// notification whose click restores the window.
class WindowAlarmOutputs : public AlarmOutputs
{
public:
    /// The sound module is looked for in "moduleFolders" at the first sound; by default
    /// beside the executable, then in the installed module folder (InstalledFiles).
    explicit WindowAlarmOutputs(QWidget* window, QStringList moduleFolders = {});
    ~WindowAlarmOutputs() override;

    void restoreMainWindow() override;
    void playSound(const QString& wavFile) override;
    void notifyAlarm(const QString& summary, const QStringList& failed) override;

    /// Where a notification that cannot be shown is said (once): a red console line.
    void setProblemLine(std::function<void(const QString&)> line)
    {
        m_problemLine = std::move(line);
    }
    /// The notifier, made at the first notification; null before.
    DesktopNotifier* notifier() const { return m_notifier.get(); }

    /// The player from the sound module; null before the first sound or without the module.
    const SoundPlayer* soundPlayer() const { return m_sound.player(); }

    /// The file name of the sound module (without a folder).
    static QString moduleFileName();

private:
    QWidget* m_window;
    SoundModule m_sound;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::function<void(const QString&)> m_problemLine;
};
