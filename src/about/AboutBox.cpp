/*
 * Shows an about dialog: the product name and version, pictures drawn from SVG resources at the
 * screen's pixel ratio, and a character rain painted over a black background. Each timer tick,
 * CharacterRain returns the changed cells; drawCells paints them onto the off-screen image
 * m_canvas, and paintEvent copies that image to the window. An event filter on the child surfaces
 * lets the user drag the window by its body and reveal a hidden picture. The info button opens a
 * menu whose entries open web pages, or the license file, with the default application.
 */
#include "about/AboutBox.h"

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

// Resource paths of the pictures that drawPictures renders at each widget's size and the current
// pixel ratio.
const QString LogoPicture = u":/about/logo.svg"_s;
const QString HiddenPicture = u":/about/cat.svg"_s;
const QString ArrowPicture = u":/about/arrow.svg"_s;

// The pixel size equals the rain cell's height, so each character fills one cell of charHeight
// pixels; the family list gives fallbacks for machines that lack the first font.
QFont rainFont()
{
    QFont font;
    font.setFamilies({u"DejaVu Sans Mono"_s, u"Liberation Mono"_s, u"Courier New"_s});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(CharacterRain::charHeight);
    return font;
}

} // namespace

// connectHandlers uses the timers, buttons and actions that buildLayout creates, so it must run
// after buildLayout. initialize starts the rain timer, so it runs only after the timer's timeout
// is connected.
AboutBox::AboutBox(const QString& productName, const QString& versionText, const QString& makerHost,
                   const QString& programFolder, const QIcon& icon, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_productName(productName), m_versionText(versionText), m_makerHost(makerHost),
      m_programFolder(programFolder), m_icon(icon)
{
    // Closing the dialog also deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();
    connectHandlers();
    initialize();
}

AboutBox::~AboutBox() = default;

void AboutBox::connectHandlers()
{
    connect(m_rainTimer, &QTimer::timeout, this, &AboutBox::onRainTick);
    connect(m_slideTimer, &QTimer::timeout, this, &AboutBox::onSlideTick);
    connect(m_okButton, &QPushButton::clicked, this, &AboutBox::onOkClicked);
    connect(m_infoButton, &QPushButton::clicked, this, &AboutBox::onInfoClicked);
    connect(m_acknowledgementsAction, &QAction::triggered, this,
            &AboutBox::onAcknowledgementsChosen);
    connect(m_uninstallAction, &QAction::triggered, this, &AboutBox::onUninstallChosen);
    connect(m_licenseAction, &QAction::triggered, this, &AboutBox::onLicenseChosen);
    // The menu closes before a chosen entry runs, so the time is taken before any box opens.
    connect(m_infoMenu, &QMenu::aboutToHide, this, [this] {
        // The rule is told which button opened the menu. The field is then cleared so the next
        // showButtonMenu sets it again.
        m_menuRule.menuClosed(m_popupComponent, m_infoMenu);
        m_popupComponent = nullptr;
    });
    // Presses on these surfaces drag the window. On the two buttons the filter only catches
    // Escape.
    for (QWidget* surface :
         {static_cast<QWidget*>(m_hiddenPicture), static_cast<QWidget*>(m_mainPanel),
          static_cast<QWidget*>(m_programIcon), static_cast<QWidget*>(m_productLabel),
          static_cast<QWidget*>(m_logo), static_cast<QWidget*>(m_homePageLink),
          static_cast<QWidget*>(m_okButton), static_cast<QWidget*>(m_infoButton)})
        surface->installEventFilter(this);
}

void AboutBox::initialize()
{
    initRain();
    setWindowTitle(u"About %1"_s.arg(m_productName));
    m_productLabel->setText(m_productName + u' ' + m_versionText);
    drawPictures();
    // Centres the hidden picture panel using the dialog's size at this point.
    m_hiddenPicturePanel->move((width() - m_hiddenPicturePanel->width()) / 2,
                               (height() - m_hiddenPicturePanel->height()) / 2);
}

// Builds a fresh rule, so anything the old rule had recorded is lost.
void AboutBox::setTickSource(ButtonMenuRule::TickSource ticks)
{
    m_menuRule = ButtonMenuRule(std::move(ticks));
}

// ---- Pictures ----

void AboutBox::drawPictures()
{
    const qreal ratio = devicePixelRatioF();
    m_logo->setPixmap(renderSvgPicture(LogoPicture, m_logo->size(), ratio));
    m_hiddenPicture->setPixmap(renderSvgPicture(HiddenPicture, m_hiddenPicture->size(), ratio));
    m_infoButton->setIcon(QIcon(renderSvgPicture(ArrowPicture, m_infoButton->iconSize(), ratio)));
    m_programIcon->setPixmap(m_icon.pixmap(m_programIcon->size(), ratio));
    // Remembered so that showEvent can tell whether the pictures were rendered for another
    // density.
    m_picturesRatio = ratio;
}

void AboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show that has a window handle connects screenChanged. After that,
    // m_followedScreen is set and later shows skip this step.
    if (QWindow* window = windowHandle(); window && !m_followedScreen) {
        connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            followScreen(screen);
            onScreenDensityChanged();
        });
        followScreen(window->screen());
    }
    // The window may open on a screen of another density than it was made for.
    if (!qFuzzyCompare(devicePixelRatioF(), m_picturesRatio))
        onScreenDensityChanged();
}

