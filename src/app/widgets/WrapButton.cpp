/*
 * Sizes and paints a push button with a wrapping caption: the style draws the button without text,
 * then the caption is drawn wrapped and centred.
 */
#include "app/widgets/WrapButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

WrapButton::WrapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QSize WrapButton::sizeHint() const
{
    // Wraps the caption at 70 pixels and adds 6 pixels on each side.
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, 70, 200), Qt::TextWordWrap, text());
    return {r.width() + 12, r.height() + 12};
}

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect textRect = rect().adjusted(4, 4, -4, -4);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // Drawn inside a 4-pixel inset.
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, text());
}
