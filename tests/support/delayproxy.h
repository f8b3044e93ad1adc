// A TCP proxy on the IPv6 loopback, in a thread of its own, that hands on what each side
// sends after a fixed delay, keeping the order: a slow network for benchmarks.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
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

    // The round trips of the latest connection as seen on the wire: a flight is what the
    // client sent from its first byte after server bytes had reached it (passed on after the
    // delay) while it was quiet for at least the delay, up to the next such point; the first
    // flight starts with the connection.
    QList<QByteArray> flights() const;

private:
    void listen();
    void pipe(QTcpSocket *from, QTcpSocket *to, bool fromClient);

    mutable QMutex m_flightsLock;
    QList<QByteArray> m_flights;
    QElapsedTimer m_clock;
    qint64 m_lastDelivered = -1;   // server bytes handed to the client in this flight (-1: none)
    QList<qint64> m_serverArrivals; // server bytes still on their way to the client
    qint64 m_lastClientAt = 0;      // when the client's latest bytes arrived

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_target;
    int m_delayMs;
    quint16 m_port = 0;
};

} // namespace TestSupport
