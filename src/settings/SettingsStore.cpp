#include "settings/SettingsStore.h"

#include "platform/FolderLock.h"
#include "platform/WholeFile.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsWriteError.h"
#include "settings/SettingValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

QString foldName(QStringView name)
{
    return name.toString().toCaseFolded();
}

// The safe form of a value: every line break (CR LF, CR or LF) becomes one blank, so that the
// value stays on its own line in the file.
QString withoutLineBreaks(const QString& value)
{
    if (!value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    QString result = value;
    result.replace(u"\r\n"_s, u" "_s);
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

// Reads at most the size cap (and one byte more, since the size of special files cannot be
// trusted); empty when the file cannot be read or is too large. It reads in pieces: asking
// QIODevice::read for the whole cap at once reserves the cap (32 MiB) for a file of a few
// hundred bytes, and a block that size, once freed, makes the C library keep later large
// blocks on its heap for good.
std::optional<QByteArray> readCapped(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > SettingsStore::MaximumFileSize)
        return std::nullopt;
    QByteArray bytes;
    char piece[16 * 1024];
    while (bytes.size() <= SettingsStore::MaximumFileSize) {
        const qint64 count = file.read(piece, sizeof piece);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        bytes.append(piece, count);
    }
    if (file.error() != QFileDevice::NoError || bytes.size() > SettingsStore::MaximumFileSize)
        return std::nullopt;
    return bytes;
}

// Why a file could not be read, in the system's words where it gave some.
QString readFailure(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() > SettingsStore::MaximumFileSize)
        return u"larger than a settings file can be"_s;
    return u"read error"_s;
}

// Renames a rejected settings file to path + ".bad", replacing an older one, so that the user
// keeps the content. False when the file could not be renamed.
bool moveAside(const QString& filePath)
{
    const QString badPath = filePath + u".bad"_s;
    QFile::remove(badPath);
    return QFile::rename(filePath, badPath);
}

} // namespace

QString SettingsStore::readProblem(const QString& filePath)
{
    SettingsStore probe;
    return probe.openInPlace(filePath);
}

QString SettingsStore::openInPlace(const QString& filePath)
{
    clear();
    m_filePath = filePath;
    if (!QFileInfo::exists(filePath))
        return u"no such file"_s;
    if (QFileInfo(filePath).isDir())
        return u"a folder, not a file"_s;
    const std::optional<QByteArray> bytes = readCapped(filePath);
    if (!bytes)
        return readFailure(filePath);
    if (!deserialize(*bytes))
        return u"not UTF-8 text"_s;
    // An editor that is still writing the file (or a save cut short) leaves it empty or with
    // no key yet; every key at its initial value would ping public hosts.
    const bool anyKey =
        std::any_of(m_sections.cbegin(), m_sections.cend(),
                    [](const Section& section) { return !section.entries.isEmpty(); });
    if (!anyKey) {
        QByteArrayView text(*bytes);
        if (text.startsWith(QByteArrayView(Utf8Bom)))
            text = text.sliced(3);
        const bool empty = text.trimmed().isEmpty();
        clear();
        return empty ? u"an empty file"_s : u"no setting in it"_s;
    }
    return {};
}

QString SettingsStore::keepCopy(const QString& filePath, const QString& copyPath)
{
    if (!QFileInfo::exists(filePath))
        return {};
    const std::optional<QByteArray> bytes = readCapped(filePath);
    if (!bytes)
        return u"cannot read \"%1\": %2"_s.arg(QDir::toNativeSeparators(filePath),
                                               readFailure(filePath));
    const FileWriteResult written = writeWholeFile(copyPath, *bytes, LinkRule::ReplaceLink);
    if (!written.ok())
        return u"cannot write \"%1\": %2"_s.arg(QDir::toNativeSeparators(copyPath),
                                                written.failure);
    // A settings file may hold secrets: the copy is as private as the file.
    QFile::setPermissions(copyPath, QFile::permissions(filePath));
    return {};
}

SettingsStore::OpenResult SettingsStore::open(const QString& filePath)
{
    clear();
    m_filePath = filePath;
    if (!QFileInfo::exists(filePath))
        return OpenResult::Missing;

    const std::optional<QByteArray> bytes = readCapped(filePath);
    if (bytes && deserialize(*bytes))
        return OpenResult::Loaded;

    clear();
    return moveAside(filePath) ? OpenResult::MovedAside : OpenResult::Unusable;
}

bool SettingsStore::hasKey(QStringView section, QStringView key) const
{
    return findEntry(section, key) != nullptr;
}

QString SettingsStore::readString(QStringView section, QStringView key,
                                  const QString& defaultValue) const
{
    const Entry* entry = findEntry(section, key);
    return entry ? entry->value : defaultValue;
}

int SettingsStore::readInteger(QStringView section, QStringView key, int defaultValue) const
{
    const Entry* entry = findEntry(section, key);
    return entry ? integerFromText(entry->value).value_or(defaultValue) : defaultValue;
}

void SettingsStore::writeString(QStringView section, QStringView key, const QString& value)
{
    setValue(m_sections[sectionIndexForWrite(section)], key, withoutLineBreaks(value), true);
    const auto same = [&](const KeyName& k) {
        return k.section.compare(section, Qt::CaseInsensitive) == 0 &&
               k.key.compare(key, Qt::CaseInsensitive) == 0;
    };
    if (std::none_of(m_unsaved.cbegin(), m_unsaved.cend(), same))
        m_unsaved.append(KeyName{section.toString(), key.toString()});
}

