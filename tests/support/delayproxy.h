// A TCP proxy on the IPv6 loopback, in a thread of its own, that hands on what each side
// sends after a fixed delay, keeping the order: a slow network for benchmarks.
#pragma once

#include <QObject>
#include <QThread>

class QTcpServer;
class QTcpSocket;

namespace TestSupport {

class DelayProxy : public QObject {
public:
    // Forwards every connection to `target` on ::1, each direction `delayMs` late.
    DelayProxy(quint16 target, int delayMs);
    ~DelayProxy() override;

    // The port it listens on (::1).
    quint16 port() const { return m_port; }

private:
    void listen();
    void pipe(QTcpSocket *from, QTcpSocket *to);

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_target;
    int m_delayMs;
    quint16 m_port = 0;
};

} // namespace TestSupport
