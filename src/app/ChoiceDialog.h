#pragma once

#include <QMessageBox>
#include <QStringList>

/// Shows the platform's standard message dialog for "message" with the icon of "kind"
/// and the given buttons, titled "caption"; the buttons get "buttonTexts" one by one in
/// the order the dialog holds them. Returns the pressed button.
QMessageBox::StandardButton showChoiceDialog(QWidget* parent, const QString& message,
                                             QMessageBox::Icon kind,
                                             QMessageBox::StandardButtons buttons,
                                             const QString& caption,
                                             const QStringList& buttonTexts);
