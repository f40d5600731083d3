/*
 * Builds the program's icons by painting them with QPainter at run time. Each public function
 * passes a drawing lambda to drawnIcon(), which wraps it in DrawnIconEngine. The engine runs the
 * lambda once for each square size asked for and caches the result. Modes other than Normal and
 * Active are derived from the cached normal picture by the application style. The lambdas share
 * the helpers disc() and glyph(), and every lambda works in units of the side "s".
 */
#include "app/AppIcon.h"

#include <QApplication>
#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Used both for alarm discs and for the history line.
const QColor AlarmRed(0xD0, 0x20, 0x20);
const QColor InfoBlue(0x1E, 0x78, 0xD2);

using Drawing = std::function<void(QPainter& p, double s)>;

// Draws its picture only when a size of it is first asked for (a menu's pictures when the menu
// first opens), and keeps each size drawn. Other modes (disabled, ...) are made from the
// normal picture by the style, as for pictures from files.
class DrawnIconEngine : public QIconEngine
{
public:
    // Only the drawing is stored; nothing is painted until a pixmap is requested.
    explicit DrawnIconEngine(Drawing draw) : m_draw(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // Pictures are square: a request for 32x24 draws at side 24, and an empty size draws at
        // side 1.
        const int side = std::max(1, std::min(size.width(), size.height()));
        // operator[] inserts a null pixmap for a new side, which the next check then paints once.
        QPixmap& normal = m_drawn[side];
        if (normal.isNull()) {
            normal = QPixmap(side, side);
            normal.fill(Qt::transparent);
            QPainter p(&normal);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            m_draw(p, side);
        }
        // Active shares the Normal picture; only other modes go through the style.
        if (mode == QIcon::Normal || mode == QIcon::Active)
            return normal;
        QStyleOption option;
        option.palette = QApplication::palette();
        // The current application palette is read on every call, so derived pictures are not
        // cached.
        return QApplication::style()->generatedIconPixmap(mode, normal, &option);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // These are advertised sizes only; pixmap() draws any size it is asked for.
        return {{16, 16}, {22, 22}, {32, 32}, {48, 48}, {64, 64}};
    }

    // A clone shares the drawing but starts with an empty cache.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_draw); }

private:
    Drawing m_draw;
    std::map<int, QPixmap> m_drawn;
};

// An icon whose picture "draw" paints on a transparent square of side "s" with antialiasing
// on and no pen.
QIcon drawnIcon(Drawing draw)
{
    return QIcon(new DrawnIconEngine(std::move(draw)));
}

// A disc of "colour" filling the square.
void disc(QPainter& p, double s, const QColor& colour)
{
    p.setBrush(colour);
    // The half-pixel inset keeps the antialiased edge inside the square.
    p.drawEllipse(QRectF(0.5, 0.5, s - 1.0, s - 1.0));
}

// A white character in the middle of the square, about half its height.
void glyph(QPainter& p, double s, QChar character)
{
    QFont font;
    font.setBold(true);
    // At side 16 the pixel size is 11; at small sides it stays at 8, so side 8 also gets 8.
    font.setPixelSize(std::max(8, int(s * 0.7)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString(character));
    // Restores the no-pen state that drawnIcon() promises to the shapes drawn afterwards.
    p.setPen(Qt::NoPen);
}

} // namespace

QIcon appIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        disc(p, s, AlarmRed);
        p.setBrush(Qt::white);
        const double w = s * 0.16;
        // At s = 32 the bar is 5.12 wide and spans y 5.76 to 20.48, and the dot below spans 19.2
        // to 26.88.
        p.drawRoundedRect(QRectF((s - w) / 2, s * 0.18, w, s * 0.46), w / 2, w / 2);
        p.drawEllipse(QRectF(s * 0.38, s * 0.6, s * 0.24, s * 0.24));
    });
}

QIcon feedbackIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(0.5, s * 0.08, s - 1.0, s * 0.66), s * 0.18, s * 0.18);
        QPainterPath tail;
        tail.moveTo(s * 0.2, s * 0.6);
        tail.lineTo(s * 0.14, s * 0.95);
        tail.lineTo(s * 0.48, s * 0.66);
        tail.closeSubpath();
        p.setBrush(InfoBlue);
        // The union fills the bubble and its tail as one shape, with no seam where they meet.
        p.drawPath(bubble.united(tail));
        p.setBrush(Qt::white);
        // Each dot is at least 2 pixels across; at s = 16 it is 2.08.
        const double dot = std::max(2.0, s * 0.13);
        for (double x : {0.28, 0.5, 0.72})
            p.drawEllipse(QPointF(s * x, s * 0.41), dot / 2, dot / 2);
    });
}

QIcon folderIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        p.setBrush(QColor(0xC8, 0x96, 0x2A));
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.18, s * 0.4, s * 0.2), s * 0.05, s * 0.05);
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.28, s * 0.88, s * 0.56), s * 0.06, s * 0.06);
        p.setBrush(QColor(0xF2, 0xC2, 0x4E));
        QPainterPath front;
        front.moveTo(s * 0.16, s * 0.42);
        front.lineTo(s * 0.98, s * 0.42);
        front.lineTo(s * 0.88, s * 0.84);
        front.lineTo(s * 0.06, s * 0.84);
        front.closeSubpath();
        p.drawPath(front);
    });
}

QIcon infoIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        disc(p, s, InfoBlue);
        p.setBrush(Qt::white);
        const double w = std::max(2.0, s * 0.14);
        p.drawEllipse(QPointF(s / 2, s * 0.27), w * 0.6, w * 0.6);
        p.drawRect(QRectF((s - w) / 2, s * 0.42, w, s * 0.38));
    });
}

QIcon helpIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        disc(p, s, InfoBlue);
        glyph(p, s, u'?');
    });
}

QIcon exitIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        disc(p, s, AlarmRed);
        // The pen keeps the cross at least 1.5 pixels wide at small sizes.
        QPen cross(Qt::white, std::max(1.5, s * 0.12), Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
    });
}

QIcon historyIcon()
{
    return drawnIcon([](QPainter& p, double s) {
        p.setBrush(QColor(0xF4, 0xF4, 0xF4));
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.0));
        p.drawRect(QRectF(s * 0.06, s * 0.1, s * 0.88, s * 0.8));
        p.setPen(QPen(AlarmRed, std::max(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        const QPointF points[] = {{s * 0.14, s * 0.74}, {s * 0.38, s * 0.5},
                                  {s * 0.58, s * 0.62}, {s * 0.86, s * 0.26}};
        p.drawPolyline(points, 4);
    });
}

QIcon withAlarmMark(const QIcon& icon)
{
    return drawnIcon([icon](QPainter& p, double s) {
        // The base icon is drawn at the truncated side, so a drawn base icon uses its own cache
        // for that side.
        const int side = int(s);
        p.drawPixmap(QRect(0, 0, side, side), icon.pixmap(side, side));
        // The white ring keeps the dot apart from a red picture under it.
        const double radius = s * 0.27;
        // At s = 32 the radius is 8.64 and the centre is (22.86, 9.14), so the white disc reaches
        // 31.5 on the right and 0.5 at the top.
        const QPointF centre(s - radius - 0.5, radius + 0.5);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, radius, radius);
        p.setBrush(QColor(0xFF, 0x1A, 0x1A));
        const double ring = std::max(1.5, s * 0.09);
        // At s = 32 the ring is 2.88, which leaves a red disc of radius 5.76.
        p.drawEllipse(centre, radius - ring, radius - ring);
    });
}
