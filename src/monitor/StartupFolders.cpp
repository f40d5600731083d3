#include "monitor/StartupFolders.h"

#include "platform/DataFolders.h"
#include "platform/InstalledFiles.h"

#include <QFileInfo>

AppFolders chooseAppFolders(const QString& programFolder, const QString& companyName,
                            const QString& productName)
{
    const QString delimiter = folderDelimiter();
    AppFolders folders;
    QString own = programFolder;
    while (own.size() > 1 && own.endsWith(delimiter))
        own.chop(1);
    // An installed program (its data files in the installed folder, ../share/tocsinel/) keeps
    // nothing beside itself, also where it could (root may write to /usr/bin).
    const QStringList dataFolders = InstalledFiles::dataFolders(own);
    const bool installed = dataFolders.size() > 1 && QFileInfo(dataFolders.last()).isDir();
    if (!installed && isFolderWritable(own)) {
        folders.dataFolder = own + delimiter;
    } else {
        // A settings file someone left beside a program whose folder became read-only would
        // otherwise be ignored without a word.
        const QString besideProgram = own + delimiter + QStringLiteral("settings.ini");
        if (!installed && QFileInfo::exists(besideProgram))
            folders.ignoredSettingsFile = besideProgram;
        const QString base = userDataBase();
        const QString company = base + delimiter + companyName;
        const QString product = company + delimiter + productName;
        createSingleFolder(company);
        createSingleFolder(product);
        folders.dataFolder = product + delimiter;
    }
    const QString logs = folders.dataFolder + QStringLiteral("logs");
    createSingleFolder(logs);
    folders.logsFolder = QFileInfo(logs).isDir() ? logs + delimiter : folders.dataFolder;
    return folders;
}
