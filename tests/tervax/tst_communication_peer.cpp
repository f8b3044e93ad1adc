// The connection against a scripted peer: what a real server does not do on request.
#include "lyskomserver.h"
#include "recordingsink.h"
#include "scriptedpeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace TestSupport;

namespace {

// Short, so that the tests which run into the time-out end quickly. Their limits derive from it:
// executeTimesOut accepts 400 ms up to 1300 ms, randomInputNeverHangs less than 1800 ms for two
// requests in a row.
constexpr int ExecuteTimeoutMs = 400; // set for this program in main()

// `%1` stands where the peer puts the reference number of the request it answers, so one rule
// serves a request wherever it comes in the sequence.
const QByteArray InfoReply = "=%1 20102 1 2 3 4 0\n";
// Tests read this reply by field name: seconds 41, minutes 51, year 126. It mostly serves as a
// second reply that proves the stream is still in step.
const QByteArray TimeReply = "=%1 41 51 18 21 11 126 1 354 0\n";

// Gives 0 for a transaction without a response as well as for a successful one, so a comparison
// with 0 alone does not prove that a reply came.
int errorNo(const ILKTransactionPtr &t)
{
    return t->GetResponse() ? t->GetResponse()->GetValue("error_no").toInt() : 0;
}

// Sends without waiting; the caller waits with WaitUnlock or checks IsComplete. This lets a test
// have several requests outstanding at once, which Execute cannot.
ILKTransactionPtr post(const ILKCommunicationPtr &comm, int request, const QByteArray &args = {})
{
    auto t = factory()->CreateTransaction();
    t->SetRequest(request);
    t->SetArguments(args);
    // Locked before Post, because the I/O thread may complete the transaction before Post has
    // returned; locking afterwards could leave a finished transaction locked.
    t->Lock();
    comm->Post(t);
    return t;
}

// The trace's lines without their time stamps.
QList<QByteArray> traceLines(const QString &file)
{
    QFile f(file);
    // A trace that cannot be opened looks like an empty one, so callers check that the list is not
    // empty before they take its last line.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    // The file ends in a line feed, so split() gives an empty last piece, which would otherwise
    // become the last line.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(line.mid(24)); // "yyyy-MM-dd hh:mm:ss.zzz "
    // The time stamp is 23 characters and a space follows it, which makes 24.
    return lines;
}

} // namespace

class TestCommunicationPeer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void handshake_data();
    void handshake();
    void requestsAndReplies();
    void requestsBehindTheHandshake_data();
    void requestsBehindTheHandshake();
    void throughProxy_data();
    void throughProxy();
    void replyInParts_data();
    void replyInParts();
    void droppedMidReply();
    void disconnectFailsPending();
    void unfitReplyFailsOnlyItsTransaction();
    void protocolErrorFailsOldest();
    void brokenStreamClosesConnection_data();
    void brokenStreamClosesConnection();
    void lossReasonOnlyForALoss();
    void asynchronousMessages();
    void randomInputNeverHangs();
    void executeTimesOut_data();
    void executeTimesOut();
    void waitUnlockTimesOut();
    void malformedArgumentsSendNothing_data();
    void malformedArgumentsSendNothing();
    void receiversOnTheIoThread();
    void unadviseWaitsForCallInProgress();
    void shutdownLeavesClosedObject();
    void lastReferenceDroppedInReceiver();
    void disconnectDuringShutdownInReceiver();

private:
    // Returns null when the connection fails; callers check it before use.
    ILKCommunicationPtr connectPeer();

    // A new peer for each test, so that rules and recorded requests do not carry over.
    std::unique_ptr<ScriptedPeer> m_peer;
    // Shared with the connections under test, which are handed it through Advise.
    std::shared_ptr<RecordingSink> m_status;
};

// Qt Test calls this before every test function and again for every data row. Nothing connects
// here: a test first sets its rules on the peer and then makes its own connection.
void TestCommunicationPeer::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    QString error;
    QVERIFY2(m_peer->start(&error), qPrintable(error));
    m_status = std::make_shared<RecordingSink>();
}

// Also runs after a test that a failed check ended early. The test function has returned by then,
// so its local references to the connection are gone before the peer is.
void TestCommunicationPeer::cleanup()
{
    m_peer.reset();
    m_status.reset();
}

ILKCommunicationPtr TestCommunicationPeer::connectPeer()
{
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(m_peer->port()));
    comm->SetLocalUserName("tester");
    // Before Connect, or the connected status that tests expect first in the list would be missed.
    comm->Advise(Tervax::AdviseConnectionStatus, m_status);
    if (!comm->Connect())
        return nullptr;
    return comm;
}

