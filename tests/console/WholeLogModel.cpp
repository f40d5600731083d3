#include "WholeLogModel.h"

#include "platform/FolderLock.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct Normalised
{
    QByteArray bytes;
    qint64 lineCount = 0;
    bool changed = false;
};

constexpr char16_t Cr = 0x0d;
constexpr char16_t Lf = 0x0a;

// Reads the code units of an 8-bit character set; CR and LF bytes never occur inside
// another character in the character sets a log is kept in.
struct ByteUnits
{
    static constexpr qsizetype Size = 1;
    char16_t at(const char* p) const { return static_cast<uchar>(*p); }
    void appendCrLf(QByteArray& out) const { out.append("\r\n", 2); }
};

struct Utf16Units
{
    static constexpr qsizetype Size = 2;
    bool bigEndian = false;

    char16_t at(const char* p) const
    {
        const auto first = static_cast<uchar>(p[0]);
        const auto second = static_cast<uchar>(p[1]);
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    void appendCrLf(QByteArray& out) const
    {
        out.append(bigEndian ? QByteArrayView("\0\r\0\n", 4) : QByteArrayView("\r\0\n\0", 4));
    }
};

// The position after the line end that starts at `i`, which holds CR or LF.
template <typename Units>
qsizetype skipLineEnd(const char* data, qsizetype size, qsizetype i, Units units)
{
    constexpr qsizetype U = Units::Size;
    if (units.at(data + i) == Cr && i + 2 * U <= size && units.at(data + i + U) == Lf)
        return i + 2 * U;
    return i + U;
}

template <typename Units>
Normalised normaliseUnits(const QByteArray& file, qsizetype markSize, Units units)
{
    constexpr qsizetype U = Units::Size;
    const char* data = file.constData();
    const qsizetype size = file.size();

    // First pass: count the lines and see whether anything needs changing, so that a
    // file already in normal form is kept without a copy.
    Normalised result;
    qsizetype lineStart = markSize;
    for (qsizetype i = markSize; i < size;) {
        const char16_t c = units.at(data + i);
        if (c != Cr && c != Lf) {
            i += U;
            continue;
        }
        const qsizetype next = skipLineEnd(data, size, i, units);
        if (c != Cr || next != i + 2 * U)
            result.changed = true;
        ++result.lineCount;
        i = lineStart = next;
    }
    if (lineStart < size) {
        ++result.lineCount;
        result.changed = true;
    }
    if (!result.changed) {
        result.bytes = file;
        return result;
    }

    QByteArray out;
    out.reserve(size + result.lineCount * 2 * U);
    out.append(data, markSize);
    lineStart = markSize;
    for (qsizetype i = markSize; i < size;) {
        const char16_t c = units.at(data + i);
        if (c != Cr && c != Lf) {
            i += U;
            continue;
        }
        out.append(data + lineStart, i - lineStart);
        units.appendCrLf(out);
        i = lineStart = skipLineEnd(data, size, i, units);
    }
    if (lineStart < size) {
        out.append(data + lineStart, size - lineStart);
        units.appendCrLf(out);
    }
    result.bytes = out;
    return result;
}

template <typename Units>
QStringList splitUnits(QByteArrayView file, qsizetype markSize, Units units,
                       const LogFileCodec& codec)
{
    constexpr qsizetype U = Units::Size;
    const char* data = file.data();
    const qsizetype size = file.size() - (file.size() - markSize) % U;
    QStringList lines;
    qsizetype lineStart = markSize;
    for (qsizetype i = markSize; i < size;) {
        const char16_t c = units.at(data + i);
        if (c != Cr && c != Lf) {
            i += U;
            continue;
        }
        lines.append(codec.decodeLine(file.sliced(lineStart, i - lineStart)));
        i = lineStart = skipLineEnd(data, size, i, units);
    }
    if (lineStart < file.size())
        lines.append(codec.decodeLine(file.sliced(lineStart)));
    return lines;
}

qsizetype markSizeOf(const LogFileCodec& codec)
{
    return codec.byteOrderMark().size();
}

bool isUtf16(const LogFileCodec& codec)
{
    return codec.encoding() == LogFileCodec::Encoding::Utf16LeBom ||
           codec.encoding() == LogFileCodec::Encoding::Utf16BeBom;
}

Normalised normalise(const LogFileCodec& codec, const QByteArray& file)
{
    const qsizetype markSize = markSizeOf(codec);
    if (!isUtf16(codec))
        return normaliseUnits(file, markSize, ByteUnits{});
    const Utf16Units units{codec.encoding() == LogFileCodec::Encoding::Utf16BeBom};
    if ((file.size() - markSize) % 2 == 0)
        return normaliseUnits(file, markSize, units);
    Normalised result = normaliseUnits(file + '\0', markSize, units);
    result.changed = true;
    return result;
}

QStringList splitLines(const LogFileCodec& codec, QByteArrayView file)
{
    const qsizetype markSize = markSizeOf(codec);
    if (!isUtf16(codec))
        return splitUnits(file, markSize, ByteUnits{}, codec);
    return splitUnits(file, markSize,
                      Utf16Units{codec.encoding() == LogFileCodec::Encoding::Utf16BeBom}, codec);
}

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

WholeLogModel::WholeLogModel(qint64 maxFileSize) : m_maxFileSize(maxFileSize) {}

void WholeLogModel::reset()
{
    m_codec = LogFileCodec();
    m_bytes = QByteArray();
    m_unwritten.clear();
    m_lineCount = 0;
    m_fileInSync = false;
    m_writtenModified = 0;
}

void WholeLogModel::load(const QString& logFilePath) noexcept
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
WholeLogModel::ReadResult WholeLogModel::readFile()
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
    Normalised normalised = normalise(m_codec, data);
    data = QByteArray();
    m_bytes = std::move(normalised.bytes);
    m_lineCount = normalised.lineCount + m_unwritten.size();
    // A file that needed its line ends mended is replaced whole at the next write.
    m_fileInSync = !normalised.changed;
    m_writtenModified = modified;
    return ReadResult::Read;
}

void WholeLogModel::logSnapshot(const QStringList& consoleLines) noexcept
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

QStringList WholeLogModel::lines() const
{
    return splitLines(m_codec, m_bytes) + m_unwritten;
}

QString WholeLogModel::folder() const
{
    return QFileInfo(m_path).absolutePath();
}

void WholeLogModel::writeFile()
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
bool WholeLogModel::moveAsideUnreadableFile()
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

WholeLogModel::AppendResult WholeLogModel::appendToFile(const QByteArray& tail)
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

bool WholeLogModel::rewriteFile(const QByteArray& tail)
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
bool WholeLogModel::fileStillAsWritten() const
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
