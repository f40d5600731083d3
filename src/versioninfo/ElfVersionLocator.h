#pragma once

#include "versioninfo/VersionByteSource.h"

// Finds the version block in an ELF file (32 or 64 bit, either byte order): the contents
// of the section named ".vsversioninfo", which the build fills with the raw block bytes.
class ElfVersionLocator
{
public:
    /// Name of the section that holds the version block.
    static constexpr const char* SectionName = ".vsversioninfo";

    /// Whether the content begins with the ELF magic.
    static bool matches(const VersionByteSource& source);
    /// The section's bytes (at most the largest block size); throws VersionInfoError:
    /// ENODATA when there is no such section, ENOEXEC when the headers are damaged.
    static QByteArray locate(const VersionByteSource& source);
};
