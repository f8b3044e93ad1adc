// A scripted Protocol A peer for what a real server never does: errors, odd replies,
// replies in pieces, connections that break in the middle of a reply.
//
// It listens on ::1 in a thread of its own (so a test may block in Execute), answers the
// handshake ("A..." line) with "LysKOM\n", and answers each request by the first rule that
// matches its call number and argument text (the text after the call number, without the
// reference number). A reply is a list of steps; "%1" in a step's bytes is replaced by the
// request's reference number:
//
//   TestSupport::ScriptedPeer peer;
//   peer.start();
//   peer.on(36, {}, "=%1 20102 1 2 3 4 0\n");                  // get-info-old
//   peer.on(78, "5", "%%1 9 5\n");                              // error reply "%ref 9 5"
//   peer.on(25, "1 0 1000000", {{"=%1 5Hab", 0}, {"cde\n", 200}}); // two parts, 200 ms apart
//   peer.on(35, {}, {ScriptedPeer::drop("=%1 41 51")});          // half a reply, then close
//
// Requests with no matching rule get "%ref 2 0" (not implemented). A rule with no steps
// answers nothing (ignore()). All methods may be called from any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace TestSupport {

class ScriptedPeer {
public:
    struct Step {
        QByteArray bytes;  // sent as they are, after "%1" -> ref
        int delayMs = 0;   // pause before this step
        bool drop = false; // close the connection after this step
    };
    struct Request {
        quint32 ref = 0;
        int call = -1;
        QByteArray arguments; // after the call number, without the leading space
        QByteArray line;      // the whole request as received, without its line feed
    };

    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    bool start(QString *error = nullptr);
    quint16 port() const;
    QString host() const { return QStringLiteral("::1"); }

    // A rule for `call` with exactly these arguments (nullopt: any arguments), used `times`
    // times (-1: for ever). Rules are tried in the order they were added.
    void on(int call, std::optional<QByteArray> arguments, QList<Step> steps, int times = -1);
    void on(int call, std::optional<QByteArray> arguments, const QByteArray &reply, int times = -1);
    // A rule that answers nothing.
    void ignore(int call, std::optional<QByteArray> arguments = std::nullopt, int times = -1)
    {
        on(call, std::move(arguments), QList<Step>{}, times);
    }
    static Step drop(const QByteArray &bytes, int delayMs = 0) { return Step{bytes, delayMs, true}; }
    void clearRules();
    // What the peer answers to the handshake (default "LysKOM\n").
    void setHandshakeReply(const QByteArray &reply);

    // Plays an HTTP proxy in front of itself: reads the request header (up to the empty line),
    // answers `reply` (e.g. "HTTP/1.1 200 Connection established\r\n\r\n") and, when that is
    // not a 200, closes. Empty (the default): no proxy.
    void setProxyReply(const QByteArray &reply);
    QByteArray proxyRequest() const; // the last proxy request header received

    // Sends raw bytes (asynchronous messages) / closes the current connection.
    void send(const QByteArray &bytes);
    void dropConnection();

    QByteArray handshake() const;     // the last handshake line received (without its LF)
    QList<Request> requests() const;  // every request received, in order
    void clearRequests();
    int connectionCount() const;      // connections accepted so far
    // Waits until at least `count` requests arrived (false at the time-out).
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    // Waits until the current connection was closed by the other side or dropped.
    bool waitForDisconnect(int timeoutMs = 5000) const;

    class Worker;

private:
    std::unique_ptr<Worker> m_worker;
};

} // namespace TestSupport
