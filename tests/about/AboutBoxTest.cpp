// The about window on the offscreen platform: texts, links, the license, the menu, the
// hidden picture, dragging, closing and the rain on the window's surface.
#include "about/AboutBox.h"

#include "app/ModalAnswerer.h"
#include "app/Theme.h"
#include "support/QtPrinters.h"
#include "support/RecordingShell.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ostream>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Lets googletest print QPoint values in failure messages, as "(x, y)".
inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << '(' << point.x() << ", " << point.y() << ')';
}

// Prints QRect values in failure messages as "WxH at (x, y)".
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << 'x' << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}

namespace {

// The box receives this host; the link text and the pages the tests expect are built from it.
const QString Host = u"maker.test:8080"_s;

// An icon with pictures for ordinary and double-density screens.
QIcon redSquare()
{
    // Two pixmaps, 32 and 64 pixels, give the icon a picture for screens of ratio 1 and ratio 2.
    QIcon icon;
    for (int size : {32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::red);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Returns true at the first pixel with a nonzero alpha, so an empty or fully transparent image
// gives false.
bool hasOpaquePixel(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// Records where a widget moves to.
class MoveRecorder : public QObject
{
public:
    // Returning false from the filter lets the widget still handle each event; the recorder only
    // watches.
    explicit MoveRecorder(QWidget* watched) { watched->installEventFilter(this); }
    QList<QPoint> positions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // One entry is recorded for each Move, so each step of the slide appears once.
        if (event->type() == QEvent::Move)
            positions.append(static_cast<QWidget*>(watched)->pos());
        return false;
    }
};

class AboutBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The blank in the folder name checks that paths with spaces reach the viewer whole.
        m_programFolder = m_folder.filePath(u"my programs"_s);
        ASSERT_TRUE(QDir().mkpath(m_programFolder));
    }

    // The QPointer is null once the box has freed itself, and deleting a null pointer does
    // nothing.
    void TearDown() override { delete m_box.data(); }

    AboutBox& createBox(const QString& product = u"Tocsinel"_s, const QString& version = u"5.0"_s)
    {
        // A previous box is deleted first, so each case starts with a fresh box.
        delete m_box.data();
        m_box = new AboutBox(product, version, Host, m_programFolder, redSquare());
        return *m_box;
    }

    AboutBox& showBox()
    {
        // The last created box is reused, or a default box is made.
        AboutBox& box = m_box ? *m_box : createBox();
        box.show();
        // Waits until the window is exposed, so that its geometry and its grabs are real.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
        return box;
    }

    /// The box's child of that name and type; a missing one fails the test and ends it.
    template <typename T> T* child(const char* name) const
    {
        // Looks the child up by its objectName.
        if (T* found = m_box->findChild<T*>(QLatin1String(name)))
            return found;
        ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name;
        // googletest catches the exception and ends the test, so callers can use the pointer
        // without a null check.
        throw std::logic_error(name);
    }

    QWidget* widget(const char* name) const
    {
        // An empty name selects the box itself, which the dragging cases need.
        return *name ? child<QWidget>(name) : static_cast<QWidget*>(m_box.data());
    }

    // Its opened() and started() lists are what the link tests check.
    RecordingShell m_shell;
    QTemporaryDir m_folder;
    QString m_programFolder;
    QPointer<AboutBox> m_box;
};

void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global)
{
    // A release holds no button, while a press or a move holds the given one; the event's own
    // button is NoButton for a move, as Qt expects.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove        ? Qt::MouseButtons(button)
                                                                     : button;
    // The local position is mapped from the global one, so each move reports a consistent pair of
    // positions.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    // The event is sent synchronously, so the window's position can be checked right after it.
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST_F(AboutBoxTest, CaptionTextsAndControls)
{
    struct Case
    {
        QString product, version;
        QString caption, productText;
    };
    const Case cases[] = {
        {u"Tocsinel"_s, u"5.0"_s, u"About Tocsinel"_s, u"Tocsinel 5.0"_s},
        {u"Server Room Watch"_s, u"12.34"_s, u"About Server Room Watch"_s,
         u"Server Room Watch 12.34"_s},
    };
    // Each case builds its own box, so the title and the label come from that case's product and
    // version.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product.toStdString());
        AboutBox& box = createBox(c.product, c.version);
        EXPECT_EQ(box.windowTitle(), c.caption);
        EXPECT_EQ(child<QLabel>("productLabel")->text(), c.productText);
    }
    // showBox reuses the box from the last case.
    AboutBox& box = showBox();
    EXPECT_EQ(box.size(), QSize(446, 374));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    EXPECT_EQ(child<QPushButton>("okButton")->text(), u"OK"_s);
    EXPECT_EQ(child<QPushButton>("infoButton")->text(), u"Info"_s);
    const auto* link = child<QLabel>("homePageLink");
    EXPECT_EQ(link->text(), Host);
    // The tooltip is the full page address: the http scheme, the host and a trailing slash.
    EXPECT_EQ(link->toolTip(), u"http://maker.test:8080/"_s);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // Each entry is written as "objectName text", so names, texts and order are checked together.
    QStringList entries;
    for (const QAction* action : child<QMenu>("infoMenu")->actions())
        entries.append(action->objectName() + u' ' + action->text());
    EXPECT_EQ(entries, (QStringList{u"acknowledgementsAction Acknowledgements..."_s,
                                    u"uninstallAction How to uninstall..."_s,
                                    u"licenseAction License..."_s}));

    // The pictures come from the program's resources: none may be empty.
    EXPECT_TRUE(hasOpaquePixel(child<QLabel>("logo")->pixmap().toImage())) << "the logo";
    EXPECT_TRUE(hasOpaquePixel(child<QLabel>("hiddenPicture")->pixmap().toImage())) << "the cat";
    EXPECT_TRUE(hasOpaquePixel(child<QLabel>("programIcon")->pixmap().toImage())) << "the icon";
    // The Info button's arrow is checked as drawn at 16x16.
    EXPECT_TRUE(
        hasOpaquePixel(child<QPushButton>("infoButton")->icon().pixmap(QSize(16, 16)).toImage()))
        << "the arrow";
}

