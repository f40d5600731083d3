#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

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

/// Whether a whole-file write waits until the new file is on disk before it takes the old one's
/// place.
enum class Durability
{
    /// Forced to disk first (fsync), so that after a crash the name holds the old file or the
    /// new one whole: for files that keep something (settings, the log).
    Synced,
    /// Not forced to disk: for a scratch file that is read once and deleted (a downloaded page),
    /// where a crash loses nothing and waiting for the disk is only a cost.
    Unsynced
};

/// Who may read the new file.
enum class FileAccess
{
    /// An existing file keeps its permissions; a new one gets the usual ones less the umask.
    Keep,
    /// Only its owner may read or write it (0600), from the moment it exists: for a file that
    /// holds a secret such as a password.
    OwnerOnly
};

/// Replaces a file with these bytes as a whole: a new temporary file beside it (created as a
/// new file, never through a link) is written unbuffered, every write checked, and renamed
/// over the old one only when every byte is written (and, when synced, on disk), so a crash, a
/// full disk or a file size limit never leaves half a file. An existing file keeps its
/// permissions unless "access" says otherwise. When it fails, the old file (or the link) is
/// untouched.
FileWriteResult writeWholeFile(const QString& fileName, const QByteArray& bytes,
                               LinkRule links = LinkRule::WriteThroughToExisting,
                               Durability durability = Durability::Synced,
                               FileAccess access = FileAccess::Keep);

/// Takes the content of a file written by writeWholeFileStreamed(), piece by piece.
class WholeFileWriter
{
public:
    /// Adds these bytes to the new file; false when they could not be written (the write has
    /// failed, and the old file stays).
    virtual bool write(QByteArrayView bytes) = 0;

protected:
    ~WholeFileWriter() = default;
};

/// What writes the new content: it calls the writer for every piece in order and returns an
/// empty text, or why the content could not be produced (the old file then stays).
using WholeFileContent = std::function<QString(WholeFileWriter& writer)>;

/// As writeWholeFile(), for content too large to hold in memory at once: the pieces are
/// written as they are produced.
FileWriteResult writeWholeFileStreamed(const QString& fileName, const WholeFileContent& content,
                                       LinkRule links = LinkRule::WriteThroughToExisting,
                                       Durability durability = Durability::Synced,
                                       FileAccess access = FileAccess::Keep);
