// The connection against a private lyskomd.
#include "lyskomserver.h"
#include "recordingsink.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

using namespace TestSupport;

// Runs a client connection against a server process of its own and checks what callers see when
// requests succeed, fail, overlap or lose the server. The tests share m_server, which is started
// before the first test and stopped after the last, while each opens its own connections. Requests
// go out as a number with an argument text, and answers come back as trees read by path.
// Asynchronous messages and status changes reach a RecordingSink registered through Advise().
class TestCommunicationServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logOnAndReadServerInfo();
    void newTextArrivesAsEvent();
    void manyRequestsFromManyThreads();
    void serverGoneFailsPendingAtOnce();

private:
    LyskomServer m_server;
    // Kept from the start so that cleanup can look for the process after stop(), without asking a
    // stopped server for its pid.
    qint64 m_pid = 0;
};

void TestCommunicationServer::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_pid = m_server.pid();
    QVERIFY(processExists(m_pid));
}

void TestCommunicationServer::cleanupTestCase()
{
    m_server.stop();
    QVERIFY(!processExists(m_pid));
}

void TestCommunicationServer::logOnAndReadServerInfo()
{
    QString error;
    ILKCommunicationPtr comm = connectTo(m_server.port(), &error);
    QVERIFY2(comm, qPrintable(error));
    QVERIFY(comm->IsConnected());

    // Strings travel as length, H and bytes, so 5Hwrong is a five-byte password for person 5. The
    // server's refusal is a failed transaction whose response tree carries error_no.
    auto bad = execute(comm, 62, "5 5Hwrong 0");
    QVERIFY(bad->Failed());
    QCOMPARE(bad->GetResponse()->GetValue("error_no").toByteArray(), QByteArray("4")); // invalid-password

    // The refused log-on must leave the connection usable, so the second attempt goes over the
    // same one.
    auto login = execute(comm, 62, "5 6Hgazonk 0");
    QVERIFY2(!login->Failed(), qPrintable(describeFailure(login)));
    QVERIFY(login->IsComplete());

    ILKCollectionPtr info = request(comm, 36);
    QVERIFY(info);
    QCOMPARE(info->GetValue("result.version").toByteArray(), QByteArray("20102"));
    QCOMPARE(info->GetValue("result.conf_pres_conf").toByteArray(), QByteArray("1"));
    QCOMPARE(info->GetValue("result.pers_pres_conf").toByteArray(), QByteArray("2"));
    QCOMPARE(info->GetValue("result.motd_conf").toByteArray(), QByteArray("3"));
    QCOMPARE(info->GetValue("result.kom_news_conf").toByteArray(), QByteArray("4"));
    QCOMPARE(info->GetValue("result.motd_of_lyskom").toByteArray(), QByteArray("0"));

    QVERIFY(comm->Disconnect());
    QVERIFY(!comm->IsConnected());
    // Without a connection a request still completes, as a failure with a local error number
    // instead of a server code.
    auto after = execute(comm, 36);
    QVERIFY(after->Failed());
    QCOMPARE(after->GetResponse()->GetValue("error_no").toInt(), int(Tervax::NotConnected));

    // The same object connects again.
    QVERIFY(comm->Connect());
    QCOMPARE(request(comm, 36)->GetValue("result.conf_pres_conf").toByteArray(), QByteArray("1"));
    // Disconnect() can be followed by Connect(), as above; Shutdown() is final. Connect() then
    // returns false and requests fail with NotConnected.
    comm->Shutdown();
    QVERIFY(!comm->IsConnected());
    QVERIFY(!comm->Connect());
    QCOMPARE(request(comm, 36)->GetValue("error_no").toInt(), int(Tervax::NotConnected));
}

