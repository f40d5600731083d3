/*
 * Drives the about window. The constructor builds the controls and wires timers, buttons, menu
 * actions and an event filter; FormCreate then starts the rain and draws the pictures. Each
 * tmTimer tick paints m_rain's cell operations onto outCanvas and repaints the changed cells
 * outside visible panels, and paintEvent copies outCanvas to the window. A density change of the
 * followed screen redraws the canvas and the pictures. Presses on the body and the filtered
 * controls drag the window, and double-clicks on Image1 and ImageEgg slide Panel1 away and put it
 * back.
 */
#include "about/TAboutBox.h"

#include "about/SvgPicture.h"
#include "net/MakerService.h"
#include "platform/InstalledFiles.h"
#include "platform/Shell.h"

#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

const QString LogoPicture = u":/about/logo.svg"_s;
const QString HiddenPicture = u":/about/cat.svg"_s;
const QString ArrowPicture = u":/about/arrow.svg"_s;

QFont rainFont()
{
    QFont font;
    font.setFamilies({u"DejaVu Sans Mono"_s, u"Liberation Mono"_s, u"Courier New"_s});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(CharacterRain::charHeight);
    return font;
}

} // namespace

TAboutBox::TAboutBox(const QString& productName, const QString& versionText,
                     const QString& makerHost, const QString& programFolder, const QIcon& icon,
                     QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_productName(productName), m_versionText(versionText), m_makerHost(makerHost),
      m_programFolder(programFolder), m_icon(icon)
{
    // The dialog frees itself after closing, so nothing may touch it once exec returns.
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();
    // Runs after buildLayout because it connects to the widgets made there; FormCreate comes last
    // and starts tmTimer, whose ticks then reach tmTimerTimer.
    connectHandlers();
    FormCreate();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::connectHandlers()
{
    connect(tmTimer, &QTimer::timeout, this, &TAboutBox::tmTimerTimer);
    connect(TimerEgg, &QTimer::timeout, this, &TAboutBox::TimerEggTimer);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutBox::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TAboutBox::BitBtn2Click);
    connect(Credits1, &QAction::triggered, this, &TAboutBox::Credits1Click);
    connect(Howtouninstall1, &QAction::triggered, this, &TAboutBox::Howtouninstall1Click);
    connect(LicensePrivacyPolicy1, &QAction::triggered, this,
            &TAboutBox::LicensePrivacyPolicy1Click);
    // The menu closes before a chosen entry runs, so the time is taken before any box opens.
    connect(PopupMenu1, &QMenu::aboutToHide, this, [this] {
        m_menuRule.menuClosed(m_popupComponent, PopupMenu1);
        m_popupComponent = nullptr;
    });
    // Mouse events on these children would not reach the dialog's own handlers. The filter sends
    // them to the drag code and picks out link clicks and picture double-clicks; on the two
    // buttons it only takes Escape.
    for (QWidget* surface : {static_cast<QWidget*>(ImageEgg), static_cast<QWidget*>(Panel1),
                             static_cast<QWidget*>(Image1), static_cast<QWidget*>(Label2),
                             static_cast<QWidget*>(Image2), static_cast<QWidget*>(Label5),
                             static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2)})
        surface->installEventFilter(this);
}

void TAboutBox::FormCreate()
{
    // InitRain takes the window's current size for the canvas and the rain grid.
    InitRain();
    setWindowTitle(u"About %1"_s.arg(m_productName));
    Label2->setText(m_productName + u' ' + m_versionText);
    HighDPIImageYukle();
    PanelEgg->move((width() - PanelEgg->width()) / 2, (height() - PanelEgg->height()) / 2);
}

void TAboutBox::setTickSource(ButtonMenuRule::TickSource ticks)
{
    // Replacing the whole rule also forgets any menu close it recorded.
    m_menuRule = ButtonMenuRule(std::move(ticks));
}

// ---- Pictures ----

void TAboutBox::HighDPIImageYukle()
{
    const qreal ratio = devicePixelRatioF();
    Image2->setPixmap(renderSvgPicture(LogoPicture, Image2->size(), ratio));
    ImageEgg->setPixmap(renderSvgPicture(HiddenPicture, ImageEgg->size(), ratio));
    // The arrow is drawn at the button's icon size, not the button's size.
    BitBtn2->setIcon(QIcon(renderSvgPicture(ArrowPicture, BitBtn2->iconSize(), ratio)));
    Image1->setPixmap(m_icon.pixmap(Image1->size(), ratio));
    // showEvent compares this with the current ratio to tell whether the pictures must be drawn
    // again.
    m_picturesRatio = ratio;
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once m_followedScreen is set, later shows connect nothing more; the screenChanged handler
    // moves the density subscription to the new screen and redraws.
    if (QWindow* window = windowHandle(); window && !m_followedScreen) {
        connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            followScreen(screen);
            FormAfterMonitorDpiChanged();
        });
        followScreen(window->screen());
    }
    // The window may open on a screen of another density than it was made for.
    if (!qFuzzyCompare(devicePixelRatioF(), m_picturesRatio))
        FormAfterMonitorDpiChanged();
}

