// The Protocol A connection. One I/O thread owns the socket; callers on any thread hand it
// requests through a queue and wait on their own transaction. Replies are matched to
// requests by reference number, so any number may be outstanding.
//
// The I/O thread is a QThread running its own event loop with a QTcpSocket: that gives the
// HTTP CONNECT proxy (QNetworkProxy::HttpProxy) and name resolution without code of our
// own, and callers never need an event loop of theirs, since they wait on condition
// variables.
#pragma once

#include <tervax/tervax.h>

#include "trace.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace Tervax {

class Transaction;
class IoThread;
class IoWorker;

// The library's own listeners (the cache object), called on the I/O thread before the
// program's receivers.
class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;
    virtual void connectionEvent(int number, const ILKCollectionPtr &event) = 0;
    virtual void connectionStatus(int status) = 0;
};

class Communication final : public ILKCommunication,
                            public ILKCommunicationStatistics,
                            public ILKEventFlow,
                            public ILKConnectionLoss,
                            public std::enable_shared_from_this<Communication> {
public:
    Communication();
    ~Communication() override;

    void SetHost(const QString &host) override;
    void SetPort(const QString &port) override;
    void SetUseProxy(bool useProxy) override;
    void SetProxyHost(const QString &host) override;
    void SetProxyPort(const QString &port) override;
    void SetLocalUserName(const QByteArray &name) override;
    bool Connect() override;
    bool ConnectWith(const QList<ILKTransactionPtr> &ahead) override;
    bool Disconnect() override;
    bool IsConnected() const override;
    void Post(const ILKTransactionPtr &transaction) override;
    void Execute(const ILKTransactionPtr &transaction) override;
    int Advise(int kind, const ILKEventSinkPtr &receiver) override;
    void Unadvise(int cookie) override;
    bool GetTraceLog() const override;
    void SetTraceLog(bool on) override;
    void SetTraceFileName(const QString &fileName) override;
    void Shutdown() override;
    void GetStatistics(qint64 &bytesSent, qint64 &bytesReceived, qint64 &transactions,
                       qint64 &asyncMessages) const override;
    void ResumeEvents() override;
    QString LastLossReason() const override;

    void addListener(const std::shared_ptr<ConnectionListener> &listener);
    void removeListener(const ConnectionListener *listener);

    // True on the connection's own I/O thread.
    bool isIoThread() const;

    struct Settings {
        QString host;
        QString port;
        bool useProxy = false;
        QString proxyHost;
        QString proxyPort;
        QByteArray localUser;
    };

private:
    friend class IoWorker;
    friend class IoThread;

    struct Pending {
        std::shared_ptr<Transaction> transaction;
        quint64 generation = 0;
        int request = 0;
        std::chrono::steady_clock::time_point sent;
        qint64 stringLimit = -1; // the most bytes a string of the reply may hold
    };
    struct Outgoing {
        QByteArray line;  // what goes on the wire
        QByteArray trace; // the same with passwords masked
    };

    bool ensureThread();
    void disconnectInternal(bool owner);
    void shutdown(bool owner);
    void stopThread();
    // Sends; returns the generation of the send, 0 when it failed at once. `ref` gets the
    // reference number it went out with.
    quint64 postInternal(const std::shared_ptr<Transaction> &transaction, quint32 *ref = nullptr);

    // A request that reaches its time-out means the link is dead: the timed-out requests
    // fail with TimedOut, the link is closed with the reason in the trace (which fails the
    // rest and reports the loss once), and sends fail at once from here on.
    // From a waiting caller: `ref` timed out (nothing happens when it was answered meanwhile).
    void requestTimedOut(quint32 ref);
    // On the I/O thread: takes the requests unanswered for longer than the bound, oldest first.
    std::vector<Pending> takeOverdue(std::chrono::steady_clock::time_point now);

    // Called on the I/O thread by the worker.
    void takeOutgoing(std::deque<Outgoing> &out);
    bool takePending(quint32 ref, Pending &out);
    bool hasPending() const;
    qint64 pendingStringLimit(quint32 ref) const;
    bool takeOldestPending(Pending &out);
    void connectionUp();
    // Starts a connect on the I/O thread, runs `behind` once it is queued, and waits for its
    // answer. `early`: requests may go out right behind the handshake.
    bool startAndAwaitConnect(bool early, const std::function<void()> &behind);
    void connectAborted();
    // `asked`: the program closed it (Disconnect, Shutdown), no loss to report.
    void connectionDown(const QString &reason, bool asked);
    // True when a receiver holds back.
    bool dispatchEvent(int number, const ILKCollectionPtr &event);
    void dispatchStatus(int status);
    template <typename Call>
    void callReceivers(int kind, Call call);

    // Traffic counters, written on the I/O thread.
    std::atomic<qint64> m_bytesSent{0};
    std::atomic<qint64> m_bytesReceived{0};
    std::atomic<qint64> m_transactions{0};
    std::atomic<qint64> m_asyncMessages{0};

    mutable std::mutex m_settingsMutex;
    Settings m_settings;

    // Connection state, the pending table and the outgoing queue.
    mutable std::mutex m_mutex;
    bool m_connected = false;
    bool m_early = false;       // a connect is under way that takes requests behind its handshake
    QString m_lossReason;
    bool m_closed = false;
    bool m_ioAlive = false;     // the worker may be posted to
    bool m_flushPosted = false; // a flush is queued on the I/O thread
    quint32 m_nextRef = 1;
    std::map<quint32, Pending> m_pending;
    std::deque<Outgoing> m_outgoing;

    // Thread start and stop.
    std::mutex m_lifeMutex;
    // Read without the life lock by isIoThread() on any thread.
    std::atomic<IoThread *> m_thread = nullptr;
    IoWorker *m_worker = nullptr;

    // Receivers.
    struct Receiver {
        int kind = 0;
        ILKEventSinkPtr sink;
    };
    std::mutex m_receiverMutex;
    std::condition_variable m_receiverIdle;
    std::map<int, Receiver> m_receivers;
    int m_nextCookie = 1;
    std::vector<int> m_calling; // receivers being called, innermost last (calls may nest)
    std::vector<std::weak_ptr<ConnectionListener>> m_listeners;

    TraceLog m_trace;
};

} // namespace Tervax
