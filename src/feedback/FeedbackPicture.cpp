/*
 * Draws an SVG resource over a widget, rendering it through QImageReader again only when the
 * widget's pixel size changes, and otherwise reusing the cached image.
 */
#include "feedback/FeedbackPicture.h"

#include <QImageReader>
#include <QPainter>

#include <cmath>

FeedbackPicture::FeedbackPicture(const QString& fileName, QWidget* parent)
    : QWidget(parent), m_fileName(fileName)
{
}

bool FeedbackPicture::isValid() const
{
    QImageReader reader(m_fileName, "svg");
    return reader.canRead();
}

void FeedbackPicture::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // Rounding up covers fractional ratios: a 15-wide widget at ratio 1.25 needs 19 pixels, not
    // 18.75.
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)),
                       static_cast<int>(std::ceil(height() * ratio)));
    if (pixels.isEmpty())
        return;
    if (m_drawn.size() != pixels) {
        QImageReader reader(m_fileName, "svg");
        reader.setScaledSize(pixels);
        m_drawn = reader.read();
    }
    // A failed read leaves the image null, and its size never matches, so each later paint tries
    // to read it again.
    if (m_drawn.isNull())
        return;
    m_drawn.setDevicePixelRatio(ratio);
    QPainter(this).drawImage(QPointF(0, 0), m_drawn);
}

QIcon feedbackPictureIcon(const QString& fileName)
{
    // Qt's SVG icon engine draws each size when it is asked for (and the disabled look).
    return QIcon(fileName);
}
