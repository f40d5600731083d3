#pragma once

class QString;
class QWidget;

/// The one entry point of the History window module (libtocsinel_history_window.so): opens
/// the History window for "dataFolder", or raises the one already open.
using ShowHistoryWindowFunction = void (*)(const QString& dataFolder, QWidget* parent);
/// The entry point's exported name.
inline constexpr char ShowHistoryWindowSymbol[] = "tocsinel_show_history_window";