void SettingsStore::writeInteger(QStringView section, QStringView key, int value)
{
    writeString(section, key, QString::number(value));
}

void SettingsStore::writeFlag(QStringView section, QStringView key, bool value)
{
    writeString(section, key, flagText(value));
}

QStringList SettingsStore::sections() const
{
    QStringList names;
    names.reserve(m_sections.size());
    for (const Section& section : m_sections)
        names.append(section.name);
    return names;
}

QStringList SettingsStore::keys(QStringView section) const
{
    QStringList names;
    if (const Section* found = findSection(section)) {
        names.reserve(found->entries.size());
        for (const Entry& entry : found->entries)
            names.append(entry.key);
    }
    return names;
}

QByteArray SettingsStore::serialize() const
{
    QString text;
    for (const Section& section : m_sections) {
        text += u'[' + section.name + u"]\r\n"_s;
        for (const Entry& entry : section.entries)
            text += entry.key + u'=' + entry.value + u"\r\n"_s;
        text += u"\r\n"_s;
    }
    return QByteArray(Utf8Bom) + text.toUtf8();
}

bool SettingsStore::deserialize(const QByteArray& bytes)
{
    clear();
    QByteArrayView data(bytes);
    if (data.startsWith(QByteArrayView(Utf8Bom)))
        data = data.sliced(3);
    // Stateless: a sequence cut off at the end of the file counts as invalid.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return false;

    // Lines end with CR LF, a lone LF or a lone CR; the last one may have no end.
    const QStringView all(text);
    qsizetype current = -1;
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        parseLine(all.sliced(pos, end - pos), current);
        if (end + 1 < all.size() && all[end] == u'\r' && all[end + 1] == u'\n')
            ++end;
        pos = end + 1;
    }
    return true;
}

void SettingsStore::save()
{
    const FolderLock lock(QFileInfo(m_filePath).absolutePath());
    takeWhatOthersWrote();
    // The whole file at once, atomically: a failed write leaves the old file as it was. A file
    // that holds the mail password is readable by its owner only.
    const FileWriteResult written = writeWholeFile(
        m_filePath, serialize(), LinkRule::WriteThroughToExisting, Durability::Synced,
        holdsSecret() ? FileAccess::OwnerOnly : FileAccess::Keep);
    if (!written.ok())
        throw SettingsWriteError(u"Cannot write the settings file \"%1\": %2"_s.arg(
            QDir::toNativeSeparators(m_filePath), written.failure));
    m_unsaved.clear();
}

bool SettingsStore::holdsSecret() const
{
    return !readString(SettingsSection, settingName(SettingId::MailPassword)).isEmpty();
}

// Replaces memory with the file as it is now, keeping this store's unsaved keys on top. A
// file that is missing, unreadable or not UTF-8 leaves memory as it is (it is then written
// whole, as at the first save).
void SettingsStore::takeWhatOthersWrote()
{
    const std::optional<QByteArray> bytes = readCapped(m_filePath);
    if (!bytes || *bytes == serialize())
        return;
    SettingsStore onDisk;
    if (!onDisk.deserialize(*bytes))
        return;
    for (const KeyName& name : std::as_const(m_unsaved)) {
        if (const Entry* ours = findEntry(name.section, name.key))
            setValue(onDisk.m_sections[onDisk.sectionIndexForWrite(name.section)], ours->key,
                     ours->value, true);
    }
    m_sections = std::move(onDisk.m_sections);
    m_sectionIndex = std::move(onDisk.m_sectionIndex);
}

void SettingsStore::clear()
{
    m_sections.clear();
    m_sectionIndex.clear();
    m_unsaved.clear();
}

// Lenient reading: blank lines and lines that are neither "[section]" nor contain "=" are
// skipped, and so are keys before the first section. A key read twice keeps its first value.
void SettingsStore::parseLine(QStringView line, qsizetype& current)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']') {
        current = sectionIndexForWrite(trimmed.sliced(1, trimmed.size() - 2).trimmed());
        return;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (current < 0 || equals < 0)
        return;
    setValue(m_sections[current], line.first(equals).trimmed(), line.sliced(equals + 1).toString(),
             false);
}

const SettingsStore::Section* SettingsStore::findSection(QStringView name) const
{
    const auto found = m_sectionIndex.constFind(foldName(name));
    return found == m_sectionIndex.cend() ? nullptr : &m_sections[*found];
}

qsizetype SettingsStore::sectionIndexForWrite(QStringView name)
{
    const QString folded = foldName(name);
    const auto found = m_sectionIndex.constFind(folded);
    if (found != m_sectionIndex.cend())
        return *found;
    m_sections.append(Section{name.toString(), {}, {}});
    m_sectionIndex.insert(folded, m_sections.size() - 1);
    return m_sections.size() - 1;
}

const SettingsStore::Entry* SettingsStore::findEntry(QStringView section, QStringView key) const
{
    const Section* found = findSection(section);
    if (!found)
        return nullptr;
    const auto entry = found->index.constFind(foldName(key));
    return entry == found->index.cend() ? nullptr : &found->entries[*entry];
}

void SettingsStore::setValue(Section& section, QStringView key, const QString& value, bool replace)
{
    const QString folded = foldName(key);
    const auto found = section.index.constFind(folded);
    if (found == section.index.cend()) {
        section.index.insert(folded, section.entries.size());
        section.entries.append(Entry{key.toString(), value});
    } else if (replace) {
        section.entries[*found].value = value;
    }
}
