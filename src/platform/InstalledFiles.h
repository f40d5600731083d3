#pragma once

#include <QString>
#include <QStringList>

/// Where the programs find the files installed with them. A build or an unpacked copy keeps
/// them beside the executable; an installed program keeps its data under ../share/tocsinel/
/// and its modules in a private library folder, both relative to the executable's folder.
namespace InstalledFiles {

/// The folders searched for a data file (alarm.wav, license.txt), in order.
QStringList dataFolders(const QString& programFolder);

/// The folders searched for a loadable module (the alarm sound), in order.
QStringList moduleFolders(const QString& programFolder);

/// The first of "folders" that holds a regular file "name", as that file's path; when none
/// does, the path in the first folder, so a caller that checks for the file finds none.
QString firstExisting(const QStringList& folders, const QString& name);

/// firstExisting(dataFolders(programFolder), name).
QString dataFile(const QString& programFolder, const QString& name);

} // namespace InstalledFiles
