#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

/// Carries answers from threads no one joins to an object on its own thread, for as long as
/// the object keeps the box open. The threads hold the box by a shared pointer; the object
/// closes it before it goes, and from then on every answer is dropped: a thread that ends
/// late never touches what is gone, and nobody has to wait for it.
class ReplyBox
{
public:
    /// "receiver" lives on the thread the answers run on.
    explicit ReplyBox(QObject* receiver) : m_receiver(receiver) {}

    static std::shared_ptr<ReplyBox> create(QObject* receiver)
    {
        return std::make_shared<ReplyBox>(receiver);
    }

    /// From any thread: runs "answer" on the receiver's thread, unless the box is closed by
    /// then.
    void post(std::function<void()> answer);
    /// On the receiver's thread, before the receiver goes: drops every later answer. (Answers
    /// already posted are dropped by Qt with the receiver.)
    void close();

private:
    std::mutex m_mutex;
    QObject* m_receiver; ///< null once closed
};
