#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

/// Writes CSV rows to a device: UTF-8 without byte order mark, fields separated by commas,
/// every row ended by CR LF, and a field quoted (with its quotes doubled) when it holds a
/// comma, a quote, CR or LF, as RFC 4180 has it. A text that a spreadsheet would run as a
/// formula (starting with "=", "+", "-", "@", tab or CR) gets a leading "'", unless it is a
/// number. Buffers, and throws HistoryError when the device refuses the bytes.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice& out);

    /// Adds a field to the current row.
    void field(const QString& text);
    /// Adds an empty field.
    void empty();
    /// Ends the current row.
    void endRow();
    /// Writes what is buffered.
    void flush();

    /// "text" as one CSV field, a formula made plain text.
    static QByteArray quoted(const QString& text);

private:
    QIODevice& m_out;
    QByteArray m_buffer;
    bool m_rowStarted = false;
};
