/*
 * Finds the version block in a PE image by following its headers to the resource directory and
 * down that directory's three levels. locate reads the COFF and optional headers to find the
 * resource data directory. It builds an AddressMap from the section table so that relative virtual
 * addresses become file offsets, then walks the type, name and language directories through
 * readDirectory. It takes the RT_VERSION type and the first name and language under it. The
 * resulting data entry gives the block's address and size, capped at 65535 bytes. Missing pieces
 * throw VersionInfoError with ENODATA, and inconsistent ones throw it with ENOEXEC.
 */
#include "versioninfo/PeVersionLocator.h"

#include "versioninfo/VersionInfoError.h"

#include <cerrno>
#include <QList>
#include <QtEndian>

namespace {

constexpr quint64 MaxBlockSize = 0xFFFF; // wLength is 16 bits
constexpr quint32 ResourceVersion = 16;  // RT_VERSION
// In an entry's name the high bit marks a named entry; in its target it marks a subdirectory
// offset rather than a data entry.
constexpr quint32 HighBit = 0x80000000;

[[noreturn]] void damaged(const QString& what)
{
    throw VersionInfoError(ENOEXEC, QStringLiteral("PE: ") + what);
}

[[noreturn]] void absent(const QString& what)
{
    throw VersionInfoError(ENODATA, QStringLiteral("PE: ") + what);
}

quint32 u16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.data() + at);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.data() + at);
}

// e_lfanew, the DOS header field that gives the offset of the PE signature.
quint64 peHeaderOffset(const VersionByteSource& source)
{
    return u32(source.readChecked(0x3C, 4), 0);
}

struct Section
{
    quint64 address = 0;
    quint64 length = 0; // bytes present in the file
    quint64 fileOffset = 0;
};

// Maps relative virtual addresses of the image to offsets in the file.
class AddressMap
{
public:
    explicit AddressMap(QList<Section> sections) : m_sections(std::move(sections)) {}

    // Reads `length` bytes at `rva`, which must lie within one section's file data.
    QByteArray read(const VersionByteSource& source, quint64 rva, quint64 length) const
    {
        for (const Section& s : m_sections) {
            // Subtractions rather than rva + length avoid overflow: a section at 0x3000 with 0x200
            // bytes serves 16 bytes at 0x31F0 exactly, but not 17.
            if (rva >= s.address && rva - s.address < s.length &&
                length <= s.length - (rva - s.address))
                return source.readChecked(s.fileOffset + (rva - s.address), length);
        }
        damaged(QStringLiteral("address %1 (%2 bytes) is in no section").arg(rva).arg(length));
    }

private:
    QList<Section> m_sections;
};

struct Entry
{
    quint32 name = 0;
    quint32 target = 0;
};

// The entries of the resource directory at `offset` from the resource root.
QList<Entry> readDirectory(const VersionByteSource& source, const AddressMap& map, quint64 root,
                           quint64 offset)
{
    // A directory header is 16 bytes, with the named and numbered entry counts at 12 and 14; its
    // 8-byte entries follow directly, named ones first.
    const QByteArray header = map.read(source, root + offset, 16);
    const quint32 count = u16(header, 12) + u16(header, 14); // named, then numbered
    const QByteArray raw = map.read(source, root + offset + 16, quint64(count) * 8);
    QList<Entry> entries;
    entries.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        entries.append({u32(raw, i * 8), u32(raw, i * 8 + 4)});
    return entries;
}

quint64 subdirectory(const Entry& entry)
{
    // A clear high bit points to a data entry, which is invalid at the type and name levels where
    // this is called.
    if (!(entry.target & HighBit))
        damaged(QStringLiteral("resource entry is not a directory"));
    return entry.target & ~HighBit;
}

} // namespace

bool PeVersionLocator::matches(const VersionByteSource& source)
{
    // The 0x40-byte check covers the DOS header, so e_lfanew can be read before the signature is
    // compared.
    if (!source.contains(0, 0x40) || source.read(0, 2) != QByteArrayView("MZ"))
        return false;
    const quint64 pe = peHeaderOffset(source);
    return source.contains(pe, 4) && source.read(pe, 4) == QByteArrayView("PE\0\0", 4);
}

