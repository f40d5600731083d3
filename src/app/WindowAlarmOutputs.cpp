#include "app/WindowAlarmOutputs.h"

#include <QWidget>

WindowAlarmOutputs::WindowAlarmOutputs(QWidget* window, QStringList moduleFolders)
    : m_window(window), m_sound(std::move(moduleFolders))
{
}

WindowAlarmOutputs::~WindowAlarmOutputs() = default;

QString WindowAlarmOutputs::moduleFileName()
{
    return SoundModule::fileName();
}

void WindowAlarmOutputs::restoreMainWindow()
{
    m_window->showNormal();
}

void WindowAlarmOutputs::playSound(const QString& wavFile)
{
    m_sound.play(wavFile);
}
