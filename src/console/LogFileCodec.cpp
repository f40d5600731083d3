#include "console/LogFileCodec.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace {

constexpr char16_t Cr = 0x0d;
constexpr char16_t Lf = 0x0a;

const QByteArray Utf8Mark = QByteArrayLiteral("\xef\xbb\xbf");
const QByteArray Utf16LeMark = QByteArrayLiteral("\xff\xfe");
const QByteArray Utf16BeMark = QByteArrayLiteral("\xfe\xff");

// Reads the code units of an 8-bit character set; CR and LF bytes never occur inside
// another character in the character sets a log is kept in.
struct ByteUnits
{
    static constexpr qsizetype Size = 1;
    char16_t at(const char* p) const { return static_cast<uchar>(*p); }
    void appendCrLf(QByteArray& out) const { out.append("\r\n", 2); }
};

struct Utf16Units
{
    static constexpr qsizetype Size = 2;
    bool bigEndian = false;

    char16_t at(const char* p) const
    {
        const auto first = static_cast<uchar>(p[0]);
        const auto second = static_cast<uchar>(p[1]);
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    void appendCrLf(QByteArray& out) const
    {
        out.append(bigEndian ? QByteArrayView("\0\r\0\n", 4) : QByteArrayView("\r\0\n\0", 4));
    }
};

// The position after the line end that starts at `i`, which holds CR or LF.
template <typename Units>
qsizetype skipLineEnd(const char* data, qsizetype size, qsizetype i, Units units)
{
    constexpr qsizetype U = Units::Size;
    if (units.at(data + i) == Cr && i + 2 * U <= size && units.at(data + i + U) == Lf)
        return i + 2 * U;
    return i + U;
}

template <typename Units>
LogFileCodec::Normalised normaliseUnits(const QByteArray& file, qsizetype markSize, Units units)
{
    constexpr qsizetype U = Units::Size;
    const char* data = file.constData();
    const qsizetype size = file.size();

    // First pass: count the lines and see whether anything needs changing, so that a
    // file already in normal form is kept without a copy.
    LogFileCodec::Normalised result;
    qsizetype lineStart = markSize;
    for (qsizetype i = markSize; i < size;) {
        const char16_t c = units.at(data + i);
        if (c != Cr && c != Lf) {
            i += U;
            continue;
        }
        const qsizetype next = skipLineEnd(data, size, i, units);
        if (c != Cr || next != i + 2 * U)
            result.changed = true;
        ++result.lineCount;
        i = lineStart = next;
    }
    if (lineStart < size) {
        ++result.lineCount;
        result.changed = true;
    }
    if (!result.changed) {
        result.bytes = file;
        return result;
    }

    QByteArray out;
    out.reserve(size + result.lineCount * 2 * U);
    out.append(data, markSize);
    lineStart = markSize;
    for (qsizetype i = markSize; i < size;) {
        const char16_t c = units.at(data + i);
        if (c != Cr && c != Lf) {
            i += U;
            continue;
        }
        out.append(data + lineStart, i - lineStart);
        units.appendCrLf(out);
        i = lineStart = skipLineEnd(data, size, i, units);
    }
    if (lineStart < size) {
        out.append(data + lineStart, size - lineStart);
        units.appendCrLf(out);
    }
    result.bytes = out;
    return result;
}

template <typename Units>
QStringList splitUnits(QByteArrayView file, qsizetype markSize, Units units,
                       const LogFileCodec& codec)
{
    constexpr qsizetype U = Units::Size;
    const char* data = file.data();
    const qsizetype size = file.size() - (file.size() - markSize) % U;
    QStringList lines;
    qsizetype lineStart = markSize;
    for (qsizetype i = markSize; i < size;) {
        const char16_t c = units.at(data + i);
        if (c != Cr && c != Lf) {
            i += U;
            continue;
        }
        lines.append(codec.decodeLine(file.sliced(lineStart, i - lineStart)));
        i = lineStart = skipLineEnd(data, size, i, units);
    }
    if (lineStart < file.size())
        lines.append(codec.decodeLine(file.sliced(lineStart)));
    return lines;
}

QStringConverter::Encoding converterEncoding(LogFileCodec::Encoding encoding)
{
    switch (encoding) {
    case LogFileCodec::Encoding::Utf8Bom:
        return QStringConverter::Utf8;
    case LogFileCodec::Encoding::Utf16LeBom:
        return QStringConverter::Utf16LE;
    case LogFileCodec::Encoding::Utf16BeBom:
        return QStringConverter::Utf16BE;
    case LogFileCodec::Encoding::System:
        break;
    }
    return QStringConverter::System;
}

} // namespace

LogFileCodec::LogFileCodec(Encoding encoding) : m_encoding(encoding) {}

LogFileCodec::Encoding LogFileCodec::detect(QByteArrayView head)
{
    if (head.startsWith(Utf8Mark))
        return Encoding::Utf8Bom;
    if (head.startsWith(Utf16LeMark))
        return Encoding::Utf16LeBom;
    if (head.startsWith(Utf16BeMark))
        return Encoding::Utf16BeBom;
    return Encoding::System;
}

QByteArray LogFileCodec::byteOrderMark() const
{
    switch (m_encoding) {
    case Encoding::Utf8Bom:
        return Utf8Mark;
    case Encoding::Utf16LeBom:
        return Utf16LeMark;
    case Encoding::Utf16BeBom:
        return Utf16BeMark;
    case Encoding::System:
        break;
    }
    return {};
}

QByteArray LogFileCodec::encodeLine(QStringView line) const
{
    QStringEncoder encoder(converterEncoding(m_encoding), QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(line);
    switch (m_encoding) {
    case Encoding::Utf16LeBom:
        Utf16Units{false}.appendCrLf(bytes);
        break;
    case Encoding::Utf16BeBom:
        Utf16Units{true}.appendCrLf(bytes);
        break;
    case Encoding::System:
    case Encoding::Utf8Bom:
        ByteUnits{}.appendCrLf(bytes);
        break;
    }
    return bytes;
}

QString LogFileCodec::decodeLine(QByteArrayView bytes) const
{
    // A U+FEFF at the start of a line is text, not a mark: keep it.
    QStringDecoder decoder(converterEncoding(m_encoding),
                           QStringConverter::Flag::Stateless |
                               QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

LogFileCodec::Normalised LogFileCodec::normalise(const QByteArray& file) const
{
    const qsizetype markSize = byteOrderMark().size();
    if (unitSize() == 1)
        return normaliseUnits(file, markSize, ByteUnits{});
    const Utf16Units units{m_encoding == Encoding::Utf16BeBom};
    if ((file.size() - markSize) % 2 == 0)
        return normaliseUnits(file, markSize, units);
    // A stray final byte would shift every unit written after it: complete it first.
    Normalised result = normaliseUnits(file + '\0', markSize, units);
    result.changed = true;
    return result;
}

QStringList LogFileCodec::splitLines(QByteArrayView file) const
{
    const qsizetype markSize = byteOrderMark().size();
    if (unitSize() == 1)
        return splitUnits(file, markSize, ByteUnits{}, *this);
    return splitUnits(file, markSize, Utf16Units{m_encoding == Encoding::Utf16BeBom}, *this);
}

qsizetype LogFileCodec::unitSize() const
{
    return m_encoding == Encoding::Utf16LeBom || m_encoding == Encoding::Utf16BeBom ? 2 : 1;
}
