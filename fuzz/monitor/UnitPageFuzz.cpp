// Reads arbitrary bytes as an air-conditioner unit's page, as the checker does with what a
// possibly hostile unit serves: the lines, then the tag text of the status line (the sixth)
// and the temperature line (the eleventh), its number and the text the console shows.
#include "base/TextValues.h"
#include "monitor/UnitPage.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype kStatusLine = 5;
constexpr qsizetype kTemperatureLine = 10;

void checkTagText(const QString& line)
{
    const QString tag = UnitPage::tagText(line);
    // The text after the first ">" (the whole line without one), up to the next "<".
    const qsizetype close = line.indexOf(QLatin1Char('>'));
    const qsizetype start = close < 0 ? 0 : close + 1;
    if (tag.contains(QLatin1Char('<')) || QStringView(line).mid(start, tag.size()) != tag ||
        (start + tag.size() < line.size() && line[start + tag.size()] != QLatin1Char('<')))
        std::abort();

    // What is shown holds no control character; the cut is made on the text without them.
    const QString shown = UnitPage::shownText(tag);
    const QString data = replaceControlCharacters(tag);
    for (const QChar c : shown) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) ||
            (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            std::abort();
    }
    if (data.size() <= UnitPage::MaxShownChars) {
        if (shown != data)
            std::abort();
    } else {
        const qsizetype kept = shown.size() - 3;
        if (!shown.endsWith(QStringLiteral("...")) || kept > UnitPage::MaxShownChars ||
            kept < UnitPage::MaxShownChars - 1 || !data.startsWith(QStringView(shown).left(kept)))
            std::abort();
        // A character made of a surrogate pair is never cut in half.
        if (data[kept - 1].isHighSurrogate() && data[kept].isLowSurrogate())
            std::abort();
    }

    if (const auto number = UnitPage::parseNumber(tag); number && std::isnan(*number))
        std::abort();
    UnitPage::isBlank(tag);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A larger page fails the attempt before it is read.
    if (size > size_t(UnitPage::MaxPageBytes))
        return 0;
    // Not copied, so that a read past the last byte shows under AddressSanitizer.
    const QByteArray page =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = UnitPage::splitLines(page);
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            std::abort();
    }
    for (const qsizetype index : {kStatusLine, kTemperatureLine}) {
        if (index < lines.size())
            checkTagText(lines[index]);
    }
    return 0;
}
