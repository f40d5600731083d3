#include "base/ReplyBox.h"

#include <QMetaObject>

void ReplyBox::post(std::function<void()> answer)
{
    // Under the lock, so that close() cannot let the receiver go between the check and the
    // post.
    const std::lock_guard lock(m_mutex);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, std::move(answer), Qt::QueuedConnection);
}

void ReplyBox::close()
{
    const std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}
