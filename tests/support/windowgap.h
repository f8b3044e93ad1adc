// What a window-thread liveness test needs: the largest pause that a 10 ms timer on the
// calling thread sees, and a server stopped with SIGSTOP for as long as a scope lasts
// (it is sent SIGCONT again however the scope ends, so a failed check never leaves it stopped).
//
//   TestSupport::StoppedServer stopped(server);
//   TestSupport::WindowGapProbe probe;
//   ... run the command, spin the event loop ...
//   QVERIFY2(probe.largestMs() < 2500, ...);
#pragma once

#include "lyskomserver.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace TestSupport {

class WindowGapProbe {
public:
    WindowGapProbe()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_largest = std::max(m_largest, m_clock.restart());
        });
        reset();
        m_timer.start();
    }
    // Forgets what was seen so far.
    void reset()
    {
        m_largest = 0;
        m_clock.start();
    }
    // The largest gap so far, counting the one still open.
    qint64 largestMs() { return std::max(m_largest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_largest = 0;
};

class StoppedServer {
public:
    explicit StoppedServer(const LyskomServer &server) : m_pid(pid_t(server.pid()))
    {
        m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
    }
    ~StoppedServer() { resume(); }
    StoppedServer(const StoppedServer &) = delete;
    StoppedServer &operator=(const StoppedServer &) = delete;

    bool stopped() const { return m_stopped; }
    void resume()
    {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    pid_t m_pid = 0;
    bool m_stopped = false;
};

} // namespace TestSupport
