/*
 * Carries out an alarm on the desktop: restoring the main window, playing a sound through a
 * SoundModule searched in the given folders, and posting a desktop notification. The
 * DesktopNotifier is made only at the first notifyAlarm(), and from then on a click on a
 * notification restores, raises and activates the window.
 */
#include "app/WindowAlarmOutputs.h"

#include "app/AppIcon.h"
#include "app/DesktopNotifier.h"

#include <QGuiApplication>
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

void WindowAlarmOutputs::notifyAlarm(const QString& summary, const QStringList& failed)
{
    // Creation and both connections happen together once, so later alarms never connect the
    // handlers twice.
    if (!m_notifier) {
        // Made at the first alarm: a window that never raises one never talks to the bus.
        m_notifier = std::make_unique<DesktopNotifier>(QGuiApplication::applicationDisplayName(),
                                                       appIcon().pixmap(64, 64).toImage());
        // With m_window as context object, both handlers are dropped when the window is destroyed.
        QObject::connect(m_notifier.get(), &DesktopNotifier::activated, m_window, [this] {
            restoreMainWindow();
            m_window->raise();
            m_window->activateWindow();
        });
        QObject::connect(m_notifier.get(), &DesktopNotifier::unavailable, m_window,
                         [this](const QString& reason) {
                             // Without setProblemLine() having been called, a notifier's
                             // unavailability is dropped silently.
                             if (m_problemLine)
                                 m_problemLine(QStringLiteral("No desktop notification: ") +
                                               reason);
                         });
    }
    // The failed items become the notification body, one per line.
    m_notifier->notify(summary, failed.join(QLatin1Char('\n')));
}
