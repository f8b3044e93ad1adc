/*
 * Plays a scripted server on a loopback port. Incoming bytes go from onReadyRead() through
 * cutMessage() to onRequest(), which picks the steps of a matching rule, and pump() writes queued
 * steps in order. Sockets, input and output belong to the peer's thread; calls such as send()
 * reach it as tasks through PeerContext. Rules, recorded requests and connection state are shared
 * under Worker::mutex, and the condition variable wakes waiting tests. start() creates the
 * context, so it must come before send() and dropConnection().
 */
#include "scriptedpeer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace TestSupport {

namespace {

// A rule without arguments matches whatever arguments the call has. times counts the uses left: -1
// is unlimited and 0 is used up.
struct Rule {
    int call = -1;
    std::optional<QByteArray> arguments;
    QList<ScriptedPeer::Step> steps;
    int times = -1;
};

// Cuts one message off the front of `buffer`: up to the first line feed outside a
// Hollerith string. `from` skips a prefix (the handshake's "A").
bool cutMessage(QByteArray &buffer, QByteArray &message, qsizetype from = 0)
{
    // -1 means that no number is being read. In "1 5 3Ha\nb 0\n" the 3 is followed by H, so the
    // three bytes "a\nb" are skipped and the line feed among them does not end the message.
    qint64 number = -1;
    bool tokenStart = true;
    qsizetype i = from;
    while (i < buffer.size()) {
        const char ch = buffer.at(i);
        if (ch == '\n') {
            message = buffer.left(i);
            buffer.remove(0, i + 1);
            return true;
        }
        // Digits count only from the start of a token, so the 12 in "x12H" is not taken for a
        // string length.
        if (ch >= '0' && ch <= '9' && (tokenStart || number >= 0)) {
            number = (number < 0 ? 0 : number) * 10 + (ch - '0');
            // Keeps the value from overflowing. The rest of such a number is then read as ordinary
            // text.
            if (number > (1 << 30))
                number = -1;
            tokenStart = false;
            ++i;
            continue;
        }
        if (ch == 'H' && number >= 0) {
            // The string has not arrived completely. The buffer stays as it is, and the next call
            // scans it again from the front.
            if (i + 1 + number > buffer.size())
                return false;
            i += 1 + number;
            number = -1;
            tokenStart = false;
            continue;
        }
        number = -1;
        tokenStart = ch == ' ' || ch == '\t' || ch == '\r';
        ++i;
    }
    return false;
}

} // namespace

// Lives on the peer's thread and runs the tasks handed to it there. Tasks pass through a
// queue of our own so that thread checkers see every hand-over.
class PeerContext final : public QObject {
    Q_OBJECT

public:
    // Destroyed on the starting thread after the peer's thread ended; taking the lock
    // orders this after the thread's last task.
    ~PeerContext() override { std::lock_guard lock(m_mutex); }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            // One queued wake-up drains the whole queue, so a task posted while one is pending
            // needs no second.
            if (m_wakePending)
                return;
            m_wakePending = true;
        }
        QMetaObject::invokeMethod(this, "runTasks", Qt::QueuedConnection);
    }

    Q_INVOKABLE void runTasks()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                // The flag is cleared under the same lock as the check. Otherwise a task posted in
                // between would see a wake-up pending and stay in the queue without one.
                if (m_tasks.empty()) {
                    m_wakePending = false;
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs with the lock released, so a task may itself post another.
            task();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_wakePending = false;
};

class ScriptedPeer::Worker {
public:
    QThread thread;
    // This and the members down to waiting are used on the peer's thread once it runs, so they
    // need no lock; they describe the current connection and its unsent output.
    PeerContext *context = nullptr; // lives on `thread`
    QTcpServer *server = nullptr;
    QPointer<QTcpSocket> socket;
    QByteArray input;
    bool handshaken = false;
    bool proxied = false; // the proxy header of this connection was read
    std::deque<Step> output;
    bool waiting = false; // a delayed step is pending

    // Guards the members below that both threads touch. port is the exception: it is written
    // before start() returns and read without the lock.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    QList<Rule> rules;
    QList<Request> requests;
    QByteArray handshakeLine;
    QByteArray handshakeReply = "LysKOM\n";
    QByteArray proxyReply;   // empty: no proxy in front
    QByteArray proxyRequest;
    int connections = 0;
    bool connected = false;
    quint16 port = 0;

    // Returns without waiting, so the task must own what it captures.
    void run(std::function<void()> f) { context->post(std::move(f)); }
    // Runs `f` on the peer's thread and waits for it.
    void runAndWait(const std::function<void()> &f)
    {
        // Because the caller waits, f may refer to the caller's locals. Calling this on the peer's
        // thread would deadlock, since the task could not run while the thread waits for it.
        std::promise<void> done;
        auto finished = done.get_future();
        context->post([&] {
            f();
            done.set_value();
        });
        finished.wait();
    }

