// Watches the transactions a program sends and measures the longest stretch during which
// requests were outstanding and no reply came: a delayed-acknowledgement stall shows as a
// stretch of about 40 ms. Polls every quarter millisecond on a thread of its own.
#pragma once

#include <tervax/tervax.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace Bench {

class ReplyWatch {
public:
    ReplyWatch() : m_thread([this] { run(); }) { m_clock.start(); }
    ~ReplyWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    void add(const ILKTransactionPtr &transaction)
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty())
            m_lastProgress = m_clock.nsecsElapsed();
        m_pending.push_back(transaction);
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        m_largest = 0;
    }
    double largestStallMs()
    {
        std::lock_guard lock(m_mutex);
        return m_largest / 1e6;
    }
    // From now, the time until the last of these requests was seen answered.
    void watchLastOf(const std::vector<int> &calls)
    {
        std::lock_guard lock(m_mutex);
        m_lastOf = calls;
        m_startNs = m_clock.nsecsElapsed();
        m_lastNs = -1;
    }
    // Milliseconds from watchLastOf to that answer (to within the poll), -1 when none came.
    double lastOfMs()
    {
        std::lock_guard lock(m_mutex);
        return m_lastNs < 0 ? -1 : (m_lastNs - m_startNs) / 1e6;
    }

private:
    void run()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            std::lock_guard lock(m_mutex);
            const qint64 now = m_clock.nsecsElapsed();
            const size_t before = m_pending.size();
            std::erase_if(m_pending, [&](const ILKTransactionPtr &t) {
                if (!t->IsComplete())
                    return false;
                if (std::find(m_lastOf.begin(), m_lastOf.end(), t->GetRequest()) != m_lastOf.end())
                    m_lastNs = now;
                return true;
            });
            if (m_pending.size() != before || m_pending.empty())
                m_lastProgress = now;
            else
                m_largest = std::max(m_largest, now - m_lastProgress);
        }
    }

    std::mutex m_mutex;
    std::vector<ILKTransactionPtr> m_pending;
    QElapsedTimer m_clock;
    qint64 m_lastProgress = 0;
    qint64 m_largest = 0;
    std::vector<int> m_lastOf;
    qint64 m_startNs = 0;
    qint64 m_lastNs = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace Bench
