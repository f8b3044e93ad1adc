#include "communication.h"

#include "collection.h"
#include "transaction.h"
#include "wire.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

namespace Tervax {

namespace {

constexpr QByteArrayView HandshakeReply = "LysKOM\n";

// The socket is read one chunk per turn of the I/O thread's event loop, and Qt buffers no
// more than that: a flood of messages cannot pile up in memory, and requests, disconnects
// and resumes queued on the I/O thread run between turns.
constexpr qint64 ReadChunkBytes = 64 * 1024;

// While the receivers hold back, reading goes on only for the replies outstanding, and the
// asynchronous messages read on the way are parked as they came (a few bytes each, where a
// decoded one takes a kilobyte) until the receivers have room. What an honest server sends
// before a reply is bounded by the socket buffers on both sides; messages past this many
// parked bytes are skipped, so that a peer that withholds a reply while flooding cannot
// grow memory.
constexpr qsizetype ParkedBytes = 8 * 1024 * 1024;

// lyskomd holds back the rest of a pipelined answer until its last segment is
// acknowledged, and a delayed acknowledgement comes about 40 ms late. The kernel falls back
// to delaying after a while, so the flag is set again after every read.
void acknowledgeAtOnce(QTcpSocket *socket)
{
#ifdef TCP_QUICKACK
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

// Execute's bound; an environment override lets tests see the time-out without waiting a
// minute. Read once.
int executeTimeoutMs()
{
    static const int value = [] {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("OMBREL_TERVAX_EXECUTE_TIMEOUT_MS", &ok);
        return ok && ms > 0 ? ms : DefaultExecuteTimeoutMs;
    }();
    return value;
}

// How often the I/O thread looks for requests past the bound.
int watchdogIntervalMs()
{
    return std::clamp(executeTimeoutMs() / 4, 25, 1000);
}

QString timedOutReason(int request)
{
    return QStringLiteral("no answer to request %1 within %2 ms").arg(request).arg(executeTimeoutMs());
}

QByteArray hollerith(const QByteArray &text)
{
    return QByteArray::number(text.size()) + 'H' + text;
}

// The end of a QThread goes through locks of an uninstrumented Qt that the thread sanitizer
// cannot see: the I/O thread marks its end, and the thread that joined it takes the mark.
void threadEnded(QThread *thread)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(thread);
#else
    Q_UNUSED(thread);
#endif
}

void threadJoined(QThread *thread)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(thread);
#else
    Q_UNUSED(thread);
#endif
}

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

// The wake-up of the I/O thread: what it carries goes through the task queue's lock; the
// reads Qt makes of the worker inside the post (its meta-object) are ordered before the
// worker's end by Qt's event loop, which the thread sanitizer cannot see, so they are left
// out of the record.
void wakeUnseen(QObject *worker)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    QMetaObject::invokeMethod(worker, "runTasks", Qt::QueuedConnection);
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

} // namespace

// Lives on the I/O thread and owns the socket there.
class IoWorker final : public QObject {
    Q_OBJECT

public:
    explicit IoWorker(Communication *comm) : m_comm(comm), m_self(comm->weak_from_this())
    {
        // Called only while a message is being cut, that is inside a read turn, where the
        // communication object is held.
        m_framer.setStringLimit([comm](quint32 ref) { return comm->pendingStringLimit(ref); });
    }