QByteArray PeVersionLocator::locate(const VersionByteSource& source)
{
    const quint64 pe = peHeaderOffset(source);
    // The COFF header follows the 4-byte signature, with NumberOfSections at 2 and
    // SizeOfOptionalHeader at 16; the optional header starts 24 bytes after pe.
    const QByteArray coff = source.readChecked(pe + 4, 20);
    const quint32 sectionCount = u16(coff, 2);
    const quint32 optionalSize = u16(coff, 16);
    const QByteArray optional = source.readChecked(pe + 24, optionalSize);
    if (optionalSize < 2)
        damaged(QStringLiteral("optional header missing"));
    const quint32 magic = u16(optional, 0);
    if (magic != 0x10B && magic != 0x20B)
        damaged(QStringLiteral("unknown optional header magic"));
    // The data directories begin here, and NumberOfRvaAndSizes occupies the 4 bytes before them.
    const quint32 directories = magic == 0x20B ? 112 : 96; // PE32+ : PE32
    if (optionalSize < directories)
        damaged(QStringLiteral("optional header too short"));
    const quint32 declared = u32(optional, directories - 4); // NumberOfRvaAndSizes
    // Only directories that are both declared and inside the optional header count: 240 bytes of
    // PE32+ hold (240 - 112) / 8 = 16. The resource directory is index 2, so at least 3 are
    // needed.
    const quint32 present = qMin(declared, (optionalSize - directories) / 8);
    if (present < 3)
        absent(QStringLiteral("no resource directory"));
    const quint64 root = u32(optional, directories + 2 * 8);
    if (root == 0 || u32(optional, directories + 2 * 8 + 4) == 0)
        absent(QStringLiteral("no resource directory"));

    // Each section header is 40 bytes: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16
    // and PointerToRawData at 20.
    const QByteArray table = source.readChecked(pe + 24 + optionalSize, quint64(sectionCount) * 40);
    QList<Section> sections;
    for (quint32 i = 0; i < sectionCount; ++i) {
        const qsizetype at = i * 40;
        const quint64 virtualSize = u32(table, at + 8);
        const quint64 rawSize = u32(table, at + 16);
        // Bytes past the virtual size are file padding, not part of the image.
        const quint64 length = virtualSize ? qMin(virtualSize, rawSize) : rawSize;
        // A virtual size of 0x1200 with 0x1400 raw bytes maps 0x1200; a virtual size of 0 falls
        // back to the raw size.
        sections.append({u32(table, at + 12), length, u32(table, at + 20)});
    }
    const AddressMap map(std::move(sections));

    // Type level: RT_VERSION among the numbered entries; then the first name, first language.
    quint64 names = 0;
    bool found = false;
    for (const Entry& e : readDirectory(source, map, root, 0)) {
        if (!(e.name & HighBit) && e.name == ResourceVersion) {
            names = subdirectory(e);
            found = true;
            break;
        }
    }
    if (!found)
        absent(QStringLiteral("no version resource"));
    // Name level: the first entry is taken whatever its name, and it must lead to a directory of
    // languages.
    const QList<Entry> nameEntries = readDirectory(source, map, root, names);
    if (nameEntries.isEmpty())
        absent(QStringLiteral("empty version resource directory"));
    const QList<Entry> languages = readDirectory(source, map, root, subdirectory(nameEntries[0]));
    if (languages.isEmpty())
        absent(QStringLiteral("empty version resource directory"));
    // The language entry must lead to a data entry, whose offset is relative to the resource root.
    if (languages[0].target & HighBit)
        damaged(QStringLiteral("resource language entry is a directory"));

    // The 16-byte data entry holds the block's RVA at 0, an image address rather than a root
    // offset, and its size at 4.
    const QByteArray data = map.read(source, root + languages[0].target, 16);
    const quint64 rva = u32(data, 0);
    const quint64 size = u32(data, 4);
    if (size == 0)
        absent(QStringLiteral("empty version resource"));
    // A 70000-byte resource yields its first 65535 bytes.
    return map.read(source, rva, qMin(size, MaxBlockSize));
}