// `sent` is the letter A followed by the user name as a Hollerith string: its length, an H, then
// the bytes. "tester" has six characters and gives A6Htester; an empty name still sends its
// length, A0H.
void TestCommunicationPeer::handshake_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("connected");
    QTest::newRow("plain") << QByteArray("tester") << QByteArray("A6Htester") << QByteArray("LysKOM\n") << true;
    QTest::newRow("user and host") << QByteArray("ann%box") << QByteArray("A7Hann%box") << QByteArray("LysKOM\n") << true;
    QTest::newRow("empty name") << QByteArray() << QByteArray("A0H") << QByteArray("LysKOM\n") << true;
    QTest::newRow("other reply") << QByteArray("tester") << QByteArray("A6Htester") << QByteArray("NotKOM\n") << false;
    // The right word, but another character where the line feed belongs; matching the first six
    // characters alone would accept it.
    QTest::newRow("no line feed") << QByteArray("tester") << QByteArray("A6Htester") << QByteArray("LysKOMX") << false;
    // Neither right nor wrong so far: the client has to wait for more, until the test drops the
    // connection.
    QTest::newRow("reply cut short") << QByteArray("tester") << QByteArray("A6Htester") << QByteArray("Lys") << false;
}

void TestCommunicationPeer::handshake()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    QFETCH(bool, connected);
    m_peer->setHandshakeReply(reply);
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(m_peer->port()));
    comm->SetLocalUserName(user);
    comm->Advise(Tervax::AdviseConnectionStatus, m_status);
    // Connect blocks the test's thread, so the connection has to be dropped from another one. The
    // 300 ms give the client time to send its handshake and read the three bytes.
    std::thread dropper;
    if (reply == "Lys")
        dropper = std::thread([&] {
            QTest::qSleep(300);
            m_peer->dropConnection();
        });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(comm->Connect(), connected);
    if (dropper.joinable())
        dropper.join();
    // A refused or cut greeting has to end Connect by itself, well before a user would think it
    // hung.
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(m_peer->handshake(), sent);
    QCOMPARE(comm->IsConnected(), connected);
    // A failed handshake reports nothing: there was no connection yet, so none was lost either.
    QCOMPARE(m_status->statuses(), connected ? QList<int>{Tervax::StatusConnected} : QList<int>{});
    comm->Shutdown();
}

void TestCommunicationPeer::requestsAndReplies()
{
    m_peer->on(36, {}, InfoReply);
    m_peer->on(78, "6", "=%1 8HTestconf 00001000 0 77\n");
    // The first percent sign is sent as it is and marks an error reply; the reference number
    // follows. As the third request this goes out as "%3 9 9", error number 9 with status 9.
    m_peer->on(78, "9", "%%1 9 9\n");
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);

    auto info = execute(comm, 36);
    QVERIFY(!info->Failed());
    QCOMPARE(info->GetResponse()->GetValue("result.conf_pres_conf").toByteArray(), QByteArray("1"));
    auto conf = execute(comm, 78, "6");
    QVERIFY(!conf->Failed());
    QCOMPARE(conf->GetResponse()->GetValue("result.name").toByteArray(), QByteArray("Testconf"));
    auto missing = execute(comm, 78, "9");
    QVERIFY(missing->Failed());
    QCOMPARE(missing->GetResponse()->GetValue("error_no").toByteArray(), QByteArray("9"));
    QCOMPARE(missing->GetResponse()->GetValue("error_status").toByteArray(), QByteArray("9"));
    // No rule covers 35. Error 2 arrives as an ordinary failed reply, and the last line compared
    // below shows that the request did reach the peer.
    auto unknown = execute(comm, 35);
    QCOMPARE(errorNo(unknown), 2);

    QList<QByteArray> lines;
    for (const auto &r : m_peer->requests())
        lines.append(r.line);
    // Reference numbers count up from 1 in the order of sending, a failed reply uses up its number
    // like any other, and a request without arguments has no space after its number.
    QCOMPARE(lines, (QList<QByteArray>{"1 36", "2 78 6", "3 78 9", "4 35"}));
    comm->Shutdown();
}

// A server that says nothing until the handshake and the requests behind it have arrived,
// then answers `reply` (or closes when it is empty): the requests must not wait for the
// greeting, and a greeting that never comes fails each of them as not connected.
void TestCommunicationPeer::requestsBehindTheHandshake_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QList<int>>("errors");
    // Greeting and both replies come in a single write, so the bytes behind the greeting must be
    // kept and read as messages. "=1" answers request 36 and "%2 9 9" fails request 78 with error
    // 9.
    QTest::newRow("greeted") << QByteArray("LysKOM\n=1 20102 1 2 3 4 0\n%2 9 9\n") << true << QList<int>{0, 9};
    // A well-formed reply behind the wrong greeting must not be taken: both requests fail, the
    // first one too, although "=1" would fit it.
    QTest::newRow("other greeting") << QByteArray("NotKOM\n=1 20102 1 2 3 4 0\n") << false << QList<int>{-1, -1};
    QTest::newRow("closed unanswered") << QByteArray() << false << QList<int>{-1, -1};
}

