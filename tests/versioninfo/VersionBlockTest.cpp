/*
 * Tests VersionBlockWriter and VersionBlock::parse against each other and against bytes written
 * out by hand. minimalBlock() is the reference input, and the offset constants mark where its
 * nodes start. With them a test can change one length or type word through setWord(). It then
 * checks that parse() still reads the block, or refuses it with EBADMSG as reported by
 * parseError(). Malformed inputs are named parameter cases, and a last test cuts the block at
 * every size.
 */
#include "versioninfo/VersionBlock.h"
#include "versioninfo/VersionBlockWriter.h"
#include "versioninfo/VersionInfoError.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <QtEndian>
#include <stdexcept>

namespace {

// The smallest complete block: file version 1.2.3.4, product version 5.6.7.8, one table
// "040904B0" with A=BC, one translation 0x0409/0x04B0.
QByteArray minimalBlock()
{
    VersionBlockWriter writer;
    writer.setFileVersion(1, 2, 3, 4);
    writer.setProductVersion(5, 6, 7, 8);
    writer.addStringTable(QStringLiteral("040904B0"),
                          {{QStringLiteral("A"), QStringLiteral("BC")}});
    writer.addTranslation(0x0409, 0x04B0);
    return writer.toBytes();
}

// Offsets of the nodes in minimalBlock(), worked out from the documented layout.
constexpr qsizetype StringFileInfoAt = 92;
constexpr qsizetype StringTableAt = 128;
constexpr qsizetype StringAt = 152;
constexpr qsizetype VarFileInfoAt = 172;
constexpr qsizetype VarAt = 204;
// BlockSize is also the root's own length word, the first word of the block.
constexpr qsizetype BlockSize = 240;

// Overwrites a 16-bit little-endian word in place. at + 2 must not exceed the size of b.
void setWord(QByteArray& b, qsizetype at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

// Returns the VersionInfoError code, or 0 when parsing succeeds. Any other exception escapes and
// fails the test.
int parseError(const QByteArray& bytes)
{
    try {
        VersionBlock::parse(bytes);
    } catch (const VersionInfoError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

// The writer's bytes, checked against the layout written out by hand from the format:
// header words, UTF-16 key with terminator, padding to 32 bits, value, children.
TEST(VersionBlockWriter, WritesTheDocumentedLayout)
{
    QByteArray expected;
    // w appends a little-endian 16-bit word and d a 32-bit one as low word then high word. key
    // appends each ASCII character as one UTF-16 unit, then a terminating 0.
    auto w = [&](quint16 v) { expected += char(v & 0xFF), expected += char(v >> 8); };
    auto d = [&](quint32 v) { w(quint16(v & 0xFFFF)), w(quint16(v >> 16)); };
    auto key = [&](const char* k) {
        for (; *k; ++k)
            w(quint16(*k));
        w(0);
    };
    // Each header is length, value length and type (0 binary, 1 text). For the root, 6 header
    // bytes plus 32 key bytes make 38, and one padding word puts the fixed part at 40. 40 + 52
    // value bytes is 92, where StringFileInfo begins.
    w(240), w(52), w(0), key("VS_VERSION_INFO"), w(0); // 38 bytes, padded to 40
    for (quint32 v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00050006u, 0x00070008u,
                      0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u})
        d(v);
    w(78), w(0), w(1), key("StringFileInfo");     // at 92, ends at 128
    w(42), w(0), w(1), key("040904B0");           // at 128, ends at 152
    // 6 header bytes plus 4 key bytes make 10, padded to 12. "BC" with its terminator adds 6, for
    // 18. The value length 3 counts UTF-16 units, the terminator included.
    w(18), w(3), w(1), key("A"), w(0), key("BC"); // at 152, padded key, ends at 170
    // The string ends at 170. Its sibling starts aligned at 172, and neither the string's length
    // nor the parents' lengths (128 + 42 = 92 + 78 = 170) count this padding.
    w(0);                                         // padding to 172
    w(68), w(0), w(1), key("VarFileInfo"), w(0);  // at 172, padded to 204
    // Binary, with 4 value bytes for one language and code page pair. 6 + 24 = 30 is padded to 32,
    // so the value sits at 236 and ends at 240.
    w(36), w(4), w(0), key("Translation"), w(0);  // at 204, padded to 236
    w(0x0409), w(0x04B0);
    ASSERT_EQ(expected.size(), BlockSize);
    EXPECT_EQ(minimalBlock().toHex(' '), expected.toHex(' '));
}

TEST(VersionBlockWriter, RoundTripsThroughTheParser)
{
    VersionBlockWriter writer;
    writer.setFileVersion(5, 0, 65535, 7);
    writer.setProductVersion(6, 1, 2, 3);
    writer.addTranslation(0x0407, 0x04B0);
    writer.addTranslation(0x0409, 0x04E4);
    // The last character lies outside the Basic Multilingual Plane and takes a surrogate pair in
    // UTF-16.
    const QString umlauts = QStringLiteral("Grüße, 日本, \U0001F600");
    writer.addStringTable(QStringLiteral("040704B0"),
                          {{QStringLiteral("CompanyName"), umlauts},
                           {QStringLiteral("Comments"), QString()},
                           {QStringLiteral("ProductName"), QStringLiteral("P")}});
    writer.addStringTable(QStringLiteral("040904E4"),
                          {{QStringLiteral("CompanyName"), QStringLiteral("Second")}});

    const VersionBlock block = VersionBlock::parse(writer.toBytes());
    ASSERT_TRUE(block.fixedInfo());
    EXPECT_EQ(block.fixedInfo()->fileVersionMS, 0x00050000u);
    // 65535 fills the whole high half of the low word, checking that the parts are not masked or
    // sign-extended.
    EXPECT_EQ(block.fixedInfo()->fileVersionLS, 0xFFFF0007u);
    EXPECT_EQ(block.fixedInfo()->productVersionMS, 0x00060001u);
    EXPECT_EQ(block.fixedInfo()->productVersionLS, 0x00020003u);
    EXPECT_EQ(block.translations(),
              (QList<VersionTranslation>{{0x0407, 0x04B0}, {0x0409, 0x04E4}}));
    EXPECT_EQ(block.text(u"\\StringFileInfo\\040704B0\\CompanyName"), umlauts);
    EXPECT_EQ(block.text(u"\\StringFileInfo\\040704B0\\Comments"), QString());
    EXPECT_EQ(block.text(u"\\StringFileInfo\\040904E4\\CompanyName"), QStringLiteral("Second"));
    // ProductName exists only in the other table. nullopt marks a missing key, unlike the empty
    // QString returned for an empty value above.
    EXPECT_EQ(block.text(u"\\StringFileInfo\\040904E4\\ProductName"), std::nullopt);
}

TEST(VersionBlockWriter, RefusesBlocksBeyondTheSixteenBitLength)
{
    VersionBlockWriter writer;
    writer.addStringTable(QStringLiteral("040904E4"),
                          {{QStringLiteral("Comments"), QString(20000, u'x')},
                           {QStringLiteral("SpecialBuild"), QString(20000, u'y')}});
    // The two values alone need about 80000 bytes, more than a 16-bit length word holds, so
    // toBytes() throws instead of truncating.
    EXPECT_THROW(writer.toBytes(), std::length_error);
}

TEST(VersionBlock, FindsPathsLikeTheSystemQuery)
{
    const VersionBlock block = VersionBlock::parse(minimalBlock());
    EXPECT_EQ(block.find(u"\\"), &block.root());
    EXPECT_EQ(block.text(u"\\StringFileInfo\\040904B0\\A"), QStringLiteral("BC"));
    // Keys are compared without case; a trailing backslash is ignored.
    EXPECT_EQ(block.text(u"\\stringfileinfo\\040904b0\\a\\"), QStringLiteral("BC"));
    EXPECT_EQ(block.find(u"\\VarFileInfo\\Translation\\"),
              block.find(u"\\VarFileInfo\\Translation"));
    EXPECT_EQ(block.find(u"\\StringFileInfo\\040904B0\\B"), nullptr);
    // Keys match only whole, so a prefix of the table key finds nothing.
    EXPECT_EQ(block.find(u"\\StringFileInfo\\040904B"), nullptr);
}

TEST(VersionBlock, AcceptsLayoutVariantsOfRealResourceCompilers)
{
    // Bytes after the root's length (section or resource padding) are ignored.
    QByteArray padded = minimalBlock() + QByteArray(13, '\xAA');
    EXPECT_EQ(VersionBlock::parse(padded).text(u"\\StringFileInfo\\040904B0\\A"),
              QStringLiteral("BC"));

    // A parent length that counts the padding after its last child.
    QByteArray counted = minimalBlock();
    // 128 + 44 and 92 + 80 both end at 172, the aligned start of VarFileInfo, instead of 170.
    setWord(counted, StringTableAt, 44);
    setWord(counted, StringFileInfoAt, 80);
    EXPECT_EQ(VersionBlock::parse(counted).text(u"\\StringFileInfo\\040904B0\\A"),
              QStringLiteral("BC"));

    // A text value whose length leaves out the terminator, and one with no value at all.
    QByteArray unterminated = minimalBlock();
    // Value length 2 instead of 3 units leaves the terminator out, and the text must still read
    // "BC".
    setWord(unterminated, StringAt + 2, 2);
    EXPECT_EQ(VersionBlock::parse(unterminated).text(u"\\StringFileInfo\\040904B0\\A"),
              QStringLiteral("BC"));
    // An empty text whose value length is 0 while the node still holds the terminator.
    const QByteArray empty = VersionBlockWriter::encodeNode(
        u"VS_VERSION_INFO", false, {}, 0,
        {VersionBlockWriter::encodeNode(
            u"StringFileInfo", true, {}, 0,
            {VersionBlockWriter::encodeNode(
                u"040904B0", true, {}, 0,
                {VersionBlockWriter::encodeNode(u"A", true, QByteArray(2, '\0'), 0)})})});
    EXPECT_EQ(VersionBlock::parse(empty).text(u"\\StringFileInfo\\040904B0\\A"), QString());

    // No fixed part: the block is still readable, only the file version is unknown.
    VersionBlockWriter writer;
    writer.addTranslation(0x0409, 0x04E4);
    QByteArray noFixed = writer.toBytes();
    // Drop the 52 value bytes and fix the lengths by hand.
    noFixed.remove(40, 52);
    setWord(noFixed, 0, quint16(noFixed.size()));
    setWord(noFixed, 2, 0);
    const VersionBlock block = VersionBlock::parse(noFixed);
    EXPECT_FALSE(block.fixedInfo());
    EXPECT_EQ(block.translations(), (QList<VersionTranslation>{{0x0409, 0x04E4}}));
}

struct MalformedCase
{
    const char* name;
    std::function<void(QByteArray&)> damage;
};

class MalformedBlock : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedBlock, RaisesBadMessage)
{
    QByteArray bytes = minimalBlock();
    // The undamaged block must parse first, so a later failure comes from the damage alone.
    ASSERT_EQ(parseError(bytes), 0);
    GetParam().damage(bytes);
    EXPECT_EQ(parseError(bytes), EBADMSG);
}

// Wraps a leaf in MaxDepth + 2 further "x" nodes under a root, nesting deeper than
// VersionBlock::MaxDepth.
QByteArray nestedTooDeep()
{
    QByteArray node = VersionBlockWriter::encodeNode(u"x", true, {}, 0);
    for (int i = 0; i < VersionBlock::MaxDepth + 2; ++i)
        node = VersionBlockWriter::encodeNode(u"x", true, {}, 0, {node});
    return VersionBlockWriter::encodeNode(u"VS_VERSION_INFO", false, {}, 0, {node});
}

// Worked numbers: RootLongerThanData keeps 200 bytes under a length of 240, and
// RootKeyUnterminated's 36 ends the root inside its 38 bytes of header and key. FixedPartWrongSize
// claims 48 value bytes instead of 52. ChildPastParent makes the string run from 152 to 192, past
// its table's end at 170. ChildHeaderCutByParent ends the table at 156, inside the string's header
// at 152 to 158. VarFileInfoPastRoot ends at 172 + 70 = 242, past 240.
INSTANTIATE_TEST_SUITE_P(
    VersionBlock, MalformedBlock,
    ::testing::Values(
        MalformedCase{"Empty", [](QByteArray& b) { b.clear(); }},
        MalformedCase{"ShortHeader", [](QByteArray& b) { b.truncate(5); }},
        MalformedCase{"RootLongerThanData", [](QByteArray& b) { b.truncate(200); }},
        MalformedCase{"RootLengthZero", [](QByteArray& b) { setWord(b, 0, 0); }},
        MalformedCase{"RootLengthOnlyHeader", [](QByteArray& b) { setWord(b, 0, 6); }},
        MalformedCase{"RootLengthOdd", [](QByteArray& b) { setWord(b, 0, BlockSize - 1); }},
        MalformedCase{"RootKeyWrong", [](QByteArray& b) { b[6] = 'X'; }},
        MalformedCase{"RootKeyUnterminated", [](QByteArray& b) { setWord(b, 0, 36); }},
        MalformedCase{"FixedPartWithoutSignature", [](QByteArray& b) { b[40] = 0; }},
        MalformedCase{"FixedPartWrongSize", [](QByteArray& b) { setWord(b, 2, 48); }},
        MalformedCase{"ChildPastRoot", [](QByteArray& b) { setWord(b, StringFileInfoAt, 200); }},
        MalformedCase{"ChildLengthZero", [](QByteArray& b) { setWord(b, StringAt, 0); }},
        MalformedCase{"ChildPastParent", [](QByteArray& b) { setWord(b, StringAt, 40); }},
        MalformedCase{"ChildHeaderCutByParent",
                      [](QByteArray& b) { setWord(b, StringTableAt, 28); }},
        MalformedCase{"ChildKeyUnterminated", [](QByteArray& b) { setWord(b, StringAt, 8); }},
        MalformedCase{"TextValuePastNode", [](QByteArray& b) { setWord(b, StringAt + 2, 100); }},
        MalformedCase{"UnknownValueType", [](QByteArray& b) { setWord(b, StringAt + 4, 2); }},
        MalformedCase{"TranslationTableOddSize", [](QByteArray& b) { setWord(b, VarAt + 2, 3); }},
        MalformedCase{"VarFileInfoPastRoot", [](QByteArray& b) { setWord(b, VarFileInfoAt, 70); }},
        MalformedCase{"NestedTooDeep", [](QByteArray& b) { b = nestedTooDeep(); }}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(VersionBlock, EveryTruncationIsRefused)
{
    const QByteArray bytes = minimalBlock();
    // Every prefix of 0 to 239 bytes must be refused, either because the header is incomplete or
    // because the root's length word of 240 exceeds the data.
    for (qsizetype size = 0; size < bytes.size(); ++size)
        EXPECT_EQ(parseError(bytes.left(size)), EBADMSG) << "size " << size;
}
