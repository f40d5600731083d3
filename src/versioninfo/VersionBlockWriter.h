#pragma once

#include "versioninfo/VersionFixedInfo.h"
#include "versioninfo/VersionTranslation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <utility>

// Builds genuine VS_VERSIONINFO bytes: the fixed part, string tables and a translation table,
// laid out as the Windows resource compiler lays them out.
class VersionBlockWriter
{
public:
    using Entries = QList<std::pair<QString, QString>>;

    /// Sets the fixed part's file version (major.minor.build.release).
    void setFileVersion(quint16 major, quint16 minor, quint16 build, quint16 release);
    /// Sets the fixed part's product version (major.minor.build.release).
    void setProductVersion(quint16 major, quint16 minor, quint16 build, quint16 release);
    /// Appends an entry to the translation table (written only when it has entries).
    void addTranslation(quint16 language, quint16 codePage);
    /// Appends a string table under `key` (e.g. "040904E4") with its name/value pairs in order.
    void addStringTable(const QString& key, const Entries& entries);

    /// The block's bytes; throws std::length_error when it exceeds 65535 bytes.
    QByteArray toBytes() const;

    /// One node: header, zero-terminated key, value and children, each aligned to 32 bits.
    /// `valueLength` is written as given (UTF-16 units for text, bytes for binary values).
    /// Throws std::length_error when the node exceeds 65535 bytes.
    static QByteArray encodeNode(QStringView key, bool text, const QByteArray& value,
                                 quint16 valueLength, const QList<QByteArray>& children = {});

private:
    VersionFixedInfo m_fixed;
    QList<VersionTranslation> m_translations;
    QList<std::pair<QString, Entries>> m_tables;
};
