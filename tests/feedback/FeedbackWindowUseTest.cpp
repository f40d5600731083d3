// The feedback window driven as a user drives it (clicks on the panels and the button, typed
// text and keys) against a fake maker's service on loopback.
#include "app/Theme.h"
#include "feedback/ChoicePanel.h"
#include "feedback/FeedbackPicture.h"
#include "feedback/FeedbackSend.h"
#include "feedback/FeedbackWindowTest.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString SuccessText = u"Your feedback is received.\r\rThank you!"_s;
const QString FailureText =
    u"Something went wrong. Your feedback could not be delivered.\r\rPlease try again later."_s;

TEST_F(FeedbackWindowTest, LayoutTextsAndFonts)
{
    FeedbackWindow& window = createForm();
    EXPECT_EQ(window.windowTitle(), u"Tocsinel feedback"_s);
    EXPECT_EQ(window.size(), QSize(525, 326));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the border is fixed";
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                    Qt::WindowContextHelpButtonHint));
    const QPoint offCentre =
        window.frameGeometry().center() - window.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 40) << "centred on the screen";
    EXPECT_EQ(window.font().pixelSize(), 11);

    struct Control
    {
        const char* name;
        QString text;
        int pixels;
        bool bold;
    };
    const Control controls[] = {
        {"likePanel", u"I like it!"_s, 16, false},
        {"dislikePanel", u"I dislike it!"_s, 16, false},
        {"headingLabel", u"We would really appreciate your feedback."_s, 16, false},
        {"questionLabel", u"What did you like or dislike?"_s, 13, true},
        {"feedbackTextEdit", u""_s, 13, false},
        {"emailLabel", u"Include my e-mail:"_s, 13, false},
        {"emailEdit", u""_s, 13, false},
        {"sendButton", u"Send"_s, 16, false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        const QWidget* widget = control<QWidget>(window, c.name);
        QString text;
        if (const auto* panel = qobject_cast<const ChoicePanel*>(widget))
            text = panel->caption();
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            text = button->text();
        else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
            text = memo->toPlainText();
        else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            text = edit->text();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(widget->font().families().value(0), u"Tahoma"_s);
        EXPECT_EQ(widget->font().pixelSize(), c.pixels);
        EXPECT_EQ(widget->font().bold(), c.bold);
    }

    // The choice panels across the top, the button at the bottom right.
    const QWidget* top = control<QWidget>(window, "choiceBar");
    EXPECT_EQ(top->geometry(), QRect(0, 0, 525, 46));
    const QWidget* like = control<ChoicePanel>(window, "likePanel");
    const QWidget* dislike = control<ChoicePanel>(window, "dislikePanel");
    EXPECT_EQ(like->geometry(), QRect(0, 0, 525 - 256, 46));
    EXPECT_EQ(dislike->geometry(), QRect(525 - 256, 0, 256, 46));
    // The share of a picture's pixels that its drawing covers.
    const auto covered = [](const QImage& image) {
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        return double(opaque) / std::max(1, int(image.width() * image.height()));
    };
    for (const char* name : {"likePicture", "dislikePicture"}) {
        auto* picture = control<FeedbackPicture>(window, name);
        EXPECT_TRUE(picture->isValid()) << name;
        EXPECT_EQ(picture->size(), QSize(32, 32)) << name;
        EXPECT_LT(picture->x(), 16) << name << " lies at the left of its panel";
        QImage drawn(picture->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        picture->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_GT(covered(drawn), 0.2) << name << " is drawn";
    }
    const auto* send = control<QPushButton>(window, "sendButton");
    EXPECT_EQ(send->size(), QSize(172, 33));
    ASSERT_FALSE(send->icon().isNull());
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QImage icon = send->icon().pixmap(QSize(16, 16), 1.0, mode).toImage();
        EXPECT_EQ(icon.size(), QSize(16, 16));
        EXPECT_GT(covered(icon), 0.2) << "the send picture is drawn in mode " << mode;
    }
    const QPoint fromCorner = QPoint(525, 326) - send->geometry().bottomRight();
    EXPECT_LE(fromCorner.manhattanLength(), 24) << "the button lies at the bottom right";
    EXPECT_EQ(control<QPlainTextEdit>(window, "feedbackTextEdit")->verticalScrollBarPolicy(),
              Qt::ScrollBarAlwaysOn);
}

