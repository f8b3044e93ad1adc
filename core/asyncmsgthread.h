// The asynchronous messages of the server: a receiver that only queues them, and one
// long-lived worker that handles them in arrival order (caches, memberships, the events
// log, alerts). The same worker shows the queued user messages one at a time, flushes the
// read marks every 30 s and sets the activity to inactive while the screen saver runs.
//
// The queue is bounded: when it holds MaxQueuedEvents messages the receiver tells the
// library to hold back, which stops reading the socket while no reply is awaited (TCP then
// holds the server back); once the queue is down to ResumeQueuedEvents reading goes on.
// The thread sleeps on the queue and wakes for a message, a user message, a stop request
// or its next periodic job.
//
// Messages are handled only while dispatching is on (Connect turns it on, Disconnect off).
// Messages that arrived before the first Connect are handled after it. At every later
// Connect the messages still queued belong to an ended session and are dropped; a message
// that belongs to an older session generation than the current one is dropped when its
// turn comes.
#pragma once

#include "platform/threads.h"

#include <tervax/tervax.h>

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class SubjectTreeAsyncThread;
class TAsyncMsgThread;

namespace Core {
class TMessagesWindowOffer;
}

// The receiver registered for asynchronous messages. Called on the library's I/O thread.
class TAsyncRcpt : public ILKEventSink {
public:
    explicit TAsyncRcpt(TAsyncMsgThread *thread) : mThread(thread) {}
    int OnEvent(int number, const ILKCollectionPtr &event) override;
    int OnStatus(int status) override;

    TAsyncMsgThread *const mThread;
};

class TAsyncMsgThread : public Platform::Thread {
public:
    static constexpr int MaxQueuedEvents = 1000;
    static constexpr int ResumeQueuedEvents = MaxQueuedEvents / 2;

    // Starts at once; dispatching is off.
    TAsyncMsgThread();
    ~TAsyncMsgThread() override;

    // Connect: on, dropping what an ended session left queued; Disconnect: off.
    void SetDispatching(bool on);
    std::atomic<bool> mDispatching{false};

    // The subject scanner that leaving a conference pauses (null: none).
    void SetSubjectScanner(SubjectTreeAsyncThread *scanner);

    void AddMessagesWindow(Core::TMessagesWindowOffer *window);
    void RemoveMessagesWindow(Core::TMessagesWindowOffer *window);

    // True when the queue is full: the library should hold back.
    bool QueueEvent(const ILKCollectionPtr &node);
    // Handles the oldest queued message, if any.
    void DispatchEvent();
    int QueuedEventCount() const;

    // Waits until the receiver is registered with the communication object (tests).
    bool WaitRegistered(int timeoutMs);

    // The millisecond clock of the flush and screen-saver intervals; null restores the
    // steady clock.
    static void SetClock(std::function<qint64()> clock);

    bool mInactive = false;

protected:
    void Execute() override;
    void TerminateRequested() override;

private:
    struct QueuedEvent {
        ILKCollectionPtr node;
        quint64 generation = 0;
        // How many Connects had happened when it arrived (0: before the first).
        int connects = 0;
    };

    // Sleeps until there is work, at most until the next periodic job is due.
    void WaitForWork(qint64 now);
    void Wake();
    // Lets the library read again once the queue has room (call without mEventLock).
    void ResumeIfRoom();

    void ShowQueuedUserMessage();
    void CheckScreenSaver();
    void Dispatch(const QueuedEvent &event);

    void HandleNewText(const ILKCollectionPtr &node);
    void HandleNewName(const ILKCollectionPtr &node);
    void HandleIAmOn(const ILKCollectionPtr &node);
    void HandleLeaveConf(const ILKCollectionPtr &node);
    void HandleLogin(const ILKCollectionPtr &node);
    void HandleSendMessage(const ILKCollectionPtr &node);
    void HandleLogout(const ILKCollectionPtr &node);
    void HandleDeletedText(const ILKCollectionPtr &node);
    void HandleNewRecipient(const ILKCollectionPtr &node);
    void HandleSubRecipient(const ILKCollectionPtr &node);
    void HandleNewMembership(const ILKCollectionPtr &node);
    void OfferUserMessage(int32_t sender, int32_t recipient, const QByteArray &text, const QByteArray &senderName,
                          const QByteArray &recipientName);

    // Window work of the message being handled, waited for; dropped when its session ended.
    void OnWindow(const std::function<void()> &work);
    void AddEventLogLine(const QByteArray &line);
    void PostUpdateConfList();

    std::deque<QueuedEvent> mEvents;
    mutable std::mutex mEventLock;
    std::condition_variable mEventWake;
    bool mWake = false;     // a user message or a change of dispatching
    bool mHeldBack = false; // the receiver told the library to hold back
    int mConnects = 0;
    // The session generation of the message being handled (0: any).
    quint64 mCurrentGeneration = 0;

    std::shared_ptr<TAsyncRcpt> mReceiver;
    Platform::Event mRegistered{true, false};

    QList<Core::TMessagesWindowOffer *> mMessagesWindows;
    std::mutex mMessagesWindowsLock;

    std::atomic<SubjectTreeAsyncThread *> mScanner{nullptr};

    qint64 mLastFlush = 0;
    qint64 mLastSaverCheck = 0;
};
