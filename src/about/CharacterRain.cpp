/*
 * Models the rain on a grid of charWidth by charHeight pixel cells. initRain sizes the grid from
 * the surface, and createDrops puts two drops in each column. Each rainStep draws one random
 * character per drop and moves drops on their speed's ticks, returning cell operations for the
 * caller to paint.
 */
#include "about/CharacterRain.h"

#include <QRandomGenerator>

const QString CharacterRain::rainCharacters = QStringLiteral("zun");

CharacterRain::CharacterRain(Random random) : m_random(std::move(random))
{
    if (!m_random) {
        // bounded needs a positive bound, so n <= 0 gives 0 here too.
        m_random = [](int n) {
            return n > 0 ? static_cast<int>(QRandomGenerator::global()->bounded(n)) : 0;
        };
    }
}

int CharacterRain::random(int n) const
{
    return n > 0 ? m_random(n) : 0;
}

void CharacterRain::initRain(int bitmapWidth, int bitmapHeight)
{
    m_rainTick = 0;
    m_bitmapWidth = bitmapWidth;
    m_bitmapHeight = bitmapHeight;
    setupRain();
}

void CharacterRain::setupRain()
{
    // Partial cells are dropped: a 446 by 374 surface gives 55 columns and 31 rows.
    m_matrixWidth = m_bitmapWidth / charWidth;
    m_matrixHeight = m_bitmapHeight / charHeight;
    createDrops();
}

void CharacterRain::createDrops()
{
    m_drops.clear();
    m_drops.reserve(qMin(2 * m_matrixWidth, MaxDrops));
    for (int i = 0; i < 2 * m_matrixWidth; ++i)
        addDrop();
}

void CharacterRain::addDrop()
{
    // A surface narrower than one cell has no column to put a drop in.
    if (m_drops.size() >= MaxDrops || m_matrixWidth <= 0)
        return;
    RainDrop drop;
    // Columns cycle by table index: with 55 columns, drops 0 and 55 share column 0.
    drop.column = static_cast<int>(m_drops.size()) % m_matrixWidth;
    drop.row = random(m_matrixHeight);
    drop.speed = randomSpeed();
    drop.brightness = randomBrightness();
    m_drops.append(drop);
}

QList<RainCell> CharacterRain::rainStep()
{
    QList<RainCell> cells;
    cells.reserve(m_drops.size() * 3);
    for (RainDrop& drop : m_drops) {
        const QChar c = rainCharacters.at(random(static_cast<int>(rainCharacters.size())));
        cells.append(drawDropCharacter(drop, c));
        // A speed-3 drop moves on ticks 0, 3, 6 and so on; past row matrixHeight + 1 it restarts
        // at row 0 with new speed and brightness.
        if (m_rainTick % drop.speed == 0) {
            ++drop.row;
            if (drop.row > m_matrixHeight + 1) {
                drop.row = 0;
                drop.speed = randomSpeed();
                drop.brightness = randomBrightness();
            }
        }
    }
    ++m_rainTick;
    return cells;
}

int CharacterRain::tailRow(int row) const
{
    int e = row - TailRows;
    // With 31 rows, a head at row 5 gives -35, and adding 32 twice gives row 29.
    while (e < 0)
        e += m_matrixHeight + 1;
    return e;
}

QList<RainCell> CharacterRain::drawDropCharacter(const RainDrop& drop, QChar c) const
{
    const int x = drop.column * charWidth;
    QList<RainCell> cells;
    cells.append({RainCell::Kind::Erase, x, tailRow(drop.row) * charHeight, QChar(), 0});
    if (drop.row > 0) {
        cells.append({RainCell::Kind::Character, x, (drop.row - 1) * charHeight, c,
                      levelColour(trailLevel(drop.brightness))});
    }
    cells.append({RainCell::Kind::Character, x, drop.row * charHeight, c,
                  levelColour(headLevel(drop.brightness))});
    return cells;
}

int CharacterRain::headLevel(int brightness)
{
    // Brightness 99 gives 252, the highest level.
    return brightness * 255 / 100;
}

int CharacterRain::trailLevel(int brightness)
{
    return headLevel(brightness) / 3;
}

QRgb CharacterRain::levelColour(int level)
{
    return qRgb(level * 150 / 255, level, level * 100 / 255);
}
