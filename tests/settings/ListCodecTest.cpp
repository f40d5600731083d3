#include "settings/ListCodec.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
namespace {

struct DecodeCase
{
    QString value;
    QStringList lines;
};

TEST(ListCodecTest, DecodesStoredValues)
{
    const QList<DecodeCase> cases{
        {u""_s, {}},
        {u"8.8.8.8"_s, {u"8.8.8.8"_s}},
        {u"a;;b"_s, {u"a"_s, u""_s, u"b"_s}},
        {u";"_s, {u""_s}},
        {u";;"_s, {u""_s, u""_s}},
        {u"a;"_s, {u"a"_s}},
        {u"a;;"_s, {u"a"_s, u""_s}},
        {u"a;   "_s, {u"a"_s}},           // a blank tail is dropped
        {u"a; b "_s, {u"a"_s, u" b "_s}}, // a tail with text is kept untrimmed
        {u"  "_s, {}},
        {u" a ;b"_s, {u" a "_s, u"b"_s}}, // lines before a separator are never trimmed
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(decodeList(c.value), c.lines) << c.value.toStdString();
}

struct EncodeCase
{
    QStringList lines;
    QString value;
    QStringList reloaded; // what the next load gives
};

TEST(ListCodecTest, EncodesLinesAndReloads)
{
    const QList<EncodeCase> cases{
        {{}, u""_s, {}},
        {{u"host1"_s, u"host2"_s}, u"host1;host2"_s, {u"host1"_s, u"host2"_s}},
        // An empty middle line becomes two separators in a row and comes back.
        {{u"a"_s, u""_s, u"b"_s}, u"a;;b"_s, {u"a"_s, u""_s, u"b"_s}},
        // Empty lines before the first text are not stored.
        {{u""_s, u""_s, u"a"_s, u"b"_s}, u"a;b"_s, {u"a"_s, u"b"_s}},
        {{u""_s}, u""_s, {}},
        // A trailing empty line is stored as a trailing separator and dropped at load.
        {{u"a"_s, u""_s}, u"a;"_s, {u"a"_s}},
        // A separator inside a line splits it at the next load.
        {{u"x;y"_s, u"z"_s}, u"x;y;z"_s, {u"x"_s, u"y"_s, u"z"_s}},
        // A line that is only a separator: stored as it stands, loads as one empty line.
        {{u";"_s}, u";"_s, {u""_s}},
    };
    for (const EncodeCase& c : cases) {
        const QString value = encodeList(c.lines);
        EXPECT_EQ(value, c.value) << c.lines.join(u'|').toStdString();
        EXPECT_EQ(decodeList(value), c.reloaded) << c.value.toStdString();
    }
}

TEST(ListCodecTest, SeparatorIsSemicolon)
{
    EXPECT_EQ(ListSeparator, QChar(u';'));
}

} // namespace
