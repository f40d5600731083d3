#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QString systemError(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// The temporary file: closed, and removed unless it was renamed into place.
struct TemporaryFile
{
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty() && !committed)
            ::unlink(path.constData());
    }

    int fd = -1;
    QByteArray path;
    bool committed = false;
};

// Where the bytes go, and what is there now.
struct Destination
{
    QByteArray path;
    bool exists = false; // a file (not a link) is there, described by "status"
    struct stat status = {};
};

// Decides where the new file goes: the name itself, or, for a data file whose name is a link
// to an existing file, the file it leads to. A link to nothing is refused where the rule
// follows links, since writing would create a file wherever the link points.
std::optional<Destination> destinationOf(const QString& fileName, LinkRule links, QString* reason)
{
    Destination result;
    result.path = QFile::encodeName(fileName);
    if (::lstat(result.path.constData(), &result.status) != 0) {
        if (errno == ENOENT)
            return result;
        *reason = systemError(errno);
        return std::nullopt;
    }
    if (!S_ISLNK(result.status.st_mode)) {
        result.exists = true;
        return result;
    }
    if (links == LinkRule::ReplaceLink)
        return result; // the rename replaces the link itself
    char* resolved = ::realpath(result.path.constData(), nullptr);
    if (!resolved) {
        const int error = errno;
        *reason =
            error == ENOENT
                ? u"it is a symbolic link to \"%1\", which does not exist; files are "
                  u"not created through links"_s.arg(QFileInfo(fileName).symLinkTarget())
                : u"it is a symbolic link that cannot be followed: %1"_s.arg(systemError(error));
        return std::nullopt;
    }
    result.path = resolved;
    std::free(resolved);
    if (::stat(result.path.constData(), &result.status) != 0) {
        *reason = systemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(result.status.st_mode)) {
        *reason = u"it is a symbolic link to \"%1\", which is not a regular file"_s.arg(
            QFile::decodeName(result.path));
        return std::nullopt;
    }
    result.exists = true;
    return result;
}

// Creates a new file beside "path" under a name nobody uses: O_EXCL with O_CREAT never opens
// an existing file or follows a link planted under the chosen name.
bool createTemporary(const Destination& destination, FileAccess access, TemporaryFile& temporary,
                     QString* reason)
{
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A file that exists keeps its permissions; until they are set, nobody else may read the
    // new one. A new file gets the usual permissions less the umask; a private one never more
    // than its owner's.
    const mode_t mode = destination.exists || ownerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = destination.path + '.';
        for (int i = 0; i < 6; ++i)
            candidate += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        const int fd = ::open(candidate.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary.fd = fd;
            temporary.path = candidate;
            if (ownerOnly)
                (void)::fchmod(fd, 0600);
            else if (destination.exists)
                (void)::fchmod(fd, destination.status.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST && errno != EINTR) {
            *reason = systemError(errno);
            return false;
        }
    }
    *reason = u"no free name for a temporary file"_s;
    return false;
}

// Every byte, unbuffered; a short or failed write (disk full, file size limit) is an error.
bool writeAll(int fd, QByteArrayView bytes, QString* reason)
{
    constexpr qsizetype MaxChunk = qsizetype(1) << 30;
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written,
                                      size_t(std::min(bytes.size() - written, MaxChunk)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            *reason = count < 0 ? systemError(errno) : u"nothing could be written"_s;
            return false;
        }
        written += count;
    }
    return true;
}

// Gathers small pieces into blocks, so that a file written line by line costs few system
// calls; the first failed write ends the file.
class BufferedWriter final : public WholeFileWriter
{
public:
    explicit BufferedWriter(int fd) : m_fd(fd) { m_buffer.reserve(BlockSize); }

    bool write(QByteArrayView bytes) override
    {
        if (!m_failure.isEmpty())
            return false;
        if (m_buffer.size() + bytes.size() > BlockSize && !flush())
            return false;
        if (bytes.size() >= BlockSize)
            return writeAll(m_fd, bytes, &m_failure);
        m_buffer.append(bytes);
        return true;
    }

    bool flush()
    {
        if (!m_failure.isEmpty())
            return false;
        const bool written = writeAll(m_fd, m_buffer, &m_failure);
        m_buffer.clear();
        return written;
    }

    const QString& failure() const { return m_failure; }

private:
    static constexpr qsizetype BlockSize = 256 * 1024;
    int m_fd;
    QByteArray m_buffer;
    QString m_failure;
};

} // namespace

FileWriteResult writeWholeFileStreamed(const QString& fileName, const WholeFileContent& content,
                                       LinkRule links, Durability durability, FileAccess access)
{
    // A reason is never empty: an empty one would read as success.
    const auto failed = [](const QString& reason) {
        return FileWriteResult{reason.isEmpty() ? QStringLiteral("unknown error") : reason};
    };
    QString reason;
    const std::optional<Destination> destination = destinationOf(fileName, links, &reason);
    if (!destination)
        return failed(reason);
    TemporaryFile temporary;
    if (!createTemporary(*destination, access, temporary, &reason))
        return failed(reason);
    BufferedWriter writer(temporary.fd);
    const QString contentFailure = content(writer);
    if (!writer.failure().isEmpty())
        return failed(writer.failure());
    if (!contentFailure.isEmpty())
        return failed(contentFailure);
    if (!writer.flush())
        return failed(writer.failure());
    // On disk before it takes the old file's place; a file system that cannot sync says EINVAL.
    if (durability == Durability::Synced && ::fsync(temporary.fd) != 0 && errno != EINVAL)
        return failed(systemError(errno));
    const int fd = std::exchange(temporary.fd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return failed(systemError(errno));
    // rename() never follows a link at the new name: a link there is replaced, not written to.
    if (::rename(temporary.path.constData(), destination->path.constData()) != 0)
        return failed(systemError(errno));
    temporary.committed = true;
    return {};
}

FileWriteResult writeWholeFile(const QString& fileName, const QByteArray& bytes, LinkRule links,
                               Durability durability, FileAccess access)
{
    return writeWholeFileStreamed(
        fileName,
        [&bytes](WholeFileWriter& writer) {
            // One unbuffered write of the whole: the bytes are in memory already.
            writer.write(bytes);
            return QString();
        },
        links, durability, access);
}