void TestCommunicationServer::newTextArrivesAsEvent()
{
    QString error;
    ILKCommunicationPtr reader = connectAndLogin(m_server.port(), 5, "gazonk", &error);
    QVERIFY2(reader, qPrintable(error));
    ILKCommunicationPtr writer = connectAndLogin(m_server.port(), 5, "gazonk", &error);
    QVERIFY2(writer, qPrintable(error));

    auto sink = std::make_shared<RecordingSink>();
    // The sink is registered before the server is asked for message 15, so no such message can
    // arrive without a receiver.
    QVERIFY(reader->Advise(Tervax::AdviseAsyncMessages, sink) > 0);
    auto accept = execute(reader, 80, "1 { 15 }");
    QVERIFY2(!accept->Failed(), qPrintable(describeFailure(accept)));

    // The server numbers texts per conference, so the new text should get the highest number plus
    // one. This holds because nothing else writes to these conferences between here and the create
    // request.
    const int mailboxNext = request(writer, 78, "5")->GetValue("result.highest_local_no").toInt() + 1;
    const int presNext = request(writer, 78, "1")->GetValue("result.highest_local_no").toInt() + 1;
    const QByteArray text = "Subject\nBody";
    // The list 2 { 0 5 1 1 } makes conference 5 a recipient and conference 1 a cc-recipient; the
    // final 0 { } is an empty aux-item list.
    auto create = execute(writer, 86, hollerith(text) + " 2 { 0 5 1 1 } 0 { }");
    QVERIFY2(!create->Failed(), qPrintable(describeFailure(create)));
    const QByteArray textNo = create->GetResponse()->GetValue("result").toByteArray();
    QVERIFY(textNo.toInt() > 0);

    // The writer's login may still be on its way from before the accept-async; the new
    // text's message is the one after it.
    const auto newText = [&] {
        // Held in a local so that begin() and end() belong to one list while the library's thread
        // may add events.
        const QList<RecordingSink::Event> events = sink->events();
        return std::find_if(events.begin(), events.end(), [](const RecordingSink::Event &e) { return e.number != 9; })
               != events.end();
    };
    QVERIFY(QTest::qWaitFor(newText, 5000));
    QList<RecordingSink::Event> events = sink->events();
    events.erase(std::remove_if(events.begin(), events.end(), [](const RecordingSink::Event &e) { return e.number == 9; }),
                 events.end());
    // The list cannot be empty here: the wait ended because an event other than 9 had been
    // recorded.
    const RecordingSink::Event e = events.first();
    QCOMPARE(e.number, 15);
    QCOMPARE(e.tree->GetValue("Event").toByteArray(), QByteArray("15"));
    QCOMPARE(e.tree->GetValue("text_no").toByteArray(), textNo);
    QCOMPARE(e.tree->GetValue("text_stat.author").toByteArray(), QByteArray("5"));
    QCOMPARE(e.tree->GetValue("text_stat.no_of_chars").toInt(), int(text.size()));
    ILKCollectionPtr misc = e.tree->GetNode("text_stat.misc_info");
    QVERIFY(misc);
    QList<QByteArray> names;
    QList<QByteArray> values;
    // The name local_no occurs twice, so items are read by position. The server put a local number
    // after each of the two recipients sent.
    for (int i = 0; i < misc->GetCount(); ++i) {
        names.append(misc->GetItemName(i));
        values.append(misc->GetItem(i).toByteArray());
    }
    QCOMPARE(names, (QList<QByteArray>{"recipient", "local_no", "cc_recipient", "local_no"}));
    QCOMPARE(values, (QList<QByteArray>{"5", QByteArray::number(mailboxNext), "1",
                                        QByteArray::number(presNext)}));
    // Receivers run on the library's thread, not on this one.
    QVERIFY(sink->threads().first() != QThread::currentThread());
    reader->Shutdown();
    writer->Shutdown();
}

