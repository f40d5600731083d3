/*
 * A 10 ms timer polls for the active modal widget and deals with each new one. A queued handler
 * takes it first. Otherwise a message box or other dialog gets a click on the button whose text,
 * with "&" removed, equals the first queued answer. Failing both, the window is recorded with an
 * empty answer and then rejected or closed. Every window seen goes into m_boxes, which
 * unexpected() filters for empty answers.
 */
#include "app/ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace {

QString plainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

ModalAnswerer::ModalAnswerer()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::answerNext(const QString& buttonText)
{
    m_answers.append(buttonText);
}

void ModalAnswerer::handleNext(Handler handler)
{
    m_handlers.append(std::move(handler));
}

QList<ModalAnswerer::Box> ModalAnswerer::unexpected() const
{
    QList<Box> found;
    for (const Box& box : m_boxes) {
        if (box.answer.isEmpty())
            found.append(box);
    }
    return found;
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A window given to a handler stays in m_handled and is skipped on later ticks; a box it opens
    // becomes the active modal widget instead and is answered as usual.
    if (!modal || !modal->isVisible() || modal == m_handled)
        return;
    Box seen;
    seen.title = modal->windowTitle();
    if (!m_handlers.isEmpty()) {
        seen.answer = QStringLiteral("(handled)");
        m_boxes.append(seen);
        m_handled = modal;
        m_handlers.takeFirst()(modal);
        return;
    }
    QList<QAbstractButton*> buttons;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        buttons = box->buttons();
    } else {
        buttons = modal->findChildren<QAbstractButton*>();
    }
    for (QAbstractButton* button : buttons)
        seen.buttons.append(plainText(button->text()));

    QAbstractButton* chosen = nullptr;
    if (!m_answers.isEmpty()) {
        // The loop goes on after a match, so when two buttons share a text the last one is
        // clicked.
        for (QAbstractButton* button : buttons) {
            if (plainText(button->text()) == m_answers.first())
                chosen = button;
        }
    }
    if (chosen) {
        seen.answer = m_answers.takeFirst();
        m_boxes.append(seen);
        chosen->click();
        return;
    }
    m_boxes.append(seen);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}
