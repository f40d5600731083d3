#include "app/Theme.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QString g_systemStyle;
QPalette g_systemPalette;
bool g_captured = false;

// A standard icon of the style in force (a menu bar's overflow arrow, a dialog's pictures),
// looked up when it is first drawn or measured. The styles read these pictures from image
// files without naming the format, and Qt then loads every image-format plugin installed to
// ask it about the file: the window's menu bar asks for its overflow arrow when it is built,
// which would load them all at start-up although the arrow is rarely ever shown.
class DeferredStandardIconEngine : public QIconEngine
{
public:
    explicit DeferredStandardIconEngine(QStyle::StandardPixmap which) : m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size / scale, scale, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

    bool isNull() override { return icon().isNull(); }

    QIconEngine* clone() const override { return new DeferredStandardIconEngine(m_which); }

private:
    // The picture of the style in force when it is first needed: the style that handed out
    // this icon may have been replaced by a change of theme in between.
    const QIcon& icon()
    {
        if (!m_resolved) {
            if (const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style()))
                m_icon = style->baseStyle()->standardIcon(m_which);
            else
                m_icon = QApplication::style()->standardIcon(m_which);
            m_resolved = true;
        }
        return m_icon;
    }

    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_resolved = false;
};

// A style with its standard icons deferred; otherwise "base" (taken over) unchanged.
class DeferredIconStyle : public QProxyStyle
{
public:
    explicit DeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption*, const QWidget*) const override
    {
        return QIcon(new DeferredStandardIconEngine(which));
    }
};

// "Aqua Graphite": graphite surfaces with aqua accents.
QPalette aquaGraphitePalette()
{
    const QColor window(0x2B, 0x2F, 0x33);
    const QColor base(0x1E, 0x21, 0x24);
    const QColor text(0xE4, 0xE8, 0xEB);
    const QColor aqua(0x2E, 0xA8, 0xC7);
    const QColor disabledText(0x7A, 0x80, 0x86);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window.lighter(110));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3F, 0x44));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x55, 0x55));
    p.setColor(QPalette::Light, QColor(0x4A, 0x50, 0x56));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x45, 0x4A));
    p.setColor(QPalette::Mid, QColor(0x33, 0x37, 0x3B));
    p.setColor(QPalette::Dark, QColor(0x18, 0x1A, 0x1C));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, aqua);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, aqua.lighter(130));
    p.setColor(QPalette::LinkVisited, aqua);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Fusion draws the frame of a check box or radio button indicator a little darker than the
// window and fills it with the base colour; on graphite both are close to the window colour,
// so an unchecked indicator all but disappears. "Aqua Graphite" is Fusion with indicators
// whose frame lies halfway between the window and its text: Fusion derives the frame from the
// window role, so the indicator is drawn with a window colour that yields that frame.
class AquaGraphiteStyle : public DeferredIconStyle
{
public:
    AquaGraphiteStyle() : DeferredIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Check boxes come with their button options, which Fusion needs for the check mark.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton framed(*button);
            framed.palette = indicatorPalette(button->palette);
            QProxyStyle::drawPrimitive(element, &framed, painter, widget);
        } else if (element == PE_IndicatorRadioButton) {
            QStyleOption framed(*option);
            framed.palette = indicatorPalette(option->palette);
            QProxyStyle::drawPrimitive(element, &framed, painter, widget);
        } else {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

private:
    static QPalette indicatorPalette(QPalette palette)
    {
        const QPalette::ColorGroup group = palette.currentColorGroup();
        const QColor window = palette.color(group, QPalette::Window);
        const QColor text = palette.color(group, QPalette::WindowText);
        const QColor frame((window.red() + text.red()) / 2, (window.green() + text.green()) / 2,
                           (window.blue() + text.blue()) / 2);
        // Fusion's frame is the window colour darkened by 1.4 to 1.5.
        palette.setColor(group, QPalette::Window, frame.lighter(145));
        return palette;
    }
};

} // namespace

namespace Theme {

void captureSystemLook()
{
    if (g_captured)
        return;
    g_systemStyle = QApplication::style()->name();
    g_systemPalette = QApplication::palette();
    g_captured = true;
    // The platform's style, with its standard icons deferred, from the first window on.
    if (QStyle* native = QStyleFactory::create(g_systemStyle))
        QApplication::setStyle(new DeferredIconStyle(native));
}

const char* styleName(int themeIndex)
{
    return themeIndex == 1 ? "Aqua Graphite" : "Windows";
}

void apply(int themeIndex)
{
    captureSystemLook();
    if (themeIndex == 1) {
        QApplication::setStyle(new AquaGraphiteStyle);
        QApplication::setPalette(aquaGraphitePalette());
    } else {
        if (QStyle* native = QStyleFactory::create(g_systemStyle))
            QApplication::setStyle(new DeferredIconStyle(native));
        QApplication::setPalette(g_systemPalette);
    }
    // Menus keep the system's look under any style.
    QApplication::setPalette(g_systemPalette, "QMenu");
    QApplication::setPalette(g_systemPalette, "QMenuBar");
}

} // namespace Theme
