#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class SoundPlayer;

/// The alarm sound's player from the sound module, loaded at the first sound, so a program
/// starts without Qt Multimedia and only one that sounds an alarm pays for it. Works under any
/// Qt application object, with or without a display; without the module the alarm goes on
/// silently, as it does without a sound device. Lives on the user-interface thread.
class SoundModule
{
public:
    /// The module is looked for in "folders" at the first sound; by default beside the
    /// executable, then in the installed module folder (InstalledFiles).
    explicit SoundModule(QStringList folders = {});
    ~SoundModule();
    SoundModule(const SoundModule&) = delete;
    SoundModule& operator=(const SoundModule&) = delete;

    /// Starts playing "wavFile" once, without waiting; a new sound replaces one still playing.
    void play(const QString& wavFile);

    /// The module's player; null before the first sound or without the module.
    const SoundPlayer* player() const { return m_player.get(); }

    /// The file name of the sound module (without a folder).
    static QString fileName();

private:
    void load();

    QStringList m_folders;
    bool m_loadTried = false;
    std::unique_ptr<SoundPlayer> m_player;
};
