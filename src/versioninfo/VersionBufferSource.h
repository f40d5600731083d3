#pragma once

#include "versioninfo/VersionByteSource.h"

#include <QByteArrayView>

// Bytes held in memory. The viewed bytes must outlive the source.
class VersionBufferSource : public VersionByteSource
{
public:
    explicit VersionBufferSource(QByteArrayView bytes) : m_bytes(bytes) {}

    quint64 size() const override;
    QByteArray read(quint64 offset, qsizetype length) const override;

private:
    QByteArrayView m_bytes;
};
