// A request and, once it completed, its reply tree. Shared between the caller and the
// connection's pending table, so a reply that arrives after the caller gave up is dropped
// without touching freed memory. Each send starts a new generation: a late reply to an
// earlier send of the same object cannot complete a later one.
#pragma once

#include <tervax/tervax.h>

#include <condition_variable>
#include <mutex>

namespace Tervax {

class Transaction final : public ILKTransaction {
public:
    void SetRequest(int number) override;
    int GetRequest() const override;
    void SetArguments(const QByteArray &arguments) override;
    QByteArray GetArguments() const override;
    ILKCollectionPtr GetResponse() const override;
    void SetNotifier(const ILKNotifierPtr &notifier) override;
    bool Failed() const override;
    void Lock() override;
    bool WaitUnlock(int ms) override;
    bool IsComplete() const override;

    // Starts a new send: clears the reply; returns the generation that may complete it.
    quint64 begin();
    // Completes the send `generation`; false when it already completed or is stale.
    bool complete(quint64 generation, const ILKCollectionPtr &response, bool failed);
    // Fails the send `generation` with a local code; false when it had completed.
    bool fail(quint64 generation, int code);
    // Waits for completion; false at the time-out.
    bool wait(int ms) const;
    quint64 generation() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    int m_request = 0;
    QByteArray m_arguments;
    ILKCollectionPtr m_response;
    std::weak_ptr<ILKNotifier> m_notifier;
    quint64 m_generation = 0;
    bool m_complete = false;
    bool m_failed = false;
    bool m_locked = false;
};

} // namespace Tervax
