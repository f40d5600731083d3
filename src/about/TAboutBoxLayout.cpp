// The about window's controls and their places, in pixels of the design size.
#include "about/TAboutBox.h"

#include "net/MakerService.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFont pixelFont(const QStringList& families, int pixels)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    return font;
}

QFont tahoma(int pixels)
{
    return pixelFont({u"Tahoma"_s, u"DejaVu Sans"_s, u"Liberation Sans"_s}, pixels);
}

// Black surfaces with white text, whatever theme the application wears.
void paintBlack(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
}

// Dark buttons, so that their white text reads under either theme.
QPushButton* darkButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = named(new QPushButton(text, parent), name);
    button->setFont(tahoma(16));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, QColor(0x2E, 0x2E, 0x2E));
    palette.setColor(QPalette::ButtonText, Qt::white);
    // The frame is drawn from the window colour.
    palette.setColor(QPalette::Window, QColor(0x6A, 0x6A, 0x6A));
    palette.setColor(QPalette::Light, QColor(0x5A, 0x5A, 0x5A));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::Shadow, Qt::black);
    button->setPalette(palette);
    return button;
}

} // namespace

void TAboutBox::buildLayout()
{
    setFixedSize(DesignWidth, DesignHeight);
    paintBlack(this);
    // Every pixel of the client area is painted from the rain's surface.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizeGripEnabled(false);
    if (QScreen* onScreen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        move(onScreen->availableGeometry().center() - QPoint(DesignWidth / 2, DesignHeight / 2));
    }

    // The hidden picture lies under the main panel until the panel slides away.
    PanelEgg = named(new QFrame(this), "PanelEgg");
    PanelEgg->setFrameShape(QFrame::NoFrame);
    PanelEgg->resize(324, 220);
    paintBlack(PanelEgg);
    PanelEgg->setAutoFillBackground(true);
    PanelEgg->hide();
    ImageEgg = named(new QLabel(PanelEgg), "ImageEgg");
    ImageEgg->setGeometry(2, 3, 320, 214);

    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setGeometry(48, 42, 350, 291);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setFont(tahoma(11));
    paintBlack(Panel1);
    Panel1->setAutoFillBackground(true);
    Panel1->raise();

    Image2 = named(new QLabel(Panel1), "Image2");
    Image2->setGeometry(3, 4, 344, 105);

    Bevel1 = named(new QFrame(Panel1), "Bevel1");
    Bevel1->setGeometry(9, 122, 34, 34);
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel1->setLineWidth(1);
    Image1 = named(new QLabel(Panel1), "Image1");
    Image1->setGeometry(10, 123, 32, 32);
    Image1->setAlignment(Qt::AlignCenter);

    Label2 = named(new QLabel(Panel1), "Label2");
    Label2->setGeometry(49, 122, 290, 40);
    Label2->setFont(tahoma(16));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    BitBtn1 = darkButton(u"OK"_s, "BitBtn1", Panel1);
    BitBtn1->setGeometry(49, 226, 122, 33);
    BitBtn1->setDefault(true);
    BitBtn2 = darkButton(u"Info"_s, "BitBtn2", Panel1);
    BitBtn2->setGeometry(177, 226, 122, 33);
    // The arrow sits at the right of the text.
    BitBtn2->setLayoutDirection(Qt::RightToLeft);
    BitBtn2->setIconSize(QSize(16, 16));

    const QString homePage = serviceUrl(u"http", m_makerHost, u"/");
    Label5 = named(new QLabel(m_makerHost, Panel1), "Label5");
    QFont linkFont = pixelFont({u"MS Sans Serif"_s, u"DejaVu Sans"_s, u"Liberation Sans"_s}, 11);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    QPalette linkPalette = Label5->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    Label5->setPalette(linkPalette);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setToolTip(homePage);
    Label5->adjustSize();
    Label5->move((Panel1->width() - Label5->width()) / 2,
                 Panel1->height() - Panel1->frameWidth() - Label5->height() - 2);

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    // The program keeps its menus in the desktop's look, but this one belongs to the window's
    // buttons and wears the application's look (dark under the dark theme) like them. The
    // window is modal, so the look cannot change while it is open.
    PopupMenu1->setPalette(QApplication::palette());
    Credits1 = named(PopupMenu1->addAction(u"Acknowledgements..."_s), "Credits1");
    Howtouninstall1 = named(PopupMenu1->addAction(u"How to uninstall..."_s), "Howtouninstall1");
    LicensePrivacyPolicy1 = named(PopupMenu1->addAction(u"License..."_s), "LicensePrivacyPolicy1");

    tmTimer = named(new QTimer(this), "tmTimer");
    TimerEgg = named(new QTimer(this), "TimerEgg");
    TimerEgg->setInterval(5);
}
