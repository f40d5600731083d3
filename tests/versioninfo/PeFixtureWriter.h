#pragma once

#include <map>
#include <QByteArray>

// Builds a minimal but valid Windows PE file (PE32+ or PE32) whose only section, ".rsrc",
// holds a resource directory tree with the given resources. Fixture generator for tests.
class PeFixtureWriter
{
public:
    enum class Format
    {
        Pe32,
        Pe32Plus
    };

    static constexpr quint32 PeHeaderOffset = 0x40; // e_lfanew
    static constexpr quint32 ResourceFileOffset = 0x200;
    static constexpr quint32 ResourceAddress = 0x1000; // RVA of .rsrc
    static constexpr quint16 VersionType = 16;         // RT_VERSION

    explicit PeFixtureWriter(Format format = Format::Pe32Plus) : m_format(format) {}

    /// Adds a resource of numbered type, name and language (replacing an equal one).
    void addResource(quint16 type, quint16 name, quint16 language, const QByteArray& data);
    /// The file's bytes; without resources there is no section and no resource directory.
    QByteArray toBytes() const;
    /// File offset of the optional header's resource directory entry (RVA, size).
    quint32 resourceDirectoryEntryOffset() const;

private:
    QByteArray resourceSection() const;

    Format m_format;
    std::map<quint16, std::map<quint16, std::map<quint16, QByteArray>>> m_resources;
};