    // Runs `task` on the I/O thread. Tasks pass through a queue of our own rather than as
    // queued functors, so that every hand-over is visible to thread checkers.
    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_taskMutex);
            m_tasks.push_back(std::move(task));
            if (m_wakePending)
                return;
            m_wakePending = true;
        }
        wakeUnseen(this);
    }

    Q_INVOKABLE void runTasks()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_taskMutex);
                if (m_tasks.empty()) {
                    m_wakePending = false;
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    ~IoWorker() override { closeSocket(); }

    // The communication object for the length of one call; null once it is going away.
    std::shared_ptr<Communication> alive() const
    {
        if (m_detached)
            return nullptr;
        return m_self.lock();
    }

    // The communication object is being destroyed on this thread: touch it no more.
    void detach()
    {
        m_detached = true;
        closeSocket();
        m_phase = Idle;
        resolveConnect(false);
    }

    void startConnect(const Communication::Settings &settings,
                      const std::shared_ptr<std::promise<bool>> &promise)
    {
        auto keep = alive();
        if (!keep) {
            promise->set_value(false);
            return;
        }
        // Fails what was sent behind the handshake when the connect cannot start.
        const auto refuse = [&](const QByteArray &note) {
            m_comm->m_trace.write(TraceLog::Note, note);
            closeSocket();
            m_comm->connectAborted();
            resolveConnect(false);
        };
        if (m_phase == Connected) {
            promise->set_value(true);
            return;
        }
        resolveConnect(false);
        closeSocket();
        m_connectPromise = promise;

        bool portOk = false;
        const quint16 port = settings.port.trimmed().toUShort(&portOk);
        if (!portOk || port == 0 || settings.host.isEmpty()) {
            refuse("connect: no valid host or port");
            return;
        }
        m_socket = new QTcpSocket(this);
        m_socket->setReadBufferSize(ReadChunkBytes);
        m_holdBack = false;
        clearParked();
        if (settings.useProxy) {
            bool proxyOk = false;
            const quint16 proxyPort = settings.proxyPort.trimmed().toUShort(&proxyOk);
            if (!proxyOk || settings.proxyHost.isEmpty()) {
                refuse("connect: no valid proxy host or port");
                return;
            }
            m_socket->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, settings.proxyHost, proxyPort));
        } else {
            m_socket->setProxy(QNetworkProxy::NoProxy);
        }
        QTcpSocket *s = m_socket;
        connect(s, &QTcpSocket::connected, this, [this, s] { onConnected(s); });
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { onGone(s, QStringLiteral("closed by the server")); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s] { onGone(s, s->errorString()); });

        m_handshake = hollerith(settings.localUser).prepend('A').append('\n');
        m_received.clear();
        m_framer.reset();
        m_phase = Connecting;
        m_connectTimer.reset(new QTimer(this));
        m_connectTimer->setSingleShot(true);
        connect(m_connectTimer.get(), &QTimer::timeout, this, [this] {
            if (m_phase == Connecting || m_phase == Handshake)
                failConnect(QStringLiteral("no answer within %1 ms").arg(ConnectTimeoutMs));
        });
        m_connectTimer->start(ConnectTimeoutMs);
        m_comm->m_trace.write(TraceLog::Note, "connecting to " + settings.host.toUtf8() + " port "
                                                  + QByteArray::number(port));
        s->connectToHost(settings.host, port);
    }

    void flush()
    {
        auto keep = alive();
        if (!keep)
            return;
        // Requests sent behind the handshake wait here until the socket is up.
        if (m_phase == Connecting)
            return;
        std::deque<Communication::Outgoing> out;
        m_comm->takeOutgoing(out);
        if ((m_phase != Connected && m_phase != Handshake) || !m_socket)
            return; // those requests were failed when the connection went
        for (const auto &o : out) {
            m_comm->m_trace.write(TraceLog::Sent, o.trace);
            m_comm->m_bytesSent += std::max<qint64>(0, m_socket->write(o.line));
        }
        // On the wire now, not at a later turn of the loop: a Disconnect queued behind this
        // would otherwise drop what Qt still buffers.
        if (!out.empty())
            m_socket->flush();
        // Reading may have stopped for the receivers; the replies to these must come in.
        if (m_holdBack && !out.empty())
            scheduleRead();
    }

    // A receiver that held back has room again.
    void resumeEvents()
    {
        auto keep = alive();
        if (!keep || !m_holdBack)
            return;
        m_holdBack = false;
        scheduleRead();
    }

    // A waiting caller found its request past the bound: the link is dead.
    void linkTimedOut(const QString &reason)
    {
        auto keep = alive();
        if (keep && m_phase == Connected)
            lose(reason);
    }

    // `owner`: called by the communication object's own destructor, which is still valid
    // although no reference to it can be taken any more.
    void disconnectNow(const QString &reason, bool owner = false)
    {
        auto keep = alive();
        if (!keep && !(owner && !m_detached))
            return;
        if (m_phase == Connected)
            lose(reason, true);
        else if (m_phase != Idle)
            failConnect(reason);
    }

