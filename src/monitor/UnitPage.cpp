#include "monitor/UnitPage.h"

#include "base/TextValues.h"
#include "settings/SettingValues.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace UnitPage {

QStringList splitLines(const QByteArray& page)
{
    const auto bom = QStringConverter::encodingForData(page);
    QStringDecoder decoder(bom.value_or(QStringConverter::System),
                           QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(page);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

std::optional<QStringList> readLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return splitLines(bytes);
}

QString tagText(const QString& line)
{
    QString rest = line;
    const qsizetype close = rest.indexOf(QLatin1Char('>'));
    if (close >= 0)
        rest.remove(0, close + 1);
    const qsizetype open = rest.indexOf(QLatin1Char('<'));
    if (open >= 0)
        rest.truncate(open);
    return rest;
}

QString shownText(const QString& tagText)
{
    // What the unit wrote is data: its control characters and escape sequences go first, so
    // that a sequence counts as one character.
    const QString text = replaceControlCharacters(tagText);
    if (text.size() <= MaxShownChars)
        return text;
    qsizetype cut = MaxShownChars;
    // Never half a character: a surrogate pair stays whole or goes whole.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("...");
}

std::optional<double> parseNumber(const QString& text)
{
    // Digits with an optional "." part and exponent; no thousands separators, no
    // names such as INF or NAN. Surrounding blanks are allowed, as the classic conversion did.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isBlank(const QString& text)
{
    return trimBlanks(text).isEmpty();
}

} // namespace UnitPage
