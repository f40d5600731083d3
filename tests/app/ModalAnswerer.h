#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

/// Watches for modal message boxes while an event loop runs (every modal box runs one) and
/// answers them: a queued answer clicks the button with that text; a box nobody expected is
/// recorded and rejected, so that a test never hangs on it. A queued handler takes the next
/// modal window of any kind instead, before any queued answer.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons; // button texts in the order the box holds them
        QString answer;      // the button clicked; empty for an unexpected box
    };

    /// Given the modal window it takes; it closes the window now or arranges to.
    using Handler = std::function<void(QWidget* modal)>;

    ModalAnswerer();

    /// The next box gets the button whose text (without "&") is "buttonText" clicked.
    void answerNext(const QString& buttonText);
    /// The next modal window goes to "handler" (once); until it closes, the answerer leaves it
    /// alone, while boxes it opens are answered as usual.
    void handleNext(Handler handler);
    /// Every box seen so far, in order.
    const QList<Box>& boxes() const { return m_boxes; }
    /// Boxes seen without a queued answer.
    QList<Box> unexpected() const;
    /// Answers queued but not used yet.
    const QStringList& pendingAnswers() const { return m_answers; }
    /// Handlers queued but not used yet.
    qsizetype pendingHandlers() const { return m_handlers.size(); }

private:
    void poll();

    QTimer m_timer;
    QStringList m_answers;
    QList<Handler> m_handlers;
    QPointer<QWidget> m_handled;
    QList<Box> m_boxes;
};