private:
    enum Phase { Idle, Connecting, Handshake, Connected };

    void resolveConnect(bool ok)
    {
        if (m_connectTimer)
            m_connectTimer->stop();
        if (auto p = std::exchange(m_connectPromise, nullptr))
            p->set_value(ok);
    }

    // While connected, requests unanswered past the bound close the link, whoever waits
    // for them (Execute, or a caller's own wait on a batch).
    void startWatchdog()
    {
        m_watchdog.reset(new QTimer(this));
        connect(m_watchdog.get(), &QTimer::timeout, this, [this] { checkOverdue(); });
        m_watchdog->start(watchdogIntervalMs());
    }

    void checkOverdue()
    {
        auto keep = alive();
        if (!keep || m_phase != Connected)
            return;
        std::vector<Communication::Pending> overdue = m_comm->takeOverdue(std::chrono::steady_clock::now());
        if (overdue.empty())
            return;
        for (auto &p : overdue)
            p.transaction->fail(p.generation, TimedOut);
        lose(timedOutReason(overdue.front().request));
    }

    void closeSocket()
    {
        if (m_watchdog)
            m_watchdog->stop();
        if (!m_socket)
            return;
        QTcpSocket *s = std::exchange(m_socket, nullptr);
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }

    void failConnect(const QString &reason)
    {
        m_comm->m_trace.write(TraceLog::Note, "connect failed: " + reason.toUtf8());
        closeSocket();
        m_phase = Idle;
        m_comm->connectAborted();
        resolveConnect(false);
    }

    void lose(const QString &reason, bool asked = false)
    {
        m_comm->m_trace.write(TraceLog::Note, "connection closed: " + reason.toUtf8());
        closeSocket();
        m_phase = Idle;
        m_framer.reset();
        clearParked();
        m_comm->connectionDown(reason, asked);
    }

    void onConnected(QTcpSocket *s)
    {
        auto keep = alive();
        if (!keep || s != m_socket || m_phase != Connecting)
            return;
        m_phase = Handshake;
        m_comm->m_bytesSent += std::max<qint64>(0, m_socket->write(m_handshake));
        flush();
    }

    void onGone(QTcpSocket *s, const QString &reason)
    {
        auto keep = alive();
        if (!keep || s != m_socket)
            return;
        if (m_phase == Connected)
            lose(reason);
        else if (m_phase != Idle)
            failConnect(reason);
    }

    void onReadyRead(QTcpSocket *s)
    {
        if (s == m_socket)
            readTurn();
    }

    // Reading stops while a receiver holds back and no reply is awaited; TCP then holds
    // the server back.
    bool readingHeld() const { return m_holdBack && !m_comm->hasPending(); }

    void scheduleRead()
    {
        if (m_readScheduled || !m_socket)
            return;
        m_readScheduled = true;
        QMetaObject::invokeMethod(this, [this] { readTurn(); }, Qt::QueuedConnection);
    }

    // Hands out the messages already cut, as far as the receivers take them; false when it
    // stopped before the end (held back, or the connection went).
    bool handleReady(QTcpSocket *s)
    {
        QByteArray message;
        while (m_phase == Connected && s == m_socket) {
            if (readingHeld())
                return false;
            if (!m_framer.next(message))
                return true;
            handleMessage(message);
        }
        return false;
    }

    // One turn: the messages already cut first, then at most one chunk from the socket.
    void readTurn()
    {
        m_readScheduled = false;
        auto keep = alive();
        QTcpSocket *s = m_socket;
        if (!keep || !s || m_phase == Idle || m_phase == Connecting)
            return;
        if (m_phase == Connected) {
            if (!deliverParked() || m_phase != Connected || s != m_socket || !handleReady(s))
                return;
        }
        QByteArray bytes = s->read(ReadChunkBytes);
        if (bytes.isEmpty())
            return;
        acknowledgeAtOnce(s);
        m_comm->m_bytesReceived += bytes.size();
        if (m_phase == Handshake) {
            m_received += bytes;
            const qsizetype n = std::min(m_received.size(), HandshakeReply.size());
            if (QByteArrayView(m_received).first(n) != HandshakeReply.first(n)) {
                failConnect(QStringLiteral("unexpected answer to the handshake"));
                return;
            }
            if (m_received.size() < HandshakeReply.size()) {
                if (s->bytesAvailable() > 0)
                    scheduleRead();
                return;
            }
            bytes = m_received.mid(HandshakeReply.size());
            m_received.clear();
            m_phase = Connected;
            m_comm->m_trace.write(TraceLog::Note, "connected");
            m_comm->connectionUp();
            resolveConnect(true);
            startWatchdog();
            if (m_phase != Connected || s != m_socket)
                return; // a status receiver disconnected at once
        }
        if (m_phase != Connected)
            return;
        if (!m_framer.feed(bytes)) {
            // What came before the error is handed out first, held back or not.
            QByteArray message;
            while (m_phase == Connected && s == m_socket && m_framer.next(message))
                handleMessage(message);
            if (m_phase == Connected && s == m_socket)
                lose(QStringLiteral("framing error: ") + m_framer.error());
            return;
        }
        if (handleReady(s) && s == m_socket && s->bytesAvailable() > 0)
            scheduleRead();
    }

    void handleMessage(const QByteArray &message)
    {
        m_comm->m_trace.write(TraceLog::Received, message);
        Wire::Envelope e;
        QString error;
        if (!Wire::parseEnvelope(message, e, &error)) {
            lose(QStringLiteral("unreadable message: ") + error);
            return;
        }
        Communication::Pending p;
        switch (e.kind) {
        case Wire::Envelope::Reply: {
            ++m_comm->m_transactions;
            if (!m_comm->takePending(e.ref, p)) {
                lose(QStringLiteral("reply to reference number %1, which no request has").arg(e.ref));
                return;
            }
            ILKCollectionPtr tree = Wire::decodeReply(p.request, e.data, &error);
            if (!tree) {
                m_comm->m_trace.write(TraceLog::Note, "reply to request " + QByteArray::number(p.request)
                                                          + " unreadable: " + error.toUtf8());
                p.transaction->fail(p.generation, BadReply);
            } else {
                p.transaction->complete(p.generation, tree, false);
            }
            return;
        }
        case Wire::Envelope::ErrorReply:
            ++m_comm->m_transactions;
            if (!m_comm->takePending(e.ref, p)) {
                lose(QStringLiteral("error reply to reference number %1, which no request has").arg(e.ref));
                return;
            }
            p.transaction->complete(p.generation, Wire::makeErrorReply(e.errorCode, e.errorStatus), true);
            return;
        case Wire::Envelope::ProtocolError:
            if (m_comm->takeOldestPending(p))
                p.transaction->fail(p.generation, BadReply);
            return;
        case Wire::Envelope::Async: {
            ++m_comm->m_asyncMessages;
            // Behind parked ones a message waits its turn, so that the order stays.
            if (m_holdBack || hasParked())
                park(message);
            else
                deliverAsync(e);
            return;
        }
        }
    }

    void deliverAsync(const Wire::Envelope &e)
    {
        QString error;
        ILKCollectionPtr tree = Wire::decodeEvent(e.asyncNo, e.data, &error);
        if (!tree) {
            m_comm->m_trace.write(TraceLog::Note, "asynchronous message " + QByteArray::number(e.asyncNo)
                                                      + " skipped: " + error.toUtf8());
            return;
        }
        if (m_comm->dispatchEvent(e.asyncNo, tree))
            m_holdBack = true;
    }

    bool hasParked() const { return m_parkedAt < m_parked.size(); }

    void park(const QByteArray &message)
    {
        if (m_parked.size() - m_parkedAt + message.size() > ParkedBytes) {
            if (!m_parkedFullNoted)
                m_comm->m_trace.write(TraceLog::Note, "receivers full: asynchronous messages skipped");
            m_parkedFullNoted = true;
            return;
        }
        const quint32 n = quint32(message.size());
        m_parked.append(reinterpret_cast<const char *>(&n), sizeof n);
        m_parked.append(message);
    }

    // Hands the parked messages to the receivers, in order, while they take them: at most a
    // chunk's worth in one turn, so that what was posted to this thread meanwhile (a send, the
    // disconnect) does not wait for megabytes of them. False when some are left for the next
    // turn, which is scheduled.
    bool deliverParked()
    {
        QTcpSocket *s = m_socket;
        qint64 budget = ReadChunkBytes;
        bool more = false;
        while (!m_holdBack && hasParked() && m_phase == Connected && s == m_socket) {
            if (budget <= 0) {
                more = true;
                break;
            }
            quint32 n = 0;
            std::memcpy(&n, m_parked.constData() + m_parkedAt, sizeof n);
            const QByteArray message = m_parked.mid(m_parkedAt + qsizetype(sizeof n), n);
            m_parkedAt += qsizetype(sizeof n) + n;
            budget -= qint64(sizeof n) + n;
            Wire::Envelope e;
            if (Wire::parseEnvelope(message, e))
                deliverAsync(e);
        }
        if (!hasParked()) {
            clearParked();
        } else if (m_parkedAt > (1 << 20) && m_parkedAt > m_parked.size() / 2) {
            m_parked.remove(0, m_parkedAt);
            m_parkedAt = 0;
        }
        if (more)
            scheduleRead();
        return !more;
    }

    void clearParked()
    {
        m_parked.clear();
        m_parkedAt = 0;
        m_parkedFullNoted = false;
    }

    Communication *m_comm;
    std::weak_ptr<Communication> m_self;
    bool m_detached = false;
    QTcpSocket *m_socket = nullptr;
    Phase m_phase = Idle;
    QByteArray m_handshake;
    QByteArray m_received;
    Wire::Framer m_framer;
    std::shared_ptr<std::promise<bool>> m_connectPromise;
    std::unique_ptr<QTimer> m_connectTimer;
    std::unique_ptr<QTimer> m_watchdog;
    std::mutex m_taskMutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_wakePending = false;
    bool m_readScheduled = false;
    bool m_holdBack = false; // a receiver's queue is full
    QByteArray m_parked;     // asynchronous messages read while held back, each after its length
    qsizetype m_parkedAt = 0; // the next to hand out
    bool m_parkedFullNoted = false;
};