void TestCommunicationPeer::requestsBehindTheHandshake()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, connected);
    QFETCH(QList<int>, errors);
    // A plain socket, since this server has to hold its greeting back until it has read the
    // handshake and both requests.
    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    auto closeListener = qScopeGuard([&] { ::close(listener); });
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port is still 0 from the initialisation, so the system picks a free one; getsockname
    // then fills it in, in network byte order, hence the ntohs further down.
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // The handshake line, then the two requests with reference numbers 1 and 2.
    const QByteArray expected = "A6Htester\n1 36\n2 78 9\n";
    QByteArray beforeGreeting;
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            return;
        char buffer[256];
        QElapsedTimer clock;
        clock.start();
        // TCP may deliver the bytes in several pieces, so they are gathered until the expected
        // length is there. A client that waited for the greeting first would not get past the
        // handshake line.
        while (beforeGreeting.size() < expected.size() && clock.elapsed() < 5000) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            beforeGreeting.append(buffer, n);
        }
        // With an empty reply the socket is closed at once, and the client sees the end of the
        // stream instead of a greeting.
        if (!reply.isEmpty())
            (void)::send(peer, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        // Open until the client is done with it.
        while (!reply.isEmpty() && ::recv(peer, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(peer);
    });
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(ntohs(address.sin6_port)));
    comm->SetLocalUserName("tester");
    auto info = factory()->CreateTransaction();
    info->SetRequest(36);
    auto missing = factory()->CreateTransaction();
    missing->SetRequest(78);
    missing->SetArguments("9");
    // Locked before ConnectWith for the same reason as in post(): both may be completed before the
    // call returns.
    info->Lock();
    missing->Lock();
    QCOMPARE(comm->ConnectWith({info, missing}), connected);
    QVERIFY(info->WaitUnlock(5000));
    QVERIFY(missing->WaitUnlock(5000));
    // The transactions are finished even when ConnectWith returned false, so a caller waiting on
    // them is not left hanging.
    QCOMPARE((QList<int>{errorNo(info), errorNo(missing)}), errors);
    QCOMPARE(info->Failed(), errors[0] != 0);
    if (connected)
        QCOMPARE(info->GetResponse()->GetValue("result.version").toByteArray(), QByteArray("20102"));
    // Shutdown comes before the join, because the server thread in the greeted case reads until
    // the client closes. The join comes before `beforeGreeting` is compared, because that thread
    // writes it without a lock.
    comm->Shutdown();
    server.join();
    QCOMPARE(beforeGreeting, expected);
}

void TestCommunicationPeer::throughProxy_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("connected");
    QTest::newRow("accepted") << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n") << true;
    QTest::newRow("refused") << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << false;
}

void TestCommunicationPeer::throughProxy()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, connected);
    m_peer->setProxyReply(reply);
    m_peer->on(36, {}, InfoReply);
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    // This name does not have to resolve here: it goes to the proxy in the CONNECT line, and the
    // socket itself connects to the proxy's address.
    comm->SetHost(QStringLiteral("kom.example.org"));
    comm->SetPort(QStringLiteral("4894"));
    comm->SetUseProxy(true);
    comm->SetProxyHost(QStringLiteral("::1"));
    comm->SetProxyPort(QString::number(m_peer->port()));
    comm->SetLocalUserName("tester");
    QCOMPARE(comm->Connect(), connected);
    // The first line alone; the headers after it are left open.
    QCOMPARE(m_peer->proxyRequest().split('\r').first(), QByteArray("CONNECT kom.example.org:4894 HTTP/1.1"));
    if (connected) {
        // After the proxy has accepted, the same socket carries the ordinary handshake.
        QCOMPARE(m_peer->handshake(), QByteArray("A6Htester"));
        QCOMPARE(request(comm, 36)->GetValue("result.version").toByteArray(), QByteArray("20102"));
    }
    comm->Shutdown();
}

void TestCommunicationPeer::replyInParts_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QByteArrayList>("parts");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("value");
    // Cut within the number 20102: its first digit must not be read as a whole number. Put
    // together, the data are 20102 1 2 3 4 0, and the field asked for is the fifth.
    QTest::newRow("numbers") << 36 << QByteArray()
                             << QByteArrayList{"=%1 2", "0102 1 2", " 3 4 0", "\n"}
                             << QByteArray("result.kom_news_conf") << QByteArray("4");
    // The text is 11 characters, a line feed and 9 more, 21 in all. The line feed inside the
    // string does not end the message, though one part ends shortly after it.
    QTest::newRow("inside a Hollerith string") << 25 << QByteArray("1 0 1000000")
                                               << QByteArrayList{"=%1 21HSubj", "ect one\nBody", " line\n"}
                                               << QByteArray("result") << QByteArray("Subject one\nBody line");
    // The length 21 is itself cut in two; taking the 2 for all of it would end the string after
    // two characters.
    QTest::newRow("in the length") << 25 << QByteArray("1 0 1000000")
                                   << QByteArrayList{"=%1 2", "1", "HSubject one\nBody line", "\n"}
                                   << QByteArray("result") << QByteArray("Subject one\nBody line");
}

void TestCommunicationPeer::replyInParts()
{
    QFETCH(int, request);
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArrayList, parts);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, value);
    QList<ScriptedPeer::Step> steps;
    // The first part goes at once and the later ones after 60 ms each, so that they arrive in
    // separate reads.
    for (const QByteArray &part : parts)
        steps.append(ScriptedPeer::Step{part, steps.isEmpty() ? 0 : 60, false});
    m_peer->on(request, arguments, steps);
    m_peer->on(35, {}, TimeReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto t = post(comm, request, arguments);
    // Sent without waiting for the first. Its reply can be read only if the one in parts was
    // consumed to exactly its end.
    auto next = post(comm, 35);
    QVERIFY(t->WaitUnlock(3000));
    QVERIFY(!t->Failed());
    QCOMPARE(t->GetResponse()->GetValue(path).toByteArray(), value);
    QVERIFY(next->WaitUnlock(3000));
    QCOMPARE(next->GetResponse()->GetValue("result.seconds").toByteArray(), QByteArray("41"));
    comm->Shutdown();
}

