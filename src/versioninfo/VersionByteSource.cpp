/*
 * Gives every byte source a bounds check, and a checked read that turns out-of-range requests into
 * ENOEXEC before the subclass's read runs.
 */
#include "versioninfo/VersionByteSource.h"

#include "versioninfo/VersionInfoError.h"

#include <cerrno>

bool VersionByteSource::contains(quint64 offset, quint64 length) const
{
    const quint64 total = size();
    // Written as a difference, so offset + length cannot overflow; an offset equal to the size
    // with a length of 0 counts as inside.
    return offset <= total && length <= total - offset;
}

QByteArray VersionByteSource::readChecked(quint64 offset, quint64 length) const
{
    if (!contains(offset, length))
        throw VersionInfoError(
            ENOEXEC,
            QStringLiteral("%1 bytes at offset %2 lie past the end").arg(length).arg(offset));
    return read(offset, static_cast<qsizetype>(length));
}
