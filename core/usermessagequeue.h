// Messages for the user, queued from any thread and shown one at a time by the
// asynchronous-message thread. A message's first character is its kind: 'i' information,
// '!' error; the rest is the text, lines separated by CR LF.
#pragma once

#include <QByteArray>
#include <QList>
#include <mutex>

class TUserMessageQueue {
public:
    void Queue(const QByteArray &text);
    int Count() const;
    // The first entry, removed; the empty text when the queue is empty.
    QByteArray Take();
    void Clear();

private:
    mutable std::mutex m_lock;
    QList<QByteArray> m_items;
};

extern TUserMessageQueue UserMessageQueue;

void QueueUserMessage(const QByteArray &text);
int PendingMessageCount();
QByteArray TakePendingMessage();
// The same, with an out parameter.
void TakePendingMessage(QByteArray &text);