void TestCommunicationPeer::droppedMidReply()
{
    // Stays unanswered, so that a second request is outstanding when the connection goes.
    m_peer->ignore(35);
    // Half a reply after 100 ms, then the connection is dropped. What has arrived must not be
    // handed over as a result.
    m_peer->on(36, {}, {ScriptedPeer::drop("=%1 20102 1", 100)});
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto waiting = post(comm, 35);
    QElapsedTimer timer;
    timer.start();
    auto cut = execute(comm, 36);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(cut->Failed());
    // Not TimedOut: the drop comes well before the 400 ms of Execute's own time-out and must end
    // the wait by itself.
    QCOMPARE(errorNo(cut), int(Tervax::ConnectionLost));
    // Checked without waiting: when Execute returns from the loss, the other outstanding request
    // has been failed too.
    QVERIFY(waiting->IsComplete());
    QCOMPARE(errorNo(waiting), int(Tervax::ConnectionLost));
    QVERIFY(!comm->IsConnected());
    // Leaves time for a second loss report to turn up, if the loss were noticed twice.
    QTest::qWait(200);
    QCOMPARE(m_status->statuses(), (QList<int>{Tervax::StatusConnected, Tervax::StatusConnectionLost}));
    // Later requests fail as not connected; a new connection works again.
    QCOMPARE(errorNo(execute(comm, 36)), int(Tervax::NotConnected));
    // Takes away the rule that drops the connection on request 36, which is to be answered
    // normally from here on.
    m_peer->clearRules();
    m_peer->on(36, {}, InfoReply);
    // The same object connects again, and its receivers stay registered: the third status reaches
    // the sink without another Advise.
    QVERIFY(comm->Connect());
    QVERIFY(!execute(comm, 36)->Failed());
    QCOMPARE(m_status->statuses(),
             (QList<int>{Tervax::StatusConnected, Tervax::StatusConnectionLost, Tervax::StatusConnected}));
    comm->Shutdown();
}

void TestCommunicationPeer::disconnectFailsPending()
{
    m_peer->ignore(35);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto a = post(comm, 35);
    auto b = post(comm, 35);
    // Both requests must have reached the peer, so that Disconnect meets requests already sent and
    // not ones still queued.
    QVERIFY(m_peer->waitForRequests(2));
    QVERIFY(comm->Disconnect());
    for (const auto &t : {a, b}) {
        // No wait here: Disconnect returns after the outstanding requests have been failed.
        QVERIFY(t->IsComplete());
        QCOMPARE(errorNo(t), int(Tervax::ConnectionLost));
    }
    // Disconnecting again succeeds and reports nothing; the status list below still holds a single
    // loss, which the program's own Disconnect does report.
    QVERIFY(comm->Disconnect());
    QCOMPARE(m_status->statuses(), (QList<int>{Tervax::StatusConnected, Tervax::StatusConnectionLost}));
    comm->Shutdown();
}

void TestCommunicationPeer::unfitReplyFailsOnlyItsTransaction()
{
    // The message is framed correctly up to its line feed, but "xyz" stands where a number
    // belongs. The reader can therefore skip it and go on with the next message, and the
    // connection need not be closed.
    m_peer->on(36, {}, "=%1 20102 xyz 2\n");
    m_peer->on(35, {}, TimeReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto bad = post(comm, 36);
    auto good = post(comm, 35);
    QVERIFY(bad->WaitUnlock(3000));
    QVERIFY(good->WaitUnlock(3000));
    QCOMPARE(errorNo(bad), int(Tervax::BadReply));
    QVERIFY(!good->Failed());
    QCOMPARE(good->GetResponse()->GetValue("result.year").toByteArray(), QByteArray("126"));
    QVERIFY(comm->IsConnected());
    QCOMPARE(m_status->statuses(), QList<int>{Tervax::StatusConnected});
    comm->Shutdown();
}

// A protocol error carries no reference number, so the library charges it to the request that has
// waited longest. The order of the two posts decides who fails: 36 as the older one, while the
// reply behind the error still reaches 35.
void TestCommunicationPeer::protocolErrorFailsOldest()
{
    m_peer->ignore(36); // no answer of its own
    m_peer->on(35, {}, QByteArray("%%Syntax error\n") + TimeReply); // for the first, then itself
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto oldest = post(comm, 36);
    auto newer = post(comm, 35);
    QVERIFY(oldest->WaitUnlock(3000));
    QVERIFY(newer->WaitUnlock(3000));
    QCOMPARE(errorNo(oldest), int(Tervax::BadReply));
    QVERIFY(!newer->Failed());
    QCOMPARE(newer->GetResponse()->GetValue("result.minutes").toByteArray(), QByteArray("51"));
    QVERIFY(comm->IsConnected());
    comm->Shutdown();
}

// Errors after which the position in the stream or the pairing of replies can no longer be relied
// on. Unlike data that do not fit one request, these close the connection, and the reason names
// what was wrong.
void TestCommunicationPeer::brokenStreamClosesConnection_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("unknown reference") << QByteArray("=999 20102 1 2 3 4 0\n")
                                       << QByteArray("! connection closed: reply to reference number 999, which no request has");
    QTest::newRow("unknown reference, error") << QByteArray("%999 2 0\n")
                                              << QByteArray("! connection closed: error reply to reference number 999, which no request has");
    // One byte above the limit of 16777216. Just three characters follow, so the message has to be
    // refused on its length, without waiting for the string.
    QTest::newRow("Hollerith above 16 MB") << QByteArray("=%1 16777217Habc")
                                           << QByteArray("! connection closed: framing error: string longer than 16777216 bytes");
    // The first character is none of '=', '%' and ':', which begin the three kinds of message.
    QTest::newRow("no envelope") << QByteArray("hello\n")
                                 << QByteArray("! connection closed: unreadable message: not a reply, error reply or asynchronous message");
}

