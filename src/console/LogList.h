#pragma once

#include "console/LogFileCodec.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The log: log.txt on disk is the record, and nothing of its history is kept in memory.
// Every line ends with CR LF in the file's encoding.
//
// A snapshot appends its lines to the file as it is then. Whether the file is still what was
// last written is told cheaply by its size, modification time and last bytes; otherwise
// another copy of the program (or a person) has written it, and it is read again for its
// encoding and line ends: a small file through, a larger one only at its end (its last
// lines in normal form are taken as the file's, so neither start-up nor a snapshot costs more
// with a longer log). Only a file whose line ends need mending is replaced whole, streamed
// from itself into a new file that takes its place atomically. Start-up reads only the
// file's first bytes. Every such
// read-and-write runs under a lock on the log's folder, so two copies keep each other's
// snapshots. Write failures are silent: the lines not yet written stay here and the next
// snapshot writes them.
//
// Belongs to the user-interface thread; not thread-safe.
class LogList
{
public:
    // What the last snapshot did with the file.
    enum class WriteResult
    {
        None,      // no snapshot yet
        Appended,  // the new lines were appended
        Rewritten, // the file was replaced whole (new, or its line ends mended)
        Failed,    // the file could not be written; the lines are kept
    };

    // Files larger than this are not taken as the log (see load()).
    static constexpr qint64 DefaultMaxFileSize = qint64(1) << 30;

    explicit LogList(qint64 maxFileSize = DefaultMaxFileSize);

    // Starts afresh from the log file at `logFilePath`: its encoding (from its first bytes)
    // and a snapshot count of 0. A missing file gives an empty log. A file that cannot be
    // read or is larger than the size limit also gives an empty log, and is renamed to
    // `logFilePath` + ".bad" (or ".bad.2", ...) before the first snapshot writes.
    void load(const QString& logFilePath) noexcept;
    // Appends "Log Count: " and the snapshot number, then the given console lines, and
    // writes the log file. Never throws; a failed write leaves the lines in the log.
    void logSnapshot(const QStringList& consoleLines) noexcept;

    // The number of snapshots since load().
    qint64 snapshotCount() const { return m_snapshotCount; }
    // The number of lines in the log: the file's as last read or written (counted from the
    // file on the first call after load()), and the lines not written yet.
    qint64 lineCount() const;
    // Every line of the log as text: the file's lines as it is now, read through, and the
    // lines not written yet. Costs a read of the whole file; for tests and tools.
    QStringList lines() const;
    // Calls `line` for every line of the log in order, as lines() gives them, holding one
    // line at a time.
    void forEachLine(const std::function<void(const QString& line)>& line) const;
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
    bool readTailOnly(QFile& file, const LogFileCodec& codec, qint64 size, qint64 modified);
    void writeFile();
    bool moveAsideUnreadableFile();
    AppendResult appendToFile(const QByteArray& tail);
    bool rewriteFile(const QByteArray& tail);
    bool fileStillAsWritten() const;
    void keepTail(QByteArrayView written);
    QString folder() const;

    QString m_path;
    LogFileCodec m_codec;
    QStringList m_unwritten; // snapshot lines not in the file yet
    qint64 m_snapshotCount = 0;
    qint64 m_maxFileSize;
    bool m_moveAsidePending = false;
    bool m_firstRead = true;                   // the file has not been read through since load()
    bool m_fileInSync = false;                 // the file is in normal form and as described below
    bool m_fileMissing = false;                // at the last read there was no file to keep
    qint64 m_writtenSize = 0;                  // the file's size as last read or written
    QByteArray m_writtenTail;                  // its last bytes then (up to a few KiB)
    qint64 m_writtenModified = 0;              // its modification time then (ms since the epoch)
    mutable std::optional<qint64> m_fileLines; // its line count then, once known
    WriteResult m_lastWrite = WriteResult::None;
};
