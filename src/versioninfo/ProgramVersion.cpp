#include "versioninfo/ProgramVersion.h"

#include "versioninfo/VersionInfo.h"
#include "versioninfo/VersionStrings.h"

#include <exception>

ProgramVersion readProgramVersion(const QString& programFile)
{
    VersionStrings version;
    try {
        ReadVersionData(programFile, version);
    } catch (const std::exception&) {
        // Our own file always carries the block; fall back to the built-in names all the same.
    }
    ProgramVersion result;
    result.companyName = version.CompanyName.isEmpty() ? QStringLiteral(TOCSINEL_COMPANY_NAME_TEXT)
                                                       : version.CompanyName;
    result.productName = version.ProductName.isEmpty() ? QStringLiteral(TOCSINEL_PRODUCT_NAME_TEXT)
                                                       : version.ProductName;
    result.versionText = versionTextFrom(fileVersionMS(programFile));
    return result;
}
