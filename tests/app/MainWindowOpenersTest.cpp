// The window's openers: the online help and its address, the logs folder, the alarm script's
// file, and the about and feedback windows.
#include "app/MainWindowTest.h"

#include "about/AboutBox.h"
#include "app/HelpPage.h"
#include "app/MainWindow.h"
#include "feedback/FeedbackWindow.h"
#include "platform/Shell.h"
#include "support/LoopbackHttpServer.h"
#include "support/NetnsLab.h"

#include <gmock/gmock.h>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A shell that records what it is asked to open and reports that nothing could be started.
// Installed for its lifetime; the shell in use before it comes back afterwards.
class FailingShell : public Shell
{
public:
    FailingShell() : m_previous(&Shell::instance()) { Shell::setInstance(this); }
    ~FailingShell() override { Shell::setInstance(m_previous); }
    FailingShell(const FailingShell&) = delete;
    FailingShell& operator=(const FailingShell&) = delete;

    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openWithDefaultApplication(const QString& target) override
    {
        m_opened.append(target);
        return false;
    }
    const QStringList& opened() const { return m_opened; }

private:
    Shell* m_previous;
    QStringList m_opened;
};

void clickControl(const MainWindow& f, const char* name)
{
    QTest::mouseClick(control<QPushButton>(f, name), Qt::LeftButton);
}

void trigger(const MainWindow& f, const char* actionName)
{
    QAction* action = f.findChild<QAction*>(QLatin1String(actionName));
    ASSERT_NE(action, nullptr) << actionName;
    ASSERT_TRUE(action->isEnabled()) << actionName;
    ASSERT_FALSE(action->icon().isNull()) << actionName;
    action->trigger();
}

// One way of giving a command: a button or a menu item (main menu or tray menu).
struct Command
{
    const char* name;
    bool isButton;
};

void give(const MainWindow& f, const Command& command)
{
    if (command.isButton)
        clickControl(f, command.name);
    else
        trigger(f, command.name);
}

} // namespace

// ---- online help ----

