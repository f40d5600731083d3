#pragma once

#include <QString>

/// Whether a file can be created in the folder: creates "chk.tmp" there as a new file
/// (failing when it already exists) and removes it again at once.
bool isFolderWritable(const QString& folder);

/// The per-user base folder for application data (without a trailing separator);
/// empty when the platform reports none.
QString userDataBase();

/// Creates one folder level (not recursively); false when it does not exist afterwards.
bool createSingleFolder(const QString& path);

/// The platform's folder separator as used at the end of folder names.
QString folderDelimiter();