void TestCommunicationPeer::brokenStreamClosesConnection()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const QString traceFile = dir.filePath(QStringLiteral("trace.log"));
    m_peer->on(36, {}, reply);
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(m_peer->port()));
    comm->SetTraceFileName(traceFile);
    comm->SetTraceLog(true);
    comm->Advise(Tervax::AdviseConnectionStatus, m_status);
    QVERIFY(comm->Connect());
    auto t = execute(comm, 36);
    // The request whose answer broke the stream fails like any other outstanding at a loss, not as
    // a bad reply.
    QCOMPARE(errorNo(t), int(Tervax::ConnectionLost));
    QVERIFY(!comm->IsConnected());
    QVERIFY(m_peer->waitForDisconnect());
    QVERIFY(m_status->waitForStatuses(2));
    QCOMPARE(m_status->statuses(), (QList<int>{Tervax::StatusConnected, Tervax::StatusConnectionLost}));
    // Read while the object still exists and before Shutdown: the reason must be in the file once
    // the loss has been reported, and it must be the last line.
    const QList<QByteArray> lines = traceLines(traceFile);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), reason);
    // The same reason for the program, without the trace's prefix.
    const auto loss = std::dynamic_pointer_cast<ILKConnectionLoss>(comm);
    QVERIFY(loss);
    // Cuts the prefix of 21 characters, so that trace and program are held to the same wording.
    QCOMPARE(loss->LastLossReason().toUtf8(), reason.mid(int(qstrlen("! connection closed: "))));
    comm->Shutdown();
}

// Empty while connected and after the program's own Disconnect; the socket's reason when
// the peer went away; cleared again by the next connection.
void TestCommunicationPeer::lossReasonOnlyForALoss()
{
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    const auto loss = std::dynamic_pointer_cast<ILKConnectionLoss>(comm);
    QVERIFY(loss);
    QCOMPARE(loss->LastLossReason(), QString());
    m_peer->dropConnection();
    QTRY_VERIFY(!comm->IsConnected());
    // Either wording may appear; the second is Qt's own text for a socket closed from the other
    // end.
    const QStringList gone{QStringLiteral("closed by the server"), QStringLiteral("The remote host closed the connection")};
    QVERIFY2(gone.contains(loss->LastLossReason()), qPrintable(loss->LastLossReason()));
    QVERIFY(comm->Connect());
    QCOMPARE(loss->LastLossReason(), QString());
    QVERIFY(comm->Disconnect());
    QVERIFY(!comm->IsConnected());
    QCOMPARE(loss->LastLossReason(), QString());
    comm->Shutdown();
}

void TestCommunicationPeer::asynchronousMessages()
{
    // The message goes out between the request and its reply. It reads as two values, message
    // number 9, then pers_no 5 and session_no 2.
    m_peer->on(36, {}, QByteArray(":2 9 5 2\n") + InfoReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto events = std::make_shared<RecordingSink>();
    QVERIFY(comm->Advise(Tervax::AdviseAsyncMessages, events) > 0);
    // An event between a request and its reply; unknown and unfit messages are skipped.
    QVERIFY(!execute(comm, 36)->Failed());
    // Of these four messages two count: 99 is an unknown number, and the first 8 has "xyz" where a
    // number belongs. With the 9 from before, the sink ends up with 9, 5 and 8, in the order sent.
    m_peer->send(":2 99 1 2\n:3 5 6 8HTestconf 12HRenamed conf\n:1 8 xyz\n:1 8 6\n");
    QVERIFY(events->waitForEvents(3));
    // waitForEvents returns at the third event; the pause lets a wrongly delivered fourth one show
    // up in the size check.
    QTest::qWait(100);
    const auto got = events->events();
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].number, 9);
    QCOMPARE(got[0].tree->GetValue("pers_no").toByteArray(), QByteArray("5"));
    QCOMPARE(got[0].tree->GetValue("session_no").toByteArray(), QByteArray("2"));
    QCOMPARE(got[1].number, 5);
    QCOMPARE(got[1].tree->GetValue("old_name").toByteArray(), QByteArray("Testconf"));
    QCOMPARE(got[1].tree->GetValue("new_name").toByteArray(), QByteArray("Renamed conf"));
    QCOMPARE(got[2].number, 8);
    QCOMPARE(got[2].tree->GetValue("conf_no").toByteArray(), QByteArray("6"));
    QVERIFY(comm->IsConnected());
    comm->Shutdown();
}

