// The character rain's numbers: drops, steps, the tail wrap, the colours and what gets drawn.
#include "about/CharacterRain.h"

#include <gtest/gtest.h>

#include <deque>

using Kind = RainCell::Kind;

namespace {

// Hands out queued numbers in order, each checked against the bound it is drawn for, and
// "fallback" (clamped to the bound) once the queue is empty.
class ScriptedRandom
{
public:
    // Numbers are taken front first, and queue() appends, so a test can top up the script between
    // steps.
    explicit ScriptedRandom(std::initializer_list<int> numbers = {}) : m_queue(numbers) {}

    void queue(std::initializer_list<int> numbers) { m_queue.insert(m_queue.end(), numbers); }
    std::size_t left() const { return m_queue.size(); }

    // The returned function holds this, so the ScriptedRandom must outlive the rain it is given
    // to. With the fallback of 0, an empty queue yields 0 for any bound of at least 1.
    CharacterRain::Random source()
    {
        return [this](int n) {
            if (m_queue.empty())
                return std::min(m_fallback, n - 1);
            const int value = m_queue.front();
            m_queue.pop_front();
            // A number outside [0, n) fails the test but is still handed out.
            EXPECT_GE(value, 0);
            EXPECT_LT(value, n) << "a scripted number above its bound " << n;
            return value;
        };
    }

private:
    std::deque<int> m_queue;
    int m_fallback = 0;
};

RainCell erase(int x, int y)
{
    return {Kind::Erase, x, y, QChar(), 0};
}

RainCell character(int x, int y, char c, QRgb colour)
{
    return {Kind::Character, x, y, QLatin1Char(c), colour};
}

} // namespace

// Lets gtest print cells in the failure messages of EXPECT_EQ on a RainCell or a QList<RainCell>.
void PrintTo(const RainCell& cell, std::ostream* out)
{
    *out << (cell.kind == Kind::Erase ? "erase" : "char '") << cell.character.toLatin1() << "' at "
         << cell.x << "," << cell.y << " rgb(" << qRed(cell.colour) << "," << qGreen(cell.colour)
         << "," << qBlue(cell.colour) << ")";
}

