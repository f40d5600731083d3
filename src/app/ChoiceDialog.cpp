/*
 * Shows a modal message box and gives its buttons custom labels, which are matched to the buttons
 * in ascending standard-button value.
 */
#include "app/ChoiceDialog.h"

#include <QAbstractButton>

#include <algorithm>

QMessageBox::StandardButton showChoiceDialog(QWidget* parent, const QString& message,
                                             QMessageBox::Icon kind,
                                             QMessageBox::StandardButtons buttons,
                                             const QString& caption, const QStringList& buttonTexts)
{
    QMessageBox box(kind, caption, message, buttons, parent);
    const QList<QAbstractButton*> held = box.buttons();
    // The dialog holds its buttons in the order of the standard button values.
    QList<QMessageBox::StandardButton> order;
    for (QAbstractButton* b : held)
        order << box.standardButton(b);
    // Sorting gives, for example, Ok, Yes, No, Cancel: with Yes|No and texts {"Keep", "Discard"},
    // Yes gets "Keep". Extra texts are ignored, and buttons without a text keep their own label.
    std::sort(order.begin(), order.end());
    for (int i = 0; i < order.size() && i < buttonTexts.size(); ++i)
        box.button(order[i])->setText(buttonTexts[i]);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