void TestCommunicationPeer::randomInputNeverHangs()
{
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(m_peer->port()));
    // A fixed seed gives the same junk on every run, so a failing round can be repeated.
    QRandomGenerator random(20261221);
    // Characters that mean something in the protocol, plus two bytes that do not belong there.
    // Junk drawn mostly from these gets further into the parser than evenly random bytes would.
    const QByteArray alphabet = "0123456789 {}*=%:H\n\x01\xff";
    for (int round = 0; round < 40; ++round) {
        QByteArray junk;
        // The upper bound is exclusive: 1 to 399 bytes.
        const int length = int(random.bounded(1, 400));
        for (int i = 0; i < length; ++i)
            junk += random.bounded(4) == 0 ? char(random.bounded(256))
                                           : alphabet.at(random.bounded(alphabet.size()));
        m_peer->clearRules();
        // Even rounds: junk as the data of the reply to the request; odd: junk on its own.
        m_peer->on(36, {}, round % 2 == 0 ? "=%1 " + junk + "\n" : junk + "\n");
        m_peer->on(35, {}, TimeReply);
        // Connects anew each round, since the junk may have broken the stream in the round before.
        QVERIFY(comm->Connect());
        QElapsedTimer timer;
        timer.start();
        auto first = execute(comm, 36);
        auto second = execute(comm, 35);
        // Junk can look like the start of a long string, so both requests may run into their
        // time-out; 2 * 400 ms and a second of slack make 1800 ms.
        QVERIFY(timer.elapsed() < 2 * ExecuteTimeoutMs + 1000);
        for (const auto &t : {first, second}) {
            QVERIFY(t->IsComplete());
            // Whether a request succeeds is left open, as junk may happen to form a reply. A
            // failed one must say why.
            if (t->Failed())
                QVERIFY(t->GetResponse()->IndexOf("error_no") >= 0);
        }
        comm->Disconnect();
    }
    comm->Shutdown();
}

void TestCommunicationPeer::executeTimesOut_data()
{
    // Execute's own wait, or a caller waiting longer than the bound on a posted request:
    // either way the request reaching its time-out means the link is dead.
    QTest::addColumn<bool>("executed");
    QTest::newRow("execute") << true;
    QTest::newRow("posted, waited past the bound") << false;
}

void TestCommunicationPeer::executeTimesOut()
{
    QFETCH(bool, executed);
    m_peer->ignore(36);
    m_peer->ignore(35);
    QTemporaryDir dir;
    const QString traceFile = dir.filePath(QStringLiteral("trace.log"));
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(m_peer->port()));
    comm->SetTraceFileName(traceFile);
    comm->SetTraceLog(true);
    comm->Advise(Tervax::AdviseConnectionStatus, m_status);
    QVERIFY(comm->Connect());
    QElapsedTimer timer;
    timer.start();
    // Sent a little later, so that the first one alone is past the bound.
    auto other = post(comm, 35);
    // With the 400 ms bound this puts the second request 100 ms behind the first.
    QTest::qWait(ExecuteTimeoutMs / 4);
    ILKTransactionPtr late;
    if (executed) {
        late = execute(comm, 36);
    } else {
        late = post(comm, 36);
        // Waits up to 8 seconds, far beyond the bound, so that it is the library's time-out that
        // ends the wait and not the caller's.
        QVERIFY(late->WaitUnlock(20 * ExecuteTimeoutMs));
    }
    const qint64 elapsed = timer.elapsed();
    // At least 400 ms, as nothing may give up early, and less than 1300 ms, so that the two bounds
    // are not waited out one after the other with more to spare.
    QVERIFY2(elapsed >= ExecuteTimeoutMs && elapsed < 2 * ExecuteTimeoutMs + 500, qPrintable(QString::number(elapsed)));
    QVERIFY(other->IsComplete());
    // Whichever of the two reached the bound first: it timed out; the other was failed
    // with the link.
    const QSet<int> codes{errorNo(late), errorNo(other)};
    QVERIFY2(codes.contains(int(Tervax::TimedOut)), qPrintable(QString::number(errorNo(late))));
    // A set, since both requests may carry the same code; besides TimedOut, which must be there,
    // just ConnectionLost is accepted.
    for (int code : codes)
        QVERIFY(code == int(Tervax::TimedOut) || code == int(Tervax::ConnectionLost));
    QVERIFY(!comm->IsConnected());
    QVERIFY(m_peer->waitForDisconnect());
    QVERIFY(m_status->waitForStatuses(2));
    // Later requests fail at once; the loss was reported once.
    timer.restart();
    auto next = execute(comm, 36);
    // Far less than the time-out: a request on a dead link must not wait for an answer.
    QVERIFY(timer.elapsed() < 100);
    QCOMPARE(errorNo(next), int(Tervax::NotConnected));
    // Longer than another whole time-out, so that one still running for either request would have
    // reported a second loss by now.
    QTest::qWait(2 * ExecuteTimeoutMs);
    QCOMPARE(m_status->statuses(), (QList<int>{Tervax::StatusConnected, Tervax::StatusConnectionLost}));
    const QList<QByteArray> lines = traceLines(traceFile);
    QVERIFY(!lines.isEmpty());
    // The trace names the request that timed out, which may be either; it is told by its error
    // code.
    const QByteArray request = errorNo(other) == int(Tervax::TimedOut) ? "35" : "36";
    QCOMPARE(lines.last(), "! connection closed: no answer to request " + request + " within "
                               + QByteArray::number(ExecuteTimeoutMs) + " ms");
    comm->Shutdown();
}

