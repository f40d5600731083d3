// Reading a unit's page from the bytes of one download: lines as the page file gives them, and
// tag texts as the console shows them.
#include "monitor/UnitPage.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The bytes split as the page file read back splits them: by byte-order mark or the system's
// character set, CR, LF and CR LF ending lines.
TEST(UnitPageText, BytesSplitLikeThePageFile)
{
    const QByteArray pages[] = {"one\r\ntwo\nthree\rfour",
                                "ends\r\n",
                                "\r\n\r\n",
                                "",
                                "\xEF\xBB\xBFutf-8 \xC2\xB0\r\nC",
                                "\xFF\xFEu\0t\0f\0-\0001\0006\0\r\0\n\0x\0"_ba,
                                "mixed\n\r\r\nend\n"};
    QTemporaryDir folder;
    const QString file = folder.filePath(u"temp.txt"_s);
    for (const QByteArray& page : pages) {
        SCOPED_TRACE(page.toStdString());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(page);
        out.close();
        EXPECT_EQ(UnitPage::splitLines(page), UnitPage::readLines(file).value());
    }
    EXPECT_EQ(UnitPage::splitLines("a\r\nb\nc\rd"), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
}

// The console shows a tag text whole up to 256 characters, and a longer one cut visibly, never
// through the middle of a character.
TEST(UnitPageText, ShownTextIsCutVisiblyAfter256Characters)
{
    const QString pair = u"\U0001F321"_s; // one character, two UTF-16 units
    const std::pair<QString, QString> cases[] = {
        {QString(256, u'a'), QString(256, u'a')},
        {QString(257, u'a'), QString(256, u'a') + u"..."_s},
        {QString(255, u'a') + pair, QString(255, u'a') + u"..."_s},
        {QString(254, u'a') + pair + u"b"_s, QString(254, u'a') + pair + u"..."_s},
    };
    for (const auto& [tag, shown] : cases)
        EXPECT_EQ(UnitPage::shownText(tag), shown) << tag.size();
}

} // namespace
