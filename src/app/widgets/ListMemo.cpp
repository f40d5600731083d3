/*
 * Converts between a plain-text edit's contents and a list of lines, each stored ending in a line
 * break; showMemoLines appends only when the new list extends the shown one.
 */
#include "app/widgets/ListMemo.h"

#include <QPlainTextEdit>
#include <QTextCursor>

QStringList memoLines(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece: "a\nb\n" splits into a, b and "", giving two
    // lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void setMemoLines(QPlainTextEdit* memo, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    memo->setPlainText(text);
}

void showMemoLines(QPlainTextEdit* memo, const QStringList& lines)
{
    const QStringList shown = memoLines(memo);
    if (shown == lines)
        return;
    if (lines.size() <= shown.size() || lines.mid(0, shown.size()) != shown)
        return setMemoLines(memo, lines);
    QString added;
    // Text set elsewhere may lack the final break, so one is added to keep the first new line
    // apart from the last shown line.
    if (!memo->toPlainText().isEmpty() && !memo->toPlainText().endsWith(QLatin1Char('\n')))
        added += QLatin1Char('\n');
    for (const QString& line : lines.mid(shown.size()))
        added += line + QLatin1Char('\n');
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(added);
}
