#pragma once

#include <QString>

/// One line of the ping host list as the checker reads it.
struct HostLine
{
    bool watchOnly = false; ///< the line starts with "!": its failure never raises the alarm
    QString hostName;       ///< the host text up to its first blank; the rest is a comment

    /// Reads a list line exactly as typed.
    static HostLine parse(const QString& line);
};