TEST(CharacterRain, TwoDropsPerColumnAndNeverMoreThan5000)
{
    struct Case
    {
        int width, height;
        int columns, rows, drops;
    };
    // Columns are width / 8 and rows height / 12, both truncated: 446 / 8 = 55 and 374 / 12 = 31.
    // Drops are twice the columns, capped at 5000, so 2500 columns already reach the cap.
    const Case cases[] = {
        {446, 374, 55, 31, 110}, // the about window's client area
        {452, 400, 56, 33, 112},
        {7, 300, 0, 25, 0}, // narrower than one cell: no column, no drop
        {8, 11, 1, 0, 2},
        {8 * 2500, 120, 2500, 10, 5000},
        {8 * 2501, 120, 2501, 10, 5000},
        {8 * 4000, 120, 4000, 10, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CharacterRain rain;
        rain.initRain(c.width, c.height);
        EXPECT_EQ(rain.matrixWidth(), c.columns);
        EXPECT_EQ(rain.matrixHeight(), c.rows);
        ASSERT_EQ(rain.dropCount(), c.drops);
        for (int i = 0; i < rain.dropCount(); ++i) {
            const RainDrop& drop = rain.drops().at(i);
            EXPECT_EQ(drop.column, i % c.columns) << "drop " << i;
            EXPECT_GE(drop.row, 0);
            // With zero rows a drop still sits at row 0, hence a bound of at least 1.
            EXPECT_LT(drop.row, std::max(c.rows, 1));
            EXPECT_GE(drop.speed, 1);
            EXPECT_LE(drop.speed, 3);
            EXPECT_GE(drop.brightness, 0);
            EXPECT_LE(drop.brightness, 99);
        }
        rain.addDrop();
        // addDrop adds one drop unless the cap is reached or there is no column to put it in.
        EXPECT_EQ(rain.dropCount(), c.drops == 5000 ? 5000 : c.drops + (c.columns > 0 ? 1 : 0));
        rain.createDrops();
        EXPECT_EQ(rain.dropCount(), c.drops) << "the table is made anew, not added to";
    }
}

TEST(CharacterRain, DropTakesRowSpeedAndBrightnessFromTheRandomSource)
{
    // Row < matrixHeight, then Speed - 1 < 3, then Brightness < 100, drop after drop.
    ScriptedRandom random{30, 2, 99, 0, 0, 0, 17, 1, 42};
    // Nine numbers script the first three drops; the other three take the fallback 0 for row,
    // speed and brightness.
    CharacterRain rain(random.source());
    // 3 columns of 8 pixels and 31 rows of 12 pixels give six drops.
    rain.initRain(3 * 8, 31 * 12);
    ASSERT_EQ(rain.dropCount(), 6);
    const RainDrop first = rain.drops().at(0);
    EXPECT_EQ(first.column, 0);
    EXPECT_EQ(first.row, 30);
    // The speed is the drawn number plus one, so 2 gives 3.
    EXPECT_EQ(first.speed, 3);
    EXPECT_EQ(first.brightness, 99);
    const RainDrop second = rain.drops().at(1);
    EXPECT_EQ(second.column, 1);
    EXPECT_EQ(second.row, 0);
    EXPECT_EQ(second.speed, 1);
    EXPECT_EQ(second.brightness, 0);
    const RainDrop third = rain.drops().at(2);
    EXPECT_EQ(third.column, 2);
    EXPECT_EQ(third.row, 17);
    EXPECT_EQ(third.speed, 2);
    EXPECT_EQ(third.brightness, 42);
    EXPECT_EQ(rain.drops().at(3).column, 0) << "the second drop of the first column";
    // Making drops does not advance the tick.
    EXPECT_EQ(rain.rainTick(), 0);
}

TEST(CharacterRain, SlowDropMovesOnlyOnItsStepsButIsRedrawnOnEveryStep)
{
    // One column, 20 rows: drop 0 at row 5 with speed 3, drop 1 at row 10 with speed 1.
    ScriptedRandom random{5, 2, 99, 10, 0, 50};
    CharacterRain rain(random.source());
    rain.initRain(8, 20 * 12);
    ASSERT_EQ(rain.dropCount(), 2);

    // The row before each step: the speed-3 drop moves on ticks 0, 3 and 6 and stays put on the
    // others.
    const int slowRows[] = {5, 6, 6, 6, 7, 7, 7, 8};
    const char* chars = "zun";
    for (int step = 0; step < 7; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // One character for each drop, freshly chosen on every step.
        random.queue({step % 3, (step + 1) % 3});
        const QList<RainCell> cells = rain.rainStep();
        // Three cells per drop: the erased tail, the trail one row above the head, and the head.
        ASSERT_EQ(cells.size(), 6);
        const int row = slowRows[step];
        // Levels for brightness 99; the fast drop's colours are not checked here.
        const QRgb head = CharacterRain::levelColour(252);
        const QRgb trail = CharacterRain::levelColour(84);
        EXPECT_EQ(cells.at(0).kind, Kind::Erase);
        EXPECT_EQ(cells.at(1), character(0, (row - 1) * 12, chars[step % 3], trail));
        // The head is drawn at the row the drop had before this step moves it.
        EXPECT_EQ(cells.at(2), character(0, row * 12, chars[step % 3], head));
        EXPECT_EQ(cells.at(5).y, (10 + step) * 12) << "the fast drop's head moves every step";
        EXPECT_EQ(cells.at(5).character, QLatin1Char(chars[(step + 1) % 3]));
        EXPECT_EQ(rain.drops().at(0).row, slowRows[step + 1]);
        EXPECT_EQ(rain.rainTick(), step + 1);
    }
    // Each step drew exactly its two characters and nothing else.
    EXPECT_EQ(random.left(), 0u);
}

TEST(CharacterRain, HeadRunsOffTheBottomThenStartsOverAtRowZero)
{
    // Three rows: the head goes down to row 4 (below the last row) before it starts over.
    ScriptedRandom random{2, 0, 10};
    CharacterRain rain(random.source());
    // Three rows of 12 pixels. The script gives drop 0 row 2, speed 1 and brightness 10, and drop
    // 1 the fallbacks.
    rain.initRain(8, 3 * 12);
    ASSERT_EQ(rain.dropCount(), 2);
    random.queue({0, 1, 0, 1});
    rain.rainStep(); // row 2 -> 3
    rain.rainStep(); // row 3 -> 4
    EXPECT_EQ(rain.drops().at(0).row, 4);
    random.queue({2});     // the character
    random.queue({2, 77}); // the fresh speed and brightness
    random.queue({0});     // the second drop's character
    // The head at row 4 is drawn with 25, the head level of brightness 10. Only then does the drop
    // restart at row 0, with speed 2 + 1 and brightness 77, and no row is drawn for it.
    const QList<RainCell> cells = rain.rainStep();
    // Tail, trail, head.
    EXPECT_EQ(cells.at(2), character(0, 4 * 12, 'n', CharacterRain::levelColour(25)))
        << "drawn at row 4 with the old brightness before starting over";
    const RainDrop& drop = rain.drops().at(0);
    EXPECT_EQ(drop.row, 0);
    EXPECT_EQ(drop.speed, 3);
    EXPECT_EQ(drop.brightness, 77);
}

TEST(CharacterRain, TailIsBlanked40RowsUpWrappedIntoTheMatrix)
{
    struct Case
    {
        int rows; // matrixHeight
        int row;  // the head
        int tail; // the row blanked
    };
    // The tail is the head row minus 40, raised by matrixHeight + 1 until it is not negative: 31
    // rows wrap by 32, 5 rows by 6 and 0 rows by 1. A head at row 40 or more needs no wrap.
    const Case cases[] = {
        {31, 0, 24},  // -40 + 32 = -8, + 32
        {31, 8, 0},   // -32 + 32
        {31, 32, 24}, // the last row a head reaches: -8 + 32
        {31, 7, 31},  // -33 + 32 = -1, + 32
        {38, 0, 38},  // 39 rows: -40 + 39 = -1, + 39
        {5, 2, 4},    // -38 + 7 x 6
        {0, 1, 0},    // one row at a time from -39
        {45, 40, 0},  // no wrap
        {45, 46, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, head at " << c.row);
        CharacterRain rain;
        // 80 pixels give 10 columns, so column 3 is drawn at x = 24.
        rain.initRain(80, c.rows * 12);
        ASSERT_EQ(rain.matrixHeight(), c.rows);
        EXPECT_EQ(rain.tailRow(c.row), c.tail);
        // The drop is given as column, row, speed, brightness, and the first cell is the tail's
        // erase.
        const QList<RainCell> cells = rain.drawDropCharacter({3, c.row, 1, 50}, QLatin1Char('u'));
        EXPECT_EQ(cells.first(), erase(24, c.tail * 12));
    }
}

TEST(CharacterRain, DrawDropCharCells)
{
    struct Case
    {
        const char* what;
        RainDrop drop;
        QList<RainCell> cells;
    };
    CharacterRain rain;
    // 446 by 374 gives 55 columns and 31 rows, so tails wrap by 32: row 10 gives -30 + 32 = 2, row
    // 1 gives 25 and row 5 gives 29. Column c is drawn at x = 8c, so column 54 is at 432.
    rain.initRain(446, 374);
    const Case cases[] = {
        {"brightness 0 draws black: it only erases",
         {2, 10, 1, 0},
         {erase(16, 2 * 12), character(16, 9 * 12, 'z', qRgb(0, 0, 0)),
          character(16, 10 * 12, 'z', qRgb(0, 0, 0))}},
        {"row 0 draws no trail",
         {2, 0, 2, 99},
         {erase(16, 24 * 12), character(16, 0, 'z', qRgb(148, 252, 98))}},
        {"row 1 draws the trail at row 0",
         {0, 1, 3, 50},
         {erase(0, 25 * 12), character(0, 0, 'z', qRgb(24, 42, 16)),
          character(0, 12, 'z', qRgb(74, 127, 49))}},
        {"brightest drop",
         {54, 5, 1, 99},
         {erase(432, 29 * 12), character(432, 4 * 12, 'z', qRgb(49, 84, 32)),
          character(432, 5 * 12, 'z', qRgb(148, 252, 98))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rain.drawDropCharacter(c.drop, QLatin1Char('z')), c.cells);
    }
}

TEST(CharacterRain, ColourLevels)
{
    struct Case
    {
        int brightness, head, trail;
    };
    // Each listed head level equals brightness × 255 / 100 truncated (99 gives 252, 2 gives 5).
    // Each trail level is a third of the head level, truncated (252 gives 84, 5 gives 1).
    const Case levels[] = {{0, 0, 0}, {1, 2, 0}, {2, 5, 1}, {50, 127, 42}, {99, 252, 84}};
    for (const Case& c : levels) {
        SCOPED_TRACE(testing::Message() << "brightness " << c.brightness);
        EXPECT_EQ(CharacterRain::headLevel(c.brightness), c.head);
        EXPECT_EQ(CharacterRain::trailLevel(c.brightness), c.trail);
    }
    struct Colour
    {
        int level;
        QRgb rgb;
    };
    // Green is the level itself. The listed red and blue equal level × 150 / 255 and level × 100 /
    // 255, truncated, so 84 gives 49 and 32.
    const Colour colours[] = {{0, qRgb(0, 0, 0)},        {1, qRgb(0, 1, 0)},
                              {84, qRgb(49, 84, 32)},    {100, qRgb(58, 100, 39)},
                              {252, qRgb(148, 252, 98)}, {255, qRgb(150, 255, 100)}};
    for (const Colour& c : colours) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        EXPECT_EQ(CharacterRain::levelColour(c.level), c.rgb);
    }
}

TEST(CharacterRain, StepsWithTheRealRandomSourceStayInTheMatrix)
{
    CharacterRain rain;
    rain.initRain(446, 374);
    // With the real random source, cells stay on the 8 by 12 grid. y may reach 32 × 12 because a
    // head runs to row 32, one past the last of the 31 rows, before it starts over.
    for (int step = 0; step < 200; ++step) {
        for (const RainCell& cell : rain.rainStep()) {
            ASSERT_EQ(cell.x % 8, 0);
            ASSERT_EQ(cell.y % 12, 0);
            ASSERT_LT(cell.x, 55 * 8);
            ASSERT_GE(cell.y, 0);
            ASSERT_LE(cell.y, 32 * 12);
            if (cell.kind == Kind::Character) {
                // Every drawn character comes from rainCharacters.
                ASSERT_TRUE(CharacterRain::rainCharacters.contains(cell.character));
            }
        }
        for (const RainDrop& drop : rain.drops()) {
            ASSERT_GE(drop.row, 0);
            ASSERT_LE(drop.row, 32);
        }
    }
    EXPECT_EQ(rain.rainTick(), 200);
    // Stepping neither adds nor removes drops.
    EXPECT_EQ(rain.dropCount(), 110);
}
