#pragma once

#include "app/ModalAnswerer.h"
#include "feedback/FeedbackWindow.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QLatin1String>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

/// A feedback window for "ZUNBRIK - Tocsinel" 5.0 whose maker's service is a plain server on
/// loopback: the secure post fails its handshake there and the plain post gets the answer set
/// by setAnswer() ("OK" to begin with). Message boxes are recorded; each one the test expects
/// is closed with "OK", and any other fails the test.
class FeedbackWindowTest : public ::testing::Test
{
protected:
    FeedbackWindowTest();
    void SetUp() override;
    void TearDown() override;

    /// A new shown window on "host" (the fixture's service unless given).
    FeedbackWindow& createForm(const QString& host = QString());
    FeedbackWindow& form() const { return *m_form; }
    /// Whether the window is gone (it frees itself when it closes).
    bool formDestroyed();

    /// The service's next answers.
    void setAnswer(std::string body, int status = 200);
    /// The form lines of every post that reached the service, decoded, one list per post.
    std::vector<QStringList> posts() const;
    /// The "feedback=" line of the only post.
    QString postedFeedback() const;

    /// Types the text into m_feedbackTextEdit as a user does (Return for each line break), and the
    /// address into m_emailEdit, then presses the Send button.
    void writeAndSend(const QString& text, const QString& email = QString());
    void clickSend();

    /// The next message box is expected: it is closed with "OK".
    void expectBox();
    /// The boxes shown so far.
    QList<ModalAnswerer::Box> boxes() const;

    LoopbackHttpServer m_service;
    std::unique_ptr<ModalAnswerer> m_modals;

private:
    mutable std::mutex m_mutex;
    std::string m_answer = "OK";
    int m_status = 200;
    QPointer<FeedbackWindow> m_form;
};

/// The window's child named "objectName"; a missing child, or one of another type, fails the
/// test and ends it.
template <typename T> T* control(const QWidget& window, const char* objectName)
{
    if (T* found = window.findChild<T*>(QLatin1String(objectName)))
        return found;
    ADD_FAILURE() << "the window has no " << T::staticMetaObject.className() << " \"" << objectName
                  << "\"";
    throw std::logic_error(std::string("no control ") + objectName);
}

/// The form lines of an application/x-www-form-urlencoded body.
QStringList decodeForm(const std::string& body);