// Run once more with the screen scaled by 2 (see CMakeLists.txt).
TEST_F(AboutBoxTest, PicturesAreDrawnForTheScreensPixelDensity)
{
    AboutBox& box = showBox();
    // The ratio is 1 normally and 2 in the scaled run.
    const qreal ratio = box.devicePixelRatioF();
    struct Picture
    {
        const char* name;
        QSize size;
    };
    for (const Picture& picture :
         {Picture{"logo", {344, 105}}, Picture{"hiddenPicture", {320, 214}},
          Picture{"programIcon", {32, 32}}}) {
        SCOPED_TRACE(picture.name);
        const QPixmap pixmap = child<QLabel>(picture.name)->pixmap();
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        // Pixmaps are sized in device pixels: the logo's 344x105 becomes 688x210 at ratio 2.
        EXPECT_EQ(pixmap.size(), picture.size * ratio);
    }
    const QImage shot = box.grab().toImage();
    // The grab is also in device pixels, 892x748 at ratio 2.
    EXPECT_EQ(shot.size(), QSize(446, 374) * ratio);
}

TEST_F(AboutBoxTest, LinksOpenTheMakersPages)
{
    showBox();
    // The right click comes first, so that anything it opened would show in the list.
    QTest::mouseClick(child<QLabel>("homePageLink"), Qt::RightButton);
    EXPECT_TRUE(m_shell.opened().isEmpty()) << "only a left click opens the link";
    QTest::mouseClick(child<QLabel>("homePageLink"), Qt::LeftButton);
    child<QAction>("acknowledgementsAction")->trigger();
    child<QAction>("uninstallAction")->trigger();
    // The pages are listed in the order they were triggered: the home page, the acknowledgements,
    // then the uninstall page.
    EXPECT_EQ(m_shell.opened(),
              (QStringList{u"http://maker.test:8080/"_s,
                           u"https://maker.test:8080/blog/credits-and-acknowledgements/"_s,
                           u"http://maker.test:8080/blog/how-to-uninstall-zunbrik-software/"_s}));
    // Nothing is started as a process; the pages are only opened.
    EXPECT_TRUE(m_shell.started().isEmpty());
}

