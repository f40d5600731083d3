// Feeds arbitrary bytes to the version block parser and to the ELF and PE locators. The first
// byte picks the mode; the patching modes overwrite bytes of genuine files, which reaches
// the deeper header checks far sooner than random bytes do.
#include "ElfFixtureWriter.h"
#include "PeFixtureWriter.h"
#include "versioninfo/VersionBlockWriter.h"
#include "versioninfo/VersionBufferSource.h"
#include "versioninfo/VersionInfo.h"
#include "versioninfo/VersionInfoError.h"

#include <cstddef>
#include <cstdint>

namespace {

QByteArray sampleBlock()
{
    VersionBlockWriter writer;
    writer.setFileVersion(5, 0, 0, 0);
    writer.addTranslation(0x0409, 0x04E4);
    writer.addTranslation(0x0407, 0x04B0);
    writer.addStringTable(QStringLiteral("040904E4"),
                          {{QStringLiteral("CompanyName"), QStringLiteral("ZUNBRIK")},
                           {QStringLiteral("ProductName"), QStringLiteral("Tocsinel")}});
    return writer.toBytes();
}

QByteArray samplePe()
{
    PeFixtureWriter pe;
    pe.addResource(24, 1, 0x0409, "<assembly/>");
    pe.addResource(PeFixtureWriter::VersionType, 1, 0x0409, sampleBlock());
    return pe.toBytes();
}

QByteArray sampleElf(bool is64, bool bigEndian)
{
    ElfFixtureWriter elf(is64, bigEndian);
    elf.addSection(".text", QByteArray(16, '\x90'));
    elf.addSection(".vsversioninfo", sampleBlock());
    return elf.toBytes();
}

// Writes (offset high, offset low, value) triples from the input over a copy of `base`.
QByteArray patch(QByteArray base, QByteArrayView edits)
{
    for (qsizetype i = 0; i + 3 <= edits.size(); i += 3) {
        const qsizetype at = (uchar(edits[i]) << 8 | uchar(edits[i + 1])) % base.size();
        base[at] = edits[i + 2];
    }
    return base;
}

void exercise(const VersionBlock& block)
{
    for (const VersionTranslation& t : block.translations())
        block.text(QStringLiteral("\\StringFileInfo\\") + translationKey(t.language, t.codePage) +
                   QStringLiteral("\\CompanyName"));
    (void)block.fixedInfo();
}

void readFile(const QByteArray& bytes)
{
    const VersionBufferSource source(bytes);
    exercise(VersionBlock::parse(locateVersionBlock(source)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QByteArray block = sampleBlock();
    static const QByteArray pe = samplePe();
    static const QByteArray elf[] = {sampleElf(true, false), sampleElf(false, true)};
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    try {
        switch (data[0] % 5) {
        case 0:
            exercise(VersionBlock::parse(rest));
            break;
        case 1:
            readFile(rest.toByteArray());
            break;
        case 2:
            exercise(VersionBlock::parse(patch(block, rest)));
            break;
        case 3:
            readFile(patch(pe, rest));
            break;
        case 4:
            readFile(patch(elf[data[0] / 5 % 2], rest));
            break;
        }
    } catch (const VersionInfoError&) {
    }
    return 0;
}
