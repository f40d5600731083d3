/*
 * Parses a VS_VERSIONINFO byte block into a tree of VersionNode values by recursive descent. parse
 * checks the root header, parseNode checks each node's header, key, value and children against the
 * end of its parent, and parse then checks the root key, the 52-byte fixed part and the size of
 * the translation table. Each failed check throws VersionInfoError with EBADMSG and the offset of
 * the node at fault. After parsing, find walks the tree by path, and text and translations decode
 * the values of the nodes it returns without further checks.
 */
#include "versioninfo/VersionBlock.h"

#include "versioninfo/VersionInfoError.h"

#include <algorithm>
#include <cerrno>
#include <QtEndian>

namespace {

constexpr qsizetype HeaderSize = 6; // wLength, wValueLength, wType

qsizetype align4(qsizetype offset)
{
    // Rounds up to the next multiple of 4, so 13 gives 16 and 16 stays 16; keys, values and
    // children all start on 32-bit boundaries.
    return (offset + 3) & ~qsizetype(3);
}

[[noreturn]] void malformed(const char* what, qsizetype offset)
{
    throw VersionInfoError(
        EBADMSG, QStringLiteral("%1 at offset %2").arg(QLatin1StringView(what)).arg(offset));
}

// Reads an unaligned little-endian 16-bit value; callers must already know that offset + 2 lies
// within the bytes.
quint16 word(QByteArrayView bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.data() + offset);
}

bool isZero(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

QString fromUtf16Le(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return QString(); // an empty view may have no data pointer to copy from
    // Each UTF-16 unit takes two bytes, and an odd trailing byte is dropped by the division: 7
    // bytes give 3 characters.
    QString result(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.data(), result.size(), result.data());
    return result;
}

// Reads the node at `offset`, which must end by `limit`. Every node is at least eight
// bytes long (header and key terminator), so each step makes progress and the walk ends.
VersionNode parseNode(QByteArrayView bytes, qsizetype offset, qsizetype limit, int depth)
{
    // Depth is 0 at the root, so depths 0 to MaxDepth are accepted; this bounds the recursion on
    // deeply nested input.
    if (depth > VersionBlock::MaxDepth)
        malformed("nesting too deep", offset);
    if (limit - offset < HeaderSize)
        malformed("truncated node header", offset);
    const qsizetype length = word(bytes, offset);
    const qsizetype valueLength = word(bytes, offset + 2);
    const quint16 type = word(bytes, offset + 4);
    // Eight bytes are the header plus the key terminator; this minimum is what guarantees that the
    // child loop below always advances.
    if (length < HeaderSize + 2)
        malformed("node length too small", offset);
    if (length % 2 != 0)
        malformed("odd node length", offset);
    // Written as a difference so that offset + length cannot overflow; the limit is the parent's
    // end, or the root's own length.
    if (length > limit - offset)
        malformed("node runs past its parent", offset);
    // Only 0 (binary) and 1 (text) are accepted.
    if (type > 1)
        malformed("unknown value type", offset);
    const qsizetype end = offset + length;

    VersionNode node;
    node.text = type == 1;
    qsizetype keyEnd = offset + HeaderSize;
    // Scans the key one UTF-16 unit at a time up to its zero unit, never past the node's end.
    while (keyEnd + 2 <= end && word(bytes, keyEnd) != 0)
        keyEnd += 2;
    if (keyEnd + 2 > end)
        malformed("key without terminator", offset);
    node.key = fromUtf16Le(bytes.sliced(offset + HeaderSize, keyEnd - offset - HeaderSize));

    // The value starts at the next 32-bit boundary after the terminator: the root key
    // "VS_VERSION_INFO" has 15 units, so keyEnd is 6 + 30 = 36, the terminator ends at 38, and the
    // value starts at 40.
    const qsizetype valueStart = align4(keyEnd + 2);
    // A text node's wValueLength counts UTF-16 units, so text of 4 units takes 8 bytes, while a
    // binary node's counts bytes.
    const qsizetype valueBytes = node.text ? valueLength * 2 : valueLength;
    if (valueBytes > 0) {
        // Alignment can push valueStart past end, so that is tested before the size; the second
        // test is again a difference, to avoid overflow.
        if (valueStart > end || valueBytes > end - valueStart)
            malformed("value runs past its node", offset);
        node.value = bytes.sliced(valueStart, valueBytes).toByteArray();
    }

    // Children follow the value at the next 32-bit boundary and run to the end of this node.
    for (qsizetype child = align4(valueStart + valueBytes); child < end;) {
        // A few zero bytes too short for a header are padding, e.g. a text terminator that
        // the node's length counts but its value length does not.
        if (end - child < HeaderSize && isZero(bytes.sliced(child, end - child)))
            break;
        node.children.push_back(parseNode(bytes, child, end, depth + 1));
        // The next sibling follows this child's own wLength, rounded up, because the padding
        // between siblings is not counted in the length; each wLength is at least 8, so the loop
        // ends.
        child = align4(child + word(bytes, child));
    }
    return node;
}

// The caller must have checked that the value holds VersionFixedInfo::Size (52) bytes; the 13
// words are copied in the same field order that the writer uses.
VersionFixedInfo readFixedInfo(QByteArrayView value)
{
    quint32 words[13];
    qFromLittleEndian<quint32>(value.data(), 13, words);
    VersionFixedInfo info;
    quint32* fields[] = {&info.signature,     &info.strucVersion,     &info.fileVersionMS,
                         &info.fileVersionLS, &info.productVersionMS, &info.productVersionLS,
                         &info.fileFlagsMask, &info.fileFlags,        &info.fileOS,
                         &info.fileType,      &info.fileSubtype,      &info.fileDateMS,
                         &info.fileDateLS};
    for (int i = 0; i < 13; ++i)
        *fields[i] = words[i];
    return info;
}

} // namespace

