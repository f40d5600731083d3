// The sound module: plays the alarm through Qt Multimedia. Built as a loadable module so that
// only a program that raises an alarm pays for Qt Multimedia and its back end.
#include "alarm/SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class QtSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString& wavFile) override
    {
        // One effect object; starting it again replaces a sound that still plays.
        m_sound.stop();
        m_sound.setSource(QUrl::fromLocalFile(wavFile));
        m_sound.setLoopCount(1);
        m_sound.play();
    }

    QString source() const override { return m_sound.source().toLocalFile(); }

private:
    QSoundEffect m_sound;
};

} // namespace

extern "C" Q_DECL_EXPORT SoundPlayer* tocsinel_create_sound_player()
{
    return new QtSoundPlayer;
}
