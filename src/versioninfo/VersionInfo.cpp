/*
 * Ties the reader together: readVersionBlock opens the file, locateVersionBlock picks the ELF or
 * PE locator by the content, and VersionBlock::parse checks the bytes. readVersionStrings and
 * fileVersionMS each open and parse the file anew. translationKey builds the name of the string
 * table, and versionTextFrom formats the major and minor version.
 */
#include "versioninfo/VersionInfo.h"

#include "versioninfo/ElfVersionLocator.h"
#include "versioninfo/PeVersionLocator.h"
#include "versioninfo/VersionFileSource.h"
#include "versioninfo/VersionInfoError.h"

#include <cerrno>
#include <QList>
#include <utility>

void readVersionStrings(const QString& fileName, VersionStrings& record)
{
    const VersionBlock block = readVersionBlock(fileName);
    const QList<VersionTranslation> translations = block.translations();
    // Only the first translation's string table is read.
    if (translations.isEmpty())
        throw VersionInfoError(ENOMSG, QStringLiteral("no translation table in %1").arg(fileName));
    const QString table = QStringLiteral("\\StringFileInfo\\") +
                          translationKey(translations[0].language, translations[0].codePage);

    // The fields are pointers to members, each paired with its path below the table; a name the
    // table lacks leaves its field as it was.
    const std::pair<QString VersionStrings::*, QLatin1StringView> fields[] = {
        {&VersionStrings::companyName, QLatin1StringView("\\CompanyName")},
        {&VersionStrings::fileDescription, QLatin1StringView("\\FileDescription")},
        {&VersionStrings::fileVersion, QLatin1StringView("\\FileVersion")},
        {&VersionStrings::internalName, QLatin1StringView("\\InternalName")},
        {&VersionStrings::legalCopyright, QLatin1StringView("\\LegalCopyright")},
        {&VersionStrings::legalTrademarks, QLatin1StringView("\\LegalTrademarks")},
        {&VersionStrings::originalFileName, QLatin1StringView("\\OriginalFileName")},
        {&VersionStrings::productName, QLatin1StringView("\\ProductName")},
        {&VersionStrings::productVersion, QLatin1StringView("\\ProductVersion")},
        {&VersionStrings::comments, QLatin1StringView("\\Comments")},
        {&VersionStrings::privateBuild, QLatin1StringView("\\PrivateBuild")},
        {&VersionStrings::specialBuild, QLatin1StringView("\\SpecialBuild")},
    };
    for (const auto& [field, name] : fields) {
        if (std::optional<QString> value = block.text(table + name))
            record.*field = *std::move(value);
    }
}

quint32 fileVersionMS(const QString& fileName)
{
    // A VersionInfoError, or a block without a fixed part, gives 0xFFFFFFFF; from this value
    // versionTextFrom makes "65535.65535". Other exceptions are not caught.
    try {
        if (const std::optional<VersionFixedInfo> info = readVersionBlock(fileName).fixedInfo())
            return info->fileVersionMS;
    } catch (const VersionInfoError&) {
    }
    return 0xFFFFFFFF;
}

QString versionTextFrom(quint32 fileVersionMS)
{
    return QStringLiteral("%1.%2").arg(fileVersionMS >> 16).arg(fileVersionMS & 0xFFFF);
}

QString translationKey(quint16 language, quint16 codePage)
{
    // Each value is four zero-padded hex digits, and the result is then upper-cased: 0x0409 and
    // 0x04E4 give "040904e4", and then "040904E4".
    return QStringLiteral("%1%2")
        .arg(language, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QByteArray locateVersionBlock(const VersionByteSource& source)
{
    // ELF is tested first; content that matches neither format throws ENODATA.
    if (ElfVersionLocator::matches(source))
        return ElfVersionLocator::locate(source);
    if (PeVersionLocator::matches(source))
        return PeVersionLocator::locate(source);
    throw VersionInfoError(ENODATA, QStringLiteral("neither an ELF nor a PE file"));
}

VersionBlock readVersionBlock(const QString& fileName)
{
    const VersionFileSource source(fileName);
    return VersionBlock::parse(locateVersionBlock(source));
}
