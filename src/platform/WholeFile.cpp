#include "platform/WholeFile.h"

#include <QSaveFile>

std::optional<QString> WriteWholeFile(const QString& fileName, const QByteArray& bytes)
{
    // Unbuffered, and written in a loop until done: with its buffer, QSaveFile (Qt 6.4)
    // commits a cut-off file when the final flush stops part way (disk full, file size limit).
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        written += count;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
