#include "UnwritableFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString callFailed(const char* call)
{
    return QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(call), systemText(errno));
}

} // namespace

UnwritableFolder::UnwritableFolder(QString folder, Cause cause)
    : m_folder(std::move(folder)), m_cause(cause)
{
    if (cause == Cause::FullDisk && ::geteuid() != 0) {
        m_failure = QStringLiteral("a full disk is a tmpfs mounted for the test, which needs root");
        return;
    }
    if (::geteuid() == 0) {
        if (!useMountNamespace())
            return;
    } else {
        struct stat info = {};
        if (::stat(QFile::encodeName(m_folder).constData(), &info) != 0) {
            m_failure = callFailed("stat");
            return;
        }
        m_mode = info.st_mode & 07777;
    }
    if (!setUnwritable(true))
        m_failure =
            QStringLiteral("cannot make \"%1\" unwritable: %2").arg(m_folder, systemText(errno));
}

// The superuser writes into any folder whatever its mode: only a read-only mount stops him. The
// mount goes into a namespace of this thread alone, so nobody else ever sees it.
bool UnwritableFolder::useMountNamespace()
{
    m_homeFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_homeNamespace = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (m_homeNamespace < 0) {
        m_failure = callFailed("opening /proc/thread-self/ns/mnt");
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        m_failure = callFailed("unshare(CLONE_NEWNS), which needs CAP_SYS_ADMIN,");
        return false;
    }
    m_namespace = true;
    // Nothing mounted from here on may propagate to the namespace this thread came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_failure = callFailed("making the mounts private");
        return false;
    }
    return true;
}

QString UnwritableFolder::reason() const
{
    if (m_cause == Cause::FullDisk)
        return systemText(ENOSPC);
    return systemText(m_namespace ? EROFS : EACCES);
}

// A tmpfs of a few pages over the folder, filled by one file until the system refuses more.
bool UnwritableFolder::mountFullDisk()
{
    const QByteArray path = QFile::encodeName(m_folder);
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0777") !=
        0)
        return false;
    const int fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        error = errno == ENOSPC ? 0 : errno;
        ::close(fd);
    }
    if (error != 0) {
        ::umount2(path.constData(), MNT_DETACH);
        errno = error;
        return false;
    }
    return true;
}

bool UnwritableFolder::setUnwritable(bool unwritable)
{
    if (unwritable == m_unwritable)
        return true;
    const QByteArray path = QFile::encodeName(m_folder);
    bool done = false;
    if (m_namespace && m_cause == Cause::FullDisk && unwritable) {
        done = mountFullDisk();
    } else if (m_namespace && unwritable) {
        // A bind mount of the folder onto itself, then made read-only (a bind mount takes no
        // flags of its own at first).
        done = ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (done && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                            nullptr) != 0) {
            const int error = errno;
            ::umount2(path.constData(), MNT_DETACH);
            errno = error;
            done = false;
        }
    } else if (m_namespace) {
        done = ::umount2(path.constData(), MNT_DETACH) == 0;
    } else {
        done = ::chmod(path.constData(), unwritable ? 0555 : m_mode) == 0;
    }
    if (done)
        m_unwritable = unwritable;
    return done;
}

UnwritableFolder::~UnwritableFolder()
{
    setUnwritable(false);
    // Refused while a thread started meanwhile still runs (it shares this thread's view of the
    // files); this thread then stays in a namespace that now looks like its own. Joining the
    // namespace moves the working folder to its root: it is set back.
    if (m_namespace && ::setns(m_homeNamespace, CLONE_NEWNS) == 0 && m_homeFolder >= 0)
        (void)::fchdir(m_homeFolder);
    if (m_homeNamespace >= 0)
        ::close(m_homeNamespace);
    if (m_homeFolder >= 0)
        ::close(m_homeFolder);
}
