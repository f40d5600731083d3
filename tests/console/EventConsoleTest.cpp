/*
 * Tests an event console that keeps coloured lines, checking the lines and CR LF text it reports
 * after any mix of line adds, text inserts and clears. Each Op records one write, and apply()
 * replays a list of them, so the table-driven cases are plain vectors of ops. characterColours
 * expands a line's fragments into one colour per character. ConsoleMirror rebuilds lines and
 * colours only from the cleared and textAppended signals, so the random test can show that those
 * signals carry every change the model makes.
 */
#include "console/EventConsole.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One console write held as data, so cases can list writes and apply() can replay them in order.
struct Op
{
    enum Kind
    {
        Add,
        Insert,
        Clear
    } kind;
    // Lime is the colour an op gets when none is named; only the colour tests pass others.
    ConsoleColour colour = ConsoleColour::Lime;
    QString text;
};

Op add(const QString& text, ConsoleColour colour = ConsoleColour::Lime)
{
    return {Op::Add, colour, text};
}
Op insert(const QString& text, ConsoleColour colour = ConsoleColour::Lime)
{
    return {Op::Insert, colour, text};
}
Op clear()
{
    // Colour and text are filled in only to complete the aggregate; apply() never reads them for a
    // clear.
    return {Op::Clear, ConsoleColour::Lime, {}};
}

void apply(EventConsole& console, const Op& op)
{
    switch (op.kind) {
    case Op::Add:
        console.addConsoleLine(op.colour, op.text);
        break;
    case Op::Insert:
        console.insertConsoleText(op.colour, op.text);
        break;
    case Op::Clear:
        console.clearConsole();
        break;
    }
}

// Expected consoleText for given lines: every line, the last included, ends with CR LF, so
// {"a","b"} gives "a\r\nb\r\n" and no lines give an empty string, as after a clear.
QString crLfText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    return text;
}

// One colour per character of every line.
std::vector<std::vector<ConsoleColour>> characterColours(const EventConsole& console)
{
    std::vector<std::vector<ConsoleColour>> result;
    for (qsizetype i = 0; i < console.lineCount(); ++i) {
        std::vector<ConsoleColour> line;
        for (const ConsoleFragment& fragment : console.lineFragments(i))
            line.insert(line.end(), size_t(fragment.text.size()), fragment.colour);
        result.push_back(line);
    }
    return result;
}

// A stand-in for the view: rebuilt from nothing but the change signals.
class ConsoleMirror : public QObject
{
public:
    explicit ConsoleMirror(EventConsole& console)
    {
        // The mirror copies the state it starts from, one blank line on a fresh console, because
        // the signals report only later changes.
        m_lines = console.plainLines();
        m_colours = characterColours(console);
        connect(&console, &EventConsole::cleared, this, [this] {
            m_lines.clear();
            m_colours.clear();
        });
        connect(&console, &EventConsole::textAppended, this,
                [this](ConsoleColour colour, const QString& text, bool newLine) {
                    // A newLine append opens an empty line first; otherwise the text continues the
                    // last line, which must exist, so continuing after a clear is a failure.
                    if (newLine) {
                        m_lines.append(QString());
                        m_colours.emplace_back();
                    } else if (m_lines.isEmpty()) {
                        ADD_FAILURE() << "text continues a line on an empty console";
                        return;
                    }
                    m_lines.last() += text;
                    // One colour per appended character keeps m_colours aligned with m_lines.
                    m_colours.back().insert(m_colours.back().end(), size_t(text.size()), colour);
                });
    }

    QStringList m_lines;
    std::vector<std::vector<ConsoleColour>> m_colours;
};

} // namespace

TEST(EventConsole, StartsWithOneBlankLine)
{
    EventConsole console;
    EXPECT_EQ(console.plainLines(), QStringList{u" "_s});
    EXPECT_EQ(console.consoleText(), u" \r\n"_s);
    EXPECT_FALSE(console.isLastLineOpen());
    EXPECT_EQ(console.writingColour(), ConsoleColour::Lime);
}

TEST(EventConsole, ClearLeavesNoLinesAndEmptyText)
{
    EventConsole console;
    console.addConsoleLine(ConsoleColour::Red, u"x"_s);
    console.insertConsoleText(ConsoleColour::Lime, u"open"_s);
    console.clearConsole();
    EXPECT_EQ(console.lineCount(), 0);
    EXPECT_EQ(console.consoleText(), QString());
    // An open line does not survive the clear.
    console.insertConsoleText(ConsoleColour::Lime, u"new\r"_s);
    EXPECT_EQ(console.plainLines(), QStringList{u"new"_s});
}

// Ops replayed on a fresh console, then the expected plainLines and whether the last line stays
// open for further inserted text.
struct LineCase
{
    const char* name;
    std::vector<Op> ops;
    QStringList lines;
    bool lastLineOpen;

    friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class EventConsoleLines : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(EventConsoleLines, GivesTheLinesAndTheirCrLfText)
{
    const LineCase& c = GetParam();
    EventConsole console;
    for (const Op& op : c.ops)
        apply(console, op);
    EXPECT_EQ(console.plainLines(), c.lines);
    // consoleText ends even an open last line with CR LF: InsertAfterAddStartsANewLine gives
    // "a\r\nb\r\n" while "b" is still open.
    EXPECT_EQ(console.consoleText(), crLfText(c.lines));
    EXPECT_EQ(console.isLastLineOpen(), c.lastLineOpen);
}

// Most cases clear first to drop the initial blank line; e.g. inserting "a\r\rb" gives "a", an
// empty line and an open "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, EventConsoleLines,
    ::testing::Values(
        LineCase{"AddedLinesFollowTheBlank",
                 {add(u"a"_s), add(u"b"_s)},
                 {u" "_s, u"a"_s, u"b"_s},
                 false},
        LineCase{"FragmentsContinueAnOpenLine",
                 {clear(), insert(u"> 10.1.1.1 Temperature: "_s), insert(u"21.5\r"_s)},
                 {u"> 10.1.1.1 Temperature: 21.5"_s},
                 false},
        LineCase{
            "OpenLineEndedByAdd", {clear(), insert(u"x"_s), add(u"y"_s)}, {u"x"_s, u"y"_s}, false},
        LineCase{"InsertAfterAddStartsANewLine",
                 {clear(), add(u"a"_s), insert(u"b"_s)},
                 {u"a"_s, u"b"_s},
                 true},
        LineCase{"SeveralCarriageReturns",
                 {clear(), insert(u"a\r\rb"_s)},
                 {u"a"_s, QString(), u"b"_s},
                 true},
        LineCase{"CrLfAndLfEndALineOnce",
                 {clear(), insert(u"a\r\nb\nc\r"_s)},
                 {u"a"_s, u"b"_s, u"c"_s},
                 false},
        LineCase{
            "LoneCarriageReturnMakesAnEmptyLine", {clear(), insert(u"\r"_s)}, {QString()}, false},
        LineCase{"EmptyAddIsALine", {clear(), add(QString())}, {QString()}, false},
        LineCase{"AddWithTrailingBreakAddsNoEmptyLine",
                 {clear(), add(u"answer\n"_s)},
                 {u"answer"_s},
                 false},
        LineCase{"AddWithInnerBreakGivesTwoLines",
                 {clear(), add(u"HTTP Error 500\r\nbad"_s)},
                 {u"HTTP Error 500"_s, u"bad"_s},
                 false},
        LineCase{"EmptyInsertChangesNothing", {clear(), insert(QString())}, {}, false}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(EventConsole, EachCharacterKeepsItsColour)
{
    EventConsole console;
    console.clearConsole();
    console.insertConsoleText(ConsoleColour::Red, u"> 10.1.1.1 Temperature: "_s);
    console.insertConsoleText(ConsoleColour::White, u"31.0\r"_s);
    console.addConsoleLine(ConsoleColour::Red, u"> Air Conditioner ALARM!"_s);
    console.insertConsoleText(ConsoleColour::Lime, u"> a "_s);
    console.insertConsoleText(ConsoleColour::Lime, u"b"_s);

    ASSERT_EQ(console.lineCount(), 3);
    EXPECT_EQ(console.lineFragments(0),
              (ConsoleLine{{ConsoleColour::Red, u"> 10.1.1.1 Temperature: "_s},
                           {ConsoleColour::White, u"31.0"_s}}));
    EXPECT_EQ(console.lineFragments(1),
              (ConsoleLine{{ConsoleColour::Red, u"> Air Conditioner ALARM!"_s}}));
    // Text in the same colour joins the fragment before it.
    EXPECT_EQ(console.lineFragments(2), (ConsoleLine{{ConsoleColour::Lime, u"> a b"_s}}));
    EXPECT_EQ(console.writingColour(), ConsoleColour::Lime);
    // An empty insert writes nothing yet still switches the writing colour.
    console.insertConsoleText(ConsoleColour::White, QString());
    EXPECT_EQ(console.writingColour(), ConsoleColour::White);
}

TEST(EventConsole, ColoursHaveTheirRgbValues)
{
    EXPECT_EQ(consoleColourRgb(ConsoleColour::Lime), 0xff00ff00u);
    EXPECT_EQ(consoleColourRgb(ConsoleColour::Red), 0xffff0000u);
    EXPECT_EQ(consoleColourRgb(ConsoleColour::White), 0xffffffffu);
}

// A view that follows only the signals must end up with the same lines and the same
// colour on every character, whatever mix of writes comes.
TEST(EventConsole, SignalsLetAViewMirrorTheModel)
{
    EventConsole console;
    ConsoleMirror mirror(console);
    // Pieces include each line break and the empty string, so a CR ending one write can meet an LF
    // starting the next.
    const QStringList pieces{u"a"_s, u"bc"_s, u" "_s, u"\r"_s, u"\n"_s, u"\r\n"_s, QString()};
    const ConsoleColour colours[] = {ConsoleColour::Lime, ConsoleColour::Red, ConsoleColour::White};
    // A fixed seed makes the failing step number repeatable.
    std::mt19937 random(20240102);
    for (int step = 0; step < 3000; ++step) {
        QString text;
        for (int n = int(random() % 4); n > 0; --n)
            text += pieces.at(qsizetype(random() % pieces.size()));
        const ConsoleColour colour = colours[random() % 3];
        // Of the 20 values, 0 clears, 1 to 7 add and 8 to 19 insert; each text joins 0 to 3
        // pieces.
        const unsigned kind = random() % 20;
        apply(console, kind == 0 ? clear() : kind < 8 ? add(text, colour) : insert(text, colour));
        // The first divergence stops the test, and the message gives the step it happened at.
        ASSERT_EQ(mirror.m_lines, console.plainLines()) << "step " << step;
        ASSERT_EQ(mirror.m_colours, characterColours(console)) << "step " << step;
    }
}
