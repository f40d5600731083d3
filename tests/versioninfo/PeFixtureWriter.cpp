/*
 * Writes a PE image whose headers fill the first 0x200 bytes. When resources exist, a single
 * ".rsrc" section follows at that file offset and at address 0x1000. resourceSection() lays out a
 * three-level tree from the nested maps: types, then names, then languages. A first pass computes
 * every directory, data-entry and data offset, and a second pass walks the maps in the same order
 * to fill them in. toBytes() then points the optional header's resource data directory and the
 * section header at that section.
 */
#include "PeFixtureWriter.h"

#include <QtEndian>
#include <vector>

namespace {

void put16(QByteArray& b, qsizetype at, quint16 v)
{
    // Every field is written little-endian whatever the host byte order. at plus the field size
    // must stay inside b.
    qToLittleEndian(v, b.data() + at);
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

void put64(QByteArray& b, qsizetype at, quint64 v)
{
    qToLittleEndian(v, b.data() + at);
}

quint32 alignUp(quint32 v, quint32 a)
{
    // Used with 8 for resource data, 0x200 for file size and 0x1000 for image size, e.g.
    // alignUp(0x1A8, 0x200) = 0x200 and alignUp(0, 0x200) = 0.
    return (v + a - 1) / a * a;
}

// IMAGE_RESOURCE_DIRECTORY with only numbered entries, then the entries.
void putDirectory(QByteArray& b, qsizetype at, const std::vector<std::pair<quint32, quint32>>& e)
{
    // Only the count of numbered entries, at offset 14, is set. The named-entry count and the
    // other header fields stay zero from the zero-filled section. Each entry is 8 bytes from
    // offset 16: the ID, then the offset word.
    put16(b, at + 14, static_cast<quint16>(e.size()));
    for (size_t i = 0; i < e.size(); ++i) {
        put32(b, at + 16 + qsizetype(i) * 8, e[i].first);
        put32(b, at + 16 + qsizetype(i) * 8 + 4, e[i].second);
    }
}

} // namespace

void PeFixtureWriter::addResource(quint16 type, quint16 name, quint16 language,
                                  const QByteArray& data)
{
    // The nested std::map keeps types, names and languages in ascending order, which is the order
    // the entries are written.
    m_resources[type][name][language] = data;
}

quint32 PeFixtureWriter::resourceDirectoryEntryOffset() const
{
    // The 24 covers the PE signature and the COFF header. Then comes the optional header up to its
    // data directories (112 or 96 bytes), then two 8-byte directory entries, because the resource
    // entry is the third. This must match "directories" in toBytes().
    return PeHeaderOffset + 24 + (m_format == Format::Pe32Plus ? 112 : 96) + 2 * 8;
}

QByteArray PeFixtureWriter::resourceSection() const
{
    // Layout: root directory, name directories, language directories, data entries, data.
    quint32 offset = 16 + 8 * quint32(m_resources.size());
    // Each vector holds one offset per node in map walk order: name directories per type, language
    // directories per name, data entries and data per language.
    std::vector<quint32> nameDirs, languageDirs, dataEntries, dataOffsets;
    for (const auto& [type, names] : m_resources) {
        nameDirs.push_back(offset);
        offset += 16 + 8 * quint32(names.size());
    }
    for (const auto& [type, names] : m_resources)
        for (const auto& [name, languages] : names) {
            languageDirs.push_back(offset);
            offset += 16 + 8 * quint32(languages.size());
        }
    for (const auto& [type, names] : m_resources)
        for (const auto& [name, languages] : names)
            for (size_t i = 0; i < languages.size(); ++i) {
                dataEntries.push_back(offset);
                offset += 16;
            }
    for (const auto& [type, names] : m_resources)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages) {
                // Each datum starts on an 8-byte boundary. For example, one resource of 100 bytes
                // gives the root at 0, the name directory at 24, the language directory at 48, the
                // data entry at 72 and the data at 88, for a section size of 188.
                offset = alignUp(offset, 8);
                dataOffsets.push_back(offset);
                offset += quint32(data.size());
            }

