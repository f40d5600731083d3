// Loads arbitrary bytes as log.txt, takes a snapshot and reloads: the reloaded log must
// hold the same lines, ending with the snapshot's own. The line scanner must give the same
// normal form however the file is cut into blocks, and that form has only CR LF line ends.
#include "console/LogList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The normal form as the scanner hands it out.
class Collected final : public LogLineScanner::Sink
{
public:
    explicit Collected(const LogFileCodec& codec) : m_lineEnd(codec.encodeLine(QStringView())) {}
    void mark(QByteArrayView bytes) override { bytes_.append(bytes); }
    void text(QByteArrayView bytes) override { bytes_.append(bytes); }
    void lineEnd() override { bytes_.append(m_lineEnd); }

    QByteArray bytes_;

private:
    QByteArray m_lineEnd;
};

struct Scan
{
    QByteArray normal;
    qint64 lines;
    bool changed;
    qint64 normalSize;
};

Scan scanInBlocks(const QByteArray& file, const LogFileCodec& codec, qsizetype blockSize)
{
    Collected collected(codec);
    LogLineScanner scanner(codec, &collected);
    for (qsizetype at = 0; at < file.size(); at += blockSize)
        scanner.feed(QByteArrayView(file).sliced(at, std::min(blockSize, file.size() - at)));
    scanner.finish();
    return {collected.bytes_, scanner.lineCount(), scanner.changed(), scanner.normalSize()};
}

void checkScanner(const QByteArray& file, qsizetype blockSize)
{
    const LogFileCodec codec(LogFileCodec::detect(file));
    const Scan whole = scanInBlocks(file, codec, std::max<qsizetype>(file.size(), 1));
    const Scan cut = scanInBlocks(file, codec, blockSize);
    if (whole.normal != cut.normal || whole.lines != cut.lines || whole.changed != cut.changed ||
        whole.normalSize != cut.normalSize || whole.normal.size() != whole.normalSize)
        std::abort();
    // Unchanged means the file is its own normal form; scanning the normal form changes nothing.
    if (!whole.changed && whole.normal != file)
        std::abort();
    const Scan again = scanInBlocks(whole.normal, codec, blockSize);
    if (again.changed || again.normal != whole.normal || again.lines != whole.lines)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Memory-backed where there is one: every snapshot that replaces the file syncs it.
    static QTemporaryDir dir(QFileInfo(u"/dev/shm"_s).isWritable()
                                 ? u"/dev/shm/fuzz_loglist-XXXXXX"_s
                                 : QDir::tempPath() + u"/fuzz_loglist-XXXXXX"_s);
    static const QString path = dir.filePath(u"log.txt"_s);

    // The first byte picks how much of the rest is console text; the rest is the file.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype consoleSize =
        input.isEmpty() ? 0 : qMin(qsizetype(uchar(input[0])) % 64, input.size() - 1);
    const QByteArray console = input.mid(1, consoleSize);
    const QByteArray fileBytes = input.mid(1 + consoleSize);
    checkScanner(fileBytes, input.isEmpty() ? 1 : qsizetype(uchar(input[0]) / 64 * 3 + 1));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(fileBytes) != fileBytes.size())
            std::abort();
    }

    // Console lines are Latin-1 text without line breaks, which every log encoding holds.
    QStringList consoleLines;
    for (const QByteArray& line : console.split('\n'))
        consoleLines.append(QString::fromLatin1(line).remove(u'\r'));

    LogList log;
    log.load(path);
    const qint64 loadedLines = log.lineCount();
    log.logSnapshot(consoleLines);
    if (log.lastWrite() == LogList::WriteResult::Failed)
        std::abort();
    const QStringList lines = log.lines();
    if (lines.size() != log.lineCount() || log.lineCount() != loadedLines + 1 + consoleLines.size())
        std::abort();
    if (lines.value(loadedLines) != u"Log Count: 1"_s || lines.mid(loadedLines + 1) != consoleLines)
        std::abort();

    LogList reloaded;
    reloaded.load(path);
    if (reloaded.lines() != lines || reloaded.encoding() != log.encoding())
        std::abort();
    return 0;
}
