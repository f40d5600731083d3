#pragma once

#include <QtGlobal>

#include <optional>

/// What the operating system tells about this process, for the standard process metrics.
/// A figure the system cannot give is left empty.
struct ProcessStats
{
    std::optional<double> startTimeSeconds; ///< when the process started, seconds since 1970 UTC
    std::optional<double> cpuSeconds;       ///< user and system CPU time used so far
    std::optional<qint64> residentBytes;    ///< resident memory
    std::optional<qint64> openFds;          ///< open file descriptors (handles)
    std::optional<qint64> maxFds;           ///< the limit on open file descriptors
};

/// Reads this process's figures now. Cheap enough for every scrape; safe on any thread.
ProcessStats currentProcessStats();