TEST(helpPageAddress, ProductPageIsTheNameWithAsciiCapitalsLoweredAndBlanksAsDashes)
{
    const struct
    {
        QString host;
        QString product;
        QString address;
    } cases[] = {
        {u"www.zunbrik.com"_s, u"Tocsinel"_s, u"http://www.zunbrik.com/help/tocsinel/"_s},
        {u"www.zunbrik.com"_s, u"Server Room Monitor"_s,
         u"http://www.zunbrik.com/help/server-room-monitor/"_s},
        // Accented capitals and every other character stay; each blank is one dash.
        {u"www.zunbrik.com"_s, u"ÇAĞRI Über  Tool"_s,
         u"http://www.zunbrik.com/help/ÇaĞri-Über--tool/"_s},
        {u"127.0.0.1:8080"_s, u" Tocsinel 2.0_X "_s,
         u"http://127.0.0.1:8080/help/-tocsinel-2.0_x-/"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpPageAddress(c.host, c.product), c.address) << c.product.toStdString();
}

// F1, both "Online Help" items and the "Help..." button each open the help page once, on the
// maker's host that settings.ini names.
TEST_F(MainWindowTest, EveryHelpCommandOpensTheHelpPageOnTheServiceHost)
{
    writeSettings({u"[Settings]"_s, u"Service Host=127.0.0.1:1"_s});
    MainWindow& f = createForm();
    showForm();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const QString page = u"http://127.0.0.1:1/help/tocsinel/"_s;

    QTest::keyClick(&f, Qt::Key_F1);
    EXPECT_THAT(m_shell.opened(), ElementsAre(page)) << "F1";
    for (const Command& command :
         {Command{"onlineHelpAction", false}, Command{"trayOnlineHelpAction", false},
          Command{"helpButton", true}}) {
        const qsizetype before = m_shell.opened().size();
        give(f, command);
        ASSERT_EQ(m_shell.opened().size(), before + 1) << command.name;
        EXPECT_EQ(m_shell.opened().back(), page) << command.name;
    }
    EXPECT_THAT(m_shell.started(), IsEmpty());
}

TEST_F(MainWindowTest, HelpThatCannotBeOpenedIsSilent)
{
    MainWindow& f = createForm();
    showForm();
    const FailingShell failing;

    clickControl(f, "helpButton");

    EXPECT_THAT(failing.opened(), ElementsAre(u"http://www.zunbrik.com/help/tocsinel/"_s));
    EXPECT_THAT(m_modals->boxes(), IsEmpty());
}

// ---- the logs folder ----

TEST_F(MainWindowTest, ShowLogsOpensTheLogsFolderInTheFileManager)
{
    MainWindow& f = createForm();
    showForm();
    ASSERT_EQ(f.logsFolder, programFolder() + u"/logs/"_s);

    clickControl(f, "showLogsButton");

    EXPECT_THAT(m_shell.opened(), ElementsAre(f.logsFolder));
    EXPECT_THAT(m_modals->boxes(), IsEmpty());
}

TEST_F(MainWindowTest, ShowLogsThatCannotStartSaysWhatItTriedToRun)
{
    // Without a logs folder the log lies in the data folder, and that is what opens.
    QFile blocker(programFolder() + u"/logs"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainWindow& f = createForm();
    showForm();
    ASSERT_EQ(f.logsFolder, f.dataFolder);
    const FailingShell failing;

    m_modals->answerNext(u"OK"_s);
    clickControl(f, "showLogsButton");

    EXPECT_THAT(failing.opened(), ElementsAre(f.logsFolder));
    ASSERT_EQ(m_modals->boxes().size(), 1);
    const ModalAnswerer::Box& box = m_modals->boxes()[0];
    EXPECT_EQ(box.text, u"Unable to run xdg-open \""_s + f.logsFolder + u'"');
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_THAT(box.buttons, ElementsAre(u"OK"_s));
}

// ---- the alarm script's file ----

namespace {

// Answers the next modal window, which must be the file-open dialog with the one filter "Any
// File (*)": chooses "file" in it, or cancels when "file" is empty.
void chooseInFileDialog(ModalAnswerer& modals, const QString& file)
{
    modals.handleNext([file](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "a " << modal->metaObject()->className() << " instead of the dialog";
            modal->close();
            return;
        }
        EXPECT_THAT(dialog->nameFilters(), ElementsAre(u"Any File (*)"_s));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept(); // the dialog checks the file as "Open" does
    });
}

} // namespace

TEST_F(MainWindowTest, ChosenFileBecomesTheAlarmScriptAndCancelKeepsIt)
{
    const QString script = rootPath(u"scripts/on alarm.sh"_s);
    QDir().mkpath(rootPath(u"scripts"_s));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    MainWindow& f = createForm();
    showForm();
    auto* alarmScriptEdit = control<QLineEdit>(f, "alarmScriptEdit");

    chooseInFileDialog(*m_modals, script);
    clickControl(f, "alarmScriptBrowseButton");

    EXPECT_EQ(alarmScriptEdit->text(), script);
    EXPECT_EQ(storedValue(u"Alarm Script"_s), script);

    const QByteArray stored = settingsBytes();
    chooseInFileDialog(*m_modals, QString());
    clickControl(f, "alarmScriptBrowseButton");

    EXPECT_EQ(alarmScriptEdit->text(), script);
    EXPECT_EQ(settingsBytes(), stored);
}

// ---- the about and feedback windows ----

namespace {

// What a handled modal window was.
struct Seen
{
    QString className;
    QString title;
    QString makerHost; // the about window's link label
    QPointer<QWidget> window;
};

// The next modal window is recorded in "seen" and closed.
void closeNextWindow(ModalAnswerer& modals, Seen& seen)
{
    modals.handleNext([&seen](QWidget* modal) {
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        if (const auto* link = modal->findChild<QLabel*>(u"homePageLink"_s);
            link && qobject_cast<AboutBox*>(modal))
            seen.makerHost = link->text();
        seen.window = modal;
        modal->close();
    });
}

} // namespace

// Each of the buttons and menu items opens a new modal window of its kind each time; the
// window frees itself when it closes.
TEST_F(MainWindowTest, AboutAndFeedbackCommandsOpenANewModalWindowEachTime)
{
    writeSettings({u"[Settings]"_s, u"Service Host=127.0.0.1:1"_s});
    MainWindow& f = createForm();
    showForm();
    const struct
    {
        Command command;
        const char* className;
        QString title;
    } cases[] = {
        {{"aboutButton", true}, "AboutBox", u"About Tocsinel"_s},
        {{"aboutAction", false}, "AboutBox", u"About Tocsinel"_s},
        {{"trayAboutAction", false}, "AboutBox", u"About Tocsinel"_s},
        {{"sendFeedbackButton", true}, "FeedbackWindow", u"Tocsinel feedback"_s},
        {{"sendFeedbackAction", false}, "FeedbackWindow", u"Tocsinel feedback"_s},
        {{"traySendFeedbackAction", false}, "FeedbackWindow", u"Tocsinel feedback"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.name);
        for (int opening = 1; opening <= 2; ++opening) {
            Seen seen;
            closeNextWindow(*m_modals, seen);
            give(f, c.command);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            EXPECT_EQ(seen.className, QLatin1String(c.className)) << "opening " << opening;
            EXPECT_EQ(seen.title, c.title);
            if (c.className == std::string_view("AboutBox")) {
                EXPECT_EQ(seen.makerHost, u"127.0.0.1:1"_s);
            }
            EXPECT_TRUE(seen.window.isNull()) << "the window outlived its closing";
        }
    }
    EXPECT_EQ(f.findChild<QDialog*>(), nullptr);
}

// The feedback window posts to the maker's host that settings.ini names: a plain server on
// loopback here, which answers "OK". The test runs in a network namespace of its own, so that
// a post to any other host fails on the spot.
TEST_F(MainWindowTest, FeedbackGoesToTheServiceHostWithTheProgramsNames)
{
    if (const QString why = NetnsLab::Isolated::enter(); !why.isEmpty())
        GTEST_SKIP() << "no namespace to keep the post on loopback: " << why.toStdString();
    LoopbackHttpServer service;
    service.setAnswer("/php/feedback.php", "OK");
    writeSettings({u"[Settings]"_s, u"Service Host="_s + service.hostAndPort()});
    MainWindow& f = createForm();
    showForm();

    QPointer<QWidget> feedback;
    m_modals->handleNext([&](QWidget* modal) {
        feedback = modal;
        // Typed and sent once the window's own loop runs, as a user would.
        QTimer::singleShot(0, modal, [this, modal] {
            auto* text = modal->findChild<QPlainTextEdit*>(u"feedbackTextEdit"_s);
            auto* send = modal->findChild<QPushButton*>(u"sendButton"_s);
            if (!text || !send) {
                ADD_FAILURE() << "not the feedback window";
                modal->close();
                return;
            }
            QTest::keyClicks(text, u"Works."_s);
            m_modals->answerNext(u"OK"_s); // "Your feedback is received."
            const QPointer<QWidget> window(modal);
            QTest::mouseClick(send, Qt::LeftButton);
            // Sent and answered: the window has closed itself, unless the post failed.
            if (window && window->isVisible()) {
                ADD_FAILURE() << "the window stayed open after sending";
                window->close();
            }
        });
    });
    clickControl(f, "sendFeedbackButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(feedback.isNull());
    const auto posts = service.requestsTo("/php/feedback.php");
    ASSERT_EQ(posts.size(), 1u);
    const auto field = [&](const char* name) {
        const auto found = posts[0].params.find(name);
        return found == posts[0].params.end() ? std::string("<missing>") : found->second;
    };
    EXPECT_EQ(field("appname"), "ZUNBRIK - Tocsinel");
    EXPECT_EQ(field("version"), f.versionText.toStdString());
    EXPECT_EQ(field("feedback"), "Works.");
}
