#include "console/LogList.h"

#include "platform/FolderLock.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// How many bytes at the end of the file are compared before appending to it.
constexpr qint64 TailCheckSize = 4096;
// No size limit on a read: the file we wrote may have grown past the limit on what is taken
// as the log at start-up.
constexpr qint64 NoLimit = std::numeric_limits<qint64>::max();
// How much of the file is read at a time.
constexpr qint64 ReadBlockSize = 1 << 20;
// How many bytes at the end of a larger file are read to take it as it is: enough for a few
// hundred lines, so a line end that needs mending near the end is seen.
constexpr qint64 TailScanSize = 64 * 1024;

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

// Reads an open file through, block by block, into `scanner`; false on a read error, when it
// holds more than `maxSize` bytes, or when `block`, called with every block before it is fed,
// returns false.
template <typename Fn>
bool readThrough(QFile& file, LogLineScanner& scanner, qint64 maxSize, Fn block)
{
    QByteArray buffer(ReadBlockSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 count = file.read(buffer.data(), buffer.size());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        total += count;
        if (total > maxSize)
            return false;
        const QByteArrayView bytes(buffer.constData(), count);
        if (!block(bytes))
            return false;
        scanner.feed(bytes);
    }
    scanner.finish();
    return file.error() == QFileDevice::NoError;
}

// The encoding of a file that begins with `head`; an empty file keeps `current`.
LogFileCodec codecFor(QByteArrayView head, const LogFileCodec& current)
{
    return head.isEmpty() ? current : LogFileCodec(LogFileCodec::detect(head));
}

// The first bytes of an open file, enough for any byte-order mark; leaves the file at its start.
QByteArray headOf(QFile& file)
{
    const QByteArray head = file.read(4);
    file.seek(0);
    return head;
}

// The offset within `window` just after its first CR LF, when nothing before that is a line
// end of another kind; none otherwise. A LF at the very start may end a CR before the window.
std::optional<qsizetype> firstLineStart(QByteArrayView window, const LogFileCodec& codec)
{
    const qsizetype unit = codec.unitSize();
    const bool bigEndian = codec.encoding() == LogFileCodec::Encoding::Utf16BeBom;
    const auto at = [&](qsizetype i) -> char16_t {
        const auto first = static_cast<uchar>(window[i]);
        if (unit == 1)
            return first;
        const auto second = static_cast<uchar>(window[i + 1]);
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    };
    for (qsizetype i = 0; i + unit <= window.size(); i += unit) {
        const char16_t c = at(i);
        if (c == u'\n' && i == 0)
            continue;
        if (c == u'\n')
            return std::nullopt; // a lone LF
        if (c != u'\r')
            continue;
        if (i + 2 * unit > window.size() || at(i + unit) != u'\n')
            return std::nullopt; // a lone CR, or one that the window cuts off
        return i + 2 * unit;
    }
    return std::nullopt;
}

// Decodes the lines of the normal form one at a time.
class LineCollector final : public LogLineScanner::Sink
{
public:
    LineCollector(const LogFileCodec& codec, const std::function<void(const QString&)>& line)
        : m_codec(codec), m_line(line)
    {
    }
    void text(QByteArrayView bytes) override { m_current.append(bytes); }
    void lineEnd() override
    {
        m_line(m_codec.decodeLine(m_current));
        m_current.clear();
    }

private:
    const LogFileCodec& m_codec;
    const std::function<void(const QString&)>& m_line;
    QByteArray m_current;
};

// Writes the normal form into a new file, keeping its size and last bytes.
class NormalFormWriter final : public LogLineScanner::Sink
{
public:
    NormalFormWriter(WholeFileWriter& writer, const LogFileCodec& codec)
        : m_writer(writer), m_lineEnd(codec.encodeLine(QStringView()))
    {
    }
    void mark(QByteArrayView bytes) override { m_ok = m_ok && write(bytes); }
    void text(QByteArrayView bytes) override { m_ok = m_ok && write(bytes); }
    void lineEnd() override { m_ok = m_ok && write(m_lineEnd); }

    // False once a write has failed: the rest need not be read.
    bool write(QByteArrayView bytes)
    {
        if (!m_writer.write(bytes))
            return false;
        m_size += bytes.size();
        if (bytes.size() >= TailCheckSize) {
            m_tail = bytes.last(TailCheckSize).toByteArray();
            return true;
        }
        m_tail.append(bytes);
        if (m_tail.size() > 2 * TailCheckSize)
            m_tail.remove(0, m_tail.size() - TailCheckSize);
        return true;
    }
    // False once a write has failed.
    bool ok() const { return m_ok; }
    qint64 size() const { return m_size; }
    QByteArray tail() const { return m_tail.right(TailCheckSize); }

private:
    WholeFileWriter& m_writer;
    const QByteArray m_lineEnd;
    bool m_ok = true;
    qint64 m_size = 0;
    QByteArray m_tail;
};

} // namespace

