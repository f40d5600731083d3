// This process's figures as the system gives them: the descriptors counted follow the files
// opened, the start time lies between the boot and now, and the limit is the one in force.
#include "platform/ProcessStats.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

TEST(ProcessStats, OpenDescriptorsFollowTheFilesOpened)
{
    const auto before = currentProcessStats().openFds;
    ASSERT_TRUE(before);
    int fds[3];
    for (int& fd : fds)
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto during = currentProcessStats().openFds;
    for (const int fd : fds)
        ::close(fd);
    EXPECT_EQ(during, *before + 3);
    EXPECT_EQ(currentProcessStats().openFds, before);
}

TEST(ProcessStats, FiguresAreThoseOfThisProcess)
{
    const ProcessStats stats = currentProcessStats();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ASSERT_TRUE(stats.startTimeSeconds);
    // Started before now (the clock ticks at 1/100 s) and after the system booted.
    EXPECT_LE(*stats.startTimeSeconds, now + 0.01);
    EXPECT_GT(*stats.startTimeSeconds, now - 365.0 * 24 * 3600);
    ASSERT_TRUE(stats.cpuSeconds);
    EXPECT_GE(*stats.cpuSeconds, 0.0);
    ASSERT_TRUE(stats.residentBytes);
    EXPECT_GT(*stats.residentBytes, 0);
    EXPECT_EQ(*stats.residentBytes % ::sysconf(_SC_PAGESIZE), 0);

    rlimit limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t lowered = limit.rlim_cur > 64 ? 64 : limit.rlim_cur;
    rlimit changed = limit;
    changed.rlim_cur = lowered;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &changed), 0);
    const auto maxFds = currentProcessStats().maxFds;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(maxFds, qint64(lowered));
}
