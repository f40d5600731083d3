/*
 * Serialises the added sections into an ELF image laid out as the header, then each section's data
 * at 8-byte alignment, then the name string table, then the section header table. In that table
 * the null entry comes first and the name table's entry last. sectionTableOffset() and toBytes()
 * each walk this layout on their own, so a change to one must be made in the other. put() writes
 * every multi-byte field in the chosen byte order.
 */
#include "ElfFixtureWriter.h"

namespace {

qsizetype alignUp(qsizetype v, qsizetype a)
{
    // Rounds v up to a multiple of a, e.g. alignUp(52, 8) = 56. a must be positive.
    return (v + a - 1) / a * a;
}

} // namespace

void ElfFixtureWriter::addSection(const QByteArray& name, const QByteArray& data, quint32 type)
{
    m_sections.append({name, data, type});
}

void ElfFixtureWriter::put(QByteArray& b, qsizetype at, quint64 value, int size) const
{
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (m_big ? size - 1 - i : i);
        b[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
}

QByteArray ElfFixtureWriter::names() const
{
    // The leading NUL gives name index 0, used by the null section, an empty string. The names
    // then follow in order, each NUL-terminated, with ".shstrtab" last.
    QByteArray table(1, '\0');
    for (const Section& s : m_sections)
        table += s.name + '\0';
    table += QByteArray(".shstrtab") + '\0';
    return table;
}

quint64 ElfFixtureWriter::sectionTableOffset() const
{
    qsizetype offset = m_is64 ? 64 : 52;
    for (const Section& s : m_sections)
        offset = alignUp(offset, 8) + (s.type == NoBits ? 0 : s.data.size());
    return alignUp(offset + names().size(), 8);
}

QByteArray ElfFixtureWriter::toBytes() const
{
    const int word = m_is64 ? 8 : 4;
    const qsizetype entrySize = m_is64 ? 64 : 40;
    const QByteArray nameTable = names();
    const quint64 count = quint64(m_sections.size()) + 2; // null section and names
    const quint64 table = sectionTableOffset();
    QByteArray file(qsizetype(table + count * entrySize), '\0');

    file.replace(0, 4,
                 QByteArray("\x7F"
                            "ELF"));
    file[4] = m_is64 ? 2 : 1;
    file[5] = m_big ? 2 : 1;
    file[6] = 1;                                      // EV_CURRENT
    put(file, 16, 2, 2);                              // ET_EXEC
    put(file, 18, m_is64 ? 62 : (m_big ? 20 : 3), 2); // x86-64, PowerPC, i386
    put(file, 20, 1, 4);
    const qsizetype h = m_is64 ? 40 : 32; // e_shoff, then flags and sizes
    put(file, h, table, word);
    put(file, h + word + 4, m_is64 ? 64 : 52, 2); // e_ehsize
    put(file, h + word + 6, m_is64 ? 56 : 32, 2); // e_phentsize
    put(file, h + word + 10, entrySize, 2);       // e_shentsize
    // With extended numbering both header fields hold placeholders. The real count and name-table
    // index go into section 0's size and link fields below.
    put(file, h + word + 12, m_extended ? 0 : count, 2);
    put(file, h + word + 14, m_extended ? 0xFFFF : count - 1, 2);

    auto putSection = [&](quint64 index, quint64 name, quint32 type, quint64 offset, quint64 size,
                          quint64 link) {
        const qsizetype at = qsizetype(table + index * entrySize);
        put(file, at, name, 4);
        put(file, at + 4, type, 4);
        put(file, at + (m_is64 ? 24 : 16), offset, word);
        put(file, at + (m_is64 ? 32 : 20), size, word);
        put(file, at + (m_is64 ? 40 : 24), link, 4);
    };
    if (m_extended)
        putSection(0, 0, 0, 0, count, count - 1);

    qsizetype offset = m_is64 ? 64 : 52;
    quint64 name = 1;
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        offset = alignUp(offset, 8);
        putSection(quint64(i) + 1, name, s.type, quint64(offset), quint64(s.data.size()), 0);
        if (s.type != NoBits) {
            file.replace(offset, s.data.size(), s.data);
            offset += s.data.size();
        }
        // name follows each name's index in names(): 1 plus the length of every earlier name with
        // its NUL.
        name += quint64(s.name.size()) + 1;
    }
    file.replace(offset, nameTable.size(), nameTable);
    // offset is now the unaligned end of the last data, where sectionTableOffset() also places the
    // name table before aligning the table offset.
    putSection(count - 1, name, 3, quint64(offset), quint64(nameTable.size()), 0); // SHT_STRTAB
    return file;
}
