#include "app/AppIcon.h"

#include <QPainter>
#include <QPixmap>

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
