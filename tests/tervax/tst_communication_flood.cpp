// The connection under a flood of asynchronous messages and against a reply longer than
// asked for: a receiver that holds back stops the reading (TCP then holds the peer back)
// while replies still come in, and a get-text body is cut to the characters asked for.
#include "floodpeer.h"
#include "lyskomserver.h"
#include "scriptedpeer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace TestSupport;

namespace {

// Counts the messages and holds back once it has `room` of them, like a full queue; each
// message takes it `costUs`, like a receiver that hands every message on.
class CountingSink final : public ILKEventSink {
public:
    int OnEvent(int, const ILKCollectionPtr &) override
    {
        if (const int cost = costUs)
            QThread::usleep(cost);
        return ++count >= room ? Tervax::EventHoldBack : Tervax::EventTaken;
    }
    int OnStatus(int) override { return 0; }
    std::atomic<int> count{0};
    std::atomic<int> room{100};
    std::atomic<int> costUs{0};
};

const QByteArray TimeReply = "=%1 41 51 18 21 11 126 1 354 0\n";

ILKTransactionPtr post(const ILKCommunicationPtr &comm, int request, const QByteArray &args = {})
{
    auto t = factory()->CreateTransaction();
    t->SetRequest(request);
    t->SetArguments(args);
    t->Lock();
    comm->Post(t);
    return t;
}

// The value does not change for `ms`.
template <typename F>
bool staysFor(int ms, F value)
{
    const auto first = value();
    QTest::qWait(ms);
    return value() == first;
}

} // namespace

class TestCommunicationFlood : public QObject {
    Q_OBJECT

private slots:
    // Held back with no request outstanding, the library takes not one message more and
    // the peer's writes stop; a request's reply still comes through the flood; resuming
    // reads on.
    void holdBackStopsReadingButNotReplies()
    {
        FloodPeer peer;
        peer.on(35, TimeReply);
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        ILKCommunicationPtr comm = connectTo(peer.port());
        QVERIFY(comm);
        auto sink = std::make_shared<CountingSink>();
        QVERIFY(comm->Advise(Tervax::AdviseAsyncMessages, sink) > 0);
        peer.setFlooding(true);

        QTRY_VERIFY_WITH_TIMEOUT(sink->count >= 100, 10000);
        QVERIFY(staysFor(500, [&] { return sink->count.load(); }));
        QCOMPARE(sink->count.load(), 100);
        // The socket buffers fill, then TCP holds the peer back.
        QTRY_VERIFY_WITH_TIMEOUT(staysFor(300, [&] { return peer.floodedBytes(); }), 10000);

        for (int i = 0; i < 3; ++i) {
            const ILKTransactionPtr t = post(comm, 35);
            QVERIFY(t->WaitUnlock(20000));
            QVERIFY(!t->Failed());
            QCOMPARE(t->GetResponse()->GetValue("result.seconds").toByteArray(), QByteArray("41"));
        }
        // Read on only for the replies; the messages on the way wait for room.
        const int afterReplies = sink->count;
        QCOMPARE(afterReplies, 100);
        QVERIFY(staysFor(500, [&] { return sink->count.load(); }));
        QVERIFY(comm->IsConnected());

        sink->room = afterReplies + 5000;
        auto *flow = dynamic_cast<ILKEventFlow *>(comm.get());
        QVERIFY(flow);
        flow->ResumeEvents();
        QTRY_VERIFY_WITH_TIMEOUT(sink->count >= afterReplies + 5000, 10000);
        QVERIFY(staysFor(500, [&] { return sink->count.load(); }));
        QCOMPARE(sink->count.load(), afterReplies + 5000);

        // Closing in the middle of the flood does not wait for it, nor for the messages read
        // on the way to the replies, which a slow receiver takes long to go through.
        sink->costUs = 50;
        sink->room = 1 << 30;
        flow->ResumeEvents();
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        comm->Shutdown();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A get-text body far longer than the characters asked for is cut to that length; the
    // stream stays in step.
    void getTextCutToLengthAsked()
    {
        ScriptedPeer peer;
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        QByteArray body(15 * 1000 * 1000, 'x');
        for (qsizetype i = 0; i < body.size(); i += 997)
            body[i] = char('a' + i % 26);
        peer.on(25, QByteArray("1 0 999999"), "=%1 " + QByteArray::number(body.size()) + 'H' + body + "\n");
        peer.on(25, QByteArray("1 5 9"), "=%1 12H" + body.left(12) + "\n");
        peer.on(35, {}, TimeReply);
        ILKCommunicationPtr comm = connectTo(peer.port());
        QVERIFY(comm);

        const ILKTransactionPtr t = post(comm, 25, "1 0 999999");
        QVERIFY(t->WaitUnlock(30000));
        QVERIFY(!t->Failed());
        QCOMPARE(t->GetResponse()->GetValue("result").toByteArray(), body.left(1000000));
        const ILKTransactionPtr part = post(comm, 25, "1 5 9");
        QVERIFY(part->WaitUnlock(10000));
        QCOMPARE(part->GetResponse()->GetValue("result").toByteArray(), body.left(5));
        const ILKTransactionPtr next = post(comm, 35);
        QVERIFY(next->WaitUnlock(10000));
        QCOMPARE(next->GetResponse()->GetValue("result.seconds").toByteArray(), QByteArray("41"));
        QVERIFY(comm->IsConnected());
        comm->Shutdown();
    }
};

QTEST_GUILESS_MAIN(TestCommunicationFlood)
#include "tst_communication_flood.moc"
