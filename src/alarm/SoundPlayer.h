#pragma once

#include <QString>

/// Plays a WAV file once, asynchronously. The implementation lives in a module that is
/// loaded at the first alarm, so the program starts without the sound libraries.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    /// Starts "wavFile" from its beginning, replacing a sound that still plays; without a
    /// sound device nothing is heard and nothing fails.
    virtual void play(const QString& wavFile) = 0;

    /// The file handed to the sound device last; empty before the first play().
    virtual QString source() const = 0;
};

/// The module's one exported symbol: a new player, owned by the caller.
using CreateSoundPlayerFunction = SoundPlayer* (*)();
inline constexpr char CreateSoundPlayerSymbol[] = "tocsinel_create_sound_player";
