#include "delayproxy.h"

#include <QPointer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace TestSupport {

DelayProxy::DelayProxy(quint16 target, int delayMs) : m_target(target), m_delayMs(delayMs)
{
    m_thread.start();
    moveToThread(&m_thread);
    QMetaObject::invokeMethod(this, [this] { listen(); }, Qt::BlockingQueuedConnection);
}

DelayProxy::~DelayProxy()
{
    QMetaObject::invokeMethod(
        this, [this] { delete m_server; m_server = nullptr; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void DelayProxy::listen()
{
    m_server = new QTcpServer;
    m_server->listen(QHostAddress::LocalHostIPv6, 0);
    m_port = m_server->serverPort();
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
        // Each accepted socket is a child of the server and goes with it.
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHostIPv6, m_target);
            upstream->waitForConnected(5000);
            {
                QMutexLocker locker(&m_flightsLock);
                m_flights.clear();
                m_serverArrivals.clear();
                m_lastDelivered = -1;
                m_lastClientAt = 0;
                m_clock.start();
            }
            pipe(client, upstream, true);
            pipe(upstream, client, false);
        }
    });
}

QList<QByteArray> DelayProxy::flights() const
{
    QMutexLocker locker(&m_flightsLock);
    return m_flights;
}

void DelayProxy::pipe(QTcpSocket *from, QTcpSocket *to, bool fromClient)
{
    QPointer<QTcpSocket> target(to);
    QObject::connect(from, &QTcpSocket::readyRead, from, [this, from, target, fromClient] {
        const QByteArray data = from->readAll();
        {
            QMutexLocker locker(&m_flightsLock);
            const qint64 now = m_clock.elapsed();
            if (!fromClient) {
                m_serverArrivals.append(now);
            } else {
                while (!m_serverArrivals.isEmpty() && m_serverArrivals.first() + m_delayMs <= now)
                    m_lastDelivered = m_serverArrivals.takeFirst();
                // A new flight when the client has seen an answer since its last bytes and
                // was quiet for a one-way delay at least: one still sending a long batch
                // while the first answers reach it is not waiting for them.
                if (m_flights.isEmpty() || (m_lastDelivered >= 0 && now - m_lastClientAt >= m_delayMs)) {
                    m_flights.append(QByteArray());
                    m_lastDelivered = -1;
                }
                m_flights.last() += data;
                m_lastClientAt = now;
            }
        }
        // A network hop acknowledges at once; the proxy's own delayed acknowledgements would
        // stall the server's pipelined answers and be counted against the client.
        const int on = 1;
        if (from->socketDescriptor() >= 0)
            ::setsockopt(int(from->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        QTimer::singleShot(m_delayMs, Qt::PreciseTimer, from, [target, data] {
            if (target)
                target->write(data);
        });
    });
    QObject::connect(from, &QTcpSocket::disconnected, from, [this, target] {
        QTimer::singleShot(m_delayMs, Qt::PreciseTimer, m_server, [target] {
            if (target)
                target->disconnectFromHost();
        });
    });
}

} // namespace TestSupport