// The address box takes 100 characters; the text 10000 as it is sent, each line break counting
// as CR LF. What comes in beyond that is cut from its end, never leaving half a character.
TEST_F(FeedbackWindowTest, TextLengthsAreBounded)
{
    FeedbackWindow& window = createForm();
    auto* email = control<QLineEdit>(window, "emailEdit");
    QTest::keyClicks(email, QString(120, u'e'));
    EXPECT_EQ(email->text(), QString(100, u'e'));

    auto* memo = control<QPlainTextEdit>(window, "feedbackTextEdit");
    const QString first(9990, u'a');
    memo->insertPlainText(first);
    memo->insertPlainText(QString(20, u'b'));
    EXPECT_EQ(memo->toPlainText(), first + QString(10, u'b'));
    QTest::keyClick(memo, Qt::Key_C);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->toPlainText(), first + QString(10, u'b')) << "typing at the limit adds nothing";

    memo->clear();
    const QString lines = u"x\n"_s.repeated(3500);
    memo->insertPlainText(lines);
    const QString kept = memo->toPlainText();
    EXPECT_TRUE(lines.startsWith(kept));
    EXPECT_GE(textWithCrLf(kept).size(), 9999);
    EXPECT_LE(textWithCrLf(kept).size(), 10000);

    memo->setPlainText(QString(9999, u'a') + u"\U0001F600\U0001F600"_s);
    EXPECT_EQ(memo->toPlainText(), QString(9999, u'a'));

    // A line break within a paragraph (Shift+Return) is sent as CR LF too.
    memo->setPlainText(QString(9998, u'a'));
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(memo, Qt::Key_B);
    EXPECT_EQ(textWithCrLf(memo->toPlainText()), QString(9998, u'a') + u"\r\n"_s);
}

// Each case starts a new window, clicks as listed, sends "Nice." and reads the choice from
// the post; the panels show the choice by their colours and bevels.
TEST_F(FeedbackWindowTest, ChoiceToggles)
{
    struct Click
    {
        const char* target;
        Qt::MouseButton button;
    };
    struct Case
    {
        const char* what;
        std::vector<Click> clicks;
        QString prefix;
    };
    const Qt::MouseButton left = Qt::LeftButton;
    const Case cases[] = {
        {"no click", {}, u""_s},
        {"like", {{"likePanel", left}}, u"I like it!\r"_s},
        {"dislike", {{"dislikePanel", left}}, u"I dislike it!\r"_s},
        {"like twice", {{"likePanel", left}, {"likePanel", left}}, u""_s},
        {"like, then dislike", {{"likePanel", left}, {"dislikePanel", left}}, u"I dislike it!\r"_s},
        {"dislike, then like", {{"dislikePanel", left}, {"likePanel", left}}, u"I like it!\r"_s},
        {"on the pictures",
         {{"likePicture", left}, {"dislikePicture", left}},
         u"I dislike it!\r"_s},
        {"picture, then its panel", {{"likePicture", left}, {"likePanel", left}}, u""_s},
        {"other buttons",
         {{"likePanel", Qt::RightButton}, {"dislikePicture", Qt::MiddleButton}},
         u""_s},
        {"other buttons keep a choice",
         {{"dislikePanel", left},
          {"dislikePanel", Qt::RightButton},
          {"likePanel", Qt::RightButton}},
         u"I dislike it!\r"_s},
    };
    const ChoicePanel::Colours colours = ChoicePanel::systemColours();
    ASSERT_NE(colours.face, colours.highlight);
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedbackWindow& window = createForm();
        for (const Click& click : c.clicks)
            QTest::mouseClick(control<QWidget>(window, click.target), click.button);
        for (const char* name : {"likePanel", "dislikePanel"}) {
            const auto* panel = control<ChoicePanel>(window, name);
            const bool selected = c.prefix.startsWith(panel->caption()) && !c.prefix.isEmpty();
            EXPECT_EQ(panel->background(), selected ? colours.highlight : colours.face) << name;
            EXPECT_EQ(panel->palette().color(QPalette::WindowText),
                      selected ? colours.highlightText : colours.faceText)
                << name;
            EXPECT_EQ(panel->frameShadow(), selected ? QFrame::Sunken : QFrame::Raised) << name;
        }
        expectBox();
        writeAndSend(u"Nice."_s);
        const std::vector<QStringList> all = posts();
        ASSERT_EQ(all.size(), ++sent);
        EXPECT_EQ(all.back().value(3), u"feedback="_s + c.prefix + u"Nice."_s);
        EXPECT_EQ(all.back().size(), 4) << "no address: no e-mail field";
    }
}

