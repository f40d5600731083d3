#pragma once

#include <QString>

/// One line of the ping host list as the checker reads it.
struct HostLine
{
    bool watchOnly = false; ///< the line starts with "!": its failure never raises the alarm
    QString hostName;       ///< the first word of the host text; the rest is a comment
    QString comment;        ///< what follows the host name, blanks around it removed
    QString label;          ///< the name reports give the line: the host name, or for a line
                            ///< without a host the line as typed, trimmed (e.g. "!")

    /// Reads a list line exactly as typed. The "!" counts only as the line's very first
    /// character; blanks before the host name are skipped, and the name ends at the next
    /// blank. A line without a host (only "!" and blanks) gives an empty name.
    static HostLine parse(const QString& line);
};
