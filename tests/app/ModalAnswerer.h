#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

/// Watches for modal message boxes while an event loop runs (every modal box runs one) and
/// answers them: a queued answer clicks the button with that text; a box nobody expected is
/// recorded and rejected, so that a test never hangs on it.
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

    ModalAnswerer();

    /// The next box gets the button whose text (without "&") is "buttonText" clicked.
    void answerNext(const QString& buttonText);
    /// Every box seen so far, in order.
    const QList<Box>& boxes() const { return m_boxes; }
    /// Boxes seen without a queued answer.
    QList<Box> unexpected() const;
    /// Answers queued but not used yet.
    const QStringList& pendingAnswers() const { return m_answers; }

private:
    void poll();

    QTimer m_timer;
    QStringList m_answers;
    QList<Box> m_boxes;
};