// An empty or blank text sends nothing, whatever the choice: the focus goes to the text box
// (with the system's beep) and the window stays as it was.
TEST_F(FeedbackWindowTest, BlankTextSendsNothing)
{
    for (const QString& text : {u""_s, u"  \n\t \n "_s}) {
        FeedbackWindow& window = createForm();
        QTest::mouseClick(control<ChoicePanel>(window, "likePanel"), Qt::LeftButton);
        writeAndSend(text, u"me@example.com"_s);
        EXPECT_EQ(window.focusWidget(), control<QPlainTextEdit>(window, "feedbackTextEdit"));
        EXPECT_FALSE(formDestroyed());
        EXPECT_TRUE(control<ChoicePanel>(window, "likePanel")->isSelected());
    }
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(boxes().isEmpty());
}

// A rejected address shows the failure box, puts the focus in the address box and sends
// nothing; once mended, the same window sends with the trimmed address.
TEST_F(FeedbackWindowTest, EmailAddressIsCheckedAndTrimmed)
{
    FeedbackWindow& window = createForm();
    auto* memo = control<QPlainTextEdit>(window, "feedbackTextEdit");
    auto* email = control<QLineEdit>(window, "emailEdit");
    memo->setPlainText(u"Hello"_s);
    qsizetype shown = 0;
    for (const QString& address : {u"not an address"_s, u" me@example "_s, u"me@exämple.com"_s}) {
        SCOPED_TRACE(address.toStdString());
        email->setText(address);
        expectBox();
        clickSend();
        ASSERT_EQ(boxes().size(), ++shown);
        EXPECT_EQ(boxes().last().title, u"Failure"_s);
        EXPECT_EQ(boxes().last().text, u"Invalid e-mail address!"_s);
        EXPECT_EQ(boxes().last().icon, QMessageBox::Critical);
        EXPECT_EQ(window.focusWidget(), email);
        EXPECT_EQ(memo->toPlainText(), u"Hello"_s);
    }
    EXPECT_TRUE(posts().empty());

    email->setText(u"  me@example.com \t"_s);
    expectBox();
    clickSend();
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].value(4), u"email=me@example.com"_s);
    EXPECT_EQ(boxes().last().title, u"Success"_s);
}

} // namespace

