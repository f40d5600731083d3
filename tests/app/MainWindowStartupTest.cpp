// Start-up: where the files go, the "/auto" start, and the stored window height.
#include "app/MainWindowTest.h"

#include "app/MainWindow.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/StartupFolders.h"
#include "platform/InstalledFiles.h"
#include "support/ConsoleText.h"
#include "support/FileSizeLimit.h"

#include <gmock/gmock.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// ---- data and logs folders ----

class DataFolderTest;

// One way to make the program folder unusable. Each entry is run by
// UnusableProgramFolderSendsFilesToThePerUserFolder before the window is built.
struct PerUserCase
{
    // Used by PrintTo and as the instance suffix in INSTANTIATE_TEST_SUITE_P, so it must be unique
    // in the table and hold only letters, digits and underscores.
    const char* name;
    // Makes the program folder unusable.
    std::function<void(DataFolderTest&)> prepare;
};

// Found by gtest through argument-dependent lookup. It prints only the case name in failure
// messages, not the struct's bytes.
void PrintTo(const PerUserCase& c, std::ostream* os)
{
    *os << c.name;
}

// Re-exposes protected fixture helpers as public, because the lambdas in perUserCases are not
// members and cannot reach protected ones.
class DataFolderTest : public MainWindowTest, public ::testing::WithParamInterface<PerUserCase>
{
public:
    // The fixture's helpers, for the table below.
    void moveProgram(const QString& folder, bool create) { setProgramFolder(folder, create); }
    QString root(const QString& relative) const { return rootPath(relative); }
    QString folder() const { return programFolder(); }
};

// Each cause must lead to the same per-user folder layout. The test that uses them checks this
// once for all.
const PerUserCase perUserCases[] = {
    {"ChkTmpAlreadyThere",
     [](DataFolderTest& d) {
         // chk.tmp is the name the writability probe uses; the writable test expects it gone
         // afterwards. A file already there must push the files to the per-user folder. It closes
         // when chk leaves scope.
         QFile chk(d.folder() + u"/chk.tmp"_s);
         ASSERT_TRUE(chk.open(QIODevice::WriteOnly));
     }},
    // A folder below a plain file can never be created in.
    {"ProgramFolderBelowAFile",
     [](DataFolderTest& d) {
         QFile blocker(d.root(u"blocker"_s));
         ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         blocker.close();
         // With create false, only m_programFolder changes to a path under a plain file, which can
         // never be made. The program file itself stays where it was.
         d.moveProgram(u"blocker/bin"_s, false);
     }},
};

} // namespace

// Folders are read straight after construction, so the choice is made in the constructor and not
// when the window is shown.
TEST_F(MainWindowTest, WritableProgramFolderIsTheDataFolderWithTheLogsFolderInIt)
{
    const MainWindow& f = createForm();

    // dataFolder ends in "/", but programFolder() does not.
    EXPECT_EQ(f.dataFolder, programFolder() + u'/');
    EXPECT_EQ(f.logsFolder, programFolder() + u"/logs/"_s);
    EXPECT_TRUE(QFileInfo(f.logsFolder).isDir());
    EXPECT_FALSE(QFile::exists(programFolder() + u"/chk.tmp"_s));
    // When the program folder is usable, nothing is created under the per-user data home.
    EXPECT_FALSE(QFile::exists(dataHome() + u"/ZUNBRIK"_s));
}

TEST_P(DataFolderTest, UnusableProgramFolderSendsFilesToThePerUserFolder)
{
    // Runs before createForm, because the folders are chosen when the window is constructed.
    GetParam().prepare(*this);

    MainWindow& f = createForm();
    showForm();

    // The per-user folder is the XDG data home plus "/ZUNBRIK/Tocsinel/", with a trailing slash,
    // and logs go below it.
    const QString expected = dataHome() + u"/ZUNBRIK/Tocsinel/"_s;
    EXPECT_EQ(f.dataFolder, expected);
    EXPECT_EQ(f.logsFolder, expected + u"logs/"_s);
    EXPECT_TRUE(QFileInfo(expected + u"logs"_s).isDir());
    // A settings change makes the window write settings.ini. It must land in the per-user folder,
    // while settingsExist() looks beside the program and must stay false.
    clickButton(control<QCheckBox>(f, "singleRoomCheckBox"));
    EXPECT_TRUE(QFile::exists(expected + u"settings.ini"_s));
    EXPECT_FALSE(settingsExist());
}

