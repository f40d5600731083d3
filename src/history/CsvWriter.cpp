/*
 * Builds CSV rows in a byte buffer. field() quotes each text and puts a comma before every field
 * but a row's first, and endRow() closes the row with CR LF and writes the buffer out once it
 * holds 64 KiB. flush() must be called at the end to write whatever remains.
 */
#include "history/CsvWriter.h"

#include "history/HistoryError.h"

#include <QIODevice>
#include <QRegularExpression>

namespace {

constexpr qsizetype FlushBytes = 64 * 1024;

// A decimal number as the export writes them ("-3.5", "-12", "1e-3"): it starts with "-" or
// "+" but is a value, not a formula.
bool isNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// Whether a spreadsheet opening the file would take the text for a formula.
bool startsFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    const bool formula = first == u'=' || first == u'+' || first == u'-' || first == u'@' ||
                         first == u'\t' || first == u'\r';
    // For example, "-3.5" starts with "-" but matches the number pattern, so it stays as it is,
    // while "-A1" gets the leading quote.
    return formula && !isNumber(text);
}

} // namespace

CsvWriter::CsvWriter(QIODevice& out) : m_out(out) {}

QByteArray CsvWriter::quoted(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (startsFormula(text))
        utf8.prepend('\'');
    const bool needsQuotes = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') ||
                             utf8.contains('\n');
    if (!needsQuotes)
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

void CsvWriter::field(const QString& text)
{
    if (m_rowStarted)
        m_buffer += ',';
    m_buffer += quoted(text);
    m_rowStarted = true;
}

void CsvWriter::empty()
{
    field(QString());
}

void CsvWriter::endRow()
{
    m_buffer += "\r\n";
    m_rowStarted = false;
    if (m_buffer.size() >= FlushBytes)
        flush();
}

void CsvWriter::flush()
{
    if (m_buffer.isEmpty())
        return;
    // On a short write the exception leaves the buffer as it was, since it is cleared only after a
    // full write.
    if (m_out.write(m_buffer) != m_buffer.size())
        throw HistoryError(QStringLiteral("Cannot write the export: ") + m_out.errorString());
    m_buffer.clear();
}
