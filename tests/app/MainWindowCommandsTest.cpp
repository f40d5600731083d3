// Commands of the main window: Reset to Defaults, the auto-start entry and the theme.
#include "app/MainWindowTest.h"

#include "app/ConsoleView.h"
#include "app/MainWindow.h"
#include "console/EventConsole.h"

#include <gmock/gmock.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#ifdef TOCSINEL_TEST_WITH_GLIB
#include <glib.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Any exit code other than 0 would do; 0 is the code the loop returns when the application is
// asked to quit.
constexpr int NoQuit = 42;

// Runs "action" inside the application's event loop and reports how the loop ended: 0 when
// the action asked the application to quit, NoQuit when it did not.
int runInEventLoop(const std::function<void()>& action)
{
    // The timers are bound to this object, so a callback still pending when the function returns
    // is dropped with it.
    QObject context;
    // The action runs once exec() has started. The second timer is queued only after the action
    // returns, so a quit request made during the action, including from its modal boxes, ends the
    // loop first, with 0.
    QTimer::singleShot(0, &context, [&] {
        action();
        QTimer::singleShot(0, &context, [] { QCoreApplication::exit(NoQuit); });
    });
    // Blocks until the action or the fallback timer ends the loop.
    const int ended = QApplication::exec();
    // Closing the last window while quitting posts one more request to quit; it must not
    // end the event loops of later tests.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return ended;
}

// Triggers the named action of the window. A missing action records a failure, but the ASSERT only
// leaves this helper; the caller goes on.
void trigger(MainWindow& f, const char* actionName)
{
    QAction* action = f.findChild<QAction*>(QLatin1String(actionName));
    ASSERT_NE(action, nullptr) << actionName;
    action->trigger();
}

} // namespace

// ---- Reset to Defaults ----

