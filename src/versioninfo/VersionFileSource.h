#pragma once

#include "versioninfo/VersionByteSource.h"

#include <QFile>

// Bytes of a file, read on demand so that a large executable is never read whole.
class VersionFileSource : public VersionByteSource
{
public:
    /// Opens the file for reading; throws VersionInfoError with the system's code
    /// (ENOENT, EACCES, EISDIR ...) when it cannot.
    explicit VersionFileSource(const QString& fileName);

    quint64 size() const override;
    QByteArray read(quint64 offset, qsizetype length) const override;

private:
    mutable QFile m_file;
    quint64 m_size = 0;
};
