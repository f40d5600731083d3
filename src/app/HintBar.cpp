#include "app/HintBar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

HintBar::HintBar(QWidget* window, QLabel* prefix, QLabel* text)
    : QObject(window), m_window(window), m_prefix(prefix), m_text(text), m_textFont(text->font())
{
    // Moves without a pressed button reach a widget only when it tracks the mouse, but they
    // always pass the application's filters; the widget under the pointer is found from the
    // position, so edit lines and viewports inside a control count as the control.
    qApp->installEventFilter(this);
}

HintBar::~HintBar()
{
    qApp->removeEventFilter(this);
}

void HintBar::setHint(const QString& text)
{
    m_prefix->setText(QStringLiteral("HINT: "));
    m_text->setText(text);
    fitText();
}

void HintBar::fitText()
{
    // The bar's font is drawn in a wider face where the designed one is missing; the longest
    // hints then take a smaller size rather than lose their last line.
    constexpr int SmallestPixels = 9;
    const QRect room = m_text->contentsRect();
    QFont font = m_textFont;
    for (int pixels = m_textFont.pixelSize(); pixels > SmallestPixels; --pixels) {
        font.setPixelSize(pixels);
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, room.width(), QWIDGETSIZE_MAX), Qt::TextWordWrap, m_text->text());
        if (needed.height() <= room.height())
            break;
    }
    m_text->setFont(font);
}

void HintBar::clear()
{
    m_prefix->clear();
    m_text->clear();
}

void HintBar::addHint(QWidget* control, const QString& text)
{
    m_roles.insert(control, {Role::Hint, text});
}

void HintBar::addEnterHint(QWidget* control, const QString& text)
{
    m_enterHints.insert(control, text);
    keepOver(control);
}

void HintBar::keepOver(QWidget* widget)
{
    m_roles.insert(widget, {Role::Keep, {}});
}

void HintBar::clearOver(QWidget* widget)
{
    m_roles.insert(widget, {Role::Clear, {}});
}

bool HintBar::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // A move that a widget does not take goes on to its parents; the position is the
        // same each time, and so is the answer.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_window)
            pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
    case QEvent::Enter:
        if (const auto found = m_enterHints.constFind(watched); found != m_enterHints.cend())
            setHint(*found);
        break;
    default:
        break;
    }
    return false;
}

void HintBar::pointerMoved(QPoint globalPosition)
{
    // The innermost widget with a role decides; outside all of them the bar stays.
    for (const QWidget* w = m_window->childAt(m_window->mapFromGlobal(globalPosition));
         w && w != m_window; w = w->parentWidget()) {
        const auto found = m_roles.constFind(w);
        if (found == m_roles.cend())
            continue;
        switch (found->kind) {
        case Role::Hint:
            setHint(found->text);
            return;
        case Role::Clear:
            clear();
            return;
        case Role::Keep:
            return;
        }
    }
}
