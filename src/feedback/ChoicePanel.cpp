#include "feedback/ChoicePanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

ChoicePanel::ChoicePanel(const QString& caption, const Colours& colours, QWidget* parent)
    : QFrame(parent), m_caption(caption), m_colours(colours)
{
    setFrameShape(QFrame::Panel);
    setLineWidth(1);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(caption);
    setSelected(false);
}

QColor ChoicePanel::background() const
{
    return palette().color(QPalette::Window);
}

bool ChoicePanel::isSelected() const
{
    return background() != m_colours.face;
}

void ChoicePanel::setSelected(bool selected)
{
    // Only the roles the panel fills itself are fixed; the border's roles follow the theme.
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, selected ? m_colours.highlight : m_colours.face);
        colours.setColor(group, QPalette::WindowText,
                         selected ? m_colours.highlightText : m_colours.faceText);
    }
    setPalette(colours);
    setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
    update();
}

ChoicePanel::Colours ChoicePanel::systemColours()
{
    // An unselected panel reads as one of the window's buttons, so under the dark theme it is
    // dark too. The theme keeps menus in the desktop's look under any style, so the menu
    // palette holds the desktop's highlight even while the dark theme is in force.
    const QPalette look = QApplication::palette();
    const QPalette desktop = QApplication::palette("QMenu");
    return {look.color(QPalette::Active, QPalette::Button),
            look.color(QPalette::Active, QPalette::WindowText),
            desktop.color(QPalette::Active, QPalette::Highlight),
            desktop.color(QPalette::Active, QPalette::HighlightedText)};
}

void ChoicePanel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit mouseDown(event->button());
}

void ChoicePanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}
