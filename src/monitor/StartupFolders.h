#pragma once

#include <QString>

/// Where the program keeps its files, chosen once at start-up.
struct AppFolders
{
    QString dataFolder; ///< folder of settings.ini and the temporary files; ends with "/"
    QString logsFolder; ///< folder of log.txt; ends with "/"
    /// The settings.ini beside the program when it is there but not used, because the
    /// program's folder cannot be written; empty otherwise.
    QString ignoredSettingsFile;
};

/// Chooses the data folder (the program's folder when a file can be created there and the
/// program is not an installed copy, otherwise the per-user data folder + company + product, each level created on its
/// own) and the logs folder (the data folder's "logs" subfolder when it exists or can be
/// created, otherwise the data folder itself).
AppFolders chooseAppFolders(const QString& programFolder, const QString& companyName,
                            const QString& productName);
