#include "app/ConsoleView.h"

#include "console/EventConsole.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

QTextCharFormat formatFor(ConsoleColour colour)
{
    QTextCharFormat format;
    format.setForeground(QColor::fromRgb(consoleColourRgb(colour)));
    return format;
}

} // namespace

ConsoleView::ConsoleView(EventConsole& console, QWidget* parent) : ConsoleView(parent)
{
    bind(console);
}

ConsoleView::ConsoleView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies(
        {QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono"), font.family()});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    setFont(font);

    // The console's own palette: a theme restyles the frame, never these colours.
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, Qt::black);
        p.setColor(group, QPalette::Text, QColor::fromRgb(consoleColourRgb(ConsoleColour::Lime)));
    }
    setPalette(p);
    viewport()->setAutoFillBackground(true);
}

void ConsoleView::bind(EventConsole& console)
{
    m_console = &console;
    connect(m_console, &EventConsole::cleared, this, [this] {
        clear();
        m_empty = true;
    });
    connect(m_console, &EventConsole::textAppended, this, &ConsoleView::append);
    rebuild();
}

void ConsoleView::rebuild()
{
    clear();
    m_empty = true;
    for (qsizetype i = 0; i < m_console->lineCount(); ++i) {
        bool first = true;
        const ConsoleLine& line = m_console->lineFragments(i);
        if (line.isEmpty())
            append(ConsoleColour::Lime, QString(), true);
        for (const ConsoleFragment& fragment : line) {
            append(fragment.colour, fragment.text, first);
            first = false;
        }
    }
}

void ConsoleView::append(ConsoleColour colour, const QString& text, bool newLine)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (newLine && !m_empty)
        cursor.insertBlock();
    m_empty = false;
    cursor.insertText(text, formatFor(colour));
    showNewest();
    // Each write is painted before the writer goes on.
    viewport()->repaint();
}

void ConsoleView::showNewest()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString ConsoleView::shownText() const
{
    return toPlainText();
}
