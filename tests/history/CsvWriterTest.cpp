// The export is opened in spreadsheets: a cell that one would run as a formula is written as
// text (a leading "'"), a number stays a number, and RFC 4180 quoting still applies.
#include "history/CsvWriter.h"
#include "support/QtPrinters.h"

#include <QBuffer>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;

namespace {

// One expected pair: the name gtest gives the instance, the text handed to CsvWriter::quoted, and
// the exact bytes it must return.
struct CsvCase
{
    const char* name;
    QString text;
    QByteArray field;
};

class CsvField : public ::testing::TestWithParam<CsvCase>
{
};

TEST_P(CsvField, IsWrittenAsText)
{
    EXPECT_EQ(CsvWriter::quoted(GetParam().text), GetParam().field);
}

// A leading =, +, -, @, tab or carriage return gets a "'" prefix unless the whole text reads as a
// number, signed or with an exponent ("-3.5" stays, "-3.5 C" and "-" are prefixed); a comma, quote
// or carriage return then wraps the field in quotes with inner quotes doubled, so "\r=1" becomes
// "'\r=1" in quotes.
INSTANTIATE_TEST_SUITE_P(
    Export, CsvField,
    ::testing::Values(
        CsvCase{"Plain", u"Unit On"_s, "Unit On"}, CsvCase{"Empty", QString(), ""},
        CsvCase{"EqualsInside", u"a=b"_s, "a=b"}, CsvCase{"Formula", u"=1+2"_s, "'=1+2"},
        CsvCase{"Plus", u"+A1"_s, "'+A1"}, CsvCase{"Minus", u"-A1"_s, "'-A1"},
        CsvCase{"MinusAlone", u"-"_s, "'-"}, CsvCase{"At", u"@SUM(A1:A9)"_s, "'@SUM(A1:A9)"},
        CsvCase{"Tab", u"\tx"_s, "'\tx"}, CsvCase{"CarriageReturn", u"\r=1"_s, "\"'\r=1\""},
        CsvCase{"FormulaWithQuotesAndComma", u"=HYPERLINK(\"http://x\",\"y\")"_s,
                "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        CsvCase{"NegativeDecimal", u"-3.5"_s, "-3.5"}, CsvCase{"NegativeWhole", u"-12"_s, "-12"},
        CsvCase{"SignedWhole", u"+12"_s, "+12"}, CsvCase{"Exponent", u"-1e-3"_s, "-1e-3"},
        CsvCase{"NumberAndText", u"-3.5 C"_s, "'-3.5 C"},
        CsvCase{"OtherDigits", u"-\u0663"_s, "'-\xd9\xa3"},
        CsvCase{"CommaOnly", u"a,b"_s, "\"a,b\""}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return info.param.name; });

// Each field passes through the same rule: the command-like cell gains "'" but holds no comma or
// quote, so stays unquoted; empty() adds an empty last field before the CRLF.
TEST(CsvWriterTest, ARowOfTextAndNumbers)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CsvWriter csv(out);
    csv.field(u"unit"_s);
    csv.field(u"=cmd|' /C calc'!A0"_s);
    csv.field(u"-4.25"_s);
    csv.empty();
    csv.endRow();
    csv.flush();
    EXPECT_EQ(out.data(), "unit,'=cmd|' /C calc'!A0,-4.25,\r\n");
}

} // namespace
