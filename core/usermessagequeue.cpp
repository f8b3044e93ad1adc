#include "core/usermessagequeue.h"

TUserMessageQueue UserMessageQueue;

void TUserMessageQueue::Queue(const QByteArray &text)
{
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A copy of its own: the thread that shows it then frees it itself, and no count
        // of references is shared with the queueing thread.
        m_items.append(QByteArray(text.constData(), text.size()));
        wake = m_wake;
    }
    if (wake)
        wake();
}

void TUserMessageQueue::SetWake(std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_wake = std::move(wake);
}

int TUserMessageQueue::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_items.size());
}

QByteArray TUserMessageQueue::Take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_items.isEmpty())
        return QByteArray();
    return m_items.takeFirst();
}

void TUserMessageQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
}

void QueueUserMessage(const QByteArray &text)
{
    UserMessageQueue.Queue(text);
}

int PendingMessageCount()
{
    return UserMessageQueue.Count();
}

QByteArray TakePendingMessage()
{
    return UserMessageQueue.Take();
}

void TakePendingMessage(QByteArray &text)
{
    text = UserMessageQueue.Take();
}
