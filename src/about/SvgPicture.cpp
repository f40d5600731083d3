#include "about/SvgPicture.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

QPixmap renderSvgPicture(const QString& source, QSize logicalSize, qreal ratio)
{
    if (ratio <= 0)
        ratio = 1;
    const QSize devicePixels(static_cast<int>(std::ceil(logicalSize.width() * ratio)),
                             static_cast<int>(std::ceil(logicalSize.height() * ratio)));
    QPixmap picture(devicePixels);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(source);
    if (renderer.isValid()) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(devicePixels)));
    }
    picture.setDevicePixelRatio(ratio);
    return picture;
}
