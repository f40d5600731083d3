// The alarm sound's module: Qt Multimedia is not in the process until the first sound, the
// module's player then gets the file, and without the module an alarm goes on silently.
#include "alarm/SoundPlayer.h"
#include "app/WindowAlarmOutputs.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

bool multimediaLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6Multimedia");
}

const QString ModuleFolder = QStringLiteral(TOCSINEL_SOUND_MODULE_DIR);
const QString AlarmWav = QStringLiteral(TOCSINEL_ALARM_WAV);

} // namespace

TEST(SoundModuleTest, MultimediaIsLoadedAtTheFirstSoundAndThePlayerGetsTheFile)
{
    QWidget window;
    WindowAlarmOutputs outputs(&window, {ModuleFolder});
    ASSERT_TRUE(QFile::exists(ModuleFolder + u'/' + WindowAlarmOutputs::moduleFileName()));
    EXPECT_FALSE(multimediaLoaded());
    EXPECT_EQ(outputs.soundPlayer(), nullptr);

    outputs.playSound(AlarmWav);
    ASSERT_NE(outputs.soundPlayer(), nullptr);
    EXPECT_EQ(outputs.soundPlayer()->source(), AlarmWav);
    EXPECT_TRUE(multimediaLoaded());

    // The next alarm reuses the player with its own file.
    QTemporaryDir dir;
    const QString other = dir.filePath(u"other.wav"_s);
    ASSERT_TRUE(QFile::copy(AlarmWav, other));
    const SoundPlayer* player = outputs.soundPlayer();
    outputs.playSound(other);
    EXPECT_EQ(outputs.soundPlayer(), player);
    EXPECT_EQ(player->source(), other);
}

TEST(SoundModuleTest, WithoutTheModuleTheAlarmIsSilent)
{
    QTemporaryDir empty;
    QWidget window;
    WindowAlarmOutputs outputs(&window, {empty.path(), empty.filePath(u"missing"_s)});

    outputs.playSound(AlarmWav);
    outputs.playSound(AlarmWav);
    EXPECT_EQ(outputs.soundPlayer(), nullptr);
}