class IoThread final : public QThread {
public:
    IoThread(Communication *comm, std::promise<IoWorker *> ready)
        : m_comm(comm), m_ready(std::move(ready))
    {
        setObjectName(QStringLiteral("tervax-io"));
    }

protected:
    void run() override
    {
        {
            IoWorker worker(m_comm);
            m_ready.set_value(&worker);
            exec();
        }
        threadEnded(this);
    }

private:
    Communication *m_comm;
    std::promise<IoWorker *> m_ready;
};

Communication::Communication() = default;

Communication::~Communication()
{
    if (isIoThread()) {
        // The last reference went inside a receiver call on the I/O thread itself, which
        // cannot join itself: stop the worker here and let another thread join it.
        m_worker->detach();
        std::map<quint32, Pending> pending;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_connected = false;
            m_ioAlive = false;
            pending.swap(m_pending);
            m_outgoing.clear();
        }
        for (auto &[ref, p] : pending)
            p.transaction->fail(p.generation, ConnectionLost);
        IoThread *thread = m_thread;
        thread->quit();
        std::thread([thread] {
            thread->wait();
            threadJoined(thread);
            delete thread;
        }).detach();
        return;
    }
    shutdown(true);
}

void Communication::SetHost(const QString &host)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.host = host;
}

void Communication::SetPort(const QString &port)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.port = port;
}

