/*
 * Converts list settings between their lines and one stored text joined by ListSeparator, with no
 * quoting.
 */
#include "settings/ListCodec.h"

#include <QStringView>

QStringList decodeList(const QString& value)
{
    QStringList lines;
    QStringView rest(value);
    for (qsizetype separator = rest.indexOf(ListSeparator); separator >= 0;
         separator = rest.indexOf(ListSeparator)) {
        lines.append(rest.first(separator).toString());
        rest = rest.sliced(separator + 1);
    }
    // For "a;b;" the loop yields "a" and "b" and the empty rest is dropped; "a; " likewise loses
    // its blank tail.
    if (!rest.trimmed().isEmpty())
        lines.append(rest.toString());
    return lines;
}

QString encodeList(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        if (!text.isEmpty())
            text += ListSeparator;
        text += line;
    }
    return text;
}
