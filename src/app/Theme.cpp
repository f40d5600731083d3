#include "app/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

QString g_systemStyle;
QPalette g_systemPalette;
bool g_captured = false;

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

} // namespace

namespace Theme {

void CaptureSystemLook()
{
    if (g_captured)
        return;
    g_systemStyle = QApplication::style()->name();
    g_systemPalette = QApplication::palette();
    g_captured = true;
}

const char* StyleName(int themeIndex)
{
    return themeIndex == 1 ? "Aqua Graphite" : "Windows";
}

void Apply(int themeIndex)
{
    CaptureSystemLook();
    if (themeIndex == 1) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        QApplication::setPalette(aquaGraphitePalette());
    } else {
        if (QStyle* native = QStyleFactory::create(g_systemStyle))
            QApplication::setStyle(native);
        QApplication::setPalette(g_systemPalette);
    }
    // Menus keep the system's look under any style.
    QApplication::setPalette(g_systemPalette, "QMenu");
    QApplication::setPalette(g_systemPalette, "QMenuBar");
}

} // namespace Theme
