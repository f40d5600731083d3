// The about window's controls and their places, in pixels of the design size.
#include "about/AboutBox.h"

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

void AboutBox::buildLayout()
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
    m_hiddenPicturePanel = named(new QFrame(this), "hiddenPicturePanel");
    m_hiddenPicturePanel->setFrameShape(QFrame::NoFrame);
    m_hiddenPicturePanel->resize(324, 220);
    paintBlack(m_hiddenPicturePanel);
    m_hiddenPicturePanel->setAutoFillBackground(true);
    m_hiddenPicturePanel->hide();
    m_hiddenPicture = named(new QLabel(m_hiddenPicturePanel), "hiddenPicture");
    m_hiddenPicture->setGeometry(2, 3, 320, 214);

    m_mainPanel = named(new QFrame(this), "mainPanel");
    m_mainPanel->setGeometry(48, 42, 350, 291);
    m_mainPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_mainPanel->setLineWidth(1);
    m_mainPanel->setFont(tahoma(11));
    paintBlack(m_mainPanel);
    m_mainPanel->setAutoFillBackground(true);
    m_mainPanel->raise();

    m_logo = named(new QLabel(m_mainPanel), "logo");
    m_logo->setGeometry(3, 4, 344, 105);

    m_iconFrame = named(new QFrame(m_mainPanel), "iconFrame");
    m_iconFrame->setGeometry(9, 122, 34, 34);
    m_iconFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_iconFrame->setLineWidth(1);
    m_programIcon = named(new QLabel(m_mainPanel), "programIcon");
    m_programIcon->setGeometry(10, 123, 32, 32);
    m_programIcon->setAlignment(Qt::AlignCenter);

    m_productLabel = named(new QLabel(m_mainPanel), "productLabel");
    m_productLabel->setGeometry(49, 122, 290, 40);
    m_productLabel->setFont(tahoma(16));
    m_productLabel->setWordWrap(true);
    m_productLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_okButton = darkButton(u"OK"_s, "okButton", m_mainPanel);
    m_okButton->setGeometry(49, 226, 122, 33);
    m_okButton->setDefault(true);
    m_infoButton = darkButton(u"Info"_s, "infoButton", m_mainPanel);
    m_infoButton->setGeometry(177, 226, 122, 33);
    // The arrow sits at the right of the text.
    m_infoButton->setLayoutDirection(Qt::RightToLeft);
    m_infoButton->setIconSize(QSize(16, 16));

    const QString homePage = serviceUrl(u"http", m_makerHost, u"/");
    m_homePageLink = named(new QLabel(m_makerHost, m_mainPanel), "homePageLink");
    QFont linkFont = pixelFont({u"MS Sans Serif"_s, u"DejaVu Sans"_s, u"Liberation Sans"_s}, 11);
    linkFont.setUnderline(true);
    m_homePageLink->setFont(linkFont);
    QPalette linkPalette = m_homePageLink->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    m_homePageLink->setPalette(linkPalette);
    m_homePageLink->setCursor(Qt::PointingHandCursor);
    m_homePageLink->setToolTip(homePage);
    m_homePageLink->adjustSize();
    m_homePageLink->move((m_mainPanel->width() - m_homePageLink->width()) / 2,
                         m_mainPanel->height() - m_mainPanel->frameWidth() -
                             m_homePageLink->height() - 2);

    m_infoMenu = named(new QMenu(this), "infoMenu");
    // The program keeps its menus in the desktop's look, but this one belongs to the window's
    // buttons and wears the application's look (dark under the dark theme) like them. The
    // window is modal, so the look cannot change while it is open.
    m_infoMenu->setPalette(QApplication::palette());
    m_acknowledgementsAction =
        named(m_infoMenu->addAction(u"Acknowledgements..."_s), "acknowledgementsAction");
    m_uninstallAction = named(m_infoMenu->addAction(u"How to uninstall..."_s), "uninstallAction");
    m_licenseAction = named(m_infoMenu->addAction(u"License..."_s), "licenseAction");

    m_rainTimer = named(new QTimer(this), "rainTimer");
    m_slideTimer = named(new QTimer(this), "slideTimer");
    m_slideTimer->setInterval(5);
}
