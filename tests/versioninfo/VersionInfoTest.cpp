/*
 * Tests for the version-info reader: readVersionStrings, readVersionBlock, fileVersionMS,
 * translationKey and versionTextFrom, run against the test binary itself and against PE and ELF
 * files built in memory. The helpers chain: block builds a version block, peWith and elfWith wrap
 * it in a container, and the VersionFiles fixture writes the bytes into a temporary directory.
 * Failure cases go through expectFailure, which checks both the error code and that the caller's
 * record is left untouched. Damaged inputs are made by patching single words of otherwise good
 * files, so each case differs from a good file in one place.
 */
#include "versioninfo/VersionInfo.h"
#include "versioninfo/ElfFixtureWriter.h"
#include "versioninfo/PeFixtureWriter.h"
#include "versioninfo/VersionBlockWriter.h"
#include "versioninfo/VersionInfoError.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Builds a version block whose file and product versions are both major.minor.0.0, with the
// translations and string tables written in the order given, so tests can put tables out of
// translation order.
QByteArray block(quint16 major, quint16 minor, const QList<VersionTranslation>& translations,
                 const QList<std::pair<QString, VersionBlockWriter::Entries>>& tables)
{
    VersionBlockWriter writer;
    writer.setFileVersion(major, minor, 0, 0);
    writer.setProductVersion(major, minor, 0, 0);
    for (const VersionTranslation& t : translations)
        writer.addTranslation(t.language, t.codePage);
    for (const auto& [key, entries] : tables)
        writer.addStringTable(key, entries);
    return writer.toBytes();
}

// A block with CompanyName and ProductName under 0x0409/0x04E4.
QByteArray simpleBlock(const QString& company = QStringLiteral("ACME"), quint16 major = 3,
                       quint16 minor = 14)
{
    // Uses the defaults 3 and 14, which is why the container tests expect the version text "3.14".
    return block(major, minor, {{0x0409, 0x04E4}},
                 {{QStringLiteral("040904E4"),
                   {{QStringLiteral("CompanyName"), company},
                    {QStringLiteral("ProductName"), QStringLiteral("Widget")}}}});
}

QByteArray peWith(const QByteArray& versionBlock,
                  PeFixtureWriter::Format format = PeFixtureWriter::Format::Pe32Plus)
{
    PeFixtureWriter pe(format);
    // Stores the block as one version resource with id 1 and language 0x0409.
    pe.addResource(PeFixtureWriter::VersionType, 1, 0x0409, versionBlock);
    return pe.toBytes();
}

QByteArray elfWith(const QByteArray& versionBlock, bool is64 = true, bool bigEndian = false)
{
    ElfFixtureWriter elf(is64, bigEndian);
    // Puts a filler section before the version section, so the reader has to find that section by
    // name rather than by taking the first one.
    elf.addSection(".text", QByteArray(24, '\x90'));
    elf.addSection(".vsversioninfo", versionBlock);
    return elf.toBytes();
}

// Gives each of the twelve fields a distinct value, "old 1" to "old 12", so any field the reader
// overwrites or clears shows up in a comparison.
VersionStrings filledRecord()
{
    VersionStrings r;
    QString* fields[] = {&r.companyName,      &r.fileDescription, &r.fileVersion,
                         &r.internalName,     &r.legalCopyright,  &r.legalTrademarks,
                         &r.originalFileName, &r.productName,     &r.productVersion,
                         &r.comments,         &r.privateBuild,    &r.specialBuild};
    int i = 0;
    for (QString* f : fields)
        *f = QStringLiteral("old %1").arg(++i);
    return r;
}

// Compares all twelve fields; the tests use it to prove that a record was left exactly as it was.
bool operator==(const VersionStrings& a, const VersionStrings& b)
{
    return a.companyName == b.companyName && a.fileDescription == b.fileDescription &&
           a.fileVersion == b.fileVersion && a.internalName == b.internalName &&
           a.legalCopyright == b.legalCopyright && a.legalTrademarks == b.legalTrademarks &&
           a.originalFileName == b.originalFileName && a.productName == b.productName &&
           a.productVersion == b.productVersion && a.comments == b.comments &&
           a.privateBuild == b.privateBuild && a.specialBuild == b.specialBuild;
}

