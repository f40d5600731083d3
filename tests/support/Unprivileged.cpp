/*
 * Runs a test body directly, or, when the process is root, in a forked child that switches to
 * "nobody". Before the fork, ownership of the folder tree passes to that user and every folder
 * above it gets search permission for others. The parent waits and turns the child's exit code
 * into GoogleTest results: 3 means the switch failed and 1 means checks failed.
 */
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool handOver(const QString& path, const passwd& user)
{
    return ::chown(QFile::encodeName(path).constData(), user.pw_uid, user.pw_gid) == 0;
}

} // namespace

void RunUnprivileged(const QString& folder, const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        GTEST_SKIP() << "running as root and there is no user \"nobody\" to drop to";
    }
    ASSERT_TRUE(handOver(folder, *nobody));
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ASSERT_TRUE(handOver(it.next(), *nobody));
    // nobody must be able to pass through the folders above (a temporary folder is 0700).
    for (QString above = folder.section(u'/', 0, -2); !above.isEmpty();
         above = above.section(u'/', 0, -2)) {
        struct stat info = {};
        if (::stat(QFile::encodeName(above).constData(), &info) == 0 && !(info.st_mode & S_IXOTH)) {
            ASSERT_EQ(::chmod(QFile::encodeName(above).constData(), info.st_mode | S_IXOTH), 0);
        }
    }

    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid must come before setuid, because once the user id is dropped the group can no
        // longer be changed.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child did not end normally";
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed as the user nobody (see above)";
}
