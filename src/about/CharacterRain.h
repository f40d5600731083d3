#pragma once

#include <QChar>
#include <QList>
#include <QRgb>
#include <QString>

#include <functional>

/// One drop of the character rain: a column of falling characters led by its head.
struct RainDrop
{
    int column = 0;     // fixed once the drop is made
    int row = 0;        // the row of the head, 0 to matrixHeight + 1
    int speed = 1;      // the drop moves on every Speed-th step, 1 to 3
    int brightness = 0; // 0 to 99
};

/// One drawing operation of a rain step on the window's surface, in pixels.
struct RainCell
{
    enum class Kind
    {
        Erase,     // fill the character cell black
        Character, // draw "character" in "colour" on an opaque black cell
    };
    Kind kind = Kind::Erase;
    int x = 0; // top-left corner of the cell
    int y = 0;
    QChar character;
    QRgb colour = 0;

    bool operator==(const RainCell&) const = default;
};

/// The character rain of the about window, without the window: the drops, the step that moves
/// them and the list of cell operations each step draws. Random numbers come from an injectable
/// source, so the numbers can be checked without a window.
class CharacterRain
{
public:
    /// A random integer r with 0 <= r < n for n > 0, and 0 for n <= 0.
    using Random = std::function<int(int n)>;

    static constexpr int MaxDrops = 5000;
    static constexpr int charWidth = 8;
    static constexpr int charHeight = 12;
    /// How many rows above the head the tail is blanked.
    static constexpr int TailRows = 40;
    /// The characters the rain draws.
    static const QString rainCharacters;

    /// "random" defaults to the application's random generator.
    explicit CharacterRain(Random random = {});

    /// Starts a rain for a surface of the given size (taken once): rainTick() to 0, then setupRain.
    void initRain(int bitmapWidth, int bitmapHeight);
    /// Derives the matrix from the size given to initRain and makes the drops anew.
    void setupRain();
    /// Empties the drop table, then adds two drops per column.
    void createDrops();
    /// Adds one drop at the next column with random row, speed and brightness; nothing once
    /// the table holds MaxDrops drops.
    void addDrop();
    /// One step: every drop draws a random character (and moves on its speed's steps); returns
    /// what was drawn, in order.
    QList<RainCell> rainStep();
    /// The cells that drawing "c" for "drop" changes: the tail cell blanked 40 rows up (wrapped
    /// into the matrix), the trail character above the head (not at row 0), and the head.
    QList<RainCell> drawDropCharacter(const RainDrop& drop, QChar c) const;

    /// The head's colour level for a brightness: 0 to 252.
    static int headLevel(int brightness);
    /// The trail's colour level: a third of the head's.
    static int trailLevel(int brightness);
    /// A green with some yellow: red = v * 150 / 255, green = v, blue = v * 100 / 255.
    static QRgb levelColour(int level);
    /// The row whose cell the tail blanking reaches for a head at "row".
    int tailRow(int row) const;

    int matrixWidth() const { return m_matrixWidth; }
    int matrixHeight() const { return m_matrixHeight; }
    int dropCount() const { return static_cast<int>(m_drops.size()); }
    const QList<RainDrop>& drops() const { return m_drops; }
    int rainTick() const { return m_rainTick; }

private:
    int random(int n) const;
    int randomSpeed() const { return random(3) + 1; }
    int randomBrightness() const { return random(100); }

    Random m_random;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    int m_matrixWidth = 0;
    int m_matrixHeight = 0;
    int m_rainTick = 0;
    QList<RainDrop> m_drops;
};
