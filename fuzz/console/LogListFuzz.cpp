// Loads arbitrary bytes as log.txt, takes a snapshot and reloads: the reloaded log must
// hold the same lines, ending with the snapshot's own.
#include "console/LogList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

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
