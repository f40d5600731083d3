#include "history/CsvWriter.h"

#include "history/HistoryReader.h"

#include <QIODevice>

namespace {

constexpr qsizetype FlushBytes = 64 * 1024;

} // namespace

CsvWriter::CsvWriter(QIODevice& out) : m_out(out) {}

QByteArray CsvWriter::quoted(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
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
    if (m_out.write(m_buffer) != m_buffer.size())
        throw HistoryError(QStringLiteral("Cannot write the export: ") + m_out.errorString());
    m_buffer.clear();
}
