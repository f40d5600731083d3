#include "platform/SerialPort.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

SerialPort::~SerialPort()
{
    close();
}

QString SerialPort::devicePath(const QString& portName)
{
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]*)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(portName);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toLongLong() - 1);
    return QStringLiteral("/dev/") + portName;
}

bool SerialPort::open(const QString& portName)
{
    close();
    const QByteArray path = QFile::encodeName(devicePath(portName));
    if (portName.isEmpty())
        return false;
    // Non-blocking, so neither a missing carrier nor flow control can hang the open or a write.
    // Opening a regular file for writing changes nothing yet; it is closed again below.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only a device may take dial commands: a port name that leads to a file (a typing slip, a
    // path such as "../srv/notes.txt") must never have it overwritten. The descriptor itself is
    // checked, so a name swapped for something else after the test cannot slip through.
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

bool SerialPort::write(const QByteArray& bytes, int timeoutMs)
{
    if (m_handle == NoHandle)
        return false;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(int(m_handle), bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{int(m_handle), POLLOUT, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
    }
    return true;
}

void SerialPort::close()
{
    if (m_handle != NoHandle)
        ::close(int(m_handle));
    m_handle = NoHandle;
}