LogList::LogList(qint64 maxFileSize) : m_maxFileSize(maxFileSize) {}

void LogList::reset()
{
    m_codec = LogFileCodec();
    m_unwritten.clear();
    m_firstRead = true;
    m_fileInSync = false;
    m_fileMissing = false;
    m_writtenSize = 0;
    m_writtenTail = QByteArray();
    m_writtenModified = 0;
    m_fileLines.reset();
}

// Takes only the file's encoding from its first bytes: the first snapshot reads it through.
void LogList::load(const QString& logFilePath) noexcept
{
    m_path = logFilePath;
    m_snapshotCount = 0;
    m_moveAsidePending = false;
    m_lastWrite = WriteResult::None;
    try {
        reset();
        const FolderLock lock(folder());
        const QFileInfo info(m_path);
        if (!info.isFile()) {
            m_fileMissing = true;
            m_fileLines = 0;
            return;
        }
        QFile file(m_path);
        if (info.size() > m_maxFileSize || !file.open(QIODevice::ReadOnly)) {
            m_moveAsidePending = true;
            return;
        }
        m_codec = codecFor(headOf(file), m_codec);
    } catch (...) {
        // Out of memory: keep the file for the user rather than lose it.
        reset();
        m_moveAsidePending = true;
    }
}

// Reads the file as it is now, block by block, for its encoding (from its mark), its line
// count, whether its line ends need mending, its size in normal form and its last bytes.
// Nothing to read from a missing file, and nothing of ours in a folder or a device at that
// path: those are left alone (writing to them fails).
LogList::ReadResult LogList::readFile()
{
    const QFileInfo info(m_path);
    if (!info.isFile())
        return ReadResult::Missing;
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    QFile file(m_path);
    if (info.size() > m_maxFileSize || !file.open(QIODevice::ReadOnly))
        return ReadResult::Unusable;
    // An emptied file keeps the encoding we write in.
    const LogFileCodec codec = codecFor(headOf(file), m_codec);
    if (readTailOnly(file, codec, info.size(), modified))
        return ReadResult::Read;
    LogLineScanner scanner(codec);
    QByteArray tail;
    const bool read = readThrough(file, scanner, m_maxFileSize, [&](QByteArrayView block) {
        if (block.size() >= TailCheckSize) {
            tail = block.last(TailCheckSize).toByteArray();
        } else {
            tail.append(block);
            tail = tail.right(TailCheckSize);
        }
        return true;
    });
    if (!read)
        return ReadResult::Unusable;
    m_codec = codec;
    m_fileLines = scanner.lineCount();
    m_writtenSize = scanner.normalSize();
    // A file whose line ends need mending is replaced whole at the next write.
    m_fileInSync = !scanner.changed();
    m_writtenTail = m_fileInSync ? tail : QByteArray();
    m_writtenModified = modified;
    return ReadResult::Read;
}

// Takes a larger file as it is from its last bytes alone, so that its size does not make a
// snapshot slower: when they are all in normal form (whole lines each ended by CR LF) the
// new lines are appended after them; its line count is left to be counted when asked for.
// False when the file is small (read it through), its end needs mending or the bytes cannot
// be read: then it is read through, as it may have to be replaced whole.
bool LogList::readTailOnly(QFile& file, const LogFileCodec& codec, qint64 size, qint64 modified)
{
    if (size <= TailScanSize)
        return false;
    qint64 start = size - TailScanSize;
    // UTF-16 units begin at even offsets (after a two-byte mark).
    if (codec.unitSize() == 2 && start % 2 != 0)
        ++start;
    if (!file.seek(start))
        return false;
    const QByteArray window = file.read(size - start);
    file.seek(0);
    if (window.size() != size - start)
        return false;
    const std::optional<qsizetype> lineStart = firstLineStart(window, codec);
    if (!lineStart)
        return false;
    LogLineScanner scanner(codec, nullptr, LogLineScanner::Start::LineStart);
    scanner.feed(QByteArrayView(window).sliced(*lineStart));
    scanner.finish();
    if (scanner.changed())
        return false;
    m_codec = codec;
    m_fileLines.reset();
    m_writtenSize = size;
    m_fileInSync = true;
    m_writtenTail = window.right(TailCheckSize);
    m_writtenModified = modified;
    return true;
}

void LogList::logSnapshot(const QStringList& consoleLines) noexcept
{
    try {
        ++m_snapshotCount;
        m_unwritten.append(u"Log Count: "_s + QString::number(m_snapshotCount));
        for (const QString& line : consoleLines)
            forEachPiece(line, [&](QStringView piece) { m_unwritten.append(piece.toString()); });
    } catch (...) {
        m_lastWrite = WriteResult::Failed;
        return;
    }
    writeFile();
}