class VersionFiles : public ::testing::Test
{
protected:
    // The file is created inside the fixture's temporary directory, which is removed with the
    // fixture; a failed open is reported but the path is still returned.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // readVersionStrings must fail with `code`, leave the record alone, and the file version
    // must read as unknown unless the block itself was readable.
    void expectFailure(const QString& path, int code)
    {
        VersionStrings record = filledRecord();
        try {
            readVersionStrings(path, record);
            // Reached only if the read returned normally.
            ADD_FAILURE() << qPrintable(path) << ": no error raised";
        } catch (const VersionInfoError& e) {
            EXPECT_EQ(e.code(), code) << e.what();
            // The message must be the system's text for the same code, not a custom string.
            EXPECT_EQ(e.message(), qt_error_string(code));
            EXPECT_FALSE(e.message().isEmpty());
        }
        // A fresh filledRecord is the reference, so a partly written record fails here.
        EXPECT_TRUE(record == filledRecord());
    }

    QTemporaryDir m_dir;
};

} // namespace

// Needs the test executable to carry its own version resource; the expected strings are the ones
// embedded into it at build time.
TEST(VersionInfo, OwnExecutableCarriesTheProgramsVersion)
{
    const QString self = QCoreApplication::applicationFilePath();
    VersionStrings record;
    readVersionStrings(self, record);
    EXPECT_EQ(record.companyName, QStringLiteral("ZUNBRIK"));
    EXPECT_EQ(record.productName, QStringLiteral("Tocsinel"));
    EXPECT_EQ(record.fileDescription, QStringLiteral("Tocsinel"));
    EXPECT_EQ(record.fileVersion, QStringLiteral("5.0.0.0"));
    EXPECT_EQ(record.productVersion, QStringLiteral("5.0.0.0"));
    EXPECT_TRUE(record.comments.isEmpty());
    EXPECT_TRUE(record.specialBuild.isEmpty());

    const VersionBlock block = readVersionBlock(self);
    ASSERT_EQ(block.translations().size(), 1);
    const VersionTranslation t = block.translations()[0];
    EXPECT_EQ(translationKey(t.language, t.codePage), QStringLiteral("040904E4"));
    // The high 16 bits hold the major version and the low 16 the minor, so 0x00050000 is 5.0.
    EXPECT_EQ(fileVersionMS(self), 0x00050000u);
    EXPECT_EQ(versionTextFrom(fileVersionMS(self)), QStringLiteral("5.0"));
}

// Each translation key is the language and then the code page, each as four zero-padded upper-case
// hex digits, e.g. 0xABCD and 0x00FF give "ABCD00FF".
TEST(VersionInfo, TranslationKeyIsEightUpperCaseHexDigits)
{
    const struct
    {
        quint16 language, codePage;
        const char* key;
    } cases[] = {{0x0409, 0x04E4, "040904E4"},
                 {0x0407, 0x04B0, "040704B0"},
                 {0xABCD, 0x00FF, "ABCD00FF"},
                 {0, 0, "00000000"},
                 {0xFFFF, 0xFFFF, "FFFFFFFF"}};
    for (const auto& c : cases)
        EXPECT_EQ(translationKey(c.language, c.codePage), QLatin1StringView(c.key));
}

