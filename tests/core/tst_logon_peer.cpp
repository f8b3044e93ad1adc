// The log-on against a scripted peer: the accept-async list on new and old servers, a
// failed name lookup, a refused connection, and shutdown while the log-on waits for a reply.
#include "tst_logon_fixture.h"

#include "scriptedpeer.h"
#include "lyskomserver.h"

#include "core/caches.h"
#include "core/globals.h"

#include <QTcpServer>
#include <QTemporaryDir>

using namespace TestSupport;
using namespace LogonTest;

class TestLogonPeer : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;

    static LKLoginInfo info(quint16 port)
    {
        LKLoginInfo i;
        i.Server = "::1";
        i.Port = QByteArray::number(port);
        i.User = "Peer";
        i.Pwd = "pw";
        return i;
    }

    static void script(ScriptedPeer &peer, int version)
    {
        peer.on(69, std::nullopt, "=%1\n");
        peer.on(36, std::nullopt, "=%1 " + QByteArray::number(version) + " 1 2 3 4 0\n");
        peer.on(75, std::nullopt, "=%1 10 7Hlyskomd 5H2.1.2\n");
        peer.on(80, std::nullopt, "=%1\n");
    }

    static QList<int> calls(const ScriptedPeer &peer)
    {
        QList<int> result;
        for (const ScriptedPeer::Request &r : peer.requests())
            result.append(r.call);
        return result;
    }

    static QByteArray lastArgumentsOf(const ScriptedPeer &peer, int call)
    {
        QByteArray found = "(not sent)";
        for (const ScriptedPeer::Request &r : peer.requests())
            if (r.call == call)
                found = r.arguments;
        return found;
    }

    static QByteArray argumentsOf(const ScriptedPeer &peer, int call)
    {
        for (const ScriptedPeer::Request &r : peer.requests())
            if (r.call == call)
                return r.arguments;
        return "(not sent)";
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        SetTervaxFactory(factory());
        InitializeCoreModule();
        QVERIFY(CreateCommunication());
        QVERIFY(CreateCache());
    }

    void cleanup()
    {
        if (const ILKCommunicationPtr comm = GetCommunication())
            comm->Disconnect();
        takeMessages();
    }

    void cleanupTestCase() { FinalizeCoreModule(); }

    // The requests whose arguments are known go out behind the connection header: those
    // of the person's session right behind the login, so a refused login (told once) or a
    // lost link fails them with it and nothing else is said. A server older than protocol 10
    // is sent its own accept-async list once its version is known (the last one counts).
    void serverVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("lookupAnswered");
        QTest::addColumn<QList<ScriptedPeer::Step>>("login");
        QTest::addColumn<QList<int>>("calls");
        QTest::addColumn<QByteArray>("accepted");
        QTest::addColumn<QList<QByteArray>>("messages");

        const QList<ScriptedPeer::Step> refused{{"%%1 4 0\n"}};
        QTest::newRow("protocol 10") << 20102 << true << refused << QList<int>{69, 36, 75, 80, 76, 62, 49, 99, 52}
                                     << QByteArray("11 { 5 7 8 9 11 12 13 14 15 16 17 }")
                                     << QList<QByteArray>{"!Wrong or illegal password"};
        QTest::newRow("older server") << 10699 << true << refused
                                      << QList<int>{69, 36, 75, 80, 76, 80, 62, 49, 99, 52}
                                      << QByteArray("8 { 5 7 8 9 11 12 13 0 }")
                                      << QList<QByteArray>{"!Wrong or illegal password"};
        QTest::newRow("failed lookup") << 20102 << false << refused << QList<int>{69, 36, 75, 80, 76}
                                       << QByteArray("11 { 5 7 8 9 11 12 13 14 15 16 17 }")
                                       << QList<QByteArray>{"!Failed to look up the user\r\nNot implemented yet"};
        QTest::newRow("link lost at the login")
            << 20102 << true << QList<ScriptedPeer::Step>{ScriptedPeer::drop("")}
            // What was behind the login may not have been read before the peer closed.
            // The log-on says nothing of its own: the loss is told once, by the main window.
            << QList<int>{69, 36, 75, 80, 76, 62} << QByteArray("11 { 5 7 8 9 11 12 13 14 15 16 17 }")
            << QList<QByteArray>{};
    }

    void serverVersions()
    {
        QFETCH(int, version);
        QFETCH(bool, lookupAnswered);
        QFETCH(QList<ScriptedPeer::Step>, login);
        QFETCH(QList<int>, calls);
        QFETCH(QByteArray, accepted);
        QFETCH(QList<QByteArray>, messages);

        ScriptedPeer peer;
        QVERIFY(peer.start());
        script(peer, version);
        if (lookupAnswered)
            peer.on(76, std::nullopt, "=%1 1 { 4HPeer 0000 42 }\n");
        peer.on(62, std::nullopt, login);
        Recorders r;
        QVERIFY(runLogon(info(peer.port())));

        if (login.first().drop)
            QCOMPARE(TestLogonPeer::calls(peer).mid(0, calls.size()), calls);
        else
            QCOMPARE(TestLogonPeer::calls(peer), calls);
        QCOMPARE(argumentsOf(peer, 69), QByteArray("6HOmbrel 16H0.45 (build 127)"));
        QCOMPARE(lastArgumentsOf(peer, 80), accepted);
        QCOMPARE(argumentsOf(peer, 76), QByteArray("4HPeer 1 0"));
        if (lookupAnswered)
            QCOMPARE(argumentsOf(peer, 62), QByteArray("42 2Hpw 0"));
        QCOMPARE(takeMessages(), messages);
        QCOMPARE(r.prompts->asked().size(), 0);
        QCOMPARE(r.host->connected, QList<bool>{false});
        QCOMPARE(r.progress->shown, 1);
        QCOMPARE(r.progress->hidden, 1);
        QVERIFY(peer.waitForDisconnect());
        QCOMPARE(ServerInfo().Version, version);
        QCOMPARE(ServerVersion().ProtocolVersion, version > 10699 ? 10 : 0);
    }

    // A person given by number: everything up to the unread conferences goes out in the
    // first flight, no lookup; a server that does not greet fails them all with one message.
    void personByNumber_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QList<int>>("calls");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::newRow("greeted") << QByteArray("LysKOM\n") << QList<int>{69, 36, 75, 80, 62, 49, 99, 52}
                                 << QList<QByteArray>{"!Wrong or illegal password"};
        QTest::newRow("no greeting") << QByteArray("NotKOM\n") << QList<int>{}
                                     << QList<QByteArray>{"!Failed to connect"};
    }

    void personByNumber()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QList<int>, calls);
        QFETCH(QList<QByteArray>, messages);
        ScriptedPeer peer;
        QVERIFY(peer.start());
        peer.setHandshakeReply(greeting);
        script(peer, 20102);
        peer.on(62, std::nullopt, "%%1 4 0\n");
        LKLoginInfo login = info(peer.port());
        login.User = "42";
        login.IsNumber = true;
        Recorders r;
        QVERIFY(runLogon(login));
        // Without a greeting the peer may have seen some of them before the client closed.
        if (greeting == "LysKOM\n")
            QCOMPARE(TestLogonPeer::calls(peer), calls);
        QCOMPARE(takeMessages(), messages);
        QCOMPARE(r.host->connected, QList<bool>{false});
        QCOMPARE(r.progress->hidden, 1);
    }

    // A membership list that cannot be fetched ends the log-on with a message; the thread
    // survives it.
    void membershipsFail()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        script(peer, 20102);
        peer.on(76, std::nullopt, "=%1 1 { 4HPeer 0000 42 }\n");
        peer.on(62, std::nullopt, "=%1\n");
        Recorders r;
        QVERIFY(runLogon(info(peer.port())));
        QCOMPARE(takeMessages(), QList<QByteArray>{"!Failed to fetch the membership list"});
        QCOMPARE(r.host->connected, QList<bool>{false});
        QCOMPARE(r.progress->hidden, 1);
        QVERIFY(peer.waitForDisconnect());
    }

    // After the login the person's status, the membership list and the unread conferences
    // go out together; a refused person status spoils neither of the others, and the
    // conference statuses (both levels, and the own conference's full one) go out as one
    // batch, in the order they are used, as soon as the unread conferences are known.
    void requestsAfterTheLogin()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        script(peer, 20102);
        peer.on(76, std::nullopt, "=%1 1 { 4HPeer 0000 42 }\n");
        peer.on(62, std::nullopt, "=%1\n");
        peer.on(49, std::nullopt, "%%1 10 42\n");
        peer.on(46, QByteArray("42 0 30000 1"),
                "=%1 2 { 49 14 15 13 8 91 5 255 0 12 255 3 2 { 5 7 } 49 14 15 13 8 91 5 255 0 42 100 0 0 * }\n");
        // The own conference among those with unread texts: its full status goes out once.
        peer.on(52, QByteArray("42"), "=%1 2 { 12 42 }\n");
        peer.on(78, QByteArray("42"), "=%1 4HPeer 10010000 0 77\n");
        peer.on(50, QByteArray("12"),
                "=%1 6HTwelve 0000 0 0 12 1 0 120 3 0 0 0 0 12 1 0 120 3 0 0 5 0 5 0 8 0 77 1 1 10\n");
        peer.on(78, QByteArray("12"), "=%1 6HTwelve 00000000 10 77\n");
        peer.on(50, QByteArray("42"),
                "=%1 4HPeer 1001 0 0 12 1 0 120 3 0 0 0 0 12 1 0 120 3 0 0 42 99 42 0 0 0 77 1 1 0\n");
        peer.on(4, std::nullopt, "=%1\n");
        Recorders r;
        QVERIFY(runLogon(info(peer.port())));
        QCOMPARE(r.host->connected, QList<bool>{true});
        QList<QByteArray> sent;
        for (const ScriptedPeer::Request &request : peer.requests())
            sent.append(request.line.mid(request.line.indexOf(' ') + 1));
        // The peer has no get-membership: the older request follows where it is used.
        const QList<QByteArray> expected{"69 6HOmbrel 16H0.45 (build 127)",
                                         "36",
                                         "75",
                                         "80 11 { 5 7 8 9 11 12 13 14 15 16 17 }",
                                         "76 4HPeer 1 0",
                                         "62 42 2Hpw 0",
                                         "49 42",
                                         "99 42 0 30000 1",
                                         "52 42",
                                         "50 12",
                                         "78 12",
                                         "50 42",
                                         "78 42",
                                         "46 42 0 30000 1"};
        QCOMPARE(sent.mid(0, expected.size()), expected);
        QCOMPARE(sent.count("50 42"), 1);
        const TLyskomMembershipPtr membership = GetMembership(12);
        QVERIFY(membership);
        QCOMPARE(membership->UnreadCount(), 5);
        QByteArray name;
        peer.clearRequests();
        GetConfNameOrUnknown(12, name);
        QCOMPARE(name, QByteArray("Twelve"));
        QCOMPARE(peer.requests().size(), 0); // the name came with the status
        QCOMPARE(takeMessages(), QList<QByteArray>{});
    }

    void refusedConnection()
    {
        quint16 port;
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHostIPv6));
            port = closed.serverPort();
        }
        Recorders r;
        QVERIFY(runLogon(info(port)));
        QCOMPARE(takeMessages(), QList<QByteArray>{"!Failed to connect"});
        QCOMPARE(r.host->connected, QList<bool>{false});
        QCOMPARE(r.progress->shown, 1);
        QCOMPARE(r.progress->hidden, 1);
        QCOMPARE(r.host->disconnectEnabled, 1);
    }

    // Closing the program while the login request waits: the thread ends at once, nothing is
    // handed to the windows after shutdown started.
    void shutdownDuringLogOn()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        script(peer, 20102);
        peer.on(76, std::nullopt, "=%1 1 { 4HPeer 0000 42 }\n");
        peer.ignore(62);
        Recorders r;
        {
            TLogonThread thread(info(peer.port()));
            thread.start();
            QVERIFY(Platform::waitLocallyUntil([&] { return calls(peer).contains(62); }, 10000));
            QElapsedTimer clock;
            clock.start();
            Platform::beginShutdown();
            thread.Terminate();
            GetCommunication()->Disconnect();
            QVERIFY(Platform::waitLocally(&thread, 5000));
            QVERIFY(clock.elapsed() < 2000);
            QCOMPARE(thread.mSuccess.load(), false);
        }
        Platform::resetShutdownState();
        QCOMPARE(r.host->connected, QList<bool>{});
        QCOMPARE(r.progress->shown, 1);
        QCOMPARE(r.progress->hidden, 0);
    }
};

QTEST_GUILESS_MAIN(TestLogonPeer)
#include "tst_logon_peer.moc"