// Names instances such as
// Causes/DataFolderTest.UnusableProgramFolderSendsFilesToThePerUserFolder/ChkTmpAlreadyThere.
INSTANTIATE_TEST_SUITE_P(Causes, DataFolderTest, ::testing::ValuesIn(perUserCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, MissingPerUserBaseFolderIsCreated)
{
    // chk stays open for the whole test, so the program folder stays unusable.
    QFile chk(programFolder() + u"/chk.tmp"_s);
    ASSERT_TRUE(chk.open(QIODevice::WriteOnly));
    // None of "fresh-account/.local/share" exists yet, so the whole chain must be created.
    // TearDown restores XDG_DATA_HOME.
    const QString base = rootPath(u"fresh-account/.local/share"_s);
    qputenv("XDG_DATA_HOME", QFile::encodeName(base));

    MainWindow& f = createForm();
    showForm();

    EXPECT_EQ(f.dataFolder, base + u"/ZUNBRIK/Tocsinel/"_s);
    clickButton(control<QCheckBox>(f, "singleRoomCheckBox"));
    EXPECT_TRUE(QFile::exists(f.dataFolder + u"settings.ini"_s));
}

// An installed copy (its data files in ../share/tocsinel/) writes nothing beside itself, even
// where it may (root in /usr/bin).
TEST_F(MainWindowTest, InstalledProgramKeepsItsFilesInThePerUserFolder)
{
    // Creating the last of the installed data folders makes this copy count as installed.
    ASSERT_TRUE(QDir().mkpath(InstalledFiles::dataFolders(programFolder()).last()));
    // Called directly, without a window, so the program folder's contents can be listed
    // afterwards.
    const AppFolders chosen = chooseAppFolders(programFolder(), u"ZUNBRIK"_s, u"Tocsinel"_s);
    EXPECT_EQ(chosen.dataFolder, dataHome() + u"/ZUNBRIK/Tocsinel/"_s);
    EXPECT_EQ(chosen.logsFolder, chosen.dataFolder + u"logs/"_s);
    // Only the program itself is there: no probe file, no logs folder.
    EXPECT_EQ(QDir(programFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"tocsinel"_s});
}

// Permissions do not stop root, so the read-only case runs in a child process as "nobody".
TEST_F(MainWindowTest, ReadOnlyProgramFolderSendsFilesToThePerUserFolder)
{
    const QString base = dataHome();
    const QByteArray folder = QFile::encodeName(programFolder());
    // A settings file left beside the program is named as the one not used.
    writeSettings({u"[Settings]"_s, u"Retry=3"_s});
    // The file written just above; chosen.ignoredSettingsFile must name this path.
    const QString ignored = programFolder() + u"/settings.ini"_s;
    // For a non-root owner, mode 0555 alone makes the folder unwritable, so no child process is
    // needed.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(folder.constData(), 0555), 0);
        const AppFolders chosen = chooseAppFolders(programFolder(), u"ZUNBRIK"_s, u"Tocsinel"_s);
        EXPECT_EQ(chosen.dataFolder, base + u"/ZUNBRIK/Tocsinel/"_s);
        EXPECT_EQ(chosen.ignoredSettingsFile, ignored);
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "running as root and there is no user \"nobody\" to drop to";
    // nobody may pass through the temporary root and write only in the per-user base.
    for (const QString& path : {rootPath(QString()), programFolder(), base})
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0755), 0);
    // The base is handed to nobody, so the child can create ZUNBRIK/Tocsinel/logs inside it.
    ASSERT_EQ(chown(QFile::encodeName(base).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);

    // Dropping privileges in a forked child leaves the test process as root. The child can only
    // report through its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid must come first, because after setuid to nobody the group can no longer be
        // changed. Exit status 3 means the switch failed.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(3);
        const AppFolders chosen = chooseAppFolders(programFolder(), u"ZUNBRIK"_s, u"Tocsinel"_s);
        const bool ok = chosen.dataFolder == base + u"/ZUNBRIK/Tocsinel/"_s &&
                        chosen.logsFolder == chosen.dataFolder + u"logs/"_s &&
                        chosen.ignoredSettingsFile == ignored &&
                        QFileInfo(chosen.logsFolder).isDir();
        // _exit skips atexit handlers and static destructors in the child. Status 1 means a wrong
        // choice, and 0 means all four checks held.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // If the child died from a signal rather than exiting, that counts as a failure.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the per-user folder was not chosen or not created";
    // Back in the parent, no logs folder may have appeared beside the program.
    EXPECT_FALSE(QFile::exists(programFolder() + u"/logs"_s));
}

