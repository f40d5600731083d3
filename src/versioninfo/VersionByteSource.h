#pragma once

#include <QByteArray>
#include <QtGlobal>

// Random access to the bytes of a file or a buffer, for the ELF and PE locators.
class VersionByteSource
{
public:
    virtual ~VersionByteSource() = default;

    /// Size of the whole content in bytes.
    virtual quint64 size() const = 0;
    /// Exactly `length` bytes from `offset`, which lie within size(); throws VersionInfoError
    /// when they cannot be read.
    virtual QByteArray read(quint64 offset, qsizetype length) const = 0;

    /// Whether [offset, offset + length) lies within the content.
    bool contains(quint64 offset, quint64 length) const;
    /// Exactly `length` bytes from `offset`; throws VersionInfoError (ENOEXEC) when the range
    /// lies outside the content, as a header pointing past the end of the file does.
    QByteArray readChecked(quint64 offset, quint64 length) const;
};
