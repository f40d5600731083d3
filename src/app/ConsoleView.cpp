#include "app/ConsoleView.h"

#include "console/EventConsole.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace {

// A burst of writes is shown at most once in this time: about one frame of the screen.
constexpr int FrameMilliseconds = 16;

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

    m_frame = new QTimer(this);
    m_frame->setSingleShot(true);
    m_frame->setInterval(FrameMilliseconds);
    connect(m_frame, &QTimer::timeout, this, &ConsoleView::showFrame);
}

void ConsoleView::bind(EventConsole& console)
{
    m_console = &console;
    connect(m_console, &EventConsole::cleared, this, [this] {
        closeBatch();
        clear();
        m_empty = true;
        scheduleFrame();
    });
    connect(m_console, &EventConsole::textAppended, this, &ConsoleView::append);
    rebuild();
}

void ConsoleView::rebuild()
{
    closeBatch();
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
    // The writes of one frame form one edit block: the text is in the document at once, but
    // the document is laid out once, when the frame closes the block, not after every write.
    if (!m_batchOpen) {
        m_batch = QTextCursor(document());
        m_batch.beginEditBlock();
        m_batchOpen = true;
    }
    m_batch.movePosition(QTextCursor::End);
    if (newLine && !m_empty)
        m_batch.insertBlock();
    m_empty = false;
    m_batch.insertText(text, formatFor(colour));
    scheduleFrame();
}

void ConsoleView::closeBatch()
{
    if (!m_batchOpen)
        return;
    m_batchOpen = false;
    m_batch.endEditBlock();
    m_batch = QTextCursor();
}

void ConsoleView::scheduleFrame()
{
    // The text is in the document at once (shownText() has it); painting and scrolling wait
    // for the frame, so a check writing hundreds of lines costs a few paints, not one each.
    // The scroll bar is held back too: its range grows with every line.
    if (m_frame->isActive())
        return;
    viewport()->setUpdatesEnabled(false);
    verticalScrollBar()->setUpdatesEnabled(false);
    m_frame->start();
}

void ConsoleView::showFrame()
{
    // Lay out what the frame wrote, follow the newest line, then paint it all at once.
    closeBatch();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    verticalScrollBar()->setUpdatesEnabled(true);
    viewport()->setUpdatesEnabled(true);
}

QString ConsoleView::shownText() const
{
    return toPlainText();
}
