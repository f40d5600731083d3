/*
 * Runs a piece of work in a forked child that has first detached into a network namespace of its
 * own. The child sends the work's text back over a pipe. The parent reads until end of file, reaps
 * the child and maps its exit status to an Outcome. Exit code 3 marks a failed unshare, so that
 * case is reported as Unavailable rather than ChildFailed.
 */
#include "NetworkNamespace.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int NoNamespaceExit = 3;

void writeAll(int fd, const QByteArray& bytes)
{
    // write may accept only part of the buffer, so the loop continues from the offset. On an error
    // it stops without reporting.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count =
            write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count <= 0)
            return;
        written += count;
    }
}

} // namespace

NetworkNamespace::Result NetworkNamespace::run(const std::function<QString()>& work)
{
    // Creating a network namespace needs root, so a non-root run returns Unavailable without
    // forking.
    if (geteuid() != 0)
        return {Outcome::Unavailable, u"a network namespace needs root"_s};
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {Outcome::ChildFailed, u"pipe failed"_s};
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return {Outcome::ChildFailed, u"fork failed"_s};
    }
    if (child == 0) {
        close(pipeEnds[0]);
        if (unshare(CLONE_NEWNET) != 0) {
            writeAll(pipeEnds[1], QByteArray(strerror(errno)));
            // _exit skips the atexit handlers and static destructors of the process image copied
            // into the child.
            _exit(NoNamespaceExit);
        }
        writeAll(pipeEnds[1], work().toUtf8());
        _exit(0);
    }
    // The parent must close its write end, or read would never see end of file after the child
    // exits.
    close(pipeEnds[1]);
    QByteArray output;
    char buffer[4096];
    // EINTR retries the read, any other error ends it, and zero means the child closed the pipe.
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        output.append(buffer, count);
    }
    close(pipeEnds[0]);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const QString text = QString::fromUtf8(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {Outcome::Done, text};
    if (WIFEXITED(status) && WEXITSTATUS(status) == NoNamespaceExit)
        return {Outcome::Unavailable, u"cannot make a network namespace: "_s + text};
    // status is the raw wait status, which also covers a child killed by a signal.
    return {Outcome::ChildFailed, u"the child process failed (status %1)"_s.arg(status)};
}
