/*
 * Chooses where the program keeps its data: its own folder when writable, otherwise a company then
 * product folder under the per-user data base; then a logs subfolder, with the data folder as
 * fallback when that folder is missing. Both returned paths end with the delimiter.
 */
#include "app/StartupFolders.h"

#include "platform/DataFolders.h"

#include <QFileInfo>

AppFolders ChooseAppFolders(const QString& programFolder, const QString& companyName,
                            const QString& productName)
{
    const QString delimiter = FolderDelimiter();
    AppFolders folders;
    QString own = programFolder;
    // Trailing delimiters are stripped, keeping at least one character so a bare root survives;
    // e.g. with "/", "/opt/app//" becomes "/opt/app".
    while (own.size() > 1 && own.endsWith(delimiter))
        own.chop(1);
    if (IsFolderWritable(own)) {
        folders.dataFolder = own + delimiter;
    } else {
        const QString base = UserDataBase();
        const QString company = base + delimiter + companyName;
        const QString product = company + delimiter + productName;
        CreateSingleFolder(company);
        CreateSingleFolder(product);
        folders.dataFolder = product + delimiter;
    }
    const QString logs = folders.dataFolder + QStringLiteral("logs");
    CreateSingleFolder(logs);
    folders.logsFolder = QFileInfo(logs).isDir() ? logs + delimiter : folders.dataFolder;
    return folders;
}
