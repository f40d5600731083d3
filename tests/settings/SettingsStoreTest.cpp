/*
 * Checks SettingsStore in memory, without files. It covers the exact bytes serialize produces,
 * section and key names that match in any letter case, readInteger's fallback, and the lenient
 * parser in deserialize. It also covers deserialize rejecting bytes that are not UTF-8, and line
 * breaks written into a value becoming spaces, so that a saved and reloaded store has the same
 * keys.
 */
#include "settings/SettingsStore.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
namespace {

QByteArray withBom(const QByteArray& text)
{
    // Every serialize output starts with these three bytes, even for an empty store, as the check
    // at 473 shows.
    return QByteArray("\xEF\xBB\xBF") + text;
}

TEST(SettingsStoreTest, SerializesTheExactFileFormat)
{
    SettingsStore store;
    EXPECT_EQ(store.serialize(), withBom(""));

    store.writeString(u"Settings", u"Alarm Temperature", u"26"_s);
    // "settings" and "SETTINGS" land in the section first written as "Settings", which keeps that
    // spelling.
    store.writeInteger(u"settings", u"Check Interval", 600);
    // A false flag is stored as "False".
    store.writeFlag(u"SETTINGS", u"Play", false);
    store.writeInteger(u"Settings", u"VCL", -1);
    // A rewrite keeps the key's first spelling and place.
    store.writeString(u"Settings", u"alarm TEMPERATURE", u"30"_s);
    store.writeString(u"Other", u"Name", u"Ünïcödé ✓ 🙂"_s);

    // Sections and keys come out in the order they were first written, and the non-ASCII value is
    // written as UTF-8.
    EXPECT_EQ(store.serialize(), withBom("[Settings]\r\n"
                                         "Alarm Temperature=30\r\n"
                                         "Check Interval=600\r\n"
                                         "Play=False\r\n"
                                         "VCL=-1\r\n"
                                         "\r\n"
                                         "[Other]\r\n"
                                         "Name=\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 "
                                         "\xE2\x9C\x93 \xF0\x9F\x99\x82\r\n"
                                         "\r\n"));
    EXPECT_EQ(store.sections(), (QStringList{u"Settings"_s, u"Other"_s}));
    // The keys come back in their stored spelling, whatever case is used in the query.
    EXPECT_EQ(store.keys(u"SETTINGS"),
              (QStringList{u"Alarm Temperature"_s, u"Check Interval"_s, u"Play"_s, u"VCL"_s}));
}

TEST(SettingsStoreTest, NamesMatchWithoutLetterCase)
{
    SettingsStore store;
    store.writeString(u"Settings", u"Über Key", u"x"_s);
    // Letter case is ignored for non-ASCII letters such as Ü as well.
    EXPECT_TRUE(store.hasKey(u"sEtTiNgS", u"über KEY"));
    EXPECT_EQ(store.readString(u"SETTINGS", u"ÜBER key"), u"x"_s);
    // Spaces are part of a name, so "UberKey" does not match.
    EXPECT_FALSE(store.hasKey(u"Settings", u"UberKey"));
    EXPECT_FALSE(store.hasKey(u"Other", u"Über Key"));
    // A missing key returns the given default.
    EXPECT_EQ(store.readString(u"Settings", u"missing", u"fallback"_s), u"fallback"_s);
}

TEST(SettingsStoreTest, ReadIntegerFallsBackToDefault)
{
    SettingsStore store;
    // Each value is rewritten and read with default 77. A prefix with no digits, an exponent, a
    // leading space and a number beyond 32 bits all give 77.
    const QList<std::pair<QString, int>> cases{
        {u"600"_s, 600}, {u"-5"_s, -5}, {u"0x10"_s, 16}, {u"0X1f"_s, 31}, {u"0x"_s, 77},
        {u"ten"_s, 77},  {u""_s, 77},   {u"1e3"_s, 77},  {u" 600"_s, 77}, {u"99999999999"_s, 77},
    };
    for (const auto& [text, value] : cases) {
        store.writeString(u"Settings", u"Number", text);
        EXPECT_EQ(store.readInteger(u"Settings", u"Number", 77), value) << text.toStdString();
    }
    // An absent key gives the default too.
    EXPECT_EQ(store.readInteger(u"Settings", u"Absent", 42), 42);
}

struct ParseCase
{
    const char* name;
    QByteArray input;
    QByteArray canonical; // serialize() of the parsed store, without the byte-order mark
};

TEST(SettingsStoreTest, ParsesLeniently)
{
    // Parsing rules shown by the cases: lines before any section are dropped, and lines without
    // '=' are dropped. Spaces around a key are trimmed, but the value is kept as is. The first
    // value of a key wins, and later sections with the same name merge into the first. A bracketed
    // line is a section even if it holds '='. A second byte-order mark is ordinary text, so the
    // first line is no section and k=v comes before any section.
    const QList<ParseCase> cases{
        {"empty", "", ""},
        {"lf endings, junk, blanks around key",
         "[Settings]\nA=1\n\n junk line\n  B  = two \nC=x=y;z", //
         "[Settings]\r\nA=1\r\nB= two \r\nC=x=y;z\r\n\r\n"},
        {"cr endings", "[S]\rA=1\rB=2\r", "[S]\r\nA=1\r\nB=2\r\n\r\n"},
        {"keys before the first section", "A=1\r\n[S]\r\nB=2\r\n", "[S]\r\nB=2\r\n\r\n"},
        {"section name trimmed", "  [ S ]  \r\nk=v\r\n", "[S]\r\nk=v\r\n\r\n"},
        {"first value wins, sections merge", "[S]\r\nA=1\r\n[T]\r\nx=1\r\n[s]\r\na=2\r\nB=3\r\n",
         "[S]\r\nA=1\r\nB=3\r\n\r\n[T]\r\nx=1\r\n\r\n"},
        {"empty key and empty value", "[S]\r\n=v\r\nk=\r\n", "[S]\r\n=v\r\nk=\r\n\r\n"},
        {"bracketed line is a section", "[S]\r\n[k=v]\r\n", "[S]\r\n\r\n[k=v]\r\n\r\n"},
        {"second byte-order mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=v\r\n", ""},
    };
    for (const ParseCase& c : cases) {
        SettingsStore store;
        // Lenient input never fails, because deserialize only returns false for text that is not
        // UTF-8.
        EXPECT_TRUE(store.deserialize(c.input)) << c.name;
        EXPECT_EQ(store.serialize(), withBom(c.canonical)) << c.name;
        // Inputs that already begin with the mark skip the second pass, since adding another mark
        // would change their meaning.
        if (c.input.startsWith("\xEF\xBB\xBF"))
            continue;
        // With a leading byte-order mark the result is the same.
        EXPECT_TRUE(store.deserialize(withBom(c.input))) << c.name;
        EXPECT_EQ(store.serialize(), withBom(c.canonical)) << c.name;
    }
}

TEST(SettingsStoreTest, RejectsBytesThatAreNotUtf8)
{
    // Each sample is placed inside a value line after valid text, so the rejection cannot come
    // from the start of the file.
    const QList<QByteArray> invalid{
        "\xFF",             // never in UTF-8
        "\x80",             // continuation byte alone
        "\xC0\x80",         // overlong NUL
        "\xE0\x80\xAF",     // overlong "/"
        "\xED\xA0\x80",     // UTF-16 surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xE2\x82",         // cut off at the end of the file
        "\xE2\x82x",        // cut off before another character
    };
    for (const QByteArray& bad : invalid) {
        SettingsStore store;
        // The stale key shows that a rejected input also clears the store.
        store.writeString(u"Stale", u"Key", u"stale"_s);
        EXPECT_FALSE(store.deserialize("[Settings]\r\nA=1\r\nB=" + bad + "\r\n"))
            << bad.toHex().toStdString();
        EXPECT_TRUE(store.sections().isEmpty()) << bad.toHex().toStdString();
    }
}

// A value with a line break must not add or change another key once saved and read back.
TEST(SettingsStoreTest, LineBreaksInValuesCannotInjectKeys)
{
    // Each break becomes one space, with CRLF counting as one break. In the last case, "\n\r"
    // gives two spaces, "\r\n\n" gives two, and the trailing "\r" gives one.
    const QList<std::pair<QString, QString>> cases{
        {u"1\r\nAlarm Script=evil"_s, u"1 Alarm Script=evil"_s},
        {u"1\nAlarm Script=evil"_s, u"1 Alarm Script=evil"_s},
        {u"1\rAlarm Script=evil"_s, u"1 Alarm Script=evil"_s},
        {u"1\n\r[Other]\r\n\nAlarm Script=evil\r"_s, u"1  [Other]  Alarm Script=evil "_s},
    };
    for (const auto& [value, safeForm] : cases) {
        SettingsStore store;
        // Alarm Script is written first, so an injected line would either repeat it or add a key,
        // and the keys check at 597 would catch either.
        store.writeString(u"Settings", u"Alarm Script", u"http://good/"_s);
        store.writeString(u"Settings", u"Timeout", value);
        // The replacement happens when the value is written, so readString shows it even before
        // any save.
        EXPECT_EQ(store.readString(u"Settings", u"Timeout"), safeForm);

        SettingsStore reloaded;
        ASSERT_TRUE(reloaded.deserialize(store.serialize()));
        EXPECT_EQ(reloaded.sections(), QStringList{u"Settings"_s});
        EXPECT_EQ(reloaded.keys(u"Settings"), (QStringList{u"Alarm Script"_s, u"Timeout"_s}));
        EXPECT_EQ(reloaded.readString(u"Settings", u"Alarm Script"), u"http://good/"_s);
        EXPECT_EQ(reloaded.readString(u"Settings", u"Timeout"), safeForm);
    }
}

} // namespace
