#pragma once

#include "base/Error.h"

#include <QString>

// Failure of the version information reader: an operating-system error code and its
// system message. On Linux the codes are errno values:
//   ENOENT, EACCES, EISDIR, EIO ...  the file cannot be opened or read (the system's own code)
//   ENODATA  the file carries no version resource (neither ELF nor PE, no ".vsversioninfo"
//            section, no RT_VERSION resource, or an empty one)
//   ENOEXEC  the file claims to be ELF or PE but its headers point outside the file or
//            contradict each other
//   EBADMSG  the version block itself is truncated or inconsistent
//   ENOMSG   the version block has no translation table, or an empty one
class VersionInfoError : public Error
{
public:
    /// An error with the given code; detail (optional) says where it was found.
    explicit VersionInfoError(int code, const QString& detail = {});

    /// The operating-system error code (message() is the system's message for it).
    int code() const { return m_code; }
    /// Where the fault was found, for diagnosis; may be empty.
    QString detail() const { return m_detail; }

private:
    int m_code;
    QString m_detail;
};
