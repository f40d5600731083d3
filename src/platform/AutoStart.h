#pragma once

#include "base/Error.h"

#include <QString>

/// Raised when the auto-start entry cannot be written; the message is a user-readable reason.
class AutoStartError : public Error
{
public:
    using Error::Error;
};

/// The per-user "start at logon" entry of the program.
namespace AutoStart {

/// The command stored in the entry, empty when there is no entry.
QString readCommand();

/// Writes the entry so that the desktop starts "programPath" with "/auto" at logon.
void write(const QString& programPath);

/// Removes the entry; a missing entry is no error.
void remove();

/// Where the entry lives (for messages and tests).
QString entryPath();

} // namespace AutoStart
