/*
 * Opens a file once and serves ranged reads by seeking and reading through the QFile it holds. The
 * size is taken at opening, and every read is checked against it before seeking.
 */
#include "versioninfo/VersionFileSource.h"

#include "versioninfo/VersionInfoError.h"

#include <cerrno>
#include <QFileInfo>

VersionFileSource::VersionFileSource(const QString& fileName) : m_file(fileName)
{
    // errno is cleared so that a code left by an earlier call is not reported for this open.
    errno = 0;
    if (!m_file.open(QIODevice::ReadOnly)) {
        // QFile refuses directories itself, without a system error.
        int code = errno;
        // A code of 0 means QFile failed without a system error: EISDIR for a directory, EIO
        // otherwise.
        if (code == 0)
            code = QFileInfo(fileName).isDir() ? EISDIR : EIO;
        throw VersionInfoError(code, fileName);
    }
    m_size = static_cast<quint64>(m_file.size());
}

quint64 VersionFileSource::size() const
{
    return m_size;
}

QByteArray VersionFileSource::read(quint64 offset, qsizetype length) const
{
    if (length < 0 || !contains(offset, static_cast<quint64>(length)))
        throw VersionInfoError(EIO, m_file.fileName());
    // A failed seek or a short read throws EIO with the file name as its detail.
    if (!m_file.seek(static_cast<qint64>(offset)))
        throw VersionInfoError(EIO, m_file.fileName());
    QByteArray bytes = m_file.read(length);
    // A file that shrank after it was opened reads short.
    if (bytes.size() != length)
        throw VersionInfoError(EIO, m_file.fileName());
    return bytes;
}
