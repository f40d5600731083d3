#include "about/SvgPicture.h"

#include <QImage>
#include <QImageReader>

#include <cmath>

QPixmap renderSvgPicture(const QString& source, QSize logicalSize, qreal ratio)
{
    if (ratio <= 0)
        ratio = 1;
    const QSize devicePixels(static_cast<int>(std::ceil(logicalSize.width() * ratio)),
                             static_cast<int>(std::ceil(logicalSize.height() * ratio)));
    // Qt's SVG image plugin draws it; the plugin and Qt Svg are loaded with the first picture,
    // not when the program starts.
    QImageReader reader(source, "svg");
    reader.setScaledSize(devicePixels);
    QImage image = reader.read();
    QPixmap picture;
    if (image.isNull()) {
        picture = QPixmap(devicePixels);
        picture.fill(Qt::transparent);
    } else {
        picture = QPixmap::fromImage(std::move(image));
    }
    picture.setDevicePixelRatio(ratio);
    return picture;
}
