#include "versioninfo/ProgramVersion.h"

#include "versioninfo/VersionInfo.h"
#include "versioninfo/VersionStrings.h"

#include <exception>

ProgramVersion readProgramVersion(const QString& programFile)
{
    VersionStrings version;
    try {
        readVersionStrings(programFile, version);
    } catch (const std::exception&) {
        // Our own file always carries the block; fall back to the built-in names all the same.
    }
    ProgramVersion result;
    result.companyName = version.companyName.isEmpty() ? QStringLiteral(TOCSINEL_COMPANY_NAME_TEXT)
                                                       : version.companyName;
    result.productName = version.productName.isEmpty() ? QStringLiteral(TOCSINEL_PRODUCT_NAME_TEXT)
                                                       : version.productName;
    result.versionText = versionTextFrom(fileVersionMS(programFile));
    return result;
}