    void onNewConnection()
    {
        while (QTcpSocket *s = server->nextPendingConnection()) {
            // A new client displaces the current one; there is one active connection at a time.
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
            socket = s;
            input.clear();
            handshaken = false;
            proxied = false;
            output.clear();
            waiting = false;
            {
                std::lock_guard lock(mutex);
                ++connections;
                connected = true;
            }
            changed.notify_all();
            QObject::connect(s, &QTcpSocket::readyRead, context, [this, s] { onReadyRead(s); });
            QObject::connect(s, &QTcpSocket::disconnected, context, [this, s] {
                // A late signal from a displaced socket must not mark the new connection as
                // closed.
                if (s != socket)
                    return;
                {
                    std::lock_guard lock(mutex);
                    connected = false;
                }
                changed.notify_all();
            });
        }
    }

    void onReadyRead(QTcpSocket *s)
    {
        if (s != socket)
            return;
        input += s->readAll();
        QByteArray message;
        if (!proxied) {
            QByteArray reply;
            {
                std::lock_guard lock(mutex);
                reply = proxyReply;
            }
            // Without a proxy reply the first bytes already belong to the handshake.
            if (reply.isEmpty()) {
                proxied = true;
            } else {
                // The proxy request ends with an empty line. Its 4 end bytes are kept in the
                // record, and what follows them stays in input as the start of the handshake.
                const qsizetype end = input.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                {
                    std::lock_guard lock(mutex);
                    proxyRequest = input.left(end + 4);
                }
                changed.notify_all();
                input.remove(0, end + 4);
                proxied = true;
                output.push_back(Step{reply, 0, false});
                pump();
                // After a refusal the connection is closed. The drop is queued behind the reply,
                // so the client can still read the reason.
                if (!reply.startsWith("HTTP/1.1 200") && !reply.startsWith("HTTP/1.0 200")) {
                    output.push_back(Step{{}, 0, true});
                    pump();
                    return;
                }
            }
        }
        if (!handshaken) {
            // The "A" stands directly before the first length, as in "A5Hprobe". Scanning from 0
            // would treat the 5 as the middle of a token and lose the string. The recorded line
            // still includes the "A".
            if (input.isEmpty() || !cutMessage(input, message, input.startsWith('A') ? 1 : 0))
                return;
            handshaken = true;
            QByteArray reply;
            {
                std::lock_guard lock(mutex);
                handshakeLine = message;
                reply = handshakeReply;
            }
            changed.notify_all();
            output.push_back(Step{reply, 0, false});
            pump();
        }
        // Requests sent ahead in one read are all handled here; an incomplete one waits for more
        // input.
        while (cutMessage(input, message))
            onRequest(message);
    }

    void onRequest(const QByteArray &line)
    {
        Request r;
        r.line = line;
        const qsizetype sp1 = line.indexOf(' ');
        // The line "12 62 5 3Habc 0" gives reference 12, call 62 and arguments "5 3Habc 0".
        r.ref = line.left(sp1 < 0 ? line.size() : sp1).toUInt();
        if (sp1 >= 0) {
            const qsizetype sp2 = line.indexOf(' ', sp1 + 1);
            bool ok = false;
            r.call = line.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt(&ok);
            if (!ok)
                r.call = -1;
            if (sp2 >= 0)
                r.arguments = line.mid(sp2 + 1);
        }
        // The default answer when no rule matches: the first percent sign stays and "%1" is
        // replaced, so reference 12 gives "%12 2 0\n".
        QList<Step> steps{Step{"%%1 2 0\n", 0, false}};
        {
            std::lock_guard lock(mutex);
            requests.append(r);
            // The first match in the order of adding wins. A rule with one use followed by an
            // unlimited one therefore answers once and then hands over to the second.
            for (Rule &rule : rules) {
                if (rule.call != r.call || rule.times == 0)
                    continue;
                if (rule.arguments && *rule.arguments != r.arguments)
                    continue;
                if (rule.times > 0)
                    --rule.times;
                // Copied under the lock, because the test may change the rules while the steps are
                // being queued.
                steps = rule.steps;
                break;
            }
        }
        changed.notify_all();
        const QByteArray ref = QByteArray::number(r.ref);
        for (Step step : steps) {
            step.bytes.replace("%1", ref);
            output.push_back(step);
        }
        pump();
    }

