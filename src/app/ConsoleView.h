#pragma once

#include <QTextCursor>
#include <QTextEdit>

#include "console/ConsoleColour.h"

class EventConsole;
class QTimer;

/// Draws the event console: black background, each character in the colour it was
/// written in, a monospace font 12 pixels high, wrapping at the pane's width, always
/// scrolled to the newest line. Read-only, but text can be selected and copied.
/// Mirrors the model through its change signals, so a write costs only its own text; the
/// screen catches up once per frame, however many lines were written in it.
class ConsoleView : public QTextEdit
{
    Q_OBJECT

public:
    /// A view that shows nothing until bind() gives it its console.
    explicit ConsoleView(QWidget* parent = nullptr);
    explicit ConsoleView(EventConsole& console, QWidget* parent = nullptr);

    /// Shows "console" from now on (once).
    void bind(EventConsole& console);

    /// The text as shown, one line per console line.
    QString shownText() const;

private:
    void rebuild();
    void append(ConsoleColour colour, const QString& text, bool newLine);
    void closeBatch();
    void scheduleFrame();
    void showFrame();

    EventConsole* m_console = nullptr;
    bool m_empty = true;
    QTimer* m_frame = nullptr;
    QTextCursor m_batch;      // holds the frame's edit block open while m_batchOpen
    bool m_batchOpen = false;
};
