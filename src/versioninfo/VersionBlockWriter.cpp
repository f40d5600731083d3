/*
 * Serialises the fixed part, the string tables and the translation entries held by a writer into a
 * VS_VERSIONINFO byte block. toBytes builds the tree from the bottom up: each string becomes a
 * text node, each table wraps its strings, StringFileInfo and VarFileInfo wrap these, and the root
 * carries the 52-byte fixed part. encodeNode writes each node's wLength once that node's bytes are
 * complete. The setters and add methods only record state, so they can be called in any order
 * before toBytes. Any length that does not fit its 16-bit field throws std::length_error.
 */
#include "versioninfo/VersionBlockWriter.h"

#include <QtEndian>
#include <stdexcept>

namespace {

void padTo4(QByteArray& out)
{
    // Appends zero bytes until the size is a multiple of 4, so 38 becomes 40.
    while (out.size() % 4 != 0)
        out.append('\0');
}

void appendWord(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendDword(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// UTF-16LE text with its terminator.
QByteArray utf16Le(QStringView text)
{
    QByteArray out;
    // Each QChar is one UTF-16 unit; the extra unit is the terminator.
    out.reserve((text.size() + 1) * 2);
    for (QChar c : text)
        appendWord(out, c.unicode());
    appendWord(out, 0);
    return out;
}

QByteArray fixedInfoBytes(const VersionFixedInfo& f)
{
    QByteArray out;
    // The same 13 words, in the same order, that readFixedInfo reads back in the parser.
    for (quint32 v : {f.signature, f.strucVersion, f.fileVersionMS, f.fileVersionLS,
                      f.productVersionMS, f.productVersionLS, f.fileFlagsMask, f.fileFlags,
                      f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS, f.fileDateLS})
        appendDword(out, v);
    return out;
}

quint16 textLength(QStringView text)
{
    // The length counts the terminator, so 65534 characters give 65535, the largest value a
    // quint16 holds.
    if (text.size() >= 0xFFFF)
        throw std::length_error("version string longer than 65534 characters");
    return static_cast<quint16>(text.size() + 1);
}

} // namespace

void VersionBlockWriter::setFileVersion(quint16 major, quint16 minor, quint16 build,
                                        quint16 release)
{
    m_fixed.fileVersionMS = quint32(major) << 16 | minor;
    m_fixed.fileVersionLS = quint32(build) << 16 | release;
}

void VersionBlockWriter::setProductVersion(quint16 major, quint16 minor, quint16 build,
                                           quint16 release)
{
    m_fixed.productVersionMS = quint32(major) << 16 | minor;
    m_fixed.productVersionLS = quint32(build) << 16 | release;
}

void VersionBlockWriter::addTranslation(quint16 language, quint16 codePage)
{
    m_translations.append({language, codePage});
}

void VersionBlockWriter::addStringTable(const QString& key, const Entries& entries)
{
    m_tables.append({key, entries});
}

QByteArray VersionBlockWriter::toBytes() const
{
    QList<QByteArray> sections;
    if (!m_tables.isEmpty()) {
        QList<QByteArray> tables;
        for (const auto& [key, entries] : m_tables) {
            QList<QByteArray> strings;
            for (const auto& [name, value] : entries)
                strings.append(encodeNode(name, true, utf16Le(value), textLength(value)));
            // Table and section nodes have no value, a value length of 0 and the text type, as the
            // resource compiler writes them.
            tables.append(encodeNode(key, true, {}, 0, strings));
        }
        sections.append(encodeNode(u"StringFileInfo", true, {}, 0, tables));
    }
    if (!m_translations.isEmpty()) {
        QByteArray table;
        for (const VersionTranslation& t : m_translations) {
            appendWord(table, t.language);
            appendWord(table, t.codePage);
        }
        // The table's length in bytes must fit the 16-bit wValueLength; each entry takes 4 bytes.
        if (table.size() > 0xFFFF)
            throw std::length_error("translation table too long");
        const QByteArray var =
            encodeNode(u"Translation", false, table, static_cast<quint16>(table.size()));
        sections.append(encodeNode(u"VarFileInfo", true, {}, 0, {var}));
    }
    // The root is a binary node whose value is the 52-byte fixed part, followed by the sections
    // that have content.
    return encodeNode(u"VS_VERSION_INFO", false, fixedInfoBytes(m_fixed), VersionFixedInfo::Size,
                      sections);
}

QByteArray VersionBlockWriter::encodeNode(QStringView key, bool text, const QByteArray& value,
                                          quint16 valueLength, const QList<QByteArray>& children)
{
    QByteArray out;
    // This is a placeholder; the real length is written into these two bytes at the end.
    appendWord(out, 0); // wLength, set below
    appendWord(out, valueLength);
    appendWord(out, text ? 1 : 0);
    out.append(utf16Le(key));
    // The padding after the key puts the value on a 32-bit boundary, which matches the parser's
    // align4 of keyEnd + 2.
    padTo4(out);
    out.append(value);
    // Padding before each child is counted in this node's length, but the padding after the last
    // child is not.
    for (const QByteArray& child : children) {
        padTo4(out);
        out.append(child);
    }
    // The length ends at the last byte written; the padding before a following sibling is
    // not counted, as the resource compiler does it.
    if (out.size() > 0xFFFF)
        throw std::length_error("version block node larger than 65535 bytes");
    // The node's final size goes into its first two bytes.
    qToLittleEndian(static_cast<quint16>(out.size()), out.data());
    return out;
}