// A caller that gives up before the library's bound fails its own transaction and nothing else.
// The connection stays up, unlike in executeTimesOut, where the request itself reaches the bound.
void TestCommunicationPeer::waitUnlockTimesOut()
{
    // 300 ms is longer than the caller's wait of 50 ms but below the 400 ms bound, so the link is
    // not taken for dead.
    m_peer->on(35, {}, {ScriptedPeer::Step{TimeReply, 300, false}});
    m_peer->on(36, {}, InfoReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto slow = post(comm, 35);
    QVERIFY(!slow->WaitUnlock(50));
    QVERIFY(slow->IsComplete());
    QVERIFY(slow->Failed());
    QCOMPARE(errorNo(slow), int(Tervax::TimedOut));
    QTest::qWait(400); // the reply arrives and is dropped
    // The late reply must neither replace the error nor turn the finished transaction into a
    // success.
    QCOMPARE(errorNo(slow), int(Tervax::TimedOut));
    auto next = post(comm, 36);
    QVERIFY(next->WaitUnlock(3000));
    QVERIFY(!next->Failed());
    QVERIFY(comm->IsConnected());
    comm->Shutdown();
}

void TestCommunicationPeer::malformedArgumentsSendNothing_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("arguments");
    // A string needs its length in front, as in 6Hgazonk; the bare word does not fit the request's
    // parameters.
    QTest::newRow("password not a string") << 62 << QByteArray("5 gazonk 0");
    QTest::newRow("missing argument") << 78 << QByteArray();
    QTest::newRow("extra argument") << 78 << QByteArray("1 2");
    QTest::newRow("arguments where none belong") << 36 << QByteArray("1");
    // Ten characters are announced and five follow. Sent like this, the server would take the next
    // request's bytes for the rest of the string.
    QTest::newRow("string shorter than its length") << 4 << QByteArray("10Hshort");
    // The line feed would end the request early, and the server would read 36 as the start of
    // another one.
    QTest::newRow("line feed outside a string") << 78 << QByteArray("1\n36");
    QTest::newRow("unknown request") << 9999 << QByteArray();
}

