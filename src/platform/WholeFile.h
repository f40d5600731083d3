#pragma once

#include <QByteArray>
#include <QString>


/// The outcome of a whole-file write.
struct FileWriteResult
{
    /// Why the write failed; empty when it succeeded.
    QString failure;

    bool ok() const { return failure.isEmpty(); }
};

/// What a symbolic link at the name of a file being replaced stands for.
enum class LinkRule
{
    /// A data file the user may have moved elsewhere and linked (settings, log, auto-start
    /// entry): a link to an existing regular file is written through, its target replaced as a
    /// whole; a link to nothing is refused, so a link can never make the program create a file
    /// somewhere else.
    WriteThroughToExisting,
    /// A file of the program's own, such as a download: a link is never followed; the new
    /// file takes the place of the link itself and the link's target stays as it is.
    ReplaceLink
};

/// Replaces a file with these bytes as a whole: a new temporary file beside it (created as a
/// new file, never through a link) is written unbuffered, every write checked, and renamed
/// over the old one only when every byte is on disk, so a crash, a full disk or a file size
/// limit never leaves half a file. An existing file keeps its permissions. When it fails, the
/// old file (or the link) is untouched.
FileWriteResult writeWholeFile(const QString& fileName, const QByteArray& bytes,
                               LinkRule links = LinkRule::WriteThroughToExisting);
