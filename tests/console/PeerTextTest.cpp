// What a peer writes is data: its control characters and escape sequences are replaced before
// they reach the console, so a terminal showing log.txt or the service's output can be neither
// cleared nor retitled, and a peer's line break cannot make a console line of its own.
#include "base/TextValues.h"
#include "console/EventConsole.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;

namespace {

const QString R = QString(QChar(0xfffd));

struct PeerTextCase
{
    const char* name;
    QString text;
    QString safe;
};

class ReplaceControlCharacters : public ::testing::TestWithParam<PeerTextCase>
{
};

TEST_P(ReplaceControlCharacters, GivesTheSafeForm)
{
    EXPECT_EQ(replaceControlCharacters(GetParam().text), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    PeerText, ReplaceControlCharacters,
    ::testing::Values(PeerTextCase{"Plain", u"Unit On"_s, u"Unit On"_s},
                      PeerTextCase{"TabKept", u"Unit\tOn"_s, u"Unit\tOn"_s},
                      PeerTextCase{"NonAsciiKept", u"Kühlung 温度 😀"_s, u"Kühlung 温度 😀"_s},
                      PeerTextCase{"Empty", QString(), QString()},
                      PeerTextCase{"TitleByBel", u"\x1b]0;pwned\x07Unit On"_s, R + u"Unit On"_s},
                      PeerTextCase{"TitleByEscBackslash", u"\x1b]2;pwned\x1b\\On"_s, R + u"On"_s},
                      PeerTextCase{"ClearScreen", u"\x1b[2JUnit On"_s, R + u"Unit On"_s},
                      PeerTextCase{"Colours", u"\x1b[1;31mred\x1b[0m"_s, R + u"red"_s + R},
                      PeerTextCase{"PrivateMode", u"a\x1b[?1049hb"_s, u"a"_s + R + u"b"_s},
                      PeerTextCase{"ResetTerminal", u"\x1b"_s + u"cUnit"_s, R + u"Unit"_s},
                      PeerTextCase{"CharacterSet", u"\x1b(0x"_s, R + u"x"_s},
                      PeerTextCase{"DeviceControlString", u"\x1bPq#0\x1b\\ok"_s, R + u"ok"_s},
                      PeerTextCase{"LoneEscapeAtEnd", u"On\x1b"_s, u"On"_s + R},
                      PeerTextCase{"SequenceCutByEnd", u"On\x1b[12;"_s, u"On"_s + R},
                      // Without its terminator a title string is no sequence: only its introducer
                      // goes, and nothing of the text is lost.
                      PeerTextCase{"UnterminatedTitle", u"\x1b]0;pwned"_s, R + u"0;pwned"_s},
                      PeerTextCase{"C1Csi", u"\u009b2JOn"_s, R + u"On"_s},
                      PeerTextCase{"C1Osc", u"\u009d0;pwned\u009cOn"_s, R + u"On"_s},
                      PeerTextCase{"C1NextLine", u"a\u0085b"_s, u"a"_s + R + u"b"_s},
                      PeerTextCase{"LineBreaks", u"On\r\n> Ping ALARM!"_s,
                                   u"On"_s + R + R + u"> Ping ALARM!"_s},
                      PeerTextCase{"Delete",
                                   u"a\x7f"
                                   u"b"_s,
                                   u"a"_s + R + u"b"_s},
                      PeerTextCase{"NulAndBell", QString(u"a\0b\x07"_s), u"a"_s + R + u"b"_s + R},
                      PeerTextCase{"Backspace",
                                   u"OK\x08\x08"
                                   u"Fault"_s,
                                   u"OK"_s + R + R + u"Fault"_s}),
    [](const ::testing::TestParamInfo<PeerTextCase>& info) { return info.param.name; });

// Whatever reaches the console without its source's replacement (a file path in a failure, an
// error text) is replaced there: the console and its signal carry no escape, but the console's
// own line breaks still end lines.
TEST(ConsolePeerText, ControlCharactersNeverReachTheConsole)
{
    EventConsole console;
    console.clearConsole();
    QStringList appended;
    QObject::connect(&console, &EventConsole::textAppended, &console,
                     [&](ConsoleColour, const QString& text, bool) { appended << text; });
    console.addConsoleLine(ConsoleColour::Red, u"> History not recorded: \x1b]0;pwned\x07"_s);
    console.insertConsoleText(ConsoleColour::Lime, u"> u Status: \x1b[2JOn\u009b1m\r"_s);
    EXPECT_EQ(console.plainLines(), QStringList({u"> History not recorded: "_s + R,
                                                 u"> u Status: "_s + R + u"On"_s + R}));
    for (const QString& text : appended)
        for (const QChar c : text)
            EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
                << "code " << int(c.unicode()) << " in " << text.toStdString();
}

} // namespace
