#pragma once

#include "console/LogFileCodec.h"
#include "console/LogList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The log list as it was before it streamed the file: it holds the whole log in memory
// and writes the same bytes to log.txt that the streaming LogList must write. Tests run
// both side by side and compare the files byte for byte.
class WholeLogModel
{
public:
    // What the last snapshot did with the file.
    using WriteResult = LogList::WriteResult;

    // Files larger than this are not loaded (see load()).
    static constexpr qint64 DefaultMaxFileSize = qint64(1) << 30;

    explicit WholeLogModel(qint64 maxFileSize = DefaultMaxFileSize);

    // Starts afresh from the log file at `logFilePath`: its lines, its encoding, and a
    // snapshot count of 0. A missing file gives an empty log. A file that cannot be
    // read or is larger than the size limit also gives an empty log, and is renamed to
    // `logFilePath` + ".bad" (or ".bad.2", ...) before the first snapshot writes.
    void load(const QString& logFilePath) noexcept;
    // Appends "Log Count: " and the snapshot number, then the given console lines, and
    // writes the log file. Never throws; a failed write leaves the lines in the log.
    void logSnapshot(const QStringList& consoleLines) noexcept;

    // The number of snapshots since load().
    qint64 snapshotCount() const { return m_snapshotCount; }
    // The number of lines in the log.
    qint64 lineCount() const { return m_lineCount; }
    // Every line of the log as text.
    QStringList lines() const;
    // The log file's path as given to load().
    QString filePath() const { return m_path; }
    // The encoding that the file is written in.
    LogFileCodec::Encoding encoding() const { return m_codec.encoding(); }
    // What the last snapshot did with the file.
    WriteResult lastWrite() const { return m_lastWrite; }

private:
    enum class AppendResult
    {
        Stale, // the file is not what was last written
        Appended,
        Failed,
    };

    enum class ReadResult
    {
        Read,
        Missing,
        Unusable, // unreadable or too large: to be kept aside
    };

    void reset();
    ReadResult readFile();
    void writeFile();
    bool moveAsideUnreadableFile();
    AppendResult appendToFile(const QByteArray& tail);
    bool rewriteFile(const QByteArray& tail);
    bool fileStillAsWritten() const;
    QString folder() const;

    QString m_path;
    LogFileCodec m_codec;
    QByteArray m_bytes;      // the file's bytes as last read or written
    QStringList m_unwritten; // snapshot lines not in the file yet
    qint64 m_lineCount = 0;
    qint64 m_snapshotCount = 0;
    qint64 m_maxFileSize;
    bool m_moveAsidePending = false;
    bool m_fileInSync = false;    // the file holds exactly m_bytes
    qint64 m_writtenModified = 0; // the file's modification time then (ms since the epoch)
    WriteResult m_lastWrite = WriteResult::None;
};