void Communication::SetUseProxy(bool useProxy)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.useProxy = useProxy;
}

void Communication::SetProxyHost(const QString &host)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.proxyHost = host;
}

void Communication::SetProxyPort(const QString &port)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.proxyPort = port;
}

void Communication::SetLocalUserName(const QByteArray &name)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.localUser = name;
}

void Communication::GetStatistics(qint64 &bytesSent, qint64 &bytesReceived, qint64 &transactions,
                                  qint64 &asyncMessages) const
{
    bytesSent = m_bytesSent;
    bytesReceived = m_bytesReceived;
    transactions = m_transactions;
    asyncMessages = m_asyncMessages;
}

QString Communication::LastLossReason() const
{
    std::lock_guard lock(m_mutex);
    return m_connected ? QString() : m_lossReason;
}

bool Communication::isIoThread() const
{
    IoThread *thread = m_thread.load();
    return thread && QThread::currentThread() == thread;
}

bool Communication::ensureThread()
{
    std::lock_guard life(m_lifeMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        if (m_ioAlive)
            return true;
    }
    std::promise<IoWorker *> ready;
    auto future = ready.get_future();
    auto *thread = new IoThread(this, std::move(ready));
    m_thread = thread;
    thread->start();
    m_worker = future.get();
    std::lock_guard lock(m_mutex);
    m_ioAlive = true;
    return true;
}