namespace {

// The exact fields of a post, in order; the text keeps its inner line breaks as CR LF and
// loses the blanks and line breaks around it, and the choice ends in a single CR.
TEST_F(FeedbackWindowTest, FormFieldsAsSent)
{
    struct Case
    {
        const char* what;
        const char* panel;
        QString text;
        QString email;
        QStringList lines;
    };
    const Case cases[] = {
        {"dislike, several lines, an address",
         "dislikePanel",
         u"  \n  First line\nSecond line  \n\n"_s,
         u" someone@example.org "_s,
         {u"cmd=feedback"_s, u"appname=ZUNBRIK - Tocsinel"_s, u"version=5.0"_s,
          u"feedback=I dislike it!\rFirst line\r\nSecond line"_s, u"email=someone@example.org"_s}},
        {"like, one line, no address",
         "likePanel",
         u"Works well & fast: 100%"_s,
         u""_s,
         {u"cmd=feedback"_s, u"appname=ZUNBRIK - Tocsinel"_s, u"version=5.0"_s,
          u"feedback=I like it!\rWorks well & fast: 100%"_s}},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedbackWindow& window = createForm();
        QTest::mouseClick(control<ChoicePanel>(window, c.panel), Qt::LeftButton);
        expectBox();
        writeAndSend(c.text, c.email);
        ASSERT_EQ(posts().size(), ++sent);
        EXPECT_EQ(posts().back(), c.lines);
    }
}

// Only "OK" (blanks and line breaks around it aside) is a success: the success box, then the
// window closes and frees itself. Anything else, an error status of the plain post or no
// service at all, shows the failure box and keeps the window with all that was entered.
TEST_F(FeedbackWindowTest, AnswersDecideSuccess)
{
    struct Case
    {
        std::string body;
        int status;
        bool success;
    };
    const Case cases[] = {
        {"OK\r\n", 200, true}, {" OK ", 200, true},
        {"ok", 200, false},    {"OK\r\nsecond line", 200, false},
        {"OK", 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status));
        setAnswer(c.body, c.status);
        FeedbackWindow& window = createForm();
        QTest::mouseClick(control<ChoicePanel>(window, "dislikePanel"), Qt::LeftButton);
        expectBox();
        writeAndSend(u"Thanks."_s, u"me@example.com"_s);
        ASSERT_FALSE(boxes().isEmpty());
        const ModalAnswerer::Box box = boxes().last();
        EXPECT_EQ(box.title, c.success ? u"Success"_s : u"Failure"_s);
        EXPECT_EQ(box.text, c.success ? SuccessText : FailureText);
        EXPECT_EQ(box.icon, c.success ? QMessageBox::Information : QMessageBox::Critical);
        ASSERT_EQ(formDestroyed(), c.success);
        if (!c.success) {
            EXPECT_EQ(control<QPlainTextEdit>(window, "feedbackTextEdit")->toPlainText(),
                      u"Thanks."_s);
            EXPECT_EQ(control<QLineEdit>(window, "emailEdit")->text(), u"me@example.com"_s);
            EXPECT_TRUE(control<ChoicePanel>(window, "dislikePanel")->isSelected());
        }
    }

    const RefusingPort nobody;
    createForm(nobody.hostAndPort());
    expectBox();
    writeAndSend(u"Anyone there?"_s);
    EXPECT_EQ(boxes().last().text, FailureText);
    EXPECT_FALSE(formDestroyed());
}

