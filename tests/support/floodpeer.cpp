/*
 * Serves one loopback client at a time from a background thread: the first line is taken as the
 * handshake, later lines get scripted replies, and idle write time is filled with a repeated block
 * while flooding is on. The public methods forward to Worker, where a mutex guards the reply table
 * and atomics carry the flags and counters, so a test can use them while the thread runs. The port
 * is a plain field written before the thread is created. Replies and flood share one output
 * buffer, which keeps them in order.
 */
#include "floodpeer.h"

#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

namespace TestSupport {

class FloodPeer::Worker {
public:
    ~Worker()
    {
        // Both loops poll for at most 20 ms, so they notice the flag soon and the join is short.
        // The listener is closed after the join because run() still polls it until then.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool start(QString *error)
    {
        m_listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof address;
        // The zeroed port makes the kernel choose one, and getsockname() writes it back into
        // address. Evaluation stops at the first call that fails, so errno belongs to that call.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            if (error)
                *error = QStringLiteral("flood peer: cannot listen: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        m_port = ntohs(address.sin6_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void run()
    {
        // Holds whole repetitions of the pattern, at least 64 KiB, so a block ends at a message
        // boundary and the next can follow directly.
        const QByteArray block = [] {
            QByteArray b;
            while (b.size() < 64 * 1024)
                b += FloodPeer::pattern();
            return b;
        }();
        while (!m_stop) {
            pollfd listening{m_listener, POLLIN, 0};
            if (::poll(&listening, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                serve(fd, block);
        }
    }

    void serve(int fd, const QByteArray &block)
    {
        QByteArray in;
        QByteArray out;
        bool greeted = false;
        while (!m_stop) {
            const bool flood = greeted && m_flooding;
            // POLLOUT is requested only with something to write. An idle socket is nearly always
            // writable, so poll() would otherwise return at once and the loop would spin.
            pollfd p{fd, short(POLLIN | (flood || !out.isEmpty() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 20) < 0)
                break;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                break;
            if (p.revents & POLLIN) {
                char buffer[16384];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                in.append(buffer, n);
                qsizetype lf;
                // One read may bring several lines or part of one; an unfinished line stays in the
                // buffer for the next read.
                while ((lf = in.indexOf('\n')) >= 0) {
                    const QByteArray line = in.left(lf);
                    in.remove(0, lf + 1);
                    if (!greeted) {
                        greeted = true;
                        out += "LysKOM\n";
                        continue;
                    }
                    out += answer(line);
                }
            }
            if (p.revents & POLLOUT) {
                const bool flooding = out.isEmpty();
                if (flooding && !flood)
                    continue;
                if (flooding)
                    out = block;
                // MSG_NOSIGNAL turns a write to a closed connection into an error return instead
                // of a SIGPIPE that would end the test program.
                const ssize_t n = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
                if (n > 0) {
                    if (flooding)
                        m_flooded += n;
                    out.remove(0, n);
                }
            }
        }
        ::close(fd);
    }

    // Requests of the tests carry no line feed inside a string, so a line is a request.
    QByteArray answer(const QByteArray &line)
    {
        // For the line "7 78 5" the reference is 7 and the call 78, so a stored "=%1 0\n" goes out
        // as "=7 0\n". Without a stored reply the answer is "%7 2 0\n".
        ++m_requests;
        const QList<QByteArray> words = line.split(' ');
        const QByteArray ref = words.value(0);
        const int call = words.value(1).toInt();
        std::lock_guard lock(m_mutex);
        auto it = m_replies.find(call);
        if (it == m_replies.end())
            return "%" + ref + " 2 0\n";
        // Works on a copy because replace() edits in place, and the stored template must keep its
        // "%1" for the next request.
        QByteArray reply = it->second;
        return reply.replace("%1", ref);
    }

    std::mutex m_mutex;
    std::map<int, QByteArray> m_replies;
    std::thread m_thread;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_flooding{false};
    std::atomic<qint64> m_flooded{0};
    std::atomic<int> m_requests{0};
};

FloodPeer::FloodPeer() : m_worker(std::make_unique<Worker>()) {}

FloodPeer::~FloodPeer() = default;

void FloodPeer::on(int call, const QByteArray &reply)
{
    std::lock_guard lock(m_worker->m_mutex);
    // A second reply for the same call replaces the first.
    m_worker->m_replies[call] = reply;
}

bool FloodPeer::start(QString *error)
{
    return m_worker->start(error);
}

quint16 FloodPeer::port() const
{
    return m_worker->m_port;
}

void FloodPeer::setFlooding(bool on)
{
    m_worker->m_flooding = on;
}

qint64 FloodPeer::floodedBytes() const
{
    return m_worker->m_flooded;
}

int FloodPeer::requestCount() const
{
    return m_worker->m_requests;
}

QByteArray FloodPeer::pattern()
{
    // send-message to everyone from person 6; an unknown message number; a send-message
    // that claims seven parameters.
    return QByteArrayLiteral(":3 12 0 6 11Hhello world\n"
                             ":2 4711 1 2\n"
                             ":7 12 0 6 3Hbad\n");
}

} // namespace TestSupport