void Communication::stopThread()
{
    std::lock_guard life(m_lifeMutex);
    IoThread *thread = m_thread.load();
    if (!thread)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_ioAlive = false;
    }
    thread->quit();
    thread->wait();
    threadJoined(thread);
    m_thread = nullptr;
    delete thread;
    m_worker = nullptr;
}

bool Communication::Connect()
{
    if (isIoThread())
        return false; // would wait for itself
    if (IsConnected())
        return true;
    if (!ensureThread())
        return false;
    return startAndAwaitConnect(false, {});
}

bool Communication::ConnectWith(const QList<ILKTransactionPtr> &ahead)
{
    const auto postAll = [&] {
        for (const ILKTransactionPtr &transaction : ahead)
            Post(transaction);
    };
    if (isIoThread() || IsConnected() || !ensureThread()) {
        const bool connected = !isIoThread() && IsConnected();
        postAll(); // sent, or failed at once when not connected
        return connected;
    }
    return startAndAwaitConnect(true, postAll);
}

bool Communication::startAndAwaitConnect(bool early, const std::function<void()> &behind)
{
    Settings settings;
    {
        std::lock_guard lock(m_settingsMutex);
        settings = m_settings;
    }
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    bool started = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_ioAlive) {
            m_early = early;
            IoWorker *w = m_worker;
            w->post([w, settings, promise] { w->startConnect(settings, promise); });
            started = true;
        }
    }
    // Queued behind the connect task: written right after the handshake (or failed at once
    // when there is no connection to write them to).
    if (behind)
        behind();
    if (!started)
        return false;
    // The worker answers within its own 30 s bound; the margin covers a busy I/O thread.
    if (future.wait_for(std::chrono::milliseconds(ConnectTimeoutMs + 5000)) != std::future_status::ready)
        return false;
    try {
        return future.get();
    } catch (const std::future_error &) {
        return false; // shut down meanwhile
    }
}

bool Communication::Disconnect()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
    }
    disconnectInternal(false);
    return true;
}

void Communication::disconnectInternal(bool owner)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_ioAlive)
            return;
    }
    if (isIoThread()) {
        m_worker->disconnectNow(QStringLiteral("disconnected"));
        return;
    }
    std::lock_guard life(m_lifeMutex);
    // The task owns the promise: when the I/O thread ends before running it (closed from
    // inside a receiver call meanwhile), dropping the task releases this wait.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        // Posted under the state lock, as sends are: a worker seen alive here cannot go
        // before the task is queued.
        std::lock_guard lock(m_mutex);
        if (!m_ioAlive)
            return;
        IoWorker *w = m_worker;
        w->post([w, owner, done = std::move(done)] {
            w->disconnectNow(QStringLiteral("disconnected"), owner);
            done->set_value();
        });
    }
    finished.wait();
}

bool Communication::IsConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_connected && !m_closed;
}

quint64 Communication::postInternal(const std::shared_ptr<Transaction> &t, quint32 *sentRef)
{
    const quint64 generation = t->begin();
    const int request = t->GetRequest();
    const QByteArray arguments = t->GetArguments();
    QString error;
    if (!Wire::checkArguments(request, arguments, &error)) {
        m_trace.write(TraceLog::Note, "request " + QByteArray::number(request)
                                          + " not sent, malformed arguments: " + error.toUtf8());
        t->fail(generation, BadArguments);
        return 0;
    }
    std::lock_guard lock(m_mutex);
    if (m_closed || !(m_connected || m_early) || !m_ioAlive) {
        t->fail(generation, NotConnected);
        return 0;
    }
    const quint32 ref = m_nextRef++;
    if (m_nextRef == 0)
        m_nextRef = 1;
    m_pending[ref] = Pending{t, generation, request, std::chrono::steady_clock::now(),
                             Wire::replyStringLimit(request, arguments)};
    if (sentRef)
        *sentRef = ref;
    Outgoing o;
    const QByteArray head = QByteArray::number(ref) + ' ' + QByteArray::number(request);
    o.line = head;
    o.trace = head;
    if (!arguments.isEmpty()) {
        o.line += ' ' + arguments;
        o.trace += ' ' + Wire::maskArguments(request, arguments);
    }
    o.line += '\n';
    m_outgoing.push_back(std::move(o));
    if (!m_flushPosted) {
        m_flushPosted = true;
        IoWorker *w = m_worker;
        w->post([w] { w->flush(); });
    }
    return generation;
}

