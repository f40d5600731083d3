#include "platform/InstalledFiles.h"

#include <QDir>
#include <QFileInfo>

// The installed folders relative to the executable's folder, set by the build to match where
// the install rules put the files.
#if !defined(TOCSINEL_DATA_FOLDER_FROM_PROGRAM) || !defined(TOCSINEL_MODULE_FOLDER_FROM_PROGRAM)
#error "the build sets the installed folders (cmake/InstallLayout.cmake)"
#endif

namespace {

// The folder without trailing separators (the root stays "/").
QString withoutTrailingSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The program's folder, then the installed one below the program's parent (resolved, so
// paths read "/usr/share/tocsinel" rather than "/usr/bin/../share/tocsinel").
QStringList besideThenInstalled(const QString& programFolder, const char* installed)
{
    const QString beside = withoutTrailingSlash(programFolder);
    return {beside, QDir::cleanPath(beside + QLatin1Char('/') + QLatin1String(installed))};
}

// "folder" + "/" + "name", with one separator between them however the folder ends.
QString joined(QString folder, const QString& name)
{
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + name;
}

} // namespace

namespace InstalledFiles {

QStringList dataFolders(const QString& programFolder)
{
    return besideThenInstalled(programFolder, TOCSINEL_DATA_FOLDER_FROM_PROGRAM);
}

QStringList moduleFolders(const QString& programFolder)
{
    return besideThenInstalled(programFolder, TOCSINEL_MODULE_FOLDER_FROM_PROGRAM);
}

QString firstExisting(const QStringList& folders, const QString& name)
{
    for (const QString& folder : folders) {
        const QString path = joined(folder, name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return folders.isEmpty() ? name : joined(folders.first(), name);
}

QString dataFile(const QString& programFolder, const QString& name)
{
    return firstExisting(dataFolders(programFolder), name);
}

} // namespace InstalledFiles
