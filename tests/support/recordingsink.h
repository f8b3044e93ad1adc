// A receiver that records what the communication object hands it, for tests.
//   auto sink = std::make_shared<TestSupport::RecordingSink>();
//   comm->Advise(Tervax::AdviseAsyncMessages, sink);
//   QVERIFY(sink->waitForEvents(1));
#pragma once

#include <tervax/tervax.h>

#include <QList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace TestSupport {

class RecordingSink final : public ILKEventSink {
public:
    struct Event {
        int number = 0;
        ILKCollectionPtr tree;
    };

    int OnEvent(int number, const ILKCollectionPtr &event) override
    {
        record([&] { m_events.append(Event{number, event}); });
        return 0;
    }
    int OnStatus(int status) override
    {
        record([&] { m_statuses.append(status); });
        return 0;
    }

    // Called inside every call, after it was recorded (on the library's thread).
    void setOnCall(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_onCall = std::move(hook);
    }

    QList<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    QList<int> statuses() const
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    // The thread of every call, in order.
    QList<QThread *> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    bool waitForEvents(int count, int timeoutMs = 5000) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_events.size() >= count; });
    }
    bool waitForStatuses(int count, int timeoutMs = 5000) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_statuses.size() >= count; });
    }

private:
    // Records one call and its thread, wakes the waiters, then runs the hook unlocked.
    template <typename Add>
    void record(Add add)
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            add();
            m_threads.append(QThread::currentThread());
            hook = m_onCall;
        }
        m_changed.notify_all();
        if (hook)
            hook();
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<Event> m_events;
    QList<int> m_statuses;
    QList<QThread *> m_threads;
    std::function<void()> m_onCall;
};

} // namespace TestSupport