void Communication::Post(const ILKTransactionPtr &transaction)
{
    if (auto t = std::dynamic_pointer_cast<Transaction>(transaction))
        postInternal(t);
}

void Communication::Execute(const ILKTransactionPtr &transaction)
{
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    if (!t)
        return;
    if (isIoThread()) {
        // Waiting here would block the thread that reads the reply.
        t->fail(t->begin(), TimedOut);
        return;
    }
    quint32 ref = 0;
    const quint64 generation = postInternal(t, &ref);
    if (generation == 0)
        return;
    if (!t->wait(executeTimeoutMs())) {
        requestTimedOut(ref);
        t->fail(generation, TimedOut);
    }
}

void Communication::requestTimedOut(quint32 ref)
{
    Pending p;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(ref);
        if (it == m_pending.end())
            return; // answered or failed meanwhile
        p = std::move(it->second);
        m_pending.erase(it);
        m_connected = false; // later sends fail at once
        if (m_ioAlive) {
            IoWorker *w = m_worker;
            w->post([w, reason = timedOutReason(p.request)] { w->linkTimedOut(reason); });
        }
    }
    p.transaction->fail(p.generation, TimedOut);
}

std::vector<Communication::Pending> Communication::takeOverdue(std::chrono::steady_clock::time_point now)
{
    const auto bound = std::chrono::milliseconds(executeTimeoutMs());
    std::vector<Pending> overdue;
    std::lock_guard lock(m_mutex);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->second.sent >= bound) {
            overdue.push_back(std::move(it->second));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    if (!overdue.empty())
        m_connected = false;
    return overdue;
}

int Communication::Advise(int kind, const ILKEventSinkPtr &receiver)
{
    if (!receiver)
        return 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return 0;
    }
    std::lock_guard lock(m_receiverMutex);
    const int cookie = m_nextCookie++;
    m_receivers[cookie] = Receiver{kind, receiver};
    return cookie;
}

void Communication::Unadvise(int cookie)
{
    std::unique_lock lock(m_receiverMutex);
    m_receivers.erase(cookie);
    // Calls run on the I/O thread only, so a call from there is a call from inside.
    if (!isIoThread())
        m_receiverIdle.wait(lock, [&] {
            return std::find(m_calling.begin(), m_calling.end(), cookie) == m_calling.end();
        });
}

bool Communication::GetTraceLog() const
{
    return m_trace.enabled();
}

void Communication::SetTraceLog(bool on)
{
    m_trace.setEnabled(on);
}

void Communication::SetTraceFileName(const QString &fileName)
{
    m_trace.setFileName(fileName);
}

void Communication::Shutdown()
{
    shutdown(false);
}

void Communication::shutdown(bool owner)
{
    bool closed = false;
    {
        std::lock_guard lock(m_mutex);
        closed = m_closed;
    }
    if (closed) {
        if (owner && !isIoThread())
            stopThread(); // closed from inside a receiver call earlier
        return;
    }
    disconnectInternal(owner);
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    if (isIoThread()) {
        // Inside a receiver call: the thread is joined when the object goes away.
        std::lock_guard lock(m_mutex);
        m_ioAlive = false;
        m_thread.load()->quit();
        return;
    }
    stopThread();
    std::lock_guard lock(m_receiverMutex);
    m_receivers.clear();
}

void Communication::addListener(const std::shared_ptr<ConnectionListener> &listener)
{
    std::lock_guard lock(m_receiverMutex);
    m_listeners.push_back(listener);
}

void Communication::removeListener(const ConnectionListener *listener)
{
    std::lock_guard lock(m_receiverMutex);
    std::erase_if(m_listeners, [&](const std::weak_ptr<ConnectionListener> &w) {
        auto l = w.lock();
        return !l || l.get() == listener;
    });
}

void Communication::takeOutgoing(std::deque<Outgoing> &out)
{
    std::lock_guard lock(m_mutex);
    out.swap(m_outgoing);
    m_flushPosted = false;
}

bool Communication::hasPending() const
{
    std::lock_guard lock(m_mutex);
    return !m_pending.empty();
}