TEST_F(AboutBoxTest, LicenseOpensTheFileBesideTheProgramOrInstalledOrSaysItIsMissing)
{
    enum class Beside
    {
        Nothing,
        File,
        Folder
    };
    struct Case
    {
        const char* what;
        Beside beside;
        bool installed; ///< a license.txt in ../share/tocsinel/ from the program's folder
        const char* opened; ///< the file opened, relative to the test folder; null: none
    };
    // The file beside the program wins over the installed one, and a folder named license.txt
    // counts as no file.
    const Case cases[] = {
        {"no license.txt", Beside::Nothing, false, nullptr},
        {"license.txt", Beside::File, false, "my programs/license.txt"},
        {"a folder named license.txt", Beside::Folder, false, nullptr},
        {"only the installed license.txt", Beside::Nothing, true, "share/tocsinel/license.txt"},
        {"both: the one beside wins", Beside::File, true, "my programs/license.txt"},
        {"a folder beside, the installed file", Beside::Folder, true,
         "share/tocsinel/license.txt"},
    };
    const QString license = m_programFolder + u"/license.txt"_s;
    // From "my programs", the installed file lies in ../share/tocsinel, since both live in the
    // temporary folder.
    const QString installed = m_folder.filePath(u"share/tocsinel/license.txt"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both places are cleared before each case, whether a file or a folder was left there by
        // the previous case.
        QFile::remove(license);
        QDir(license).removeRecursively();
        QFile::remove(installed);
        if (c.beside == Beside::File) {
            QFile file(license);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else if (c.beside == Beside::Folder) {
            ASSERT_TRUE(QDir().mkpath(license));
        }
        if (c.installed) {
            QFile file(installed);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        createBox();
        showBox();
        // A new shell and answerer for each case keep each case's records apart from those of
        // earlier cases.
        RecordingShell shell;
        ModalAnswerer modals;
        // The answer is queued before the action, so the message box it shows is answered and
        // trigger returns.
        if (!c.opened)
            modals.answerNext(u"OK"_s);
        child<QAction>("licenseAction")->trigger();

        if (c.opened) {
            // The whole path with its blank, as one argument for the viewer.
            EXPECT_EQ(shell.opened(), QStringList{m_folder.filePath(QString::fromUtf8(c.opened))});
            EXPECT_TRUE(modals.boxes().isEmpty());
        } else {
            EXPECT_TRUE(shell.opened().isEmpty());
            ASSERT_EQ(modals.boxes().size(), 1);
            EXPECT_EQ(modals.boxes()[0].title, u"License"_s);
            EXPECT_EQ(modals.boxes()[0].text, u"File not found!"_s);
            EXPECT_EQ(modals.boxes()[0].icon, QMessageBox::Critical);
            // m_box is still set, so the box was not freed.
            EXPECT_TRUE(m_box) << "the about window stays open";
        }
        EXPECT_TRUE(shell.started().isEmpty());
    }
}

// The program keeps its menus in the desktop's look, but the Info menu belongs to the
// window's buttons and wears the application's look: dark under the dark theme, as before
// under Classic. Checked on the menu as drawn, not only on its palette.
TEST_F(AboutBoxTest, InfoMenuWearsTheApplicationsLook)
{
    // Theme 0 is Classic; the palette taken now is the one the Classic case must keep.
    Theme::apply(0);
    const QPalette desktop = QApplication::palette();
    struct Restore
    {
        // Restores Classic at the end of the scope, even when an ASSERT returns early.
        ~Restore() { Theme::apply(0); }
    } restore;
    // The mean lightness of the menu's pixels, 0 to 255.
    const auto meanLightness = [](const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += QColor(image.pixel(x, y)).toHsl().lightness();
        // The max avoids a division by zero for an empty grab.
        return sum / std::max<qint64>(1, qint64(image.width()) * image.height());
    };

    for (int theme : {0, 1}) {
        SCOPED_TRACE(Theme::styleName(theme));
        Theme::apply(theme);
        createBox();
        showBox();
        auto* menu = child<QMenu>("infoMenu");
        QTest::mouseClick(child<QPushButton>("infoButton"), Qt::LeftButton);
        ASSERT_TRUE(menu->isVisible());
        const QColor background = menu->palette().color(QPalette::Window);
        // The menu takes the application's palette for the theme just applied.
        EXPECT_EQ(background, QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(menu->palette().color(QPalette::WindowText),
                  QApplication::palette().color(QPalette::WindowText));
        const qint64 drawn = meanLightness(menu->grab().toImage());
        if (theme == 0) {
            EXPECT_EQ(background, desktop.color(QPalette::Window)) << "Classic as before";
            // On the scale of 0 to 255, a mean above 150 counts as light and one below 100 as
            // dark.
            EXPECT_GT(drawn, 150);
        } else {
            EXPECT_LT(background.toHsl().lightness(), 100);
            EXPECT_LT(drawn, 100);
        }
        // The menu is hidden so that the next theme starts with it closed.
        menu->hide();
    }
}

TEST_F(AboutBoxTest, InfoMenuOpensUnderTheButtonAndAClickThatClosesItDoesNotReopenIt)
{
    AboutBox& box = showBox();
    quint32 now = 1000;
    // A fake clock in milliseconds that the test advances by hand.
    box.setTickSource([&now] { return now; });
    auto* info = child<QPushButton>("infoButton");
    auto* menu = child<QMenu>("infoMenu");

    QTest::mouseClick(info, Qt::LeftButton);
    ASSERT_TRUE(menu->isVisible());
    // The menu's top-left corner is the button's bottom-left corner, in global coordinates.
    EXPECT_EQ(menu->pos(), info->mapToGlobal(QPoint(0, info->height())));

    // The press on the button closes the menu; the click then arrives at the button.
    menu->hide();
    now += 99;
    // The menu was hidden at tick 1000 and is clicked at 1099; within 99 ms the click counts as
    // the one that closed the menu and is swallowed once, and the next click, at the same tick,
    // opens it.
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible()) << "the closing click reopened the menu";
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible()) << "the next click opens it again";

    menu->hide();
    now += 100;
    // Hidden at 1099 and clicked at 1199: 100 ms is enough to open the menu again.
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible()) << "a click 100 ms after the menu closed opens it";
    menu->hide();
}

