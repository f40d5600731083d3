/*
 * Turns process signals into Qt signals through a pipe. The constructor opens a non-blocking,
 * close-on-exec pipe kept in the file-scope g_pipe, installs a handler on each listed signal that
 * writes the signal's number there as one byte, and watches the read end with a socket notifier.
 * readPipe then drains the bytes on the event loop and emits received once per byte. If pipe2
 * fails, both ends stay -1 and no handler or notifier is installed, so ready() is false.
 */
#include "daemon/SignalPipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void writeSignalNumber(int signalNumber)
{
    // write may change errno, and the code this handler interrupted may be about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: the signals already in it are enough to act on.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

sigset_t setOf(const std::vector<int>& signalNumbers)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : signalNumbers)
        sigaddset(&set, s);
    return set;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(signalNumbers)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the event loop learns of the signal from the pipe.
    action.sa_flags = SA_RESTART;
    for (const int s : m_signals)
        ::sigaction(s, &action, nullptr);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::readPipe);
    unblock();
}

SignalPipe::~SignalPipe()
{
    // The default actions come back before the pipe closes, so a signal arriving meanwhile no
    // longer reaches the handler.
    for (const int s : m_signals)
        ::signal(s, SIG_DFL);
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalPipe::blockForExec() const
{
    const sigset_t set = setOf(m_signals);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalPipe::unblock() const
{
    const sigset_t set = setOf(m_signals);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalPipe::readPipe()
{
    unsigned char bytes[64];
    // Reads until read returns 0 or -1, which it does once the non-blocking pipe is empty, so one
    // activation delivers every queued signal in the order they arrived.
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(bytes[i]);
    }
}
