#pragma once

#include "versioninfo/VersionBlock.h"
#include "versioninfo/VersionByteSource.h"
#include "versioninfo/VersionStrings.h"

#include <QString>

/// Fills `record` from the version resource of the named file: the string entries of the
/// first translation's table; entries the table lacks leave their fields as they were.
/// Throws VersionInfoError (see VersionInfoError.h for the codes) and fills nothing when the
/// file has no readable version resource or no translation table.
void readVersionStrings(const QString& fileName, VersionStrings& record);

/// The most significant 32 bits of the file's fixed file version (major << 16 | minor), or
/// 0xFFFFFFFF when the file has no readable version resource.
quint32 fileVersionMS(const QString& fileName);

/// "major.minor" from the upper and lower 16 bits, both unsigned: 0x00050000 gives "5.0".
QString versionTextFrom(quint32 fileVersionMS);

/// The string table key of a translation: eight upper-case hex digits, e.g. "040904E4".
QString translationKey(quint16 language, quint16 codePage);

/// The raw version block of an ELF or PE file; throws VersionInfoError (ENODATA when the
/// content is neither).
QByteArray locateVersionBlock(const VersionByteSource& source);

/// The parsed version block of the named file; throws VersionInfoError.
VersionBlock readVersionBlock(const QString& fileName);
