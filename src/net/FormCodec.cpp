/*
 * Turns form lines into the percent-encoded body of a form post, and decodes the answer body by
 * the charset its Content-Type names, falling back to UTF-8.
 */
#include "net/FormCodec.h"

#include <QByteArrayList>
#include <QStringDecoder>
#include <QUrl>

namespace {

// The charset parameter of a Content-Type value such as "text/html; charset="utf-8"", or empty.
QByteArray charsetOf(const QByteArray& contentType)
{
    const QByteArrayList parts = contentType.split(';');
    // Starts at 1 because the first part is the media type; the parameter name is compared
    // case-insensitively, so "CharSet=" also counts.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        // The size check keeps a lone '"' from being taken as both quotes.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

QByteArray encodeFormLines(const QStringList& formLines)
{
    QByteArrayList fields;
    fields.reserve(formLines.size());
    for (const QString& line : formLines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            fields.append(QUrl::toPercentEncoding(line));
            continue;
        }
        // Only the first "=" splits, so "a=b=c" sends name "a" and value "b%3Dc".
        fields.append(QUrl::toPercentEncoding(line.left(equals)) + '=' +
                      QUrl::toPercentEncoding(line.mid(equals + 1)));
    }
    return fields.join('&');
}

QString decodeAnswerText(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    QStringDecoder decoder = charset.isEmpty() ? QStringDecoder(QStringDecoder::Utf8)
                                               : QStringDecoder(charset.constData());
    // A charset name the decoder does not know makes it invalid; UTF-8 is used instead.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(body);
}