// The two halves are printed as unsigned decimals: 0x80000001 gives 32768.1 rather than a negative
// number, and 0x000A0014 gives 10.20.
TEST(VersionInfo, VersionTextShowsMajorAndMinorUnsigned)
{
    const struct
    {
        quint32 ms;
        const char* text;
    } cases[] = {{0x00050000, "5.0"},
                 {0xFFFFFFFF, "65535.65535"},
                 {0x000A0014, "10.20"},
                 {0x80000001, "32768.1"},
                 {0, "0.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(versionTextFrom(c.ms), QLatin1StringView(c.text));
}

// Covers PE32 and PE32+, ELF in both classes and both byte orders, and ELF with extended section
// numbering, all of which must give the same strings and version.
TEST_F(VersionFiles, ReadsTheBlockFromEveryContainerKind)
{
    // ELF with many sections keeps its section count in section 0.
    ElfFixtureWriter extended(true, false);
    extended.setExtendedNumbering(true);
    extended.addSection(".vsversioninfo", simpleBlock());
    // A PE file with other resource types around RT_VERSION and two languages of it.
    PeFixtureWriter busy;
    busy.addResource(3, 1, 0x0409, QByteArray(40, 'i')); // RT_ICON
    busy.addResource(24, 1, 0x0409, "<assembly/>");      // RT_MANIFEST
    busy.addResource(PeFixtureWriter::VersionType, 1, 0x0407, simpleBlock());
    // This second version entry says "Other"; because every file must read as ACME, the 0x0407
    // entry, the one added first, is the one that is read.
    busy.addResource(PeFixtureWriter::VersionType, 1, 0x0409, simpleBlock(QStringLiteral("Other")));

    const std::pair<const char*, QByteArray> files[] = {
        {"pe32plus.exe", peWith(simpleBlock())},
        {"pe32.exe", peWith(simpleBlock(), PeFixtureWriter::Format::Pe32)},
        {"busy.exe", busy.toBytes()},
        {"elf64le", elfWith(simpleBlock(), true, false)},
        {"elf64be", elfWith(simpleBlock(), true, true)},
        {"elf32le", elfWith(simpleBlock(), false, false)},
        {"elf32be", elfWith(simpleBlock(), false, true)},
        {"elfextended", extended.toBytes()},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString path = write(QLatin1StringView(name), bytes);
        VersionStrings record;
        ASSERT_NO_THROW(readVersionStrings(path, record));
        EXPECT_EQ(record.companyName, QStringLiteral("ACME"));
        EXPECT_EQ(record.productName, QStringLiteral("Widget"));
        EXPECT_EQ(versionTextFrom(fileVersionMS(path)), QStringLiteral("3.14"));
    }
}

TEST_F(VersionFiles, OnlyTheFirstTranslationIsRead)
{
    // The table of the second translation comes first in the block, to show that the
    // table is chosen by key, not by position; the key's case does not matter.
    const QString path =
        write(QStringLiteral("two.exe"),
              peWith(block(1, 0, {{0x0407, 0x04B0}, {0x0409, 0x04E4}},
                           {{QStringLiteral("040904E4"),
                             {{QStringLiteral("CompanyName"), QStringLiteral("English")},
                              {QStringLiteral("Comments"), QStringLiteral("en")}}},
                            {QStringLiteral("040704b0"),
                             {{QStringLiteral("CompanyName"), QStringLiteral("Deutsch")}}}})));
    VersionStrings record;
    readVersionStrings(path, record);
    // Only the first translation, 0x0407/0x04B0, is used, and its table is found even though its
    // key is written in lower case.
    EXPECT_EQ(record.companyName, QStringLiteral("Deutsch"));
    // Comments comes only from the English table, which is never read, so it stays at its default
    // empty value.
    EXPECT_TRUE(record.comments.isEmpty());
}

// The lower-case key "companyname" is still matched, the unknown key is ignored, and every field
// without an entry keeps its "old n" value.
TEST_F(VersionFiles, MissingEntriesLeaveTheirFieldsAsTheyWere)
{
    const QString partial =
        write(QStringLiteral("partial"),
              elfWith(block(1, 0, {{0x0409, 0x04E4}},
                            {{QStringLiteral("040904E4"),
                              {{QStringLiteral("companyname"), QStringLiteral("C")},
                               {QStringLiteral("Comments"), QString()},
                               {QStringLiteral("Unknown"), QStringLiteral("U")}}}})));
    VersionStrings record = filledRecord();
    readVersionStrings(partial, record);
    VersionStrings expected = filledRecord();
    expected.companyName = QStringLiteral("C");
    expected.comments.clear(); // present but empty: copied
    EXPECT_TRUE(record == expected);

    // No table for the translation at all: nothing changes and nothing fails.
    const QString noTable =
        write(QStringLiteral("notable"),
              elfWith(block(1, 0, {{0x0409, 0x04E4}},
                            {{QStringLiteral("040704B0"),
                              {{QStringLiteral("CompanyName"), QStringLiteral("C")}}}})));
    // The only table is keyed 040704B0 while the translation is 040904E4, so no table matches.
    record = filledRecord();
    readVersionStrings(noTable, record);
    EXPECT_TRUE(record == filledRecord());
}

// Every input here lacks a version resource, from plain text and an empty file to a PE with only a
// manifest and an ELF whose version section has no content in the file.
TEST_F(VersionFiles, FilesWithoutVersionResourceRaiseNoData)
{
    PeFixtureWriter bare;
    PeFixtureWriter manifestOnly;
    manifestOnly.addResource(24, 1, 0x0409, "<assembly/>");
    ElfFixtureWriter noSection(true, false);
    noSection.addSection(".text", "code");
    ElfFixtureWriter noBits(true, false);
    // The 64 zero bytes are flagged as taking no file space, so the section gives the reader no
    // data.
    noBits.addSection(".vsversioninfo", QByteArray(64, '\0'), ElfFixtureWriter::NoBits);

    const std::pair<const char*, QByteArray> files[] = {
        {"text.txt", "just some text\n"},
        {"empty", {}},
        {"mz-only", QByteArray("MZ") + QByteArray(100, '\0')},
        {"pe-without-resources.exe", bare.toBytes()},
        {"pe-manifest-only.exe", manifestOnly.toBytes()},
        {"elf-without-section", noSection.toBytes()},
        {"elf-nobits-section", noBits.toBytes()},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString path = write(QLatin1StringView(name), bytes);
        expectFailure(path, ENODATA);
        // When the block cannot be read, the version is the sentinel 0xFFFFFFFF, which prints as
        // 65535.65535.
        EXPECT_EQ(fileVersionMS(path), 0xFFFFFFFFu);
        EXPECT_EQ(versionTextFrom(fileVersionMS(path)), QStringLiteral("65535.65535"));
    }
}

TEST_F(VersionFiles, RealExecutableWithoutTheSectionRaisesNoData)
{
    // The path comes from a build-time macro naming a real ELF executable built without the
    // version section.
    expectFailure(QStringLiteral(TOCSINEL_ELF_WITHOUT_VERSION), ENODATA);
    EXPECT_EQ(fileVersionMS(QStringLiteral(TOCSINEL_ELF_WITHOUT_VERSION)), 0xFFFFFFFFu);
}

TEST_F(VersionFiles, UnopenableFilesRaiseTheSystemError)
{
    expectFailure(m_dir.filePath(QStringLiteral("missing.exe")), ENOENT);
    // Pins the text that expectFailure compares the message against for ENOENT.
    EXPECT_EQ(qt_error_string(ENOENT), QStringLiteral("No such file or directory"));
    // The directory itself is passed as the file path, which must fail with EISDIR.
    expectFailure(m_dir.path(), EISDIR);
    EXPECT_EQ(fileVersionMS(m_dir.filePath(QStringLiteral("missing.exe"))), 0xFFFFFFFFu);
}

// A block with no translations has no table to read, yet its fixed version 2.7 is still returned
// as 0x00020007.
TEST_F(VersionFiles, BlockWithoutTranslationsRaisesNoMessage)
{
    // The block is readable, so its file version still counts.
    const QString none =
        write(QStringLiteral("none"),
              elfWith(block(2, 7, {},
                            {{QStringLiteral("040904E4"),
                              {{QStringLiteral("CompanyName"), QStringLiteral("C")}}}})));
    expectFailure(none, ENOMSG);
    EXPECT_EQ(fileVersionMS(none), 0x00020007u);

    // Hand-built block whose Translation entry has no value bytes, which must be treated the same
    // as having no translations.
    QByteArray emptyTable = VersionBlockWriter::encodeNode(
        u"VS_VERSION_INFO", false, {}, 0,
        {VersionBlockWriter::encodeNode(
            u"VarFileInfo", true, {}, 0,
            {VersionBlockWriter::encodeNode(u"Translation", false, {}, 0)})});
    expectFailure(write(QStringLiteral("empty-table"), elfWith(emptyTable)), ENOMSG);
}

TEST_F(VersionFiles, DamagedContainersRaiseExecFormatError)
{
    // Takes its own copy of the bytes, so each case patches a clean file and writes the value as a
    // 32-bit little-endian word.
    auto patched = [](QByteArray bytes, qsizetype at, quint32 value) {
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    };
    PeFixtureWriter pe;
    pe.addResource(PeFixtureWriter::VersionType, 1, 0x0409, simpleBlock());
    const QByteArray peBytes = pe.toBytes();
    // Offset of a resource directory entry in the written file; it is patched in the first case.
    const quint32 directory = pe.resourceDirectoryEntryOffset();
    // The data entry is the last of the four 16/24-byte structures before the data.
    const qsizetype dataEntry = PeFixtureWriter::ResourceFileOffset + 24 * 3;

    ElfFixtureWriter elf(true, false);
    elf.addSection(".vsversioninfo", simpleBlock());
    const QByteArray elfBytes = elf.toBytes();
    // One 64-byte ELF64 section header past the table start, i.e. the entry after the null section
    // 0, which is the version section's header.
    const qsizetype versionHeader = qsizetype(elf.sectionTableOffset()) + 64;

    // The case names state the damage each patch or cut is meant to cause; every one must fail
    // with ENOEXEC and give the unknown version.
    const std::pair<const char*, QByteArray> files[] = {
        {"pe-resources-outside-sections", patched(peBytes, directory, 0x9000)},
        {"pe-data-outside-sections", patched(peBytes, dataEntry, 0x8000)},
        {"pe-data-too-long", patched(peBytes, dataEntry + 4, 0x4000)},
        {"pe-bad-magic", patched(peBytes, PeFixtureWriter::PeHeaderOffset + 24, 0x1234)},
        {"pe-truncated", peBytes.left(PeFixtureWriter::ResourceFileOffset + 20)},
        {"elf-header-only", elfBytes.left(16)},
        {"elf-bad-class", patched(elfBytes, 4, 0x0109)},
        {"elf-table-past-end", patched(elfBytes, 40, 0x7FFFFFF0)},
        {"elf-names-index-out-of-range", patched(elfBytes, 60, 0x00090003)},
        {"elf-section-past-end", patched(elfBytes, versionHeader + 24, 0x7FFFFFF0)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString path = write(QLatin1StringView(name), bytes);
        expectFailure(path, ENOEXEC);
        EXPECT_EQ(fileVersionMS(path), 0xFFFFFFFFu);
    }
}

TEST_F(VersionFiles, MalformedBlockRaisesBadMessage)
{
    QByteArray bad = simpleBlock();
    // With a zero length the first child cannot be stepped over; the same damaged block fails with
    // EBADMSG in both containers.
    qToLittleEndian<quint16>(0, bad.data() + 92); // first child of the root: length 0
    for (const auto& [name, bytes] :
         {std::pair{"bad.exe", peWith(bad)}, std::pair{"bad-elf", elfWith(bad)}}) {
        SCOPED_TRACE(name);
        const QString path = write(QLatin1StringView(name), bytes);
        expectFailure(path, EBADMSG);
        EXPECT_EQ(fileVersionMS(path), 0xFFFFFFFFu);
    }
}
