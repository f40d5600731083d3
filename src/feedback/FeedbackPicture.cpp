#include "feedback/FeedbackPicture.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {

// Renders the drawing for each size asked, instead of scaling one bitmap: QIcon hands over the
// size in device pixels when the screen is scaled.
class PictureIconEngine : public QIconEngine
{
public:
    explicit PictureIconEngine(const QString& fileName) : m_fileName(fileName) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return QPixmap();
        QPixmap image(size);
        image.fill(Qt::transparent);
        {
            QSvgRenderer renderer(m_fileName);
            QPainter painter(&image);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            QStyleOption option;
            option.palette = QApplication::palette();
            return QApplication::style()->generatedIconPixmap(mode, image, &option);
        }
        return image;
    }

    QIconEngine* clone() const override { return new PictureIconEngine(m_fileName); }

    QString key() const override { return QStringLiteral("TocsinelPictureIconEngine"); }

private:
    QString m_fileName;
};

} // namespace

FeedbackPicture::FeedbackPicture(const QString& fileName, QWidget* parent)
    : QWidget(parent), m_renderer(fileName)
{
}

void FeedbackPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&painter, QRectF(rect()));
}

QIcon feedbackPictureIcon(const QString& fileName)
{
    return QIcon(new PictureIconEngine(fileName));
}
