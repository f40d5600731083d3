#include "console/LogList.h"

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

void LogList::load(const QString& logFilePath) noexcept
{
    m_path = logFilePath;
    m_codec = LogFileCodec();
    m_bytes = QByteArray();
    m_lineCount = 0;
    m_snapshotCount = 0;
    m_moveAsidePending = false;
    m_fileInSync = false;
    m_writtenSize = 0;
    m_writtenModified = 0;
    m_lastWrite = WriteResult::None;
    try {
        const QFileInfo info(logFilePath);
        // Nothing to load from a missing file, and nothing of ours in a folder or a
        // device at that path: leave those alone (writing to them fails).
        if (!info.isFile())
            return;
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        QFile file(logFilePath);
        if (info.size() > m_maxFileSize || !file.open(QIODevice::ReadOnly)) {
            m_moveAsidePending = true;
            return;
        }
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError || data.size() > m_maxFileSize) {
            m_moveAsidePending = true;
            return;
        }
        m_codec = LogFileCodec(LogFileCodec::detect(data));
        LogFileCodec::Normalised normalised = m_codec.normalise(data);
        data = QByteArray();
        m_bytes = std::move(normalised.bytes);
        m_lineCount = normalised.lineCount;
        // A file that needed its line ends mended is rewritten at the first snapshot.
        m_fileInSync = !normalised.changed;
        m_writtenSize = m_bytes.size();
        m_writtenModified = modified;
    } catch (...) {
        // Out of memory: keep the file for the user rather than lose it.
        m_codec = LogFileCodec();
        m_bytes = QByteArray();
        m_lineCount = 0;
        m_fileInSync = false;
        m_writtenSize = 0;
        m_moveAsidePending = true;
    }
}

void LogList::logSnapshot(const QStringList& consoleLines) noexcept
{
    try {
        ++m_snapshotCount;
        QByteArray added = m_codec.encodeLine(u"Log Count: "_s + QString::number(m_snapshotCount));
        qint64 addedLines = 1;
        for (const QString& line : consoleLines) {
            forEachPiece(line, [&](QStringView piece) {
                added += m_codec.encodeLine(piece);
                ++addedLines;
            });
        }
        m_bytes.append(added);
        m_lineCount += addedLines;
    } catch (...) {
        m_lastWrite = WriteResult::Failed;
        return;
    }
    writeFile();
}

QStringList LogList::lines() const
{
    return m_codec.splitLines(m_bytes);
}

void LogList::writeFile()
{
    try {
        if (m_moveAsidePending && !moveAsideUnreadableFile()) {
            m_lastWrite = WriteResult::Failed;
            return;
        }
        if (m_fileInSync) {
            switch (appendToFile()) {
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
        m_lastWrite = rewriteFile() ? WriteResult::Rewritten : WriteResult::Failed;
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

LogList::AppendResult LogList::appendToFile()
{
    if (!fileStillAsWritten())
        return AppendResult::Stale;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly |
                   QIODevice::Unbuffered))
        return AppendResult::Stale;
    const QByteArrayView tail = QByteArrayView(m_bytes).sliced(m_writtenSize);
    if (file.write(tail.data(), tail.size()) != tail.size()) {
        // Take back a partly written tail, so the file stays as it was before.
        const bool restored = file.resize(m_writtenSize);
        file.close();
        m_fileInSync = restored;
        if (restored)
            m_writtenModified = modifiedTime(m_path);
        return AppendResult::Failed;
    }
    file.close();
    m_writtenSize = m_bytes.size();
    m_writtenModified = modifiedTime(m_path);
    return AppendResult::Appended;
}

bool LogList::rewriteFile()
{
    // Atomically: a failed rewrite leaves the old file as it was.
    if (WriteWholeFile(m_path, m_bytes)) {
        m_fileInSync = false;
        return false;
    }
    m_fileInSync = true;
    m_writtenSize = m_bytes.size();
    m_writtenModified = modifiedTime(m_path);
    return true;
}

// True when the file is, by size, modification time and its last bytes, what was last
// written: a cheap test whose cost does not grow with the log.
bool LogList::fileStillAsWritten() const
{
    const QFileInfo info(m_path);
    if (!info.isFile() || info.size() != m_writtenSize ||
        info.lastModified().toMSecsSinceEpoch() != m_writtenModified)
        return false;
    const qint64 checked = std::min(TailCheckSize, m_writtenSize);
    if (checked == 0)
        return true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_writtenSize - checked))
        return false;
    const QByteArray tail = file.read(checked);
    return QByteArrayView(tail) == QByteArrayView(m_bytes).sliced(m_writtenSize - checked, checked);
}
