/*
 * Builds the bytes of a plain-text mail and the address forms that the transfer needs. toBytes
 * first refuses control characters in the addresses and the subject. It then writes the Date,
 * From, To, Subject and Message-ID headers, followed by the body with every line break turned into
 * CRLF. Header addresses keep printable ASCII as it is and encode only a non-ASCII display name,
 * while the subject uses RFC 2047 words when it is not printable ASCII. envelopeAddress reduces a
 * written address to the bare form inside angle brackets.
 */
#include "alarm/MailMessage.h"

#include "base/Error.h"

#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

bool holdsControl(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        // Matches C0 controls, DEL, C1 controls and the Unicode line and paragraph separators, any
        // of which could end a header line or start another.
        return c.unicode() < 0x20 || c.unicode() == 0x7f ||
               (c.unicode() >= 0x80 && c.unicode() < 0xa0) || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

void refuseLineBreaks(const QString& text, const QString& what)
{
    if (holdsControl(text))
        throw Error(what + u" holds a line break or another control character"_s);
}

bool printableAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// RFC 5322 date: "Tue, 14 Jan 2025 09:05:00 +0100", in English whatever the locale.
QByteArray mailDate(const QDateTime& date)
{
    const QLocale c = QLocale::c();
    // offsetFromUtc is in seconds, so dividing by 60 gives minutes. An offset of 3600 gives 60 and
    // the zone +0100; -16200 gives -270 and -0430.
    const int offset = date.offsetFromUtc() / 60;
    const QString zone = u"%1%2%3"_s.arg(QChar(offset < 0 ? u'-' : u'+'))
                             .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
                             .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'));
    return (c.toString(date, u"ddd, dd MMM yyyy HH:mm:ss "_s) + zone).toLatin1();
}

QByteArray messageId(const QDateTime& date, const QString& hostName)
{
    static const QRegularExpression unsafe(u"[^A-Za-z0-9.-]"_s);
    QString host = hostName;
    // Anything but letters, digits, dots and hyphens is removed so the right side stays a plain
    // domain; if nothing is left, localhost is used.
    host.replace(unsafe, QString());
    if (host.isEmpty())
        host = u"localhost"_s;
    // The millisecond time plus 64 random bits in hexadecimal keeps two messages made in the same
    // millisecond from sharing an ID.
    const quint64 random = QRandomGenerator::global()->generate64();
    return "<" + QByteArray::number(date.toMSecsSinceEpoch()) + "." +
           QByteArray::number(random, 16) + ".tocsinel@" + host.toLatin1() + ">";
}

QByteArray headerAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (printableAscii(trimmed))
        return trimmed.toLatin1();
    // "Name <a@b.org>": only the name is encoded; the address must stay as it is.
    const qsizetype open = trimmed.lastIndexOf(u'<');
    // open > 0 requires a name before the bracket. A bare "<a@b>" or a text without brackets falls
    // through to raw UTF-8.
    if (open > 0 && trimmed.endsWith(u'>'))
        return encodedHeaderText(trimmed.left(open).trimmed()) + " " + trimmed.mid(open).toUtf8();
    return trimmed.toUtf8();
}

} // namespace

QStringList splitMailAddresses(const QString& text)
{
    static const QRegularExpression separators(u"[;,]"_s);
    QStringList addresses;
    for (const QString& part : text.split(separators)) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            addresses.append(address);
    }
    return addresses;
}

QByteArray envelopeAddress(const QString& address)
{
    if (holdsControl(address))
        throw Error(u"unusable address: it holds a line break or another control character"_s);
    QString inner = address.trimmed();
    const qsizetype open = inner.lastIndexOf(u'<');
    if (open >= 0 && inner.endsWith(u'>'))
        inner = inner.mid(open + 1, inner.size() - open - 2).trimmed();
    static const QRegularExpression unusable(u"[\\s<>]"_s);
    // After unwrapping, a blank or a stray bracket means the envelope cannot carry the address.
    if (inner.isEmpty() || holdsControl(inner) || inner.contains(unusable))
        throw Error(u"unusable address \"%1\""_s.arg(address.simplified()));
    return "<" + inner.toUtf8() + ">";
}

QByteArray encodedHeaderText(const QString& text)
{
    if (printableAscii(text))
        return text.toLatin1();
    // Encoded words short enough that even the first, after "Subject: ", keeps its line within
    // 78 characters: 39 bytes of UTF-8 make 52 of base64. A character is never split.
    QByteArrayList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken whole, so its UTF-8 bytes never straddle two encoded words.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        // For example, 13 three-byte characters fill exactly 39 bytes, so the 14th starts a new
        // word.
        if (chunk.size() + bytes.size() > 39) {
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += bytes;
        i += length;
    }
    if (!chunk.isEmpty())
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    // Joining with CRLF and a space folds the header, so each encoded word sits on a continuation
    // line.
    return words.join("\r\n ");
}

QByteArray MailMessage::toBytes() const
{
    refuseLineBreaks(from, u"The sender address"_s);
    for (const QString& address : to)
        refuseLineBreaks(address, u"A recipient address"_s);
    refuseLineBreaks(subject, u"The subject"_s);

    QByteArrayList recipients;
    for (const QString& address : to)
        recipients.append(headerAddress(address));
    QByteArray bytes;
    bytes += "Date: " + mailDate(date) + "\r\n";
    bytes += "From: " + headerAddress(from) + "\r\n";
    // Recipients are folded one per line, each continuation starting with a space.
    bytes += "To: " + recipients.join(",\r\n ") + "\r\n";
    bytes += "Subject: " + encodedHeaderText(subject) + "\r\n";
    bytes += "Message-ID: " + messageId(date, hostName) + "\r\n";
    bytes += "MIME-Version: 1.0\r\n";
    bytes += "Content-Type: text/plain; charset=UTF-8\r\n";
    bytes += "Content-Transfer-Encoding: 8bit\r\n";
    bytes += "\r\n";
    QString text = body;
    // CRLF is collapsed first so it does not become two breaks; a lone CR is then treated as a
    // break too.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    bytes += text.toUtf8().replace('\n', "\r\n");
    // A body whose last line lacks a break still ends the message on CRLF.
    if (!bytes.endsWith("\r\n"))
        bytes += "\r\n";
    return bytes;
}
