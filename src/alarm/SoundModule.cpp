#include "alarm/SoundModule.h"

#include "alarm/SoundPlayer.h"
#include "platform/InstalledFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

SoundModule::SoundModule(QStringList folders) : m_folders(std::move(folders))
{
    if (m_folders.isEmpty())
        m_folders = InstalledFiles::moduleFolders(QCoreApplication::applicationDirPath());
}

SoundModule::~SoundModule() = default;

QString SoundModule::fileName()
{
    return QStringLiteral("libtocsinel_sound.so");
}

void SoundModule::load()
{
    // Tried once: the module stays loaded for the program's life, and a missing one is
    // not looked for at every alarm.
    m_loadTried = true;
    for (const QString& folder : std::as_const(m_folders)) {
        const QString path = QDir(folder).filePath(fileName());
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path);
        const auto create =
            reinterpret_cast<CreateSoundPlayerFunction>(module.resolve(CreateSoundPlayerSymbol));
        if (!create) {
            qWarning("Alarm sound unavailable: %s", qPrintable(module.errorString()));
            continue;
        }
        m_player.reset(create());
        return;
    }
    qWarning("Alarm sound unavailable: %s not found", qPrintable(fileName()));
}

void SoundModule::play(const QString& wavFile)
{
    if (!m_loadTried)
        load();
    // Without the module the alarm goes on silently, as it does without a sound device.
    if (m_player)
        m_player->play(wavFile);
}
