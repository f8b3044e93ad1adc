// The communications library behind a counter of the requests the program sends, so a
// test can tell whether an answer came from a cache or from the server.
#pragma once

#include <functional>

#include "lyskomserver.h"

#include <tervax/tervax.h>

#include <atomic>

namespace ModelTest {

// Decorates another connection object: each call goes on to m_inner with its arguments and result
// unchanged, and ConnectWith, Post and Execute first add to the request count. The constructor
// takes over the inner pointer, which must not be null since the forwarding calls dereference it
// unchecked.
class CountingCommunication : public ILKCommunication {
public:
    explicit CountingCommunication(ILKCommunicationPtr inner) : m_inner(std::move(inner)) {}
    // Atomic, so that requests sent from several threads at once are all counted and a test can
    // read the number meanwhile.
    std::atomic<int> requests{0};
    // Sees every transaction before it goes (benchmarks time the answers); set before use.
    std::function<void(const ILKTransactionPtr &)> watch;

    void SetHost(const QString &host) override { m_inner->SetHost(host); }
    void SetPort(const QString &port) override { m_inner->SetPort(port); }
    void SetUseProxy(bool useProxy) override { m_inner->SetUseProxy(useProxy); }
    void SetProxyHost(const QString &host) override { m_inner->SetProxyHost(host); }
    void SetProxyPort(const QString &port) override { m_inner->SetProxyPort(port); }
    void SetLocalUserName(const QByteArray &name) override { m_inner->SetLocalUserName(name); }
    bool Connect() override { return m_inner->Connect(); }
    bool ConnectWith(const QList<ILKTransactionPtr> &ahead) override
    {
        // Counts one per transaction, so a list of three adds 3, whether or not the connection
        // then succeeds.
        requests += int(ahead.size());
        if (watch)
            for (const ILKTransactionPtr &transaction : ahead)
                watch(transaction);
        return m_inner->ConnectWith(ahead);
    }
    bool Disconnect() override { return m_inner->Disconnect(); }
    bool IsConnected() const override { return m_inner->IsConnected(); }
    void Post(const ILKTransactionPtr &transaction) override
    {
        ++requests;
        // Runs on the calling thread before the request is forwarded. Calling an empty
        // std::function would throw, hence the test.
        if (watch)
            watch(transaction);
        m_inner->Post(transaction);
    }
    void Execute(const ILKTransactionPtr &transaction) override
    {
        ++requests;
        if (watch)
            watch(transaction);
        m_inner->Execute(transaction);
    }
    int Advise(int kind, const ILKEventSinkPtr &receiver) override { return m_inner->Advise(kind, receiver); }
    void Unadvise(int cookie) override { m_inner->Unadvise(cookie); }
    bool GetTraceLog() const override { return m_inner->GetTraceLog(); }
    void SetTraceLog(bool on) override { m_inner->SetTraceLog(on); }
    void SetTraceFileName(const QString &fileName) override { m_inner->SetTraceFileName(fileName); }
    void Shutdown() override { m_inner->Shutdown(); }

private:
    ILKCommunicationPtr m_inner;
};

class CountingFactory : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override
    {
        // Kept under its concrete type so that tests can reach the counter. Null until the first
        // call; a further call puts a new object here, counting from 0.
        communication = std::make_shared<CountingCommunication>(TestSupport::factory()->CreateCommunication());
        return communication;
    }
    ILKTransactionPtr CreateTransaction() override { return TestSupport::factory()->CreateTransaction(); }
    ILKCachePtr CreateCache() override { return TestSupport::factory()->CreateCache(); }
    std::shared_ptr<CountingCommunication> communication;
};

} // namespace ModelTest
