// A Protocol A peer that floods: after the handshake it writes asynchronous messages as
// fast as the socket takes them (send-message to everyone, an unknown message number, a
// message whose parameter count is wrong), and answers each request, in order behind what
// it has written so far, by a fixed reply per call number ("%1" is the reference number;
// calls without one get the error reply "%ref 2 0"). One connection at a time, on ::1, in
// a thread of its own with plain sockets, so that the peer itself never buffers more than
// one block.
//
//   TestSupport::FloodPeer peer;
//   peer.on(78, "=%1 5HAlice 0000 0 0\n");
//   peer.start();
//   peer.setFlooding(true);
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace TestSupport {

class FloodPeer {
public:
    FloodPeer();
    ~FloodPeer();
    FloodPeer(const FloodPeer &) = delete;
    FloodPeer &operator=(const FloodPeer &) = delete;

    // Before start().
    void on(int call, const QByteArray &reply);
    bool start(QString *error = nullptr);
    quint16 port() const;
    QString host() const { return QStringLiteral("::1"); }

    void setFlooding(bool on);
    // Bytes of asynchronous messages the socket took so far, over all connections.
    qint64 floodedBytes() const;
    // Requests received so far.
    int requestCount() const;
    // The repeating pattern of the flood.
    static QByteArray pattern();

    class Worker;

private:
    std::unique_ptr<Worker> m_worker;
};

} // namespace TestSupport
