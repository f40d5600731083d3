#pragma once

#include <QString>
#include <QStringList>

/// What an alarm does to the desktop, provided by the window (or by a test).
/// Both are called on the user-interface thread.
class AlarmOutputs
{
public:
    virtual ~AlarmOutputs() = default;

    /// Shows the main window in its normal size and place, also when it was minimised.
    virtual void restoreMainWindow() = 0;

    /// Starts playing the WAV file once, without waiting; a new sound replaces one still playing.
    virtual void playSound(const QString& wavFile) = 0;

    /// Shows an alarm as a desktop notification, after its other steps: "summary" is the alarm
    /// line, "failed" the hosts or units that failed. Must return at once. Nothing by default
    /// (a front end without a desktop).
    virtual void notifyAlarm(const QString& summary, const QStringList& failed)
    {
        Q_UNUSED(summary);
        Q_UNUSED(failed);
    }
};
