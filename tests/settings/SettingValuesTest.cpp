/*
 * Table-driven checks of the free functions that turn setting text into numbers and flags and
 * back. integerFromText accepts only a whole number that fits in 32 bits, with an optional sign
 * and an optional 0x, 0X or $ prefix for hexadecimal, and yields no value otherwise. The other
 * functions are checked on their own fallbacks: a flag changes only on its exact opposite word,
 * integerOrZero gives 0, checkIntervalToWrite clamps, and retryWaitMsFromText widens seconds to
 * 64-bit milliseconds.
 */
#include "settings/SettingValues.h"

#include <gmock/gmock.h>
#include <limits>
#include <QList>

using namespace Qt::Literals::StringLiterals;
namespace {

// IntMax and IntMin are the exact ends a 32-bit result must reach, so the cases at both ends and
// one past them pin the overflow boundary.
constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();

// One row of the table: the input text and the expected result, with std::nullopt where the text
// must be rejected.
struct IntegerCase
{
    QString text;
    std::optional<int> value;
};

TEST(SettingValuesTest, IntegerFromText)
{
    // "-0x80000000" gives IntMin while "0x80000000" is rejected, so the negative side allows one
    // more. "1A" shows that hexadecimal digits need a prefix, and the Arabic-Indic digit shows
    // that only ASCII digits count.
    const QList<IntegerCase> cases{
        {u"0"_s, 0},
        {u"600"_s, 600},
        {u"-15"_s, -15},
        {u"+7"_s, 7},
        {u"007"_s, 7},
        {u"0x1A"_s, 26},
        {u"0X1a"_s, 26},
        {u"$1A"_s, 26},
        {u"-0x10"_s, -16},
        {u"2147483647"_s, IntMax},
        {u"-2147483648"_s, IntMin},
        {u"0x7FFFFFFF"_s, IntMax},
        {u"-0x80000000"_s, IntMin},
        // Not whole numbers, or outside 32 bits.
        {u""_s, std::nullopt},
        {u"0x"_s, std::nullopt},
        {u"$"_s, std::nullopt},
        {u"-"_s, std::nullopt},
        {u"+"_s, std::nullopt},
        {u"--5"_s, std::nullopt},
        {u" 5"_s, std::nullopt},
        {u"5 "_s, std::nullopt},
        {u"1.5"_s, std::nullopt},
        {u"12abc"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u"1A"_s, std::nullopt},
        {u"0x1G"_s, std::nullopt},
        {u"0x-5"_s, std::nullopt},
        {u"\u0663"_s, std::nullopt}, // ARABIC-INDIC DIGIT THREE
        {u"2147483648"_s, std::nullopt},
        {u"-2147483649"_s, std::nullopt},
        {u"0x80000000"_s, std::nullopt},
        {u"99999999999999999999999"_s, std::nullopt},
    };
    // Streaming c.text into the failure message names the row that broke, since one test covers
    // every row.
    for (const IntegerCase& c : cases)
        EXPECT_EQ(integerFromText(c.text), c.value) << c.text.toStdString();
}

// initial is the flag's value before the text is applied, and value is the value expected
// afterwards.
struct FlagCase
{
    QString text;
    bool initial;
    bool value;
};

TEST(SettingValuesTest, FlagChangesOnlyOnItsExactOppositeText)
{
    // Worked example: starting from false, only the exact "True" gives true, while "true", " True"
    // and "1" leave false. Starting from true, only the exact "False" gives false, and "false",
    // "False " and "0" leave true.
    const QList<FlagCase> cases{
        {u"True"_s, false, true},   {u"true"_s, false, false}, {u"TRUE"_s, false, false},
        {u" True"_s, false, false}, {u"1"_s, false, false},    {u""_s, false, false},
        {u"False"_s, false, false}, {u"False"_s, true, false}, {u"false"_s, true, true},
        {u"False "_s, true, true},  {u"0"_s, true, true},      {u""_s, true, true},
        {u"True"_s, true, true},
    };
    for (const FlagCase& c : cases)
        EXPECT_EQ(flagFromText(c.text, c.initial), c.value)
            << c.text.toStdString() << " initial " << c.initial;
    // flagText writes exactly the spellings flagFromText looks for, so a flag that is saved and
    // read back does not change.
    EXPECT_EQ(flagText(true), u"True"_s);
    EXPECT_EQ(flagText(false), u"False"_s);
}

TEST(SettingValuesTest, WritingForms)
{
    // Any text that is rejected, including empty text, gives 0 here instead of no value.
    EXPECT_EQ(integerOrZero(u"27"), 27);
    EXPECT_EQ(integerOrZero(u"-3"), -3);
    EXPECT_EQ(integerOrZero(u"warm"), 0);
    EXPECT_EQ(integerOrZero(u""), 0);

    // Text below 10 or text that cannot be read becomes 10, and text above the maximum becomes
    // CheckIntervalMaximum. For example, "5" and "-20" both give 10.
    EXPECT_EQ(checkIntervalToWrite(u"600"), 600);
    EXPECT_EQ(checkIntervalToWrite(u"5"), 10);
    EXPECT_EQ(checkIntervalToWrite(u"-20"), 10);
    EXPECT_EQ(checkIntervalToWrite(u"often"), 10);
    EXPECT_EQ(checkIntervalToWrite(u"999999999"), CheckIntervalMaximum);
}

TEST(SettingValuesTest, RetryWaitMs)
{
    // The result is seconds times 1000. For example, "0x10" reads as 16 and gives 16000.
    EXPECT_EQ(retryWaitMsFromText(u"1"), 1000);
    EXPECT_EQ(retryWaitMsFromText(u"0"), 0);
    EXPECT_EQ(retryWaitMsFromText(u"-2"), -2000);
    EXPECT_EQ(retryWaitMsFromText(u"0x10"), 16000);
    // Beyond 32 bits once in milliseconds: must not wrap.
    EXPECT_EQ(retryWaitMsFromText(u"2147483647"), Q_INT64_C(2147483647000));
    // 2147483648 × 1000 is beyond 32 bits, so the product has to be formed in 64 bits.
    EXPECT_EQ(retryWaitMsFromText(u"-2147483648"), Q_INT64_C(-2147483648000));
    // Not a whole number: the initial one second.
    EXPECT_EQ(retryWaitMsFromText(u"soon"), FallbackRetryWaitMs);
    // Empty text and "1.5" are rejected by the integer rule, so they take the fallback rather than
    // a partial value.
    EXPECT_EQ(retryWaitMsFromText(u""), FallbackRetryWaitMs);
    EXPECT_EQ(retryWaitMsFromText(u"1.5"), FallbackRetryWaitMs);
}

} // namespace
