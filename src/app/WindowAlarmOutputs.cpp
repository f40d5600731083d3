#include "app/WindowAlarmOutputs.h"

#include "app/SoundPlayer.h"
#include "platform/InstalledFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QWidget>

WindowAlarmOutputs::WindowAlarmOutputs(QWidget* window, QStringList moduleFolders)
    : m_window(window), m_moduleFolders(std::move(moduleFolders))
{
    if (m_moduleFolders.isEmpty()) {
        m_moduleFolders = InstalledFiles::moduleFolders(QCoreApplication::applicationDirPath());
    }
}

WindowAlarmOutputs::~WindowAlarmOutputs() = default;

QString WindowAlarmOutputs::moduleFileName()
{
    return QStringLiteral("libtocsinel_sound.so");
}

void WindowAlarmOutputs::restoreMainWindow()
{
    m_window->showNormal();
}

void WindowAlarmOutputs::loadPlayer()
{
    // Tried once: the module stays loaded for the program's life, and a missing one is
    // not looked for at every alarm.
    m_loadTried = true;
    for (const QString& folder : std::as_const(m_moduleFolders)) {
        const QString path = QDir(folder).filePath(moduleFileName());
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
    qWarning("Alarm sound unavailable: %s not found", qPrintable(moduleFileName()));
}

void WindowAlarmOutputs::playSound(const QString& wavFile)
{
    if (!m_loadTried)
        loadPlayer();
    // Without the module the alarm goes on silently, as it does without a sound device.
    if (m_player)
        m_player->play(wavFile);
}
