#pragma once

#include <QString>

// The string entries of a file's version resource, in the order the reader fills them.
// The caller creates it with all fields empty; the reader only ever fills fields.
struct VersionStrings
{
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
};
