#pragma once

#include "versioninfo/VersionByteSource.h"

// Finds the version block in a Windows PE file (PE32 or PE32+): the data of the first
// name and first language of resource type RT_VERSION in the resource directory.
class PeVersionLocator
{
public:
    /// Whether the content is a PE file: "MZ", then "PE\0\0" where e_lfanew points.
    static bool matches(const VersionByteSource& source);
    /// The version resource's bytes (at most the largest block size); throws VersionInfoError:
    /// ENODATA when the file has no version resource, ENOEXEC when the headers are damaged.
    static QByteArray locate(const VersionByteSource& source);
};
