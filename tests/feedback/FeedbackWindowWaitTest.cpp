// The wait for the service's answer: the window keeps painting, shows the busy cursor, takes
// no action from the user until the answer is in, and lets the program close meanwhile.
#include "app/ModalAnswerer.h"
#include "feedback/ChoicePanel.h"
#include "feedback/FeedbackWindowTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

/// A maker's service that holds each request until release() (or ten seconds), then answers
/// "OK".
class HeldService
{
public:
    HeldService()
        : m_server([this](const httplib::Request&, httplib::Response& response) {
              std::unique_lock lock(m_mutex);
              ++m_arrived;
              m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
              response.set_content("OK", "text/plain");
          })
    {
    }
    ~HeldService() { release(); }

    QString host() const { return m_server.hostAndPort(); }
    int arrived() const
    {
        const std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<LoopbackHttpServer::Request> requests() const { return m_server.requests(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_released = false;
    LoopbackHttpServer m_server;
};

/// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// While the post waits, the program's event loop runs (timers fire, the window repaints) under
// the busy cursor; what the user does to the window meanwhile (Escape, another click on Send or
// on a choice) changes nothing. The answer then comes as usual.
TEST_F(FeedbackWindowTest, WindowWaitsForTheAnswer)
{
    HeldService service;
    FeedbackWindow& window = createForm(service.host());
    auto* memo = control<QPlainTextEdit>(window, "feedbackTextEdit");
    auto* send = control<QPushButton>(window, "sendButton");
    PaintCounter paints;
    memo->viewport()->installEventFilter(&paints);
    QTest::mouseClick(control<ChoicePanel>(window, "likePanel"), Qt::LeftButton);

    bool busyCursorSeen = false;
    bool repainted = false;
    int paintsBefore = -1;
    QTimer during;
    during.setInterval(10);
    QObject::connect(&during, &QTimer::timeout, &during, [&] {
        if (service.arrived() == 0)
            return;
        const QCursor* cursor = QApplication::overrideCursor();
        busyCursorSeen = cursor && cursor->shape() == Qt::BusyCursor;
        if (paintsBefore < 0) {
            paintsBefore = paints.count;
            memo->viewport()->update();
            return;
        }
        repainted = paints.count > paintsBefore;
        during.stop();
        QTest::keyClick(memo, Qt::Key_Escape);
        QTest::mouseClick(control<ChoicePanel>(window, "dislikePanel"), Qt::LeftButton);
        QTest::mouseClick(send, Qt::LeftButton);
        service.release();
    });
    during.start();
    expectBox();
    writeAndSend(u"Patience."_s);

    EXPECT_TRUE(busyCursorSeen);
    EXPECT_TRUE(repainted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const std::vector<LoopbackHttpServer::Request> requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(decodeForm(requests[0].body).value(3), u"feedback=I like it!\rPatience."_s);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].title, u"Success"_s);
    EXPECT_TRUE(formDestroyed());
}

// The program closes the window during the wait (the user cannot: the close box waits like
// every input): the post is abandoned at once, no box follows, and the window frees itself.
TEST_F(FeedbackWindowTest, ClosingTheWindowAbandonsThePost)
{
    HeldService service;
    FeedbackWindow& window = createForm(service.host());
    QTimer during;
    during.setInterval(10);
    QObject::connect(&during, &QTimer::timeout, &window, [&] {
        if (service.arrived() > 0) {
            during.stop();
            window.close();
        }
    });
    during.start();
    writeAndSend(u"Never mind."_s);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(formDestroyed());
}

// Run in a child process: the program's main loop runs, the user sends, and the program is
// told to quit while the post waits. The window closes, the wait ends without any box, the
// cursor is restored and the program's loop returns.
int failuresAfterQuitWhileWaiting()
{
    HeldService service;
    QPointer<FeedbackWindow> window =
        new FeedbackWindow({service.host(), u"ZUNBRIK"_s, u"Tocsinel"_s, u"5.0"_s});
    window->show();
    control<QPlainTextEdit>(*window, "feedbackTextEdit")->setPlainText(u"Bye."_s);
    ModalAnswerer boxes;
    bool clickReturned = false;
    QTimer::singleShot(0, window, [&] {
        QTest::mouseClick(control<QPushButton>(*window, "sendButton"), Qt::LeftButton);
        clickReturned = true;
    });
    QTimer quitter;
    quitter.setInterval(10);
    QObject::connect(&quitter, &QTimer::timeout, &quitter, [&] {
        if (service.arrived() > 0)
            QCoreApplication::quit();
    });
    quitter.start();
    // Should the loop not end, the program ends with a failure of its own.
    QTimer::singleShot(20000, &quitter, [] { std::_Exit(3); });
    QApplication::exec();
    int failures = 0;
    const auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    check(clickReturned, "the send step returned");
    check(boxes.boxes().isEmpty(), "no box was shown");
    check(QApplication::overrideCursor() == nullptr, "the cursor was restored");
    check(window.isNull() || !window->isVisible(), "the window was closed");
    delete window.data();
    return failures;
}

void quitWhileWaiting()
{
    const int failures = failuresAfterQuitWhileWaiting();
    std::fflush(stderr);
    std::_Exit(failures == 0 ? 0 : 1);
}

TEST(FeedbackWindowQuitTest, ProgramQuitsDuringTheWait)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileWaiting(), ::testing::ExitedWithCode(0), "");
}

} // namespace
