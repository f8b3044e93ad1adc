// Shared by the benchmarks of the list windows: the program's connection with every
// request it sends counted, and the largest gap of a 10 ms timer on the window thread.
#pragma once

#include "tst_readorder_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace WindowBench {

inline std::atomic<int> requestCount{0};

class CountingCommunication : public ILKCommunication {
public:
    explicit CountingCommunication(ILKCommunicationPtr inner) : m(std::move(inner)) {}
    void SetHost(const QString &h) override { m->SetHost(h); }
    void SetPort(const QString &p) override { m->SetPort(p); }
    void SetUseProxy(bool u) override { m->SetUseProxy(u); }
    void SetProxyHost(const QString &h) override { m->SetProxyHost(h); }
    void SetProxyPort(const QString &p) override { m->SetProxyPort(p); }
    void SetLocalUserName(const QByteArray &n) override { m->SetLocalUserName(n); }
    bool Connect() override { return m->Connect(); }
    bool Disconnect() override { return m->Disconnect(); }
    bool IsConnected() const override { return m->IsConnected(); }
    void Post(const ILKTransactionPtr &t) override
    {
        ++requestCount;
        m->Post(t);
    }
    void Execute(const ILKTransactionPtr &t) override
    {
        ++requestCount;
        m->Execute(t);
    }
    int Advise(int kind, const ILKEventSinkPtr &r) override { return m->Advise(kind, r); }
    void Unadvise(int cookie) override { m->Unadvise(cookie); }
    bool GetTraceLog() const override { return m->GetTraceLog(); }
    void SetTraceLog(bool on) override { m->SetTraceLog(on); }
    void SetTraceFileName(const QString &f) override { m->SetTraceFileName(f); }
    void Shutdown() override { m->Shutdown(); }

private:
    ILKCommunicationPtr m;
};

class CountingFactory : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override
    {
        return std::make_shared<CountingCommunication>(TestSupport::factory()->CreateCommunication());
    }
    ILKTransactionPtr CreateTransaction() override { return TestSupport::factory()->CreateTransaction(); }
    ILKCachePtr CreateCache() override { return TestSupport::factory()->CreateCache(); }
};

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
