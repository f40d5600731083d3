#include "history/HistoryFileType.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a plain file");
}

QString refusalText(const QString& what, mode_t mode)
{
    return what + QStringLiteral(" is ") + kindOf(mode) + QStringLiteral(", not a regular file");
}

// One file: the type as stat() sees it, then, for what claims to be a regular file, once more
// on a non-blocking descriptor, so that a pipe put in its place meanwhile cannot hold the
// caller up either.
std::optional<QString> refusalOf(const QString& path, const QString& what)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return std::nullopt; // absent (SQLite creates it) or unreachable (SQLite says why)
    if (!S_ISREG(info.st_mode))
        return refusalText(what, info.st_mode);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const bool statted = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (statted && !S_ISREG(info.st_mode))
        return refusalText(what, info.st_mode);
    return std::nullopt;
}

} // namespace

namespace HistoryFileType {

std::optional<QString> refusal(const QString& path)
{
    if (auto why = refusalOf(path, QStringLiteral("the history file")))
        return why;
    if (auto why = refusalOf(path + QStringLiteral("-wal"), QStringLiteral("its journal (-wal)")))
        return why;
    return refusalOf(path + QStringLiteral("-shm"),
                     QStringLiteral("its shared memory file (-shm)"));
}

} // namespace HistoryFileType