qint64 Communication::pendingStringLimit(quint32 ref) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_pending.find(ref);
    return it == m_pending.end() ? -1 : it->second.stringLimit;
}

void Communication::ResumeEvents()
{
    std::lock_guard lock(m_mutex);
    if (!m_ioAlive)
        return;
    IoWorker *w = m_worker;
    w->post([w] { w->resumeEvents(); });
}

bool Communication::takePending(quint32 ref, Pending &out)
{
    std::lock_guard lock(m_mutex);
    auto it = m_pending.find(ref);
    if (it == m_pending.end())
        return false;
    out = std::move(it->second);
    m_pending.erase(it);
    return true;
}

bool Communication::takeOldestPending(Pending &out)
{
    std::lock_guard lock(m_mutex);
    if (m_pending.empty())
        return false;
    // Reference numbers go out in increasing order, so the smallest is the oldest.
    auto it = m_pending.begin();
    out = std::move(it->second);
    m_pending.erase(it);
    return true;
}

void Communication::connectionUp()
{
    {
        std::lock_guard lock(m_mutex);
        m_connected = true;
        m_early = false;
        m_lossReason.clear();
    }
    dispatchStatus(StatusConnected);
}

void Communication::connectAborted()
{
    // Requests sent behind a handshake that failed: each fails as not connected.
    std::map<quint32, Pending> pending;
    {
        std::lock_guard lock(m_mutex);
        if (!m_early)
            return;
        m_early = false;
        pending.swap(m_pending);
        m_outgoing.clear();
        m_flushPosted = false; // the flush held back for the socket has nothing left to do
    }
    for (auto &[ref, p] : pending)
        p.transaction->fail(p.generation, NotConnected);
}

void Communication::connectionDown(const QString &reason, bool asked)
{
    std::map<quint32, Pending> pending;
    {
        std::lock_guard lock(m_mutex);
        m_connected = false;
        m_lossReason = asked ? QString() : reason;
        pending.swap(m_pending);
        m_outgoing.clear();
    }
    for (auto &[ref, p] : pending)
        p.transaction->fail(p.generation, ConnectionLost);
    dispatchStatus(StatusConnectionLost);
}

template <typename Call>
void Communication::callReceivers(int kind, Call call)
{
    std::vector<int> cookies;
    {
        std::lock_guard lock(m_receiverMutex);
        for (const auto &[cookie, r] : m_receivers)
            if (r.kind == kind)
                cookies.push_back(cookie);
    }
    for (int cookie : cookies) {
        ILKEventSinkPtr sink;
        {
            std::lock_guard lock(m_receiverMutex);
            auto it = m_receivers.find(cookie);
            if (it == m_receivers.end())
                continue; // removed by an earlier receiver
            sink = it->second.sink;
            m_calling.push_back(cookie);
        }
        try {
            call(sink);
        } catch (...) {
            // A receiver's failure must not stop the I/O thread.
        }
        sink.reset();
        {
            std::lock_guard lock(m_receiverMutex);
            m_calling.pop_back();
        }
        m_receiverIdle.notify_all();
    }
}

bool Communication::dispatchEvent(int number, const ILKCollectionPtr &event)
{
    std::vector<std::shared_ptr<ConnectionListener>> listeners;
    {
        std::lock_guard lock(m_receiverMutex);
        for (const auto &w : m_listeners)
            if (auto l = w.lock())
                listeners.push_back(std::move(l));
    }
    for (const auto &l : listeners)
        l->connectionEvent(number, event);
    listeners.clear();
    bool holdBack = false;
    callReceivers(AdviseAsyncMessages, [&](const ILKEventSinkPtr &sink) {
        if (sink->OnEvent(number, event) == EventHoldBack)
            holdBack = true;
    });
    return holdBack;
}

void Communication::dispatchStatus(int status)
{
    std::vector<std::shared_ptr<ConnectionListener>> listeners;
    {
        std::lock_guard lock(m_receiverMutex);
        for (const auto &w : m_listeners)
            if (auto l = w.lock())
                listeners.push_back(std::move(l));
    }
    for (const auto &l : listeners)
        l->connectionStatus(status);
    listeners.clear();
    callReceivers(AdviseConnectionStatus, [&](const ILKEventSinkPtr &sink) { sink->OnStatus(status); });
}

} // namespace Tervax

#include "communication.moc"