void AboutBox::followScreen(QScreen* screen)
{
    // Drops the old screen's connection, so only the current screen's density changes arrive. A
    // null screen leaves no connection at all.
    disconnect(m_screenDensity);
    m_followedScreen = screen;
    if (screen) {
        m_screenDensity = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                  &AboutBox::onScreenDensityChanged);
    }
}

void AboutBox::onScreenDensityChanged()
{
    const qreal ratio = devicePixelRatioF();
    // The canvas is rebuilt only when its ratio differs. For example, a 300×200 dialog has a
    // 300×200-pixel canvas at ratio 1; at ratio 2 it becomes 600×400, with the old image scaled
    // into rect(). The pictures are redrawn either way.
    if (!qFuzzyCompare(m_canvas.devicePixelRatio(), ratio)) {
        // Keep the rain drawn so far, at the new density.
        QImage sharper(size() * ratio, QImage::Format_RGB32);
        sharper.setDevicePixelRatio(ratio);
        sharper.fill(Qt::black);
        QPainter painter(&sharper);
        painter.drawImage(rect(), m_canvas);
        painter.end();
        m_canvas = sharper;
        update();
    }
    drawPictures();
}

// ---- The character rain ----

void AboutBox::initRain()
{
    // The rain works in logical pixels, while the canvas holds physical pixels scaled by the
    // ratio. A 50 ms interval gives 20 rain steps per second.
    m_bitmapWidth = width();
    m_bitmapHeight = height();
    m_canvas = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
    m_canvas.setDevicePixelRatio(devicePixelRatioF());
    m_canvas.fill(Qt::black);
    m_rain.initRain(m_bitmapWidth, m_bitmapHeight);
    // Characters stand with their top at the top of their cell.
    m_rainFont = rainFont();
    // The ascent is the distance from the cell's top down to the baseline used in drawCells.
    m_rainBaseline = QFontMetrics(m_rainFont).ascent();
    m_rainTimer->setInterval(50);
    m_rainTimer->start();
}

void AboutBox::setupRain()
{
    // A new canvas is made only when the logical size changed. Otherwise the existing one is
    // cleared and the rain starts over.
    if (m_canvas.deviceIndependentSize().toSize() != size()) {
        m_canvas = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
        m_canvas.setDevicePixelRatio(devicePixelRatioF());
    }
    m_canvas.fill(Qt::black);
    m_rain.setupRain();
    update();
}

void AboutBox::onRainTick()
{
    drawCells(m_rain.rainStep());
}

void AboutBox::drawCells(const QList<RainCell>& cells)
{
    QPainter painter(&m_canvas);
    painter.setFont(m_rainFont);
    QRegion changed;
    // Each cell's box is first cleared to black. Only cells of kind Character then get a glyph in
    // their colour, so other kinds simply erase the box.
    for (const RainCell& cell : cells) {
        const QRect box(cell.x, cell.y, CharacterRain::charWidth, CharacterRain::charHeight);
        painter.fillRect(box, Qt::black);
        if (cell.kind == RainCell::Kind::Character) {
            painter.setPen(QColor(cell.colour));
            painter.drawText(cell.x, cell.y + m_rainBaseline, QString(cell.character));
        }
        changed += box;
    }
    painter.end();
    // What the panels cover needs no repaint.
    for (const QWidget* panel :
         {static_cast<QWidget*>(m_mainPanel), static_cast<QWidget*>(m_hiddenPicturePanel)}) {
        // Only visible panels are removed, so the rain behind a hidden panel still gets repainted.
        if (panel->isVisible())
            changed -= panel->geometry();
    }
    update(changed);
}

void AboutBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Black under the whole exposed region covers any part the canvas image does not reach.
    for (const QRect& area : event->region())
        painter.fillRect(area, Qt::black);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), m_canvas);
}

void AboutBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    setupRain();
}

// ---- Dragging the window by its body ----

void AboutBox::onMousePressed(Qt::MouseButton button, QPoint globalPosition)
{
    // A right press never starts a drag; any other button does.
    if (button == Qt::RightButton)
        return;
    m_dragging = true;
    m_dragPoint = globalPosition;
}