// Reads one request from a raw connection: a TLS handshake gets a plain HTTP error, as a plain
// web server on that port gives it (a port without TLS, so the plain post may follow); a plain
// request is answered "OK". Records how each connection began.
class SchemeRecorder
{
public:
    RawTcpServer::Behaviour behaviour()
    {
        return [this](int socket, const std::atomic<bool>& stopping) {
            std::string in;
            char buffer[4096];
            while (!stopping.load()) {
                pollfd ready{socket, POLLIN, 0};
                if (poll(&ready, 1, 50) <= 0)
                    continue;
                const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                in.append(buffer, static_cast<std::size_t>(got));
                if (in[0] == '\x16') {
                    record("TLS handshake");
                    const std::string refusal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                                "Connection: close\r\n\r\n";
                    send(socket, refusal.data(), refusal.size(), MSG_NOSIGNAL);
                    return;
                }
                const std::size_t headEnd = in.find("\r\n\r\n");
                if (headEnd == std::string::npos)
                    continue;
                const std::size_t lengthAt = in.find("Content-Length: ");
                const std::size_t length =
                    lengthAt < headEnd ? std::stoul(in.substr(lengthAt + 16)) : 0;
                if (in.size() < headEnd + 4 + length)
                    continue;
                record(in.substr(0, in.find("\r\n")));
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                           "Content-Length: 2\r\nConnection: close\r\n\r\nOK";
                send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
                return;
            }
        };
    }
    std::vector<std::string> starts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    void record(std::string start)
    {
        const std::lock_guard lock(m_mutex);
        m_starts.push_back(std::move(start));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_starts;
};

TEST_F(FeedbackWindowTest, SecurePostFirstThenPlain)
{
    SchemeRecorder recorder;
    RawTcpServer service(recorder.behaviour());
    const QString host = service.url(QString()).mid(7); // "127.0.0.1:<port>"
    createForm(host);
    expectBox();
    writeAndSend(u"Order matters."_s);
    EXPECT_EQ(recorder.starts(),
              (std::vector<std::string>{"TLS handshake", "POST /php/feedback.php HTTP/1.1"}));
    EXPECT_EQ(boxes().last().title, u"Success"_s);
    EXPECT_TRUE(formDestroyed());
}

// Escape in the text box, the address box or on the button closes the window, shown modally as
// the main window shows it, and the window frees itself; nothing is sent.
TEST_F(FeedbackWindowTest, EscapeClosesWithoutSending)
{
    // The window runs modally here: the box answerer would take it for a box.
    m_modals.reset();
    for (const char* name : {"feedbackTextEdit", "emailEdit", "sendButton"}) {
        SCOPED_TRACE(name);
        QPointer<FeedbackWindow> window =
            new FeedbackWindow({m_service.hostAndPort(), u"ZUNBRIK"_s, u"Tocsinel"_s, u"5.0"_s});
        control<QPlainTextEdit>(*window, "feedbackTextEdit")->setPlainText(u"Never sent"_s);
        control<QLineEdit>(*window, "emailEdit")->setText(u"me@example.com"_s);
        QWidget* target = control<QWidget>(*window, name);
        QTimer::singleShot(0, target, [target] {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
        });
        // Should Escape not close it, the test ends the wait itself.
        QTimer::singleShot(5000, window, [window] {
            ADD_FAILURE() << "Escape did not close the window";
            window->done(QDialog::Rejected);
        });
        EXPECT_EQ(window->exec(), QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << "the window freed itself";
        delete window.data();
    }
    EXPECT_TRUE(posts().empty());
}

// An unselected choice reads as one of the window's buttons in either look: light under
// Classic, the dark theme's button face under Dark. A selected one shows the desktop's
// highlight in both, and what the panels show is what is sent.
TEST_F(FeedbackWindowTest, UnselectedChoicesWearTheLooksButtonFaceAndSelectedTheHighlight)
{
    Theme::apply(0);
    const QPalette desktop = QApplication::palette();
    struct Restore
    {
        ~Restore() { Theme::apply(0); }
    } restore;
    const auto lightness = [](const QColor& colour) { return colour.toHsl().lightness(); };
    ASSERT_GT(lightness(desktop.color(QPalette::Button)), 128)
        << "the test expects a light desktop";

    for (int theme : {0, 1}) {
        SCOPED_TRACE(Theme::styleName(theme));
        Theme::apply(theme);
        const QPalette look = QApplication::palette();
        FeedbackWindow& window = createForm();
        auto* like = control<ChoicePanel>(window, "likePanel");
        const auto* dislike = control<ChoicePanel>(window, "dislikePanel");
        for (const ChoicePanel* panel : {static_cast<const ChoicePanel*>(like), dislike}) {
            EXPECT_EQ(panel->background(), look.color(QPalette::Button));
            EXPECT_EQ(panel->palette().color(QPalette::WindowText),
                      look.color(QPalette::WindowText));
        }
        if (theme == 0) {
            EXPECT_EQ(like->background(), desktop.color(QPalette::Button)) << "Classic as before";
        } else {
            EXPECT_LT(lightness(like->background()), 100) << "a light panel on a dark window";
            EXPECT_GT(lightness(like->palette().color(QPalette::WindowText)), 160);
        }

        QTest::mouseClick(like, Qt::LeftButton);
        EXPECT_EQ(like->background(), desktop.color(QPalette::Highlight));
        EXPECT_EQ(like->palette().color(QPalette::WindowText),
                  desktop.color(QPalette::HighlightedText));
        EXPECT_EQ(dislike->background(), look.color(QPalette::Button));
        expectBox();
        writeAndSend(u"Looks fine."_s);
        const std::vector<QStringList> sent = posts();
        ASSERT_EQ(sent.size(), std::size_t(theme + 1));
        EXPECT_TRUE(sent.back().contains(u"feedback=I like it!\rLooks fine."_s))
            << sent.back().join(u" | ").toStdString();
    }
}

} // namespace