    void pump()
    {
        while (!waiting && !output.empty()) {
            Step &front = output.front();
            // The step stays at the front with its delay cleared, so the timer's call of pump()
            // sends it. Later steps wait behind it, which keeps the order.
            if (front.delayMs > 0) {
                waiting = true;
                const int delay = front.delayMs;
                front.delayMs = 0;
                QTimer::singleShot(delay, context, [this] {
                    waiting = false;
                    pump();
                });
                return;
            }
            // A copy, because pop_front() invalidates the reference.
            const Step step = front;
            output.pop_front();
            // Without a client the step is discarded, not kept for the next one.
            if (!socket)
                continue;
            if (!step.bytes.isEmpty())
                socket->write(step.bytes);
            socket->flush();
            if (step.drop) {
                // Steps behind a drop are not sent. disconnectFromHost() first lets written data
                // go out, so the bytes of the dropping step itself still leave.
                output.clear();
                socket->disconnectFromHost();
            }
        }
    }
};

ScriptedPeer::ScriptedPeer() : m_worker(std::make_unique<Worker>()) {}

ScriptedPeer::~ScriptedPeer()
{
    Worker *w = m_worker.get();
    if (w->thread.isRunning()) {
        // Sockets have to be closed and deleted on the thread they live on, while its event loop
        // still runs.
        w->runAndWait([w] {
            if (w->socket)
                w->socket->abort();
            delete w->socket;
            delete w->server;
            w->server = nullptr;
        });
        w->thread.quit();
        // The context may be deleted only after the thread has ended, since a task could still be
        // running on it.
        w->thread.wait();
    }
    delete w->context;
}

bool ScriptedPeer::start(QString *error)
{
    Worker *w = m_worker.get();
    if (w->thread.isRunning()) {
        if (error)
            *error = QStringLiteral("peer already started");
        return false;
    }
    w->context = new PeerContext;
    w->context->moveToThread(&w->thread);
    w->thread.start();
    QString failure;
    // The server is created inside the task so that it belongs to the peer's thread, and its
    // signals arrive there. Port 0 lets the system choose a free one.
    w->runAndWait([w, &failure] {
        w->server = new QTcpServer;
        QObject::connect(w->server, &QTcpServer::newConnection, w->context,
                         [w] { w->onNewConnection(); });
        if (!w->server->listen(QHostAddress::LocalHostIPv6, 0))
            failure = w->server->errorString();
        else
            w->port = w->server->serverPort();
    });
    // The thread keeps running after a failed listen; the destructor ends it.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

quint16 ScriptedPeer::port() const
{
    return m_worker->port;
}

void ScriptedPeer::on(int call, std::optional<QByteArray> arguments, QList<Step> steps, int times)
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->rules.append(Rule{call, std::move(arguments), std::move(steps), times});
}

void ScriptedPeer::on(int call, std::optional<QByteArray> arguments, const QByteArray &reply, int times)
{
    on(call, std::move(arguments), QList<Step>{Step{reply, 0, false}}, times);
}

void ScriptedPeer::clearRules()
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->rules.clear();
}

void ScriptedPeer::setHandshakeReply(const QByteArray &reply)
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->handshakeReply = reply;
}

void ScriptedPeer::send(const QByteArray &bytes)
{
    Worker *w = m_worker.get();
    // bytes is captured by value because this call returns before the task runs. The data queues
    // behind steps still waiting for a delay.
    w->run([w, bytes] {
        w->output.push_back(Step{bytes, 0, false});
        w->pump();
    });
}

void ScriptedPeer::dropConnection()
{
    Worker *w = m_worker.get();
    w->run([w] {
        // Queued like any other step, so output already waiting goes out before the connection
        // closes.
        w->output.push_back(Step{{}, 0, true});
        w->pump();
    });
}

void ScriptedPeer::setProxyReply(const QByteArray &reply)
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->proxyReply = reply;
}

QByteArray ScriptedPeer::proxyRequest() const
{
    std::lock_guard lock(m_worker->mutex);
    return m_worker->proxyRequest;
}

QByteArray ScriptedPeer::handshake() const
{
    std::lock_guard lock(m_worker->mutex);
    return m_worker->handshakeLine;
}

QList<ScriptedPeer::Request> ScriptedPeer::requests() const
{
    std::lock_guard lock(m_worker->mutex);
    return m_worker->requests;
}

void ScriptedPeer::clearRequests()
{
    std::lock_guard lock(m_worker->mutex);
    // waitForRequests() looks at this list, so its count starts again from zero.
    m_worker->requests.clear();
}

int ScriptedPeer::connectionCount() const
{
    std::lock_guard lock(m_worker->mutex);
    return m_worker->connections;
}

bool ScriptedPeer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(m_worker->mutex);
    // The condition is tested before waiting, so requests that arrived earlier count too. The
    // result is false on timeout.
    return m_worker->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_worker->requests.size() >= count; });
}

bool ScriptedPeer::waitForDisconnect(int timeoutMs) const
{
    std::unique_lock lock(m_worker->mutex);
    // Asking for at least one connection keeps a peer that nobody has reached yet from looking
    // disconnected.
    return m_worker->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_worker->connections > 0 && !m_worker->connected; });
}

} // namespace TestSupport

#include "scriptedpeer.moc"