qint64 LogList::lineCount() const
{
    if (!m_fileLines) {
        qint64 lines = 0;
        if (!m_moveAsidePending) {
            QFile file(m_path);
            if (QFileInfo(m_path).isFile() && file.open(QIODevice::ReadOnly)) {
                LogLineScanner scanner(codecFor(headOf(file), m_codec));
                if (readThrough(file, scanner, NoLimit, [](QByteArrayView) { return true; }))
                    lines = scanner.lineCount();
            }
        }
        m_fileLines = lines;
    }
    return *m_fileLines + m_unwritten.size();
}

QStringList LogList::lines() const
{
    QStringList result;
    forEachLine([&](const QString& line) { result.append(line); });
    return result;
}

void LogList::forEachLine(const std::function<void(const QString& line)>& line) const
{
    if (!m_moveAsidePending) {
        QFile file(m_path);
        if (QFileInfo(m_path).isFile() && file.open(QIODevice::ReadOnly)) {
            const LogFileCodec codec = codecFor(headOf(file), m_codec);
            LineCollector collector(codec, line);
            LogLineScanner scanner(codec, &collector);
            readThrough(file, scanner, NoLimit, [](QByteArrayView) { return true; });
        }
    }
    for (const QString& unwritten : m_unwritten)
        line(unwritten);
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
            ReadResult read = readFile();
            if (read == ReadResult::Unusable && m_firstRead) {
                // Unreadable from the start: kept aside before anything is written, as a
                // file found unusable at start-up is.
                m_codec = LogFileCodec();
                m_moveAsidePending = true;
                if (!moveAsideUnreadableFile()) {
                    m_lastWrite = WriteResult::Failed;
                    return;
                }
                read = readFile();
            }
            m_firstRead = false;
            m_fileMissing = false;
            switch (read) {
            case ReadResult::Read:
                break;
            case ReadResult::Missing:
                m_fileMissing = true;
                m_fileLines = 0;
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
    const qint64 before = m_writtenSize;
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
    m_writtenSize += tail.size();
    keepTail(tail);
    if (m_fileLines)
        *m_fileLines += m_unwritten.size();
    m_unwritten.clear();
    m_writtenModified = modifiedTime(m_path);
    return AppendResult::Appended;
}

// Replaces the file with its own lines in normal form and then the new ones: read from the
// file block by block as the new file is written, so the log is never held in memory. A
// failed rewrite leaves the old file as it was.
bool LogList::rewriteFile(const QByteArray& tail)
{
    qint64 size = 0;
    qint64 fileLines = 0;
    QByteArray lastBytes;
    const FileWriteResult written =
        writeWholeFileStreamed(m_path, [&](WholeFileWriter& writer) -> QString {
            NormalFormWriter out(writer, m_codec);
            QFile file(m_path);
            if (!m_fileMissing && QFileInfo(m_path).isFile() && file.open(QIODevice::ReadOnly)) {
                LogLineScanner scanner(m_codec, &out);
                // A failed write is reported by the writer; the rest is not read.
                if (!readThrough(file, scanner, m_maxFileSize,
                                 [&](QByteArrayView) { return out.ok(); }))
                    return out.ok() ? u"cannot read the log"_s : QString();
                fileLines = scanner.lineCount();
            } else {
                out.write(m_codec.byteOrderMark());
            }
            out.write(tail);
            size = out.size();
            lastBytes = out.tail();
            return {};
        });
    if (!written.ok()) {
        m_fileInSync = false;
        return false;
    }
    m_writtenSize = size;
    m_writtenTail = lastBytes;
    m_fileLines = fileLines + m_unwritten.size();
    m_unwritten.clear();
    m_fileInSync = true;
    m_fileMissing = false;
    m_writtenModified = modifiedTime(m_path);
    return true;
}

// Remembers the last bytes of the file after `written` was added to it.
void LogList::keepTail(QByteArrayView written)
{
    if (written.size() >= TailCheckSize) {
        m_writtenTail = written.last(TailCheckSize).toByteArray();
        return;
    }
    m_writtenTail.append(written);
    if (m_writtenTail.size() > TailCheckSize)
        m_writtenTail.remove(0, m_writtenTail.size() - TailCheckSize);
}

// True when the file is, by size, modification time and its last bytes, what was last
// written: a cheap test whose cost does not grow with the log.
bool LogList::fileStillAsWritten() const
{
    const qint64 size = m_writtenSize;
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
    return tail.size() == checked && m_writtenTail.size() >= checked &&
           QByteArrayView(tail) == QByteArrayView(m_writtenTail).last(checked);
}
