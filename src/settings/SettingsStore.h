#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The whole INI settings file held in memory: sections of key/value pairs, both kept in the
// order in which they were first written. Section and key names are compared without regard
// to letter case; a name keeps the spelling of its first write. Writes change memory only;
// save() writes the whole file at once.
//
// Another copy of the program may write the same file meanwhile. save() therefore reads the
// file again under a folder lock and writes what it holds now with this store's own writes
// since the last save on top, so neither copy undoes the other's changes.
//
// Section and key names are the program's own constants: they must not contain line breaks
// or "=" and must not begin or end with blanks. Values may hold any text; a line break in a
// value is stored as a single blank (see writeString), so a value can never add or change
// another key when the file is read again.
class SettingsStore
{
public:
    enum class OpenResult
    {
        Loaded,     // the file was read
        Missing,    // no file: empty store, the file is created by the first save
        MovedAside, // unreadable, not UTF-8 or too large: renamed to path + ".bad", empty store
        Unusable,   // as MovedAside, but the file could not be renamed and was left in place
    };

    // Larger files are not settings files written by this program.
    static constexpr qint64 MaximumFileSize = 16 * 1024 * 1024;

    /// Reads the file into a fresh store; never throws.
    OpenResult open(const QString& filePath);

    /// Why the file at filePath is not a settings file this store can read (missing, not
    /// readable, too large, not UTF-8, empty or without a single key, as a save cut short
    /// leaves it); empty when it is one. Only reads: a file it rejects is left as it is,
    /// unlike open().
    static QString readProblem(const QString& filePath);

    /// Reads the file into a fresh store as open() does, but leaves a file it rejects as it
    /// is. Returns why the file was rejected (as readProblem); empty when it was read. After a
    /// rejection the store is empty.
    QString openInPlace(const QString& filePath);

    /// Copies the settings file at filePath to copyPath as a whole, replacing an older copy
    /// (a link at copyPath is replaced, not written through) and keeping the file's
    /// permissions. Returns why it failed; empty when the copy was made or there is no file.
    static QString keepCopy(const QString& filePath, const QString& copyPath);

    /// The file that open() was given and save() writes.
    QString filePath() const { return m_filePath; }

    /// True when the section holds the key.
    bool hasKey(QStringView section, QStringView key) const;
    /// The key's text, or defaultValue when the key is absent.
    QString readString(QStringView section, QStringView key,
                       const QString& defaultValue = QString()) const;
    /// The key's whole number (notations of integerFromText), or defaultValue when the key is
    /// absent or its text is not a 32-bit whole number.
    int readInteger(QStringView section, QStringView key, int defaultValue) const;

    /// Sets the key's text in memory; each line break (CR LF, CR or LF) becomes one blank.
    void writeString(QStringView section, QStringView key, const QString& value);
    /// Sets the key to the decimal text of value in memory.
    void writeInteger(QStringView section, QStringView key, int value);
    /// Sets the key to "True" or "False" in memory.
    void writeFlag(QStringView section, QStringView key, bool value);

    /// The section names in first-written order.
    QStringList sections() const;
    /// The key names of a section in first-written order.
    QStringList keys(QStringView section) const;

    /// The file content: UTF-8 with byte-order mark, CR LF after every line.
    QByteArray serialize() const;
    /// Replaces the content with parsed file bytes; false (and an empty store) when the bytes
    /// are not UTF-8.
    bool deserialize(const QByteArray& bytes);

    /// Writes the whole file atomically (owner-only when it holds a secret): the file as it is now
    /// (another copy may have written it), with every key written here since the last save set to
    /// this store's value; memory then holds the same. A missing or unreadable file is written from
    /// memory alone. Throws SettingsWriteError on failure; memory keeps its content and the unsaved
    /// keys either way.
    void save();

    /// Whether the content holds a secret (a mail password): save() then makes the file
    /// readable by its owner only.
    bool holdsSecret() const;

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index; // case-folded key -> position in entries
    };

    void clear();
    void parseLine(QStringView line, qsizetype& current);
    const Section* findSection(QStringView name) const;
    qsizetype sectionIndexForWrite(QStringView name);
    const Entry* findEntry(QStringView section, QStringView key) const;
    static void setValue(Section& section, QStringView key, const QString& value, bool replace);
    void takeWhatOthersWrote();

    struct KeyName
    {
        QString section;
        QString key;
    };

    QString m_filePath;
    QList<Section> m_sections;
    QHash<QString, qsizetype> m_sectionIndex; // case-folded name -> position in m_sections
    QList<KeyName> m_unsaved;                 // keys written since the last successful save
};
