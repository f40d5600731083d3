#pragma once

#include <QStringList>

class QPlainTextEdit;

/// A list control's lines: one per text line; a line break after the last line does not
/// start another line.
QStringList memoLines(const QPlainTextEdit* memo);

/// Fills a list control with these lines, each ended by a line break.
void setMemoLines(QPlainTextEdit* memo, const QStringList& lines);

/// Makes a list control show these lines. Lines added after those it shows already (a
/// discovery's append) are added at its end, so the user's caret and scroll position stay;
/// any other change fills it anew.
void showMemoLines(QPlainTextEdit* memo, const QStringList& lines);
