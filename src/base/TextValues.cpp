#include "base/TextValues.h"

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = 16;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::optional<int> integerFromText(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        base = 16;
        text = text.sliced(1);
    } else if (text.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        base = 16;
        text = text.sliced(2);
    }
    if (text.isEmpty())
        return std::nullopt;

    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the 32-bit range.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 magnitude = 0;
    for (const QChar c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin).toString();
}

namespace {

constexpr char16_t Esc = 0x1b;
constexpr char16_t Bel = 0x07;
constexpr char16_t Replacement = 0xfffd;

bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f);
}

// A control sequence (after "ESC [" or CSI) whose introducer ends before "i": the end of its
// parameter and intermediate bytes and its final byte. A sequence cut short by another
// control character or by the end of the text ends there.
qsizetype controlSequenceEnd(QStringView text, qsizetype i)
{
    while (i < text.size() && text[i].unicode() >= 0x20 && text[i].unicode() <= 0x3f)
        ++i;
    if (i < text.size() && text[i].unicode() >= 0x40 && text[i].unicode() <= 0x7e)
        ++i;
    return i;
}

// A control string (operating system command, device control and the like) whose introducer
// ends before "i": the end of its terminator (BEL, ESC \ or ST). Without a terminator there is
// no string: -1.
qsizetype controlStringEnd(QStringView text, qsizetype i)
{
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == Bel || c == 0x9c)
            return i + 1;
        if (c == Esc && i + 1 < text.size() && text[i + 1] == u'\\')
            return i + 2;
    }
    return -1;
}

bool introducesString(char16_t c)
{
    // After ESC: P (device control), X (start of string), ] (operating system command),
    // ^ (privacy message), _ (application program command).
    return c == u'P' || c == u'X' || c == u']' || c == u'^' || c == u'_';
}

bool isStringIntroducer(char16_t c)
{
    return c == 0x90 || c == 0x98 || c == 0x9d || c == 0x9e || c == 0x9f;
}

// The end of the escape sequence or control character at "i" (at least i + 1).
qsizetype controlEnd(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c == 0x9b)
        return controlSequenceEnd(text, i + 1);
    if (isStringIntroducer(c)) {
        const qsizetype end = controlStringEnd(text, i + 1);
        return end < 0 ? i + 1 : end;
    }
    if (c != Esc || i + 1 >= text.size())
        return i + 1;
    const char16_t next = text[i + 1].unicode();
    if (next == u'[')
        return controlSequenceEnd(text, i + 2);
    if (introducesString(next)) {
        const qsizetype end = controlStringEnd(text, i + 2);
        // An unterminated string is left as text: only its introducer goes.
        return end < 0 ? i + 2 : end;
    }
    // Other sequences: intermediate bytes, then one final byte.
    qsizetype end = i + 1;
    while (end < text.size() && text[end].unicode() >= 0x20 && text[end].unicode() <= 0x2f)
        ++end;
    if (end < text.size() && text[end].unicode() >= 0x30 && text[end].unicode() <= 0x7e)
        ++end;
    return end;
}

} // namespace

QString replaceControlCharacters(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && !isControl(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text.toString();
    QString safe;
    safe.reserve(text.size());
    safe.append(text.first(i));
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (!isControl(c)) {
            safe.append(QChar(c));
            ++i;
            continue;
        }
        safe.append(QChar(Replacement));
        i = controlEnd(text, i);
    }
    return safe;
}
