#pragma once

#include <QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

/// Turns process signals into a Qt signal on the thread that made it: the handler only writes
/// the signal's number into a pipe, and the event loop reads it from there (a handler may do
/// nothing else safely). Both ends of the pipe are close-on-exec. One object per process.
class SignalPipe : public QObject
{
    Q_OBJECT

public:
    /// Handles "signalNumbers" from now on and lets through those of them that were blocked
    /// (kept pending over a re-execution, see blockForExec()).
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    /// Restores the default actions.
    ~SignalPipe() override;
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    /// Whether the pipe and the handlers are in place.
    bool ready() const { return m_notifier != nullptr; }

    /// Blocks the handled signals in the calling thread, so that one arriving while the
    /// program re-executes itself stays pending for the new image (whose handlers are not in
    /// place yet) instead of ending it. unblock() undoes it when the re-execution failed.
    void blockForExec() const;
    void unblock() const;

Q_SIGNALS:
    /// A handled signal arrived.
    void received(int signalNumber);

private:
    void readPipe();

    std::vector<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};