TEST_F(MainWindowTest, LogsFolderThatCannotBeCreatedMeansLogsGoToTheDataFolder)
{
    // A plain file named "logs" blocks the folder. The program folder is still writable, so data
    // stays there and logs fall back to the data folder itself.
    QFile logsFile(programFolder() + u"/logs"_s);
    ASSERT_TRUE(logsFile.open(QIODevice::WriteOnly));
    logsFile.close();

    const MainWindow& f = createForm();

    EXPECT_EQ(f.dataFolder, programFolder() + u'/');
    EXPECT_EQ(f.logsFolder, f.dataFolder);
}

// ---- "/auto" ----

namespace {

// The command line given to the window, and whether it must end up minimised.
struct MinimizeCase
{
    const char* name;
    QStringList arguments;
    bool minimised;
};

void PrintTo(const MinimizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutoStartArgumentTest : public MainWindowTest,
                              public ::testing::WithParamInterface<MinimizeCase>
{
};

// "/auto" matches only exactly and only as the first argument. Case and a leading dash both
// matter, but later arguments do not.
const MinimizeCase minimizeCases[] = {
    {"Auto", {u"/auto"_s}, true},
    {"AutoThenMore", {u"/auto"_s, u"x"_s}, true},
    {"Capitals", {u"/AUTO"_s}, false},
    {"Dash", {u"-auto"_s}, false},
    {"SecondArgument", {u"x"_s, u"/auto"_s}, false},
    {"NoArgument", {}, false},
};

} // namespace

TEST_P(AutoStartArgumentTest, OnlyAFirstArgumentOfExactlySlashAutoMinimises)
{
    MainWindow& f = createForm(GetParam().arguments);
    showForm();

    // control() fails and ends the test if no QTimer has this name.
    const QTimer* timerMinimize = control<QTimer>(f, "startMinimizedTimer");
    // Returns at once when the timer never started, as in the non-/auto cases. Otherwise it waits,
    // up to qWaitFor's default timeout, for the timer to fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timerMinimize->isActive(); }));
    QCoreApplication::processEvents(); // the queued minimise handling

    EXPECT_EQ(f.isMinimized(), GetParam().minimised);
    // When minimised with a tray, the window hides. When minimised without a tray, it stays
    // visible.
    if (GetParam().minimised && QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(f.isVisible()); // only the tray icon remains
    } else {
        // Without a notification area the minimised window must stay reachable.
        EXPECT_TRUE(f.isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, AutoStartArgumentTest, ::testing::ValuesIn(minimizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- "Form Height" ----

TEST_F(MainWindowTest, ChangedHeightIsStoredAndComesBackWithTheDesignWidth)
{
    // The width of 900 differs from DesignWidth on purpose, to show that only the height is kept.
    MainWindow& first = createForm();
    showForm();
    const int height = first.height() - 40;
    first.resize(900, height);
    // Lets the resize handling run and store the height.
    QCoreApplication::processEvents();

    // The outer frame height is stored, not the client height. For example, a client height of 560
    // inside a 30-pixel frame is stored as "590".
    const int outer = first.frameGeometry().height();
    ASSERT_EQ(storedValue(u"Form Height"_s), QString::number(outer));
    const QByteArray stored = settingsBytes();

    // createForm destroys the first window first, so first dangles from here on.
    MainWindow& second = createForm();
    showForm();
    QCoreApplication::processEvents();

    EXPECT_EQ(second.frameGeometry().height(), outer);
    EXPECT_EQ(second.height(), height);
    // The width comes back as DesignWidth, not 900.
    EXPECT_EQ(second.width(), MainWindow::DesignWidth);
    // Applying the stored height at start is no change of the user's.
    EXPECT_EQ(settingsBytes(), stored);
}

TEST_F(MainWindowTest, StoredHeightOutsideTheScreenStillGivesAUsableWindow)
{
    // The available geometry excludes areas such as panels, so the window must fit inside it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One value too large for any screen and one negative. Each is loaded by a new window.
    for (const char* stored : {"100000", "-50"}) {
        writeSettings({u"[Settings]"_s, u"Form Height="_s + QLatin1String(stored)});
        MainWindow& f = createForm();
        showForm();
        // The window is clamped to the screen and to at least its minimum size hint.
        EXPECT_LE(f.frameGeometry().height(), screen.height()) << stored;
        EXPECT_GE(f.height(), f.minimumSizeHint().height()) << stored;
        // The out-of-range value stays in the file as written.
        EXPECT_EQ(storedValue(u"Form Height"_s), QLatin1String(stored));
    }
}

// ---- a full disk at start-up ----

// Keys loaded at start are written back in their controls' form; on a full disk each such
// write fails. That is said once, on the console and in one box that holds up nothing, and
// the checks run regardless.
TEST_F(MainWindowTest, FullDiskAtStartUpIsReportedOnceAndTheChecksRun)
{
    // Each key here is loaded at start and then written back in its control's form.
    writeSettings({u"[Settings]"_s, u"Alarm Temperature=26.5"_s, u"Retry=2"_s, u"Timeout=1"_s,
                   u"Check Interval=5"_s, u"SingleRoom=True"_s, u"AC Devices=;"_s,
                   u"Ping Devices="_s, u"Alarm Script="_s});
    const QByteArray before = settingsBytes();
    // Held in std::optional, so reset() can lift the limit before the file is compared at the end.
    std::optional<FileSizeLimit> limit(16);
    ASSERT_TRUE(limit->active());
    MainWindow& f = createForm();
    // m_modals recorded no modal box during construction.
    EXPECT_TRUE(m_modals->boxes().isEmpty()) << "a box held up the start";
    // Several writes failed, but exactly one console line reports it, and its colour marker must
    // be {R}.
    const QStringList reported =
        colouredConsole(f.console()).filter(u"> Cannot write the settings file"_s);
    ASSERT_EQ(reported.size(), 1) << colouredConsole(f.console()).join(u'\n').toStdString();
    EXPECT_TRUE(reported[0].startsWith(u"{R}"_s)) << reported[0].toStdString();

    showForm();
    // Up to 20 s for two log snapshots shows the checks run despite the failed writes.
    f.onManualCheckClicked();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.logList().snapshotCount() >= 2; }, 20000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(m_modals->boxes().isEmpty());
    // The report must be a single visible, non-modal QMessageBox that is critical and names
    // settings.ini.
    QList<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            shown.append(box);
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->icon(), QMessageBox::Critical);
    EXPECT_TRUE(shown[0]->text().contains(u"settings.ini"_s));
    limit.reset();
    // After the limit is lifted, the file is byte-for-byte as written, so the failed writes left
    // it intact.
    EXPECT_EQ(settingsBytes(), before);
}
