/*
 * Serves reads from an in-memory view, copying the requested range into a new QByteArray; a
 * negative length or a range outside the view throws VersionInfoError (EIO).
 */
#include "versioninfo/VersionBufferSource.h"

#include "versioninfo/VersionInfoError.h"

#include <cerrno>

quint64 VersionBufferSource::size() const
{
    return static_cast<quint64>(m_bytes.size());
}

QByteArray VersionBufferSource::read(quint64 offset, qsizetype length) const
{
    if (length < 0 || !contains(offset, static_cast<quint64>(length)))
        throw VersionInfoError(EIO);
    return m_bytes.sliced(static_cast<qsizetype>(offset), length).toByteArray();
}