TEST_F(AboutBoxTest, HiddenPictureSlidesThePanelAwayIn80StepsAndComesBackAtOnce)
{
    showBox();
    auto* panel = child<QFrame>("mainPanel");
    auto* egg = child<QFrame>("hiddenPicturePanel");
    auto* timer = child<QTimer>("slideTimer");
    EXPECT_EQ(panel->geometry(), QRect(48, 42, 350, 291));
    EXPECT_EQ(egg->geometry(), QRect(61, 77, 324, 220)) << "centred in the client area";
    EXPECT_FALSE(egg->isVisible());
    EXPECT_EQ(timer->interval(), 5);
    EXPECT_FALSE(timer->isActive());
    // The recorder is attached after showing, so only the slide's moves are counted.
    MoveRecorder moves(panel);

    // A double-click on the program icon starts the slide.
    QTest::mouseDClick(child<QLabel>("programIcon"), Qt::LeftButton);
    EXPECT_TRUE(egg->isVisible());
    EXPECT_TRUE(timer->isActive());
    // Double-clicks during the slide change nothing.
    QTest::mouseDClick(child<QLabel>("hiddenPicture"), Qt::LeftButton);
    QTest::mouseDClick(child<QLabel>("programIcon"), Qt::LeftButton);
    EXPECT_TRUE(egg->isVisible());

    // 80 steps at 5 ms take about 400 ms; the 10 s limit only stops a slide that never ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 10000));
    ASSERT_EQ(moves.positions.size(), 80);
    for (int step = 0; step < 80; ++step)
        ASSERT_EQ(moves.positions[step], QPoint(48 + 5 * (step + 1), 42)) << "step " << step;
    EXPECT_EQ(panel->pos(), QPoint(448, 42)) << "just beyond the client width of 446";

    // A double-click on the picture brings the panel back in one move.
    QTest::mouseDClick(child<QLabel>("hiddenPicture"), Qt::LeftButton);
    EXPECT_FALSE(egg->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(48, 42));
    EXPECT_EQ(moves.positions.size(), 81) << "back in one move";
}

