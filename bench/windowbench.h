// Shared by the benchmarks of the list windows: the program's connection with every
// request it sends counted, and the largest gap of a 10 ms timer on the window thread.
#pragma once

#include "tst_model_counting.h"
#include "tst_readorder_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace WindowBench {

// Counts the requests of the program's connection (the tests' counting wrapper).
using ModelTest::CountingFactory;

// The requests sent through the factory's connection since the last reset.
inline std::atomic<int> &requestsOf(CountingFactory &factory)
{
    static std::atomic<int> none{0};
    return factory.communication ? factory.communication->requests : none;
}

// The largest interval between two ticks of a 10 ms timer while it runs.
class GapMeter {
public:
    GapMeter()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_largest = std::max(m_largest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 largestMs()
    {
        m_largest = std::max(m_largest, m_clock.elapsed());
        return m_largest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_largest = 0;
};

} // namespace WindowBench
