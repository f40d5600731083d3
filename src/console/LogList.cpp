#include "console/LogList.h"

#include "platform/FolderLock.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How many bytes at the end of the file are compared before appending to it.
constexpr qint64 TailCheckSize = 4096;

qint64 modifiedTime(const QString& path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

// Calls `piece` for every part of `line` between line breaks (CR LF, CR or LF), so that
// a console line that holds a break becomes the same lines that reading the file gives.
template <typename Fn> void forEachPiece(const QString& line, Fn piece)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        piece(QStringView(line).sliced(start, i - start));
        if (c == u'\r' && i + 1 < line.size() && line.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    piece(QStringView(line).sliced(start));
}

} // namespace

LogList::LogList(qint64 maxFileSize) : m_maxFileSize(maxFileSize) {}

void LogList::reset()
{
    m_codec = LogFileCodec();
    m_bytes = QByteArray();
    m_unwritten.clear();
    m_lineCount = 0;
    m_fileInSync = false;
    m_writtenModified = 0;
}

void LogList::load(const QString& logFilePath) noexcept
{
    m_path = logFilePath;
    m_snapshotCount = 0;
    m_moveAsidePending = false;
    m_lastWrite = WriteResult::None;
    try {
        reset();
        const FolderLock lock(folder());
        if (readFile() == ReadResult::Unusable)
            m_moveAsidePending = true;
    } catch (...) {
        // Out of memory: keep the file for the user rather than lose it.
        reset();
        m_moveAsidePending = true;
    }
}

// Reads the file as it is now into m_bytes (its encoding from its mark, line ends mended in
// memory). Nothing to read from a missing file, and nothing of ours in a folder or a device
// at that path: those are left alone (writing to them fails).
LogList::ReadResult LogList::readFile()
{
    const QFileInfo info(m_path);
    if (!info.isFile())
        return ReadResult::Missing;
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    QFile file(m_path);
    if (info.size() > m_maxFileSize || !file.open(QIODevice::ReadOnly))
        return ReadResult::Unusable;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError || data.size() > m_maxFileSize)
        return ReadResult::Unusable;
    // An emptied file keeps the encoding we write in.
    if (!data.isEmpty())
        m_codec = LogFileCodec(LogFileCodec::detect(data));
    LogFileCodec::Normalised normalised = m_codec.normalise(data);
    data = QByteArray();
    m_bytes = std::move(normalised.bytes);
    m_lineCount = normalised.lineCount + m_unwritten.size();
    // A file that needed its line ends mended is replaced whole at the next write.
    m_fileInSync = !normalised.changed;
    m_writtenModified = modified;
    return ReadResult::Read;
}

void LogList::logSnapshot(const QStringList& consoleLines) noexcept
{
    try {
        ++m_snapshotCount;
        m_unwritten.append(u"Log Count: "_s + QString::number(m_snapshotCount));
        qint64 addedLines = 1;
        for (const QString& line : consoleLines) {
            forEachPiece(line, [&](QStringView piece) {
                m_unwritten.append(piece.toString());
                ++addedLines;
            });
        }
        m_lineCount += addedLines;
    } catch (...) {
        m_lastWrite = WriteResult::Failed;
        return;
    }
    writeFile();
}

QStringList LogList::lines() const
{
    return m_codec.splitLines(m_bytes) + m_unwritten;
}

QString LogList::folder() const
{
    return QFileInfo(m_path).absolutePath();
}

void LogList::writeFile()
{
    try {
        const FolderLock lock(folder());
        if (m_moveAsidePending && !moveAsideUnreadableFile()) {
            m_lastWrite = WriteResult::Failed;
            return;
        }
        if (!m_fileInSync || !fileStillAsWritten()) {
            // Someone else wrote the file since: what it holds now is the record.
            switch (readFile()) {
            case ReadResult::Read:
                break;
            case ReadResult::Missing:
                m_bytes = m_codec.byteOrderMark();
                m_lineCount = m_unwritten.size();
                m_fileInSync = false;
                break;
            case ReadResult::Unusable:
                m_moveAsidePending = true;
                m_lastWrite = WriteResult::Failed;
                return;
            }
        }
        QByteArray tail;
        for (const QString& line : std::as_const(m_unwritten))
            tail += m_codec.encodeLine(line);
        if (m_fileInSync) {
            switch (appendToFile(tail)) {
            case AppendResult::Appended:
                m_lastWrite = WriteResult::Appended;
                return;
            case AppendResult::Failed:
                m_lastWrite = WriteResult::Failed;
                return;
            case AppendResult::Stale:
                break;
            }
        }
        m_lastWrite = rewriteFile(tail) ? WriteResult::Rewritten : WriteResult::Failed;
    } catch (...) {
        m_fileInSync = false;
        m_lastWrite = WriteResult::Failed;
    }
}

// Keeps a log file that could not be loaded by renaming it, so that the first write
// does not replace the user's history with only the new lines.
bool LogList::moveAsideUnreadableFile()
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink()) {
        m_moveAsidePending = false; // gone meanwhile: nothing to keep
        return true;
    }
    if (info.isDir())
        return false;
    for (int n = 1; n <= 1000; ++n) {
        const QString target =
            m_path + u".bad"_s + (n == 1 ? QString() : u'.' + QString::number(n));
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() || targetInfo.isSymLink())
            continue;
        if (!QFile::rename(m_path, target))
            return false;
        m_moveAsidePending = false;
        return true;
    }
    return false;
}

LogList::AppendResult LogList::appendToFile(const QByteArray& tail)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly |
                   QIODevice::Unbuffered))
        return AppendResult::Stale;
    const qint64 before = m_bytes.size();
    if (file.write(tail.constData(), tail.size()) != tail.size()) {
        // Take back a partly written tail, so the file stays as it was before.
        const bool restored = file.resize(before);
        file.close();
        m_fileInSync = restored;
        if (restored)
            m_writtenModified = modifiedTime(m_path);
        return AppendResult::Failed;
    }
    file.close();
    m_bytes.append(tail);
    m_unwritten.clear();
    m_writtenModified = modifiedTime(m_path);
    return AppendResult::Appended;
}

bool LogList::rewriteFile(const QByteArray& tail)
{
    // Atomically: a failed rewrite leaves the old file as it was.
    if (!writeWholeFile(m_path, m_bytes + tail).ok()) {
        m_fileInSync = false;
        return false;
    }
    m_bytes.append(tail);
    m_unwritten.clear();
    m_fileInSync = true;
    m_writtenModified = modifiedTime(m_path);
    return true;
}

// True when the file is, by size, modification time and its last bytes, what was last
// written: a cheap test whose cost does not grow with the log.
bool LogList::fileStillAsWritten() const
{
    const qint64 size = m_bytes.size();
    const QFileInfo info(m_path);
    if (!info.isFile() || info.size() != size ||
        info.lastModified().toMSecsSinceEpoch() != m_writtenModified)
        return false;
    const qint64 checked = std::min(TailCheckSize, size);
    if (checked == 0)
        return true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(size - checked))
        return false;
    const QByteArray tail = file.read(checked);
    return QByteArrayView(tail) == QByteArrayView(m_bytes).sliced(size - checked, checked);
}
