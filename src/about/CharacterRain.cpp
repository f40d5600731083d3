#include "about/CharacterRain.h"

#include <QRandomGenerator>

const QString CharacterRain::RainChars = QStringLiteral("zun");

CharacterRain::CharacterRain(Random random) : m_random(std::move(random))
{
    if (!m_random) {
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
    drop.Column = static_cast<int>(m_drops.size()) % m_matrixWidth;
    drop.Row = random(m_matrixHeight);
    drop.Speed = randomSpeed();
    drop.Brightness = randomBrightness();
    m_drops.append(drop);
}

QList<RainCell> CharacterRain::rainStep()
{
    QList<RainCell> cells;
    cells.reserve(m_drops.size() * 3);
    for (RainDrop& drop : m_drops) {
        const QChar c = RainChars.at(random(static_cast<int>(RainChars.size())));
        cells.append(drawDropCharacter(drop, c));
        if (m_rainTick % drop.Speed == 0) {
            ++drop.Row;
            if (drop.Row > m_matrixHeight + 1) {
                drop.Row = 0;
                drop.Speed = randomSpeed();
                drop.Brightness = randomBrightness();
            }
        }
    }
    ++m_rainTick;
    return cells;
}

int CharacterRain::tailRow(int row) const
{
    int e = row - TailRows;
    while (e < 0)
        e += m_matrixHeight + 1;
    return e;
}

QList<RainCell> CharacterRain::drawDropCharacter(const RainDrop& drop, QChar c) const
{
    const int x = drop.Column * charWidth;
    QList<RainCell> cells;
    cells.append({RainCell::Kind::Erase, x, tailRow(drop.Row) * charHeight, QChar(), 0});
    if (drop.Row > 0) {
        cells.append({RainCell::Kind::Character, x, (drop.Row - 1) * charHeight, c,
                      levelColour(trailLevel(drop.Brightness))});
    }
    cells.append({RainCell::Kind::Character, x, drop.Row * charHeight, c,
                  levelColour(headLevel(drop.Brightness))});
    return cells;
}

int CharacterRain::headLevel(int brightness)
{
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