void TAboutBox::followScreen(QScreen* screen)
{
    // Drops the subscription to the screen left behind, so its density changes no longer reach
    // this window; an empty connection disconnects nothing.
    disconnect(m_screenDensity);
    m_followedScreen = screen;
    if (screen) {
        m_screenDensity = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                  &TAboutBox::FormAfterMonitorDpiChanged);
    }
}

void TAboutBox::FormAfterMonitorDpiChanged()
{
    const qreal ratio = devicePixelRatioF();
    // Only a density change rebuilds the canvas; the pictures are drawn again either way.
    if (!qFuzzyCompare(outCanvas.devicePixelRatio(), ratio)) {
        // Keep the rain drawn so far, at the new density.
        QImage sharper(size() * ratio, QImage::Format_RGB32);
        sharper.setDevicePixelRatio(ratio);
        sharper.fill(Qt::black);
        QPainter painter(&sharper);
        painter.drawImage(rect(), outCanvas);
        painter.end();
        outCanvas = sharper;
        update();
    }
    HighDPIImageYukle();
}

// ---- The character rain ----

void TAboutBox::InitRain()
{
    bitmapWidth = width();
    bitmapHeight = height();
    // The canvas holds device pixels but takes logical coordinates through its pixel ratio, so
    // cell positions can be used as they are.
    outCanvas = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
    outCanvas.setDevicePixelRatio(devicePixelRatioF());
    outCanvas.fill(Qt::black);
    m_rain.InitRain(bitmapWidth, bitmapHeight);
    // Characters stand with their top at the top of their cell.
    m_rainFont = rainFont();
    // drawCells adds this ascent to each cell's top: with an ascent of 10, a cell at y = 24 has
    // its baseline at 34.
    m_rainBaseline = QFontMetrics(m_rainFont).ascent();
    // 50 ms gives 20 rain steps a second.
    tmTimer->setInterval(50);
    tmTimer->start();
}

void TAboutBox::SetupRain()
{
    // A new image is made only when the logical size differs; either way the canvas is cleared and
    // the drops are made anew.
    if (outCanvas.deviceIndependentSize().toSize() != size()) {
        outCanvas = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
        outCanvas.setDevicePixelRatio(devicePixelRatioF());
    }
    outCanvas.fill(Qt::black);
    m_rain.SetupRain();
    update();
}

void TAboutBox::tmTimerTimer()
{
    drawCells(m_rain.RainStep());
}

void TAboutBox::drawCells(const QList<RainCell>& cells)
{
    QPainter painter(&outCanvas);
    painter.setFont(m_rainFont);
    QRegion changed;
    for (const RainCell& cell : cells) {
        const QRect box(cell.x, cell.y, CharacterRain::charWidth, CharacterRain::charHeight);
        // Each cell is filled black first, so a character replaces the glyph that stood there and
        // an Erase cell stops at this.
        painter.fillRect(box, Qt::black);
        if (cell.kind == RainCell::Kind::Character) {
            painter.setPen(QColor(cell.colour));
            painter.drawText(cell.x, cell.y + m_rainBaseline, QString(cell.character));
        }
        changed += box;
    }
    painter.end();
    // What the panels cover needs no repaint.
    for (const QWidget* panel : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(PanelEgg)}) {
        if (panel->isVisible())
            changed -= panel->geometry();
    }
    update(changed);
}

void TAboutBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The black fill covers any part of the region the canvas does not reach.
    for (const QRect& area : event->region())
        painter.fillRect(area, Qt::black);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), outCanvas);
}

void TAboutBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A size change clears the rain drawn so far and restarts the drops.
    SetupRain();
}

// ---- Dragging the window by its body ----

void TAboutBox::FormMouseDown(Qt::MouseButton button, QPoint globalPosition)
{
    // A right press starts no drag; any other button does.
    if (button == Qt::RightButton)
        return;
    dragging = true;
    dragPoint = globalPosition;
}

void TAboutBox::FormMouseMove(QPoint globalPosition)
{
    if (!dragging)
        return;
    // Moves by the pointer's travel since the last event, both in global coordinates, so the
    // window's own motion does not feed back.
    move(pos() + (globalPosition - dragPoint));
    dragPoint = globalPosition;
}

