#include "platform/DataFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool isFolderWritable(const QString& folder)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("chk.tmp");
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: a "chk.tmp" that is already there makes the test fail, as on Windows.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(native.constData());
    return true;
}

QString userDataBase()
{
    // The XDG data home (~/.local/share unless XDG_DATA_HOME says otherwise). Windows always
    // has its per-user folder; a fresh account here may not have this one yet, and the XDG
    // rules say to create it (owner only) before writing below it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.isEmpty() && !QFileInfo(base).isDir() && QDir().mkpath(base))
        QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return base;
}

bool createSingleFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    struct stat st
    {
    };
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString folderDelimiter()
{
    return QStringLiteral("/");
}