VersionBlock VersionBlock::parse(QByteArrayView bytes)
{
    // The header must be present before wLength can be read.
    if (bytes.size() < HeaderSize)
        malformed("truncated block", 0);
    const qsizetype length = word(bytes, 0);
    // The root is parsed only up to its own length, so any bytes past it are ignored.
    if (length > bytes.size())
        malformed("block longer than its data", 0);

    VersionBlock block;
    block.m_root = parseNode(bytes, 0, length, 0);
    if (block.m_root.key != u"VS_VERSION_INFO")
        malformed("root key is not VS_VERSION_INFO", 0);
    const QByteArray& value = block.m_root.value;
    // A root without a value leaves fixedInfo() as nullopt rather than failing.
    if (!value.isEmpty()) {
        if (value.size() != VersionFixedInfo::Size)
            malformed("fixed part of the wrong size", 0);
        block.m_fixedInfo = readFixedInfo(value);
        if (block.m_fixedInfo->signature != VersionFixedInfo::Signature)
            malformed("fixed part without its signature", 0);
    }
    // Each translation entry has four bytes; checking the size here lets translations() read whole
    // pairs without a further check.
    const VersionNode* table = block.find(u"\\VarFileInfo\\Translation");
    if (table && table->value.size() % 4 != 0)
        malformed("translation table of odd size", 0);
    return block;
}

const VersionNode* VersionBlock::find(QStringView subBlock) const
{
    const VersionNode* node = &m_root;
    // Empty components are skipped, so "" and "\" both give the root and "\\A\\\\B" matches like
    // "\A\B".
    for (QStringView part : subBlock.tokenize(u'\\', Qt::SkipEmptyParts)) {
        const VersionNode* next = nullptr;
        for (const VersionNode& child : node->children) {
            // When keys repeat, the first matching child is taken.
            if (part.compare(child.key, Qt::CaseInsensitive) == 0) {
                next = &child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

std::optional<QString> VersionBlock::text(QStringView subBlock) const
{
    const VersionNode* node = find(subBlock);
    if (!node)
        return std::nullopt;
    // The value is decoded as UTF-16 whatever the node's type, and it is cut at the first zero
    // unit so that the stored terminator is dropped: the 8 bytes of "5.0" plus its terminator give
    // "5.0".
    QString value = fromUtf16Le(node->value);
    const qsizetype terminator = value.indexOf(QChar(0));
    if (terminator >= 0)
        value.truncate(terminator);
    return value;
}

QList<VersionTranslation> VersionBlock::translations() const
{
    QList<VersionTranslation> result;
    const VersionNode* table = find(u"\\VarFileInfo\\Translation");
    if (!table)
        return result;
    // Each 4-byte entry is read as a little-endian language and then a code page: the bytes 09 04
    // E4 04 give 0x0409 and 0x04E4.
    for (qsizetype i = 0; i + 4 <= table->value.size(); i += 4)
        result.append({word(table->value, i), word(table->value, i + 2)});
    return result;
}
