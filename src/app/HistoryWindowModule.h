#pragma once

#include <QString>

class QWidget;

/// Opens the History window for "dataFolder" (or raises the open one) from the History window
/// module, loaded at the first call from beside the executable or the installed module folder.
/// Without the module a message box on "parent" says why the window cannot open.
void showHistoryWindow(const QString& dataFolder, QWidget* parent);

/// The module's file name (without a folder).
QString historyWindowModuleName();