void TestCommunicationPeer::malformedArgumentsSendNothing()
{
    QFETCH(int, request);
    QFETCH(QByteArray, arguments);
    m_peer->on(36, {}, InfoReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto t = execute(comm, request, arguments);
    QVERIFY(t->Failed());
    QCOMPARE(errorNo(t), int(Tervax::BadArguments));
    QVERIFY(!execute(comm, 36)->Failed());
    QList<QByteArray> lines;
    for (const auto &r : m_peer->requests())
        lines.append(r.line);
    // The refused request neither reached the peer nor used up a reference number: the good one
    // after it is number 1.
    QCOMPARE(lines, QList<QByteArray>{"1 36"});
    comm->Shutdown();
}

void TestCommunicationPeer::receiversOnTheIoThread()
{
    m_peer->on(36, {}, InfoReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto events = std::make_shared<RecordingSink>();
    const int cookie = comm->Advise(Tervax::AdviseAsyncMessages, events);
    ILKTransactionPtr inside;
    // Stays -1 until the receiver has run Execute, so that the test can wait for it. `inside` is
    // set before it and may be read once it has changed.
    std::atomic<qint64> insideMs{-1};
    events->setOnCall([&] {
        // Execute there would wait for the thread that reads its reply: it fails at once.
        QElapsedTimer timer;
        timer.start();
        inside = execute(comm, 36);
        insideMs = timer.elapsed();
        comm->Unadvise(cookie); // from inside the call: no wait for itself
    });
    // Two messages in one go; the second must find the receiver already removed.
    m_peer->send(":1 8 6\n:1 8 7\n");
    QVERIFY(events->waitForEvents(1));
    // The event is recorded before the callback has finished, so waiting for the event alone would
    // be too early.
    QTRY_VERIFY(insideMs >= 0);
    QVERIFY(insideMs < 100);
    QVERIFY(inside->Failed());
    // The code is that of a time-out though nothing was waited for; the connection itself is
    // unharmed, as the later request shows.
    QCOMPARE(errorNo(inside), int(Tervax::TimedOut));
    QTest::qWait(100);
    QCOMPARE(events->events().size(), 1); // removed inside the first call
    QVERIFY(events->threads().first() != QThread::currentThread());
    QVERIFY(!execute(comm, 36)->Failed());
    comm->Shutdown();
}

void TestCommunicationPeer::unadviseWaitsForCallInProgress()
{
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto events = std::make_shared<RecordingSink>();
    const int cookie = comm->Advise(Tervax::AdviseAsyncMessages, events);
    std::atomic<bool> finished{false};
    events->setOnCall([&] {
        QTest::qSleep(300);
        finished = true;
    });
    m_peer->send(":1 8 6\n");
    QVERIFY(events->waitForEvents(1));
    // Makes sure that the receiver is still inside its 300 ms call, or the check after Unadvise
    // would prove nothing.
    QVERIFY(!finished);
    // Called from another thread than the receiver's, Unadvise returns after the call in progress
    // has ended. The caller may then destroy what the receiver uses.
    comm->Unadvise(cookie);
    QVERIFY(finished);
    // The library holds no reference to a removed receiver.
    QTRY_COMPARE(events.use_count(), 1L);
    comm->Shutdown();
}

void TestCommunicationPeer::shutdownLeavesClosedObject()
{
    m_peer->on(36, {}, InfoReply);
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    // A second reference to the same object, not a new connection: closing through one closes it
    // for the other.
    ILKCommunicationPtr copy = comm;
    comm->Shutdown();
    QCOMPARE(m_status->statuses(), (QList<int>{Tervax::StatusConnected, Tervax::StatusConnectionLost}));
    QVERIFY(!copy->IsConnected());
    QCOMPARE(errorNo(execute(copy, 36)), int(Tervax::NotConnected));
    auto posted = post(copy, 36);
    // Completed within Post itself, as no thread is left that could do it later.
    QVERIFY(posted->IsComplete());
    QCOMPARE(errorNo(posted), int(Tervax::NotConnected));
    // Shutdown is final, unlike Disconnect: the peer still listens, yet the object does not
    // connect again.
    QVERIFY(!copy->Connect());
    QVERIFY(!copy->Disconnect());
    // 0 is no valid cookie and means that the receiver was not registered.
    QCOMPARE(copy->Advise(Tervax::AdviseAsyncMessages, std::make_shared<RecordingSink>()), 0);
    // The refused Connect did not even open a socket to the peer.
    QCOMPARE(m_peer->connectionCount(), 1);
    comm.reset();
    copy.reset(); // destroyed after its thread was joined
}

void TestCommunicationPeer::lastReferenceDroppedInReceiver()
{
    m_peer->ignore(36);
    ILKCommunicationPtr held = connectPeer();
    QVERIFY(held);
    auto events = std::make_shared<RecordingSink>();
    held->Advise(Tervax::AdviseAsyncMessages, events);
    // Holds its own reference to the transaction, which outlives the connection it was posted on.
    auto pending = post(held, 36);
    QVERIFY(m_peer->waitForRequests(1));
    std::atomic<bool> dropped{false};
    events->setOnCall([&] {
        held.reset(); // the object goes away on its own I/O thread
        dropped = true;
    });
    m_peer->send(":1 8 6\n");
    // `held` belongs to the callback from the send onwards, so the test's thread waits on the flag
    // instead of looking at the pointer.
    QTRY_VERIFY(dropped);
    // Destroying the object has to fail what is outstanding, or this caller would wait out its
    // full time.
    QVERIFY(pending->WaitUnlock(2000));
    QCOMPARE(errorNo(pending), int(Tervax::ConnectionLost));
    QVERIFY(m_peer->waitForDisconnect());
}

// Disconnect from another thread waits for the I/O thread, which is busy in a receiver and then
// shuts down there. Shutdown has to release the waiting call, which otherwise would wait for a
// thread that no longer serves it.
void TestCommunicationPeer::disconnectDuringShutdownInReceiver()
{
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    auto events = std::make_shared<RecordingSink>();
    comm->Advise(Tervax::AdviseAsyncMessages, events);
    std::atomic<bool> disconnecting{false};
    std::atomic<bool> disconnected{false};
    std::thread other;
    // Declared after `other` and so run before its destructor, which would end the whole program
    // if the thread were still joinable.
    auto leaveHung = qScopeGuard([&] {
        if (other.joinable())
            other.detach(); // still waiting: the test has failed already
    });
    events->setOnCall([&] {
        // Another thread hands its disconnect to this busy I/O thread, which then closes.
        other = std::thread([&] {
            disconnecting = true;
            comm->Disconnect();
            disconnected = true;
        });
        while (!disconnecting)
            QThread::yieldCurrentThread();
        // The flag is set just before the call to Disconnect; the pause gives that call time to
        // reach its wait.
        QTest::qSleep(100);
        comm->Shutdown();
    });
    m_peer->send(":1 8 6\n");
    QVERIFY(events->waitForEvents(1));
    // Waits with a limit before the join, so that a hang becomes a failed test and not a program
    // that never ends.
    QTRY_VERIFY_WITH_TIMEOUT(disconnected, 3000);
    other.join();
    QVERIFY(!comm->IsConnected());
}

int main(int argc, char **argv)
{
    // Its own main() instead of Qt's macro, so that the variable is set before the first
    // connection is made.
    qputenv("OMBREL_TERVAX_EXECUTE_TIMEOUT_MS", QByteArray::number(ExecuteTimeoutMs));
    QCoreApplication app(argc, argv);
    TestCommunicationPeer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_communication_peer.moc"
