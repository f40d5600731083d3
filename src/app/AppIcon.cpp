#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // A red alarm disc with a white thermometer-like bar.
        p.setBrush(QColor(0xD0, 0x20, 0x20));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        p.setBrush(Qt::white);
        const double w = size * 0.16;
        p.drawRoundedRect(QRectF((size - w) / 2, size * 0.18, w, size * 0.46), w / 2, w / 2);
        p.drawEllipse(QRectF(size * 0.38, size * 0.6, size * 0.24, size * 0.24));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon feedbackIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // A blue bubble with its tail at the lower left and three white dots in it.
        const double s = size;
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(0.5, s * 0.08, s - 1.0, s * 0.66), s * 0.18, s * 0.18);
        QPainterPath tail;
        tail.moveTo(s * 0.2, s * 0.6);
        tail.lineTo(s * 0.14, s * 0.95);
        tail.lineTo(s * 0.48, s * 0.66);
        tail.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1E, 0x78, 0xD2));
        p.drawPath(bubble.united(tail));
        p.setBrush(Qt::white);
        const double dot = std::max(2.0, s * 0.13);
        for (double x : {0.28, 0.5, 0.72})
            p.drawEllipse(QPointF(s * x, s * 0.41), dot / 2, dot / 2);
        icon.addPixmap(pixmap);
    }
    return icon;
}