TEST_F(AboutBoxTest, DraggingByTheBodyMovesTheWindowByTheMouseDistance)
{
    struct Case
    {
        const char* surface; // "" for the window itself
        Qt::MouseButton button;
        bool drags;
    };
    // The left and middle buttons drag from the window or from its panel, pictures and labels; the
    // right button never does.
    const Case cases[] = {
        {"", Qt::LeftButton, true},
        {"", Qt::MiddleButton, true},
        {"", Qt::RightButton, false},
        {"mainPanel", Qt::LeftButton, true},
        {"programIcon", Qt::LeftButton, true},
        {"productLabel", Qt::MiddleButton, true},
        {"logo", Qt::LeftButton, true},
        {"hiddenPicture", Qt::LeftButton, true},
        {"productLabel", Qt::RightButton, false},
    };
    AboutBox& box = showBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.surface << "\" button " << int(c.button));
        QWidget* surface = widget(c.surface);
        // The window is put back at the same place before each case.
        box.move(100, 80);
        const QPoint start = box.pos();
        // The press is at (300, 300); the move to (330, 320) shifts the window by (30, 20), and
        // the move to (325, 340) by (25, 40), both measured from the press point.
        sendMouse(surface, QEvent::MouseButtonPress, c.button, {300, 300});
        sendMouse(surface, QEvent::MouseMove, c.button, {330, 320});
        EXPECT_EQ(box.pos(), c.drags ? start + QPoint(30, 20) : start);
        sendMouse(surface, QEvent::MouseMove, c.button, {325, 340});
        EXPECT_EQ(box.pos(), c.drags ? start + QPoint(25, 40) : start);
        sendMouse(surface, QEvent::MouseButtonRelease, c.button, {325, 340});
        // A move after the release, with no button held, must not shift the window.
        sendMouse(surface, QEvent::MouseMove, Qt::NoButton, {400, 400});
        EXPECT_EQ(box.pos(), c.drags ? start + QPoint(25, 40) : start) << "released";
    }
}

TEST_F(AboutBoxTest, EscapeOnEitherButtonClosesAndFreesTheWindow)
{
    for (const char* name : {"okButton", "infoButton"}) {
        SCOPED_TRACE(name);
        createBox();
        showBox();
        auto* button = child<QPushButton>(name);
        button->setFocus();
        // A and Space must leave the box open.
        QTest::keyClick(button, Qt::Key_A);
        QTest::keyClick(button, Qt::Key_Space);
        ASSERT_TRUE(m_box) << "only Escape closes";
        // The menu is hidden so the Escape goes to the button rather than to an open menu.
        child<QMenu>("infoMenu")->hide();
        QTest::keyClick(button, Qt::Key_Escape);
        // The box is freed asynchronously, so the test waits for the QPointer to become null.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_box.isNull(); }, 5000)) << "not freed";
    }
    createBox();
    showBox();
    // A click on OK closes and frees the box too.
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_box.isNull(); }, 5000)) << "OK did not close";
}

TEST_F(AboutBoxTest, RainFallsOnTheBlackMarginsAroundThePanel)
{
    AboutBox& box = showBox();
    const auto* timer = child<QTimer>("rainTimer");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 50);
    EXPECT_EQ(box.rain().matrixWidth(), 55);
    EXPECT_EQ(box.rain().matrixHeight(), 31);
    EXPECT_EQ(box.rain().dropCount(), 110);

    const int ticks = box.rain().rainTick();
    // Calling onRainTick directly advances the rain without waiting for its timer; the tick
    // counter rises by 5.
    for (int step = 0; step < 5; ++step)
        box.onRainTick();
    EXPECT_EQ(box.rain().rainTick(), ticks + 5);

    // Every pixel of the margins is black or a shade of the rain's green; some are green.
    const QImage shot = box.grab().toImage();
    int lit = 0;
    for (int y = 0; y < 374; ++y) {
        for (int x = 0; x < 446; ++x) {
            // The panel's rectangle is skipped; only the black margins are tested.
            if (QRect(48, 42, 350, 291).contains(x, y))
                continue;
            // Logical coordinates are scaled to the grab's size so the test also holds at ratio 2:
            // x = 445 at width 892 reads pixel 890.
            const QColor pixel = shot.pixelColor(x * shot.width() / 446, y * shot.height() / 374);
            // Green at least as high as red and blue admits black and the rain's shades; a pixel
            // counts as lit when its green exceeds 40.
            ASSERT_GE(pixel.green(), pixel.red()) << x << "," << y;
            ASSERT_GE(pixel.green(), pixel.blue()) << x << "," << y;
            if (pixel.green() > 40)
                ++lit;
        }
    }
    // At least one drop must be visible in the margins.
    EXPECT_GT(lit, 0);
}
