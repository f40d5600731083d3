#pragma once

#include <QString>

// The string entries of a file's version resource, in the order the reader fills them.
// The caller creates it with all fields empty; the reader only ever fills fields.
struct VersionStrings
{
    QString companyName;
    QString fileDescription;
    QString fileVersion;
    QString internalName;
    QString legalCopyright;
    QString legalTrademarks;
    QString originalFileName;
    QString productName;
    QString productVersion;
    QString comments;
    QString privateBuild;
    QString specialBuild;
};
