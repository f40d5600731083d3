#pragma once

#include <QString>

/// The names and the version a program shows of itself (title, About box, --version), read
/// from the version block of its own file.
struct ProgramVersion
{
    QString companyName; ///< "CompanyName" of the block, else the built-in company name
    QString productName; ///< "ProductName" of the block, else the built-in product name
    QString versionText; ///< "major.minor" of the fixed file version

    /// The product and its version as the About box shows them: "Tocsinel 5.0".
    QString productAndVersion() const { return productName + QLatin1Char(' ') + versionText; }
};

/// Reads the names and the version of "programFile"; a file without a readable block gives
/// the built-in names and the version text of a missing block.
ProgramVersion readProgramVersion(const QString& programFile);
