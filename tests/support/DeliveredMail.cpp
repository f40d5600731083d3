/*
 * Parses one raw mailbox message into a list of lower-cased header names with their raw values,
 * plus a body. Encoded words are decoded only when a value is asked for. The constructor turns
 * CRLF into LF, splits at the first blank line and joins continuation lines onto the field before
 * them. values() filters that list by name and decodes each match, and value() takes the first of
 * these.
 */
#include "support/DeliveredMail.h"

#include <QRegularExpression>

namespace {

// Decodes each "=?charset?B|Q?text?=" word; blanks between two such words go, as the standard
// says.
QString decodedHeader(const QByteArray& raw)
{
    static const QRegularExpression word(
        QStringLiteral(R"(=\?([^?]+)\?([BbQq])\?([^?]*)\?=(?:\s+(?==\?))?)"));
    const QString text = QString::fromUtf8(raw);
    QString decoded;
    qsizetype at = 0;
    for (auto match = word.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        decoded += text.mid(at, m.capturedStart() - at);
        const QByteArray data = m.captured(3).toLatin1();
        QByteArray bytes;
        if (m.captured(2).toUpper() == QLatin1String("B")) {
            bytes = QByteArray::fromBase64(data);
        } else {
            // In Q encoding an underscore stands for a space and "=XX" for one byte, so "a_b=3D"
            // decodes to "a b=".
            bytes = QByteArray::fromPercentEncoding(QByteArray(data).replace('_', ' '), '=');
        }
        decoded += QString::fromUtf8(bytes);
        at = m.capturedEnd();
    }
    // Adds the text after the last encoded word, or the whole value when nothing matched.
    return decoded + text.mid(at);
}

} // namespace

DeliveredMail::DeliveredMail(const QByteArray& bytes)
{
    const QByteArray text = QByteArray(bytes).replace("\r\n", "\n");
    const qsizetype split = text.indexOf("\n\n");
    const QByteArray head = split < 0 ? text : text.left(split);
    // Without a blank line the whole text is head, and the body stays empty.
    m_body = split < 0 ? QByteArray() : text.mid(split + 2);
    for (const QByteArray& line : head.split('\n')) {
        // A line that starts with a space or tab continues the previous field and keeps its
        // leading whitespace. A value folded over two lines therefore reads "a b", not "ab".
        if ((line.startsWith(' ') || line.startsWith('\t')) && !m_fields.isEmpty()) {
            m_fields.last().second += line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with one at its very start, is dropped.
        if (colon > 0)
            m_fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1)});
    }
}

QStringList DeliveredMail::values(const QByteArray& name) const
{
    QStringList found;
    for (const auto& [key, raw] : m_fields)
        if (key == name.toLower())
            found.append(decodedHeader(raw.trimmed()));
    return found;
}

QString DeliveredMail::value(const QByteArray& name) const
{
    const QStringList found = values(name);
    return found.isEmpty() ? QString() : found.first();
}