void TAboutBox::FormMouseUp()
{
    dragging = false;
}

void TAboutBox::mousePressEvent(QMouseEvent* event)
{
    FormMouseDown(event->button(), event->globalPosition().toPoint());
}

void TAboutBox::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove(event->globalPosition().toPoint());
}

void TAboutBox::mouseReleaseEvent(QMouseEvent*)
{
    FormMouseUp();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // With a button focused, Escape closes the window; every other event reaches the button
    // unchanged.
    if (watched == BitBtn1 || watched == BitBtn2) {
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);

    if (watched == Label5) {
        // A link: a left click opens the page; the label does not drag the window.
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
            Label5->rect().contains(mouse->position().toPoint()))
            Label5Click();
        // Every mouse event on the link is consumed, so a press there never starts a drag and a
        // release off the label opens nothing.
        return true;
    }

    switch (type) {
    case QEvent::MouseButtonPress:
        FormMouseDown(mouse->button(), mouse->globalPosition().toPoint());
        break;
    case QEvent::MouseButtonDblClick:
        // The second press of a double-click presses the button too.
        FormMouseDown(mouse->button(), mouse->globalPosition().toPoint());
        // Only left double-clicks on the two pictures act; any other double-click just begins a
        // drag like a press.
        if (mouse->button() == Qt::LeftButton && watched == Image1)
            Image1DblClick();
        else if (mouse->button() == Qt::LeftButton && watched == ImageEgg)
            ImageEggDblClick();
        break;
    case QEvent::MouseMove:
        FormMouseMove(mouse->globalPosition().toPoint());
        break;
    default:
        FormMouseUp();
        break;
    }
    // Consumed, so the watched widget does no mouse handling of its own.
    return true;
}

// ---- The hidden picture ----

void TAboutBox::Image1DblClick()
{
    // Ignored while the slide runs, so a second double-click cannot restart it midway.
    if (TimerEgg->isActive())
        return;
    PanelEgg->show();
    TimerEgg->start();
}

void TAboutBox::TimerEggTimer()
{
    // Panel1 moves 5 pixels right a tick and stops once its left edge passes the window's right
    // edge: from x = 48 in a 446-wide window that takes 80 ticks.
    Panel1->move(Panel1->x() + 5, Panel1->y());
    if (Panel1->x() > width())
        TimerEgg->stop();
}

void TAboutBox::ImageEggDblClick()
{
    if (TimerEgg->isActive())
        return;
    PanelEgg->hide();
    // Panel1 returns centred at its old height: a 350-wide panel in a 446-wide window goes to x =
    // 48.
    Panel1->move((width() - Panel1->width()) / 2, Panel1->y());
}

// ---- Buttons, menu and links ----

void TAboutBox::BitBtn1Click()
{
    close();
}

void TAboutBox::BitBtn2Click()
{
    ShowButtonMenu(BitBtn2, PopupMenu1);
}

void TAboutBox::ShowButtonMenu(QPushButton* button, QMenu* menu)
{
    // The click that just closed this menu ends here, so clicking the button while its menu is
    // open only closes it.
    if (!m_menuRule.shouldShow(button, menu))
        return;
    // Kept so the aboutToHide handler can hand the button to menuClosed.
    m_popupComponent = button;
    // The menu opens under the button's bottom-left corner.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TAboutBox::openPage(const QString& url) const
{
    // A browser that does not start is not reported.
    Shell::instance().openWithDefaultApplication(url);
}

void TAboutBox::Label5Click()
{
    openPage(serviceUrl(u"http", m_makerHost, u"/"));
}

void TAboutBox::Credits1Click()
{
    openPage(serviceUrl(u"https", m_makerHost, u"/blog/credits-and-acknowledgements/"));
}

void TAboutBox::Howtouninstall1Click()
{
    openPage(serviceUrl(u"http", m_makerHost, u"/blog/how-to-uninstall-zunbrik-software/"));
}

void TAboutBox::LicensePrivacyPolicy1Click()
{
    // The path comes from InstalledFiles::dataFile for m_programFolder; only a regular file is
    // opened, while a missing path or a folder brings up the error box.
    const QFileInfo license(InstalledFiles::dataFile(m_programFolder, u"license.txt"_s));
    if (license.isFile()) {
        // The path goes to the viewer as one argument; a failure to start is not reported.
        Shell::instance().openWithDefaultApplication(license.absoluteFilePath());
        return;
    }
    QMessageBox::critical(this, u"License"_s, u"File not found!"_s);
}
