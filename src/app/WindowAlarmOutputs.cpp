#include "app/WindowAlarmOutputs.h"

#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

WindowAlarmOutputs::WindowAlarmOutputs(QWidget* window) : m_window(window) {}

WindowAlarmOutputs::~WindowAlarmOutputs()
{
    delete m_sound;
}

void WindowAlarmOutputs::restoreMainWindow()
{
    m_window->showNormal();
}

void WindowAlarmOutputs::playSound(const QString& wavFile)
{
    // One effect object; starting it again replaces a sound that still plays.
    if (!m_sound)
        m_sound = new QSoundEffect;
    m_sound->stop();
    m_sound->setSource(QUrl::fromLocalFile(wavFile));
    m_sound->setLoopCount(1);
    m_sound->play();
}
