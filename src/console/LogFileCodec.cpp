/*
 * Converts log lines to and from the bytes of a file's encoding, and scans raw file bytes into
 * lines of normal form. LogFileCodec picks the string converter and the CR LF bytes for each
 * encoding. LogLineScanner takes blocks through feed(): it passes the mark through, rejoins UTF-16
 * units split between blocks, and hands text pieces and line ends to an optional Sink while
 * counting lines and the normal-form size. finish() must follow the last feed() to close a pending
 * CR, an open line or a stray byte.
 */
#include "console/LogFileCodec.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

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
        // Joins two bytes into one unit; for example, the little-endian bytes 0D 00 give 0x000D, a
        // CR.
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    void appendCrLf(QByteArray& out) const
    {
        out.append(bigEndian ? QByteArrayView("\0\r\0\n", 4) : QByteArrayView("\r\0\n\0", 4));
    }
};

// Whether any of the eight bytes at `p` is a CR or a LF.
bool holdsLineEndByte(const char* p)
{
    // XOR with the line-end byte repeated eight times turns each matching byte into zero;
    // holdsZero reports a zero byte because subtracting one borrows through it and ~v keeps only
    // bytes whose top bit was clear.
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    const auto holdsZero = [](quint64 v) { return ((v - Ones) & ~v & Highs) != 0; };
    return holdsZero(word ^ (Ones * Cr)) || holdsZero(word ^ (Ones * Lf));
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
    // A new encoder for each line writes no byte-order mark, so only byteOrderMark() puts one at
    // the start of the file.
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

qsizetype LogFileCodec::unitSize() const
{
    return m_encoding == Encoding::Utf16LeBom || m_encoding == Encoding::Utf16BeBom ? 2 : 1;
}

LogLineScanner::LogLineScanner(const LogFileCodec& codec, Sink* sink, Start start)
    : m_sink(sink), m_unitSize(codec.unitSize()),
      m_bigEndian(codec.encoding() == LogFileCodec::Encoding::Utf16BeBom),
      m_markLeft(start == Start::FileStart ? codec.byteOrderMark().size() : 0)
{
}

void LogLineScanner::feed(QByteArrayView block)
{
    // The mark may be split between blocks: m_markLeft counts its remaining bytes, which go to the
    // sink unchanged and count toward the normal size.
    if (m_markLeft > 0 && !block.isEmpty()) {
        const qsizetype markBytes = std::min(m_markLeft, block.size());
        if (m_sink)
            m_sink->mark(block.first(markBytes));
        m_normalSize += markBytes;
        m_markLeft -= markBytes;
        block = block.sliced(markBytes);
    }
    if (m_unitSize == 1) {
        scan(block, ByteUnits{});
        return;
    }
    const Utf16Units units{m_bigEndian};
    // The first byte of a unit split between blocks was held back by the previous feed; it is
    // joined with this block's first byte and scanned before the rest.
    if (m_hasOddByte && !block.isEmpty()) {
        const char joined[2] = {m_oddByte, block.front()};
        m_hasOddByte = false;
        scan(QByteArrayView(joined, 2), units);
        block = block.sliced(1);
    }
    if (block.size() % 2 != 0) {
        m_oddByte = block.back();
        m_hasOddByte = true;
        block.chop(1);
    }
    scan(block, units);
}

void LogLineScanner::finish()
{
    if (m_hasOddByte) {
        // A stray final byte would shift every unit written after it: complete it.
        const char completed[2] = {m_oddByte, 0};
        m_hasOddByte = false;
        scan(QByteArrayView(completed, 2), Utf16Units{m_bigEndian});
        m_changed = true;
    }
    // A CR at the very end is a lone CR, and a last line without a line end gets one; either way
    // the normal form differs from the file.
    if (m_pendingCr) {
        m_pendingCr = false;
        m_changed = true;
        endLine();
    }
    if (m_lineOpen) {
        m_changed = true;
        endLine();
    }
}

template <typename Units> void LogLineScanner::scan(QByteArrayView block, Units units)
{
    constexpr qsizetype U = Units::Size;
    const char* data = block.data();
    const qsizetype size = block.size();
    qsizetype runStart = 0;
    // runStart is where the current text run began; text() hands the bytes from it up to a line
    // end to the sink, so a line arrives in as few pieces as possible.
    const auto text = [&](qsizetype end) {
        if (end <= runStart)
            return;
        m_normalSize += end - runStart;
        m_lineOpen = true;
        if (m_sink)
            m_sink->text(block.sliced(runStart, end - runStart));
    };
    for (qsizetype i = 0; i < size; i += U) {
        if constexpr (U == 1) {
            // Skips eight bytes at a time while none of them is a CR or a LF.
            if (!m_pendingCr) {
                // Skipping stays off while a CR is pending, because the very next byte decides
                // whether it ends CR LF.
                while (i + 8 <= size && !holdsLineEndByte(data + i))
                    i += 8;
                if (i == size)
                    break;
            }
        }
        const char16_t c = units.at(data + i);
        // A CR does not end its line at once: the next unit, which may come in the next block,
        // tells CR LF from a lone CR.
        if (c != Cr && c != Lf && !m_pendingCr)
            continue;
        text(i);
        runStart = i + U;
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == Lf) {
                endLine(); // CR LF: the normal line end
                continue;
            }
            m_changed = true; // a lone CR
            endLine();
        }
        if (c == Cr) {
            m_pendingCr = true;
        } else if (c == Lf) {
            m_changed = true; // a lone LF
            endLine();
        } else {
            // For CR followed by x, the CR's line was ended above, and x begins the next line's
            // run.
            runStart = i; // text after a lone CR
        }
    }
    text(size);
}

void LogLineScanner::endLine()
{
    ++m_lineCount;
    m_lineOpen = false;
    // Each line end counts as CR LF in the normal form, whatever ending the file had: 2 bytes for
    // an 8-bit encoding, 4 for UTF-16.
    m_normalSize += 2 * m_unitSize;
    if (m_sink)
        m_sink->lineEnd();
}
