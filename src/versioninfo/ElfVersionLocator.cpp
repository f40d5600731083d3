/*
 * Finds the version block in an ELF image by walking its section header table. The identification
 * bytes pick word size and byte order, and a Fields reader applies them to every header field.
 * locate reads the table's offset, entry size, count and names index from the file header, taking
 * count and index from section 0 when the header cannot hold them. It checks the table against the
 * file size, then compares each section's name with SectionName and returns the first match's
 * bytes. Problems are thrown as VersionInfoError: ENODATA when there is simply no block, ENOEXEC
 * when headers contradict each other or the file.
 */
#include "versioninfo/ElfVersionLocator.h"

#include "versioninfo/VersionInfoError.h"

#include <cerrno>
#include <cstring>
#include <QtEndian>

namespace {

// A section longer than this is cut, so 70000 bytes become 65535.
constexpr quint64 MaxBlockSize = 0xFFFF;           // wLength is 16 bits
constexpr quint64 MaxTableSize = 64 * 1024 * 1024; // far beyond any real section table
constexpr quint32 SectionNoBits = 8;               // SHT_NOBITS
constexpr quint32 ExtendedIndex = 0xFFFF;          // SHN_XINDEX

[[noreturn]] void damaged(const QString& what)
{
    throw VersionInfoError(ENOEXEC, QStringLiteral("ELF: ") + what);
}

// Reads fields of one byte order and word size from header bytes.
class Fields
{
public:
    Fields(bool is64, bool bigEndian) : m_is64(is64), m_big(bigEndian) {}

    quint64 u16(const QByteArray& b, qsizetype at) const
    {
        return m_big ? qFromBigEndian<quint16>(b.data() + at)
                     : qFromLittleEndian<quint16>(b.data() + at);
    }
    quint64 u32(const QByteArray& b, qsizetype at) const
    {
        return m_big ? qFromBigEndian<quint32>(b.data() + at)
                     : qFromLittleEndian<quint32>(b.data() + at);
    }
    // An address or offset field: 64 bits in ELF64, 32 bits in ELF32.
    quint64 addr(const QByteArray& b, qsizetype at) const
    {
        if (!m_is64)
            return u32(b, at);
        return m_big ? qFromBigEndian<quint64>(b.data() + at)
                     : qFromLittleEndian<quint64>(b.data() + at);
    }
    bool is64() const { return m_is64; }

private:
    bool m_is64;
    bool m_big;
};

struct Section
{
    quint64 name = 0;
    quint64 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint64 link = 0;
};

// The caller must have at least at plus the entry size bytes in b. ELF64 widens sh_flags and
// sh_addr to 8 bytes, which is why sh_offset moves from 16 to 24.
Section readSection(const Fields& f, const QByteArray& b, qsizetype at)
{
    // sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link
    if (f.is64())
        return {f.u32(b, at), f.u32(b, at + 4), f.addr(b, at + 24), f.addr(b, at + 32),
                f.u32(b, at + 40)};
    return {f.u32(b, at), f.u32(b, at + 4), f.u32(b, at + 16), f.u32(b, at + 20),
            f.u32(b, at + 24)};
}

} // namespace

bool ElfVersionLocator::matches(const VersionByteSource& source)
{
    return source.contains(0, 4) && source.read(0, 4) == QByteArrayView("\x7F"
                                                                        "ELF");
}

QByteArray ElfVersionLocator::locate(const VersionByteSource& source)
{
    const QByteArray ident = source.readChecked(0, 16);
    // Bytes 4 and 5 are EI_CLASS (1 is 32-bit, 2 is 64-bit) and EI_DATA (1 is little endian, 2 is
    // big endian); any other value leaves the field layout unknown.
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        damaged(QStringLiteral("unknown class or byte order"));
    const Fields f(ident[4] == 2, ident[5] == 2);
    // 52 and 64 are the ELF32 and ELF64 file header sizes; the offsets below are e_shoff,
    // e_shentsize, e_shnum and e_shstrndx in each layout.
    const QByteArray header = source.readChecked(0, f.is64() ? 64 : 52);
    const quint64 tableOffset = f.addr(header, f.is64() ? 0x28 : 0x20);
    const quint64 entrySize = f.u16(header, f.is64() ? 0x3A : 0x2E);
    quint64 count = f.u16(header, f.is64() ? 0x3C : 0x30);
    quint64 namesIndex = f.u16(header, f.is64() ? 0x3E : 0x32);
    if (tableOffset == 0)
        throw VersionInfoError(ENODATA, QStringLiteral("ELF file without sections"));
    // readSection reads up to sh_link, so a shorter entry would let it run past its entry.
    const quint64 minimumEntry = f.is64() ? 64 : 40;
    if (entrySize < minimumEntry)
        damaged(QStringLiteral("section header entries too small"));

    // With many sections the real count and the names index live in section 0.
    if (count == 0 || namesIndex == ExtendedIndex) {
        const Section first = readSection(f, source.readChecked(tableOffset, entrySize), 0);
        if (count == 0)
            count = first.size;
        if (namesIndex == ExtendedIndex)
            namesIndex = first.link;
    }
    // The division keeps count * entrySize from overflowing: a 4096-byte file with 64-byte entries
    // admits at most 64 entries.
    if (count > source.size() / entrySize || count * entrySize > MaxTableSize)
        damaged(QStringLiteral("section header table larger than the file"));
    const QByteArray table = source.readChecked(tableOffset, count * entrySize);
    // Index 0 means no names section, which is reported as absent data rather than damage.
    if (namesIndex == 0)
        throw VersionInfoError(ENODATA, QStringLiteral("ELF file without section names"));
    if (namesIndex >= count)
        damaged(QStringLiteral("section names index out of range"));
    const Section names = readSection(f, table, static_cast<qsizetype>(namesIndex * entrySize));
    if (!source.contains(names.offset, names.size))
        damaged(QStringLiteral("section names lie past the end"));

    const quint64 wantedLength = std::strlen(SectionName) + 1; // with the terminator
    // Starts at 1 because section 0 is the reserved null entry.
    for (quint64 i = 1; i < count; ++i) {
        const Section s = readSection(f, table, static_cast<qsizetype>(i * entrySize));
        // Keeps the compared bytes inside the names section without overflow: with 100 bytes of
        // names and sh_name 90, only 10 remain, fewer than the 15 that ".vsversioninfo" and its
        // terminator need.
        if (s.name >= names.size || wantedLength > names.size - s.name)
            continue;
        const QByteArray name = source.read(names.offset + s.name, wantedLength);
        if (std::memcmp(name.constData(), SectionName, wantedLength) != 0)
            continue;
        // A SHT_NOBITS section occupies no file bytes, so its offset and size describe nothing
        // readable.
        if (s.type == SectionNoBits || s.size == 0)
            throw VersionInfoError(ENODATA, QStringLiteral("empty version section"));
        if (!source.contains(s.offset, s.size))
            damaged(QStringLiteral("version section lies past the end"));
        return source.read(s.offset, static_cast<qsizetype>(qMin(s.size, MaxBlockSize)));
    }
    throw VersionInfoError(ENODATA, QStringLiteral("no version section"));
}
