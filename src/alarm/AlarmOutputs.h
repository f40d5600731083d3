#pragma once

#include <QString>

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
};
