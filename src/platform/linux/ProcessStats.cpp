#include "platform/ProcessStats.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cmath>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray procFile(const char* path)
{
    // /proc files report a size of 0: read until the end instead of trusting it.
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.readAll();
}

// Seconds since 1970 at which the system booted ("btime" of /proc/stat). Where /proc shows
// only processes (a service with ProcSubset=pid), the clocks tell it: the time now less the
// time since boot.
std::optional<qint64> bootTime()
{
    for (const QByteArray& line : procFile("/proc/stat").split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return seconds;
        }
    }
    timespec now = {};
    timespec sinceBoot = {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 ||
        ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    const double seconds =
        double(now.tv_sec - sinceBoot.tv_sec) + double(now.tv_nsec - sinceBoot.tv_nsec) / 1e9;
    return qint64(std::llround(seconds));
}

std::optional<qint64> openDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return std::nullopt;
    qint64 count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    // The directory being read is open itself while it is counted.
    return count - 1;
}

} // namespace

ProcessStats currentProcessStats()
{
    ProcessStats stats;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    // The command name in parentheses may hold blanks and ")": the fields follow the last ")".
    const QByteArray stat = procFile("/proc/self/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close >= 0 && ticks > 0) {
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Numbered as in proc(5) from the state, field 3: utime 14, stime 15, starttime 22,
        // rss 24.
        const auto field = [&](int number) -> std::optional<qint64> {
            const qsizetype index = number - 3;
            if (index >= fields.size())
                return std::nullopt;
            bool ok = false;
            const qint64 value = fields[index].toLongLong(&ok);
            return ok ? std::optional<qint64>(value) : std::nullopt;
        };
        const auto user = field(14);
        const auto system = field(15);
        if (user && system)
            stats.cpuSeconds = double(*user + *system) / ticks;
        const auto started = field(22);
        const auto booted = bootTime();
        if (started && booted)
            stats.startTimeSeconds = double(*booted) + double(*started) / ticks;
        if (const auto pages = field(24))
            stats.residentBytes = *pages * qint64(::sysconf(_SC_PAGESIZE));
    }
    stats.openFds = openDescriptors();
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        stats.maxFds = qint64(limit.rlim_cur);
    return stats;
}
