#pragma once

#include <QByteArray>
#include <QList>

// Builds a small ELF file (32 or 64 bit, either byte order) with named sections and a
// section name table. Fixture generator for tests.
class ElfFixtureWriter
{
public:
    static constexpr quint32 ProgBits = 1; // SHT_PROGBITS
    static constexpr quint32 NoBits = 8;   // SHT_NOBITS

    ElfFixtureWriter(bool is64, bool bigEndian) : m_is64(is64), m_big(bigEndian) {}

    /// Adds a section after those already added.
    void addSection(const QByteArray& name, const QByteArray& data, quint32 type = ProgBits);
    /// Keeps the section count and names index in section 0, as files with many sections do.
    void setExtendedNumbering(bool on) { m_extended = on; }
    /// The file's bytes: header, section data, names, then the section header table.
    QByteArray toBytes() const;
    /// File offset of the section header table in toBytes().
    quint64 sectionTableOffset() const;

private:
    struct Section
    {
        QByteArray name;
        QByteArray data;
        quint32 type;
    };

    QByteArray names() const;
    void put(QByteArray& b, qsizetype at, quint64 value, int size) const;

    bool m_is64;
    bool m_big;
    bool m_extended = false;
    QList<Section> m_sections;
};