void AboutBox::onMouseMoved(QPoint globalPosition)
{
    if (!m_dragging)
        return;
    // Moves the window by the distance since the last point, then keeps the new point. For
    // example, a press at (100,100) followed by a move to (110,105) moves the window by (10,5).
    move(pos() + (globalPosition - m_dragPoint));
    m_dragPoint = globalPosition;
}

void AboutBox::onMouseReleased()
{
    m_dragging = false;
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    onMousePressed(event->button(), event->globalPosition().toPoint());
}

void AboutBox::mouseMoveEvent(QMouseEvent* event)
{
    onMouseMoved(event->globalPosition().toPoint());
}

void AboutBox::mouseReleaseEvent(QMouseEvent*)
{
    onMouseReleased();
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // On the buttons, Escape closes the dialog and every other event goes on to the button.
    if (watched == m_okButton || watched == m_infoButton) {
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

    // Mouse events on the link are always consumed, so it never starts a drag. A release counts as
    // a click only when it is inside the label.
    if (watched == m_homePageLink) {
        // A link: a left click opens the page; the label does not drag the window.
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
            m_homePageLink->rect().contains(mouse->position().toPoint()))
            onHomePageLinkClicked();
        // Returning true keeps the mouse event from the watched widget.
        return true;
    }

    switch (type) {
    case QEvent::MouseButtonPress:
        onMousePressed(mouse->button(), mouse->globalPosition().toPoint());
        break;
    case QEvent::MouseButtonDblClick:
        // The second press of a double-click presses the button too.
        onMousePressed(mouse->button(), mouse->globalPosition().toPoint());
        if (mouse->button() == Qt::LeftButton && watched == m_programIcon)
            onProgramIconDoubleClicked();
        else if (mouse->button() == Qt::LeftButton && watched == m_hiddenPicture)
            onHiddenPictureDoubleClicked();
        break;
    case QEvent::MouseMove:
        onMouseMoved(mouse->globalPosition().toPoint());
        break;
    // Only a release is left after the type check above, so it ends the drag.
    default:
        onMouseReleased();
        break;
    }
    return true;
}

// ---- The hidden picture ----

void AboutBox::onProgramIconDoubleClicked()
{
    // A double-click while the panel is sliding is ignored.
    if (m_slideTimer->isActive())
        return;
    m_hiddenPicturePanel->show();
    m_slideTimer->start();
}

void AboutBox::onSlideTick()
{
    // Each tick moves the panel 5 pixels right. The timer stops once the panel's left edge passes
    // the dialog's width, and the panel stays out of sight until the hidden picture is
    // double-clicked.
    m_mainPanel->move(m_mainPanel->x() + 5, m_mainPanel->y());
    if (m_mainPanel->x() > width())
        m_slideTimer->stop();
}

void AboutBox::onHiddenPictureDoubleClicked()
{
    // Ignored while sliding. Otherwise it hides the picture and centres the main panel again
    // horizontally, keeping its height.
    if (m_slideTimer->isActive())
        return;
    m_hiddenPicturePanel->hide();
    m_mainPanel->move((width() - m_mainPanel->width()) / 2, m_mainPanel->y());
}

// ---- Buttons, menu and links ----

void AboutBox::onOkClicked()
{
    close();
}

void AboutBox::onInfoClicked()
{
    showButtonMenu(m_infoButton, m_infoMenu);
}

void AboutBox::showButtonMenu(QPushButton* button, QMenu* menu)
{
    // The rule may refuse to show the menu. When it does not, the menu opens at the button's
    // bottom-left corner.
    if (!m_menuRule.shouldShow(button, menu))
        return;
    m_popupComponent = button;
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void AboutBox::openPage(const QString& url) const
{
    // A browser that does not start is not reported.
    Shell::instance().openWithDefaultApplication(url);
}

void AboutBox::onHomePageLinkClicked()
{
    // The home page uses the http scheme, while the acknowledgements page uses https.
    openPage(serviceUrl(u"http", m_makerHost, u"/"));
}

void AboutBox::onAcknowledgementsChosen()
{
    openPage(serviceUrl(u"https", m_makerHost, u"/blog/credits-and-acknowledgements/"));
}

void AboutBox::onUninstallChosen()
{
    openPage(serviceUrl(u"http", m_makerHost, u"/blog/how-to-uninstall-zunbrik-software/"));
}

void AboutBox::onLicenseChosen()
{
    // The license is looked up under the program folder. If it is not a regular file, an error box
    // is shown instead.
    const QFileInfo license(InstalledFiles::dataFile(m_programFolder, u"license.txt"_s));
    if (license.isFile()) {
        // The path goes to the viewer as one argument; a failure to start is not reported.
        Shell::instance().openWithDefaultApplication(license.absoluteFilePath());
        return;
    }
    QMessageBox::critical(this, u"License"_s, u"File not found!"_s);
}