    QByteArray section(offset, '\0');
    // A set high bit marks the offset of a subdirectory. Leaf entries point at a data entry and
    // leave the bit clear.
    constexpr quint32 Directory = 0x80000000;
    std::vector<std::pair<quint32, quint32>> types;
    // t, n and leaf index the offset vectors in the order the first pass filled them, so both
    // passes must walk the maps identically.
    size_t t = 0, n = 0, leaf = 0;
    for (const auto& [type, names] : m_resources) {
        types.push_back({type, nameDirs[t] | Directory});
        std::vector<std::pair<quint32, quint32>> nameEntries;
        for (const auto& [name, languages] : names) {
            nameEntries.push_back({name, languageDirs[n] | Directory});
            std::vector<std::pair<quint32, quint32>> languageEntries;
            for (const auto& [language, data] : languages) {
                languageEntries.push_back({language, dataEntries[leaf]});
                // The data entry holds the datum's address in the image, so ResourceAddress is
                // added to the offset within the section. The size follows 4 bytes later.
                put32(section, dataEntries[leaf], ResourceAddress + dataOffsets[leaf]);
                put32(section, dataEntries[leaf] + 4, quint32(data.size()));
                section.replace(dataOffsets[leaf], data.size(), data);
                ++leaf;
            }
            putDirectory(section, languageDirs[n++], languageEntries);
        }
        putDirectory(section, nameDirs[t++], nameEntries);
    }
    // The root directory goes in last, at offset 0, after every subdirectory it points to has been
    // placed.
    putDirectory(section, 0, types);
    return section;
}

QByteArray PeFixtureWriter::toBytes() const
{
    const bool plus = m_format == Format::Pe32Plus;
    const quint32 optionalSize = plus ? 240 : 224;
    const QByteArray rsrc = m_resources.empty() ? QByteArray() : resourceSection();
    // rawSize is the section's size in the file, a multiple of FileAlignment 0x200, and is 0
    // without resources.
    const quint32 rawSize = alignUp(quint32(rsrc.size()), 0x200);
    const quint16 sections = rsrc.isEmpty() ? 0 : 1;

    // The buffer is zero-filled, so every header field not written below stays 0.
    QByteArray file(ResourceFileOffset + rawSize, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    // The DOS header's word at 0x3C gives the file offset of the PE signature.
    put32(file, 0x3C, PeHeaderOffset);
    file.replace(PeHeaderOffset, 4, QByteArray("PE\0\0", 4));

    const qsizetype coff = PeHeaderOffset + 4;
    put16(file, coff, plus ? 0x8664 : 0x014C); // AMD64 : i386
    put16(file, coff + 2, sections);
    put16(file, coff + 16, quint16(optionalSize));
    put16(file, coff + 18, plus ? 0x0022 : 0x0102); // executable, large-address-aware : 32-bit

    const qsizetype opt = coff + 20;
    put16(file, opt, plus ? 0x20B : 0x10B);
    file[opt + 2] = 14;            // linker version
    put32(file, opt + 8, rawSize); // SizeOfInitializedData
    if (plus)
        put64(file, opt + 24, 0x140000000);
    else
        put32(file, opt + 28, 0x400000);
    put32(file, opt + 32, 0x1000); // SectionAlignment
    put32(file, opt + 36, 0x200);  // FileAlignment
    put16(file, opt + 40, 6);      // operating system version
    put16(file, opt + 48, 6);      // subsystem version
    // The image size is the section's address plus its size rounded up to SectionAlignment 0x1000,
    // e.g. 0x1000 + 0x1000 for 188 bytes of resources.
    put32(file, opt + 56, ResourceAddress + alignUp(quint32(rsrc.size()), 0x1000)); // SizeOfImage
    put32(file, opt + 60, ResourceFileOffset);                                      // SizeOfHeaders
    put16(file, opt + 68, 2);                                                       // Windows GUI
    const qsizetype stack = opt + 72;
    if (plus) {
        put64(file, stack, 0x100000);
        put64(file, stack + 8, 0x1000);
        put64(file, stack + 16, 0x100000);
        put64(file, stack + 24, 0x1000);
    } else {
        put32(file, stack, 0x100000);
        put32(file, stack + 4, 0x1000);
        put32(file, stack + 8, 0x100000);
        put32(file, stack + 12, 0x1000);
    }
    const qsizetype directories = opt + (plus ? 112 : 96);
    put32(file, directories - 4, 16); // NumberOfRvaAndSizes
    // Without resources the image is only the headers, with a section count of 0 and the resource
    // directory entry left zero.
    if (sections == 0)
        return file.left(ResourceFileOffset);
    put32(file, resourceDirectoryEntryOffset(), ResourceAddress);
    put32(file, resourceDirectoryEntryOffset() + 4, quint32(rsrc.size()));

    // The section header follows the optional header directly. Its fields at 8, 12, 16 and 20 are
    // the virtual size, address, raw size and raw file offset.
    const qsizetype header = opt + optionalSize;
    file.replace(header, 8, QByteArray(".rsrc\0\0\0", 8));
    put32(file, header + 8, quint32(rsrc.size()));
    put32(file, header + 12, ResourceAddress);
    put32(file, header + 16, rawSize);
    put32(file, header + 20, ResourceFileOffset);
    put32(file, header + 36, 0x40000040); // initialized data, readable
    file.replace(ResourceFileOffset, rsrc.size(), rsrc);
    return file;
}