TEST_F(MainWindowTest, ResetAnsweredNoChangesNothing)
{
    writeSettings({u"[Settings]"_s, u"Retry=3"_s});
    MainWindow& f = createForm();
    showForm();
    const QByteArray before = settingsBytes();

    // Queues the answer for the next modal box, which is the confirmation.
    m_modals->answerNext(u"No"_s);
    const int ended = runInEventLoop([&] { trigger(f, "resetToDefaultsAction"); });

    ASSERT_EQ(m_modals->boxes().size(), 1);
    const ModalAnswerer::Box& box = m_modals->boxes()[0];
    EXPECT_EQ(box.title, u"Confirmation"_s);
    EXPECT_EQ(box.text, u"Restart Application?"_s);
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_THAT(box.buttons, ::testing::UnorderedElementsAre(u"Yes"_s, u"No"_s));
    EXPECT_EQ(ended, NoQuit);
    // The bytes are identical, so the settings file was neither rewritten nor touched.
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_THAT(m_shell.started(), IsEmpty());
    // Still running: a change of height is stored as before.
    f.resize(f.width(), f.height() - 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(storedValue(u"Form Height"_s), QString::number(f.frameGeometry().height()));
}

TEST_F(MainWindowTest, ResetAnsweredYesDeletesTheFileRestartsWithoutArgumentsAndQuits)
{
    writeSettings({u"[Settings]"_s, u"Retry=3"_s, u"Form Height=500"_s});
    // The program is started with "/auto"; the restart must run without it.
    MainWindow& f = createForm({u"/auto"_s});
    showForm();
    const QByteArray settingsBefore = settingsBytes();
    // An older backup already sits at the copy's path; the reset must replace it.
    QFile older(settingsPath() + u".before-reset"_s);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older copy");
    older.close();
    // A log file that the reset must leave as it is.
    QFile log(programFolder() + u"/logs/log.txt"_s);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("Log Count: 1\r\n");
    log.close();
    // The auto-start entry written by this click must survive the reset: the autostart folder
    // still holds one file afterwards.
    clickButton(control<QCheckBox>(f, "autoStartCheckBox")); // an auto-start entry, to be kept

    m_modals->answerNext(u"Yes"_s);
    const int ended = runInEventLoop([&] { trigger(f, "resetToDefaultsAction"); });

    EXPECT_EQ(ended, 0) << "the application was not asked to quit";
    EXPECT_FALSE(settingsExist());
    // The settings are kept, replacing the older copy.
    EXPECT_EQ(readBytes(settingsPath() + u".before-reset"_s), settingsBefore);
    ASSERT_EQ(m_shell.started().size(), 1);
    EXPECT_EQ(m_shell.started()[0].program, programFile());
    EXPECT_THAT(m_shell.started()[0].arguments, IsEmpty());
    EXPECT_EQ(readBytes(programFolder() + u"/logs/log.txt"_s), QByteArray("Log Count: 1\r\n"));
    EXPECT_EQ(QDir(configHome() + u"/autostart"_s).entryList(QDir::Files).size(), 1);

    // While the program ends, size changes must not bring the old settings back.
    f.resize(f.width(), f.height() - 30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(settingsExist());
}

// Without a copy of the settings nothing is deleted: a box says why.
TEST_F(MainWindowTest, ResetWithoutACopyOfTheSettingsDeletesNothing)
{
    writeSettings({u"[Settings]"_s, u"Retry=3"_s});
    MainWindow& f = createForm();
    showForm();
    const QByteArray before = settingsBytes();
    // A folder at the backup's path, holding a subfolder, keeps the copy from being written. The
    // first answer confirms the reset; the second dismisses the error box.
    ASSERT_TRUE(QDir().mkpath(settingsPath() + u".before-reset/inside"_s));

    m_modals->answerNext(u"Yes"_s);
    m_modals->answerNext(u"OK"_s);
    const int ended = runInEventLoop([&] { trigger(f, "resetToDefaultsAction"); });

    EXPECT_EQ(ended, NoQuit);
    ASSERT_EQ(m_modals->boxes().size(), 2);
    EXPECT_EQ(m_modals->boxes()[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(m_modals->boxes()[1].text.contains(u"settings.ini.before-reset"_s))
        << m_modals->boxes()[1].text.toStdString();
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_THAT(m_shell.started(), IsEmpty());
}

// ---- auto-start ----

namespace {

QString autostartFolder(const QString& configHome)
{
    return configHome + u"/autostart"_s;
}

// The one desktop entry in the autostart folder, or an empty path.
QString autostartEntry(const QString& configHome)
{
    // Counts only ".desktop" files. Zero or several entries both give an empty path.
    const QStringList entries =
        QDir(autostartFolder(configHome)).entryList({u"*.desktop"_s}, QDir::Files);
    return entries.size() == 1 ? autostartFolder(configHome) + u'/' + entries[0] : QString();
}

// The command line the desktop runs for the entry, split into arguments by GLib's own
// desktop-entry and shell-quoting rules.
QStringList desktopCommand(const QString& entryPath)
{
#ifdef TOCSINEL_TEST_WITH_GLIB
    // Loads the entry with GLib's key-file parser and splits its Exec value with GLib's shell
    // parser. A file that fails to load, a missing Exec or a parse failure give an empty list.
    // Every GLib allocation is freed on each path.
    QStringList arguments;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, QFile::encodeName(entryPath).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            // The argument vector ends with a null pointer.
            for (gchar** a = argv; *a; ++a)
                arguments << QString::fromUtf8(*a);
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return arguments;
#else
    Q_UNUSED(entryPath);
    // Without GLib, a marker that matches no expected command; the tests that read entries back
    // skip in that build.
    return {u"<GLib missing>"_s};
#endif
}

// Writes an entry by hand, in the format of a desktop entry. A failed open ends only this helper,
// with a failure recorded.
void writeEntry(const QString& configHome, const QByteArray& exec)
{
    QDir().mkpath(autostartFolder(configHome));
    QFile file(autostartFolder(configHome) + u"/zunbrik-tocsinel.desktop"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=ZUNBRIK Tocsinel\nExec=" + exec + "\n");
}

} // namespace

// Each instance runs with its own program folder, given as the test parameter.
class AutoStartPathTest : public MainWindowTest, public ::testing::WithParamInterface<QString>
{
};

// The skip comes before the form is created, so a build without GLib writes no entry at all.
TEST_P(AutoStartPathTest, EntryNamesTheQuotedProgramAndAutoAndGoesWhenUnchecked)
{
#ifndef TOCSINEL_TEST_WITH_GLIB
    GTEST_SKIP() << "GLib is needed to read the entry back the way desktops do";
#endif
    setProgramFolder(GetParam());
    MainWindow& f = createForm();
    showForm();

    clickButton(control<QCheckBox>(f, "autoStartCheckBox"));

    const QString entry = autostartEntry(configHome());
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_THAT(desktopCommand(entry), ElementsAre(programFile(), u"/auto"_s));
    const QByteArray text = readBytes(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The second folder name holds a line break followed by "Exec=". A count of 1 shows that the
    // break was not written raw and did not start a second Exec key.
    EXPECT_EQ(text.count("\nExec="), 1) << text.toStdString();
    // Auto-start lives only in the desktop entry; checking the box does not create a settings
    // file.
    EXPECT_FALSE(settingsExist()); // auto-start is no setting

    clickButton(control<QCheckBox>(f, "autoStartCheckBox"));
    EXPECT_EQ(autostartEntry(configHome()), QString());
}

// Folder names with blanks, the characters that quoting reserves, and a line break.
INSTANTIATE_TEST_SUITE_P(Paths, AutoStartPathTest,
                         ::testing::Values(u"my dir \"q\" $x `y`"_s,
                                           u"back\\slash\nExec=/bin/false\ttab"_s),
                         [](const auto& info) {
                             // Names the instances by their index in the list of values above.
                             return info.index == 0 ? "ReservedCharacters" : "LineBreakAndTab";
                         });

TEST_F(MainWindowTest, UncheckingAutoStartWithoutAnEntryIsQuiet)
{
    MainWindow& f = createForm();
    showForm();
    clickButton(control<QCheckBox>(f, "autoStartCheckBox"));
    // The entry is removed behind the program's back, so unchecking finds nothing to delete and
    // must show no box.
    QDir(autostartFolder(configHome())).removeRecursively();

    clickButton(control<QCheckBox>(f, "autoStartCheckBox"));

    EXPECT_FALSE(control<QCheckBox>(f, "autoStartCheckBox")->isChecked());
    EXPECT_THAT(m_modals->boxes(), IsEmpty());
}

TEST_F(MainWindowTest, ExistingAutoStartEntryChecksTheBoxAndNowNamesThisProgram)
{
#ifndef TOCSINEL_TEST_WITH_GLIB
    GTEST_SKIP() << "GLib is needed to read the entry back the way desktops do";
#endif
    // An entry left by a program in another place. At start, the box is checked and the entry is
    // rewritten to name this program, still with "/auto".
    writeEntry(configHome(), "\"/old/place/tocsinel\" /auto");

    const MainWindow& f = createForm();

    EXPECT_TRUE(control<QCheckBox>(f, "autoStartCheckBox")->isChecked());
    EXPECT_THAT(desktopCommand(autostartEntry(configHome())),
                ElementsAre(programFile(), u"/auto"_s));
}

TEST_F(MainWindowTest, AutoStartWriteFailureShowsTheErrorBoxAndTheBoxStaysChecked)
{
    // A plain file at the autostart folder's path keeps that folder from being created, so writing
    // the entry fails.
    QFile blocker(autostartFolder(configHome()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainWindow& f = createForm();
    showForm();

    m_modals->answerNext(u"OK"_s);
    clickButton(control<QCheckBox>(f, "autoStartCheckBox"));

    ASSERT_EQ(m_modals->boxes().size(), 1);
    EXPECT_EQ(m_modals->boxes()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(m_modals->boxes()[0].text.isEmpty());
    EXPECT_TRUE(control<QCheckBox>(f, "autoStartCheckBox")->isChecked());
}

// ---- theme ----

namespace {

// Lightness runs from 0 to 255, so anything below 100 counts as dark.
bool isDark(const QColor& c)
{
    return c.lightness() < 100;
}

// Each console line as "text@#rrggbb" runs.
QStringList consoleRuns(const ConsoleView* view)
{
    // One string per text block. Each fragment with its own colour adds "text@#rrggbb", so a line
    // in two colours gives two runs one after the other.
    QStringList lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            line += fragment.text() + u'@' + fragment.charFormat().foreground().color().name();
        }
        lines << line;
    }
    return lines;
}

} // namespace

TEST_F(MainWindowTest, ThemeChoiceIsStoredAndAppliedWhileConsoleAndMenusKeepTheirLook)
{
    MainWindow& f = createForm();
    showForm();
    // The system window colour is taken before any theme change, to compare the menus and the
    // classic theme against it.
    const QColor systemWindow = QApplication::palette().color(QPalette::Window);
    ASSERT_FALSE(isDark(systemWindow)) << "the test expects a light system look";
    f.console().clearConsole();
    f.console().addConsoleLine(ConsoleColour::Red, u"> Ping ALARM!"_s);
    f.console().insertConsoleText(ConsoleColour::Lime, u"> 127.0.0.1 Temperature: "_s);
    f.console().insertConsoleText(ConsoleColour::White, u"24\r"_s);
    // The second line shows "insertConsoleText" adding to the same block in a new colour. The
    // expected runs hold no carriage return from "24\r".
    const QStringList runs = {u"> Ping ALARM!@#ff0000"_s,
                              u"> 127.0.0.1 Temperature: @#00ff0024@#ffffff"_s};
    const ConsoleView* eventConsole = control<ConsoleView>(f, "eventConsole");
    ASSERT_EQ(consoleRuns(eventConsole), runs);

    // The console keeps black with green text and its coloured runs whatever the theme is.
    const auto consoleKeepsItsLook = [&] {
        EXPECT_EQ(eventConsole->palette().color(QPalette::Base), QColor(Qt::black));
        EXPECT_EQ(eventConsole->palette().color(QPalette::Text), QColor(0, 255, 0));
        EXPECT_EQ(eventConsole->viewport()->palette().color(QPalette::Base), QColor(Qt::black));
        EXPECT_EQ(consoleRuns(eventConsole), runs);
    };
    const auto menusKeepTheSystemLook = [&] {
        EXPECT_EQ(f.menuBar()->palette().color(QPalette::Window), systemWindow);
        EXPECT_EQ(control<QMenu>(f, "trayMenu")->palette().color(QPalette::Window), systemWindow);
        for (const QMenu* menu : f.menuBar()->findChildren<QMenu*>())
            EXPECT_EQ(menu->palette().color(QPalette::Window), systemWindow)
                << menu->objectName().toStdString();
    };

    clickButton(control<QRadioButton>(f, "darkThemeButton"));

    // The theme is stored under the key "VCL" as its index: 1 for dark, 0 for classic.
    EXPECT_EQ(storedValue(u"VCL"_s), u"1"_s);
    EXPECT_EQ(f.themeIndex, 1);
    EXPECT_TRUE(isDark(QApplication::palette().color(QPalette::Window)));
    EXPECT_TRUE(isDark(f.palette().color(QPalette::Window)));
    EXPECT_TRUE(
        isDark(control<QLineEdit>(f, "connectionTimeoutEdit")->palette().color(QPalette::Base)));
    EXPECT_FALSE(
        isDark(control<QLineEdit>(f, "connectionTimeoutEdit")->palette().color(QPalette::Text)));
    consoleKeepsItsLook();
    menusKeepTheSystemLook();

    clickButton(control<QRadioButton>(f, "classicThemeButton"));

    EXPECT_EQ(storedValue(u"VCL"_s), u"0"_s);
    EXPECT_EQ(f.themeIndex, 0);
    // Going back to classic restores the exact system window colour, not just a light one.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), systemWindow);
    EXPECT_EQ(control<QLineEdit>(f, "connectionTimeoutEdit")->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base));
    consoleKeepsItsLook();
    menusKeepTheSystemLook();
}

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& c)
{
    // Converts a gamma-encoded channel from 0 to 1 into linear light. White gives luminance 1 and
    // black 0, so their contrast is (1 + 0.05) / (0 + 0.05) = 21.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between the window's background and any pixel of the button's
// indicator, as the button shows on screen.
double indicatorContrast(MainWindow& f, const QAbstractButton* button)
{
    // Asks the button's own style where its indicator lies, maps that rectangle into the window's
    // coordinates, and grabs it as the window draws it.
    QStyleOptionButton option;
    option.initFrom(button);
    const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    const QImage shot =
        f.grab(QRect(button->mapTo(&f, indicator.topLeft()), indicator.size())).toImage();
    const QColor window = f.palette().color(QPalette::Window);
    // 1.0 is the ratio of a colour with itself, so an empty grab yields 1.0 and fails the check
    // for 3.
    double strongest = 1.0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            strongest = std::max(strongest, contrast(shot.pixelColor(x, y), window));
    return strongest;
}

} // namespace

// An unchecked indicator must stand out from the window in the dark look: at least the 3:1
// that the accessibility guidelines ask of a control's outline.
TEST_F(MainWindowTest, DarkThemeIndicatorsOfUncheckedButtonsStandOut)
{
    MainWindow& f = createForm();
    showForm();
    clickButton(control<QRadioButton>(f, "darkThemeButton"));
    ASSERT_TRUE(isDark(f.palette().color(QPalette::Window)));

    // Every one of these buttons is unchecked in a new form, which the ASSERT in the loop
    // confirms.
    for (const QAbstractButton* unchecked : std::initializer_list<const QAbstractButton*>{
             control<QCheckBox>(f, "singleRoomCheckBox"),
             control<QCheckBox>(f, "autoStartCheckBox"), control<QCheckBox>(f, "dialCheckBox"),
             control<QCheckBox>(f, "restartPeriodicallyCheckBox"),
             control<QRadioButton>(f, "classicThemeButton")}) {
        ASSERT_FALSE(unchecked->isChecked());
        EXPECT_GE(indicatorContrast(f, unchecked), 3.0) << unchecked->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, StoredDarkThemeIsAppliedAtStart)
{
    // A stored "VCL=1" must select dark before the window is shown, while the console keeps its
    // black background.
    writeSettings({u"[Settings]"_s, u"VCL=1"_s});

    const MainWindow& f = createForm();

    EXPECT_TRUE(control<QRadioButton>(f, "darkThemeButton")->isChecked());
    EXPECT_TRUE(isDark(f.palette().color(QPalette::Window)));
    EXPECT_EQ(control<ConsoleView>(f, "eventConsole")->palette().color(QPalette::Base),
              QColor(Qt::black));
}
