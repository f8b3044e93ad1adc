// Messages for the user, queued from any thread and shown one at a time by the
// asynchronous-message thread. A message's first character is its kind: 'i' information,
// '!' error; the rest is the text, lines separated by CR LF.
#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <mutex>

class TUserMessageQueue {
public:
    void Queue(const QByteArray &text);
    int Count() const;
    // The first entry, removed; the empty text when the queue is empty.
    QByteArray Take();
    void Clear();
    // Called after each Queue, outside the queue's lock (the thread that shows the
    // messages wakes on it); empty: none.
    void SetWake(std::function<void()> wake);

private:
    mutable std::mutex m_lock;
    QList<QByteArray> m_items;
    std::function<void()> m_wake;
};

extern TUserMessageQueue UserMessageQueue;

void QueueUserMessage(const QByteArray &text);
int PendingMessageCount();
QByteArray TakePendingMessage();
// The same, with an out parameter.
void TakePendingMessage(QByteArray &text);