// Posts 4 x 50 requests on one connection from four threads. Each answer must name the conference
// its own request asked for, so replies handed to the wrong transaction show up.
void TestCommunicationServer::manyRequestsFromManyThreads()
{
    QString error;
    ILKCommunicationPtr comm = connectAndLogin(m_server.port(), 5, "gazonk", &error);
    QVERIFY2(comm, qPrintable(error));
    constexpr int Conferences = 20;
    QList<int> confs;
    QList<QByteArray> names;
    for (int i = 0; i < Conferences; ++i) {
        const QByteArray name = uniqueName("Many " + QByteArray::number(i));
        const int conf = createConference(comm, name, "00000000", &error);
        QVERIFY2(conf > 0, qPrintable(error));
        confs.append(conf);
        names.append(name);
    }
    QVERIFY2(addMember(comm, confs[0], 5, &error), qPrintable(error));

    constexpr int Threads = 4;
    constexpr int PerThread = 50;
    // The outer vector gets its full size before the threads start, and each thread appends to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<ILKTransactionPtr>> posted(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop changes it; the references stay
        // valid since the threads are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                auto tr = factory()->CreateTransaction();
                tr->SetRequest(78);
                // Thread 1 starts at (1 * 50 + 0) % 20 = 10, so neighbouring threads ask for
                // different conferences. The check below repeats the same formula.
                tr->SetArguments(QByteArray::number(confs[(t * PerThread + i) % Conferences]));
                // Locked before Post(), since the reply may arrive before this thread runs again;
                // WaitUnlock() below relies on that order.
                tr->Lock();
                comm->Post(tr);
                posted[t].push_back(tr);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < Threads; ++t) {
        for (int i = 0; i < PerThread; ++i) {
            const ILKTransactionPtr &tr = posted[t][i];
            QVERIFY(tr->WaitUnlock(10000));
            QVERIFY2(!tr->Failed(), qPrintable(describeFailure(tr)));
            QCOMPARE(tr->GetResponse()->GetValue("result.name").toByteArray(),
                     names[(t * PerThread + i) % Conferences]);
        }
    }
    comm->Shutdown();
}

void TestCommunicationServer::serverGoneFailsPendingAtOnce()
{
    // A server of its own, because this test kills it and m_server is still needed by others.
    LyskomServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ILKCommunicationPtr comm = connectAndLogin(server.port(), 5, "gazonk", &error);
    QVERIFY2(comm, qPrintable(error));
    auto status = std::make_shared<RecordingSink>();
    QVERIFY(comm->Advise(Tervax::AdviseConnectionStatus, status) > 0);

    // A server that stopped answering, then goes away with requests outstanding.
    QCOMPARE(::kill(pid_t(server.pid()), SIGSTOP), 0);
    constexpr int Callers = 3;
    // Sized up front so that each caller thread writes its own element without moving the others.
    std::vector<ILKTransactionPtr> done(Callers);
    std::vector<std::thread> callers;
    for (int i = 0; i < Callers; ++i)
        callers.emplace_back([&, i] { done[i] = execute(comm, 36); });
    // Time for the callers to post and block. The stopped process keeps its socket open, so they
    // get neither an answer nor an error yet.
    QTest::qWait(300);
    QElapsedTimer timer;
    timer.start();
    // SIGKILL also ends a stopped process, and the kernel then closes its sockets, which is what
    // the client notices.
    QCOMPARE(::kill(pid_t(server.pid()), SIGKILL), 0);
    for (auto &th : callers)
        th.join();
    // The time includes joining the callers, so all three must have been released by the loss and
    // not by a long timeout.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    for (const auto &t : done) {
        QVERIFY(t->Failed());
        QCOMPARE(t->GetResponse()->GetValue("error_no").toInt(), int(Tervax::ConnectionLost));
    }
    QVERIFY(status->waitForStatuses(1));
    // Leaves room for a second notice to arrive, so that the comparison proves there was exactly
    // one.
    QTest::qWait(200);
    QCOMPARE(status->statuses(), QList<int>{Tervax::StatusConnectionLost});
    QVERIFY(!comm->IsConnected());
    // Disconnecting after the loss must not report another status.
    comm->Disconnect();
    QCOMPARE(status->statuses(), QList<int>{Tervax::StatusConnectionLost});

    const qint64 pid = server.pid();
    // The process is already dead, yet stop() must still cope and leave nothing behind.
    server.stop();
    QVERIFY(!processExists(pid));
    comm->Shutdown();
}

QTEST_GUILESS_MAIN(TestCommunicationServer)
#include "tst_communication_server.moc"
