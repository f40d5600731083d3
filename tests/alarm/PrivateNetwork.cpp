/*
 * Moves the calling thread into a fresh network namespace and brings its loopback interface up,
 * once per process. enterOnce unshares, opens a datagram socket only to issue interface ioctls on
 * "lo", and returns an empty string or the failing step with its system error; enter caches that
 * result.
 */
#include "PrivateNetwork.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString systemError(const char* what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

QString enterOnce()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return systemError("unshare(CLONE_NEWNET), which needs root");
    // A fresh namespace has its loopback interface down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = systemError("SIOCGIFFLAGS lo");
    } else {
        // The flags just read are kept and only IFF_UP is added, so lo's other flags stay as they
        // were.
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            failure = systemError("SIOCSIFFLAGS lo");
    }
    ::close(fd);
    return failure;
}

} // namespace

QString PrivateNetwork::enter()
{
    // A function-local static runs enterOnce only on the first call, so later calls return the
    // first outcome without trying again.
    static const QString outcome = enterOnce();
    return outcome;
}
