/*
 * Helpers for the FeedbackWindowTest fixture. Each test gets a fresh box answerer, builds a shown
 * window on the loopback service, and drives it with simulated keys and clicks. It then reads back
 * the decoded posts and the recorded boxes. TearDown checks that every expected box came and no
 * other did, then destroys the window and clears any leftover busy cursor. setAnswer and the
 * service's handler share the answer and status only under m_mutex.
 */
#include "feedback/FeedbackWindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

FeedbackWindowTest::FeedbackWindowTest()
    : m_service([this](const httplib::Request&, httplib::Response& response) {
          const std::lock_guard lock(m_mutex);
          response.status = m_status;
          response.set_content(m_answer, "text/plain");
      })
{
}

void FeedbackWindowTest::SetUp()
{
    m_modals = std::make_unique<ModalAnswerer>();
}

void FeedbackWindowTest::TearDown()
{
    if (m_modals) {
        EXPECT_TRUE(m_modals->pendingAnswers().isEmpty()) << "a box that was expected never came";
        for (const ModalAnswerer::Box& box : m_modals->unexpected())
            ADD_FAILURE() << "unexpected box \"" << box.title.toStdString()
                          << "\": " << box.text.toStdString();
    }
    // m_form is null if the window already freed itself, and deleting null does nothing.
    delete m_form.data();
    // Flushes deferred deletions so the window is fully gone before the cursor check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor was left on";
    // Restores every pushed cursor so a leak fails only this test, not the next.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

FeedbackWindow& FeedbackWindowTest::createForm(const QString& host)
{
    // Drops the previous window so cases looped in one test do not pile up windows.
    delete m_form.data();
    m_form = new FeedbackWindow(
        {host.isEmpty() ? m_service.hostAndPort() : host, u"ZUNBRIK"_s, u"Tocsinel"_s, u"5.0"_s});
    m_form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form));
    return *m_form;
}

bool FeedbackWindowTest::formDestroyed()
{
    // The window frees itself through a deferred delete, so those events must run before the
    // QPointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return m_form.isNull();
}

void FeedbackWindowTest::setAnswer(std::string body, int status)
{
    const std::lock_guard lock(m_mutex);
    m_answer = std::move(body);
    m_status = status;
}

std::vector<QStringList> FeedbackWindowTest::posts() const
{
    std::vector<QStringList> found;
    for (const LoopbackHttpServer::Request& request : m_service.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/php/feedback.php");
        found.push_back(decodeForm(request.body));
    }
    return found;
}

QString FeedbackWindowTest::postedFeedback() const
{
    const std::vector<QStringList> sent = posts();
    if (sent.size() != 1) {
        ADD_FAILURE() << sent.size() << " posts instead of one";
        return QString();
    }
    for (const QString& line : sent.front()) {
        if (line.startsWith(u"feedback="_s))
            return line.mid(9);
    }
    ADD_FAILURE() << "no feedback field";
    return QString();
}

void FeedbackWindowTest::writeAndSend(const QString& text, const QString& email)
{
    auto* memo = control<QPlainTextEdit>(form(), "feedbackTextEdit");
    memo->setFocus();
    // "a\nb" is typed as a, Return, b.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, lines[i]);
    }
    if (!email.isEmpty())
        QTest::keyClicks(control<QLineEdit>(form(), "emailEdit"), email);
    clickSend();
}

void FeedbackWindowTest::clickSend()
{
    QTest::mouseClick(control<QPushButton>(form(), "sendButton"), Qt::LeftButton);
}

void FeedbackWindowTest::expectBox()
{
    m_modals->answerNext(u"OK"_s);
}

QList<ModalAnswerer::Box> FeedbackWindowTest::boxes() const
{
    return m_modals->boxes();
}

QStringList decodeForm(const std::string& body)
{
    QStringList lines;
    // Without this, split would yield one empty field rather than no lines.
    if (body.empty())
        return lines;
    for (const QByteArray& field : QByteArray::fromStdString(body).split('&')) {
        const qsizetype equals = field.indexOf('=');
        // Splits at the first "=" only, so "x=a%3Db" decodes to "x=a=b", while a field without "="
        // is decoded whole.
        lines.append(equals < 0 ? QUrl::fromPercentEncoding(field)
                                : QUrl::fromPercentEncoding(field.left(equals)) + u'=' +
                                      QUrl::fromPercentEncoding(field.mid(equals + 1)));
    }
    return lines;
}
