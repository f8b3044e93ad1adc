// The asynchronous-message thread under a flood from a peer that writes messages as fast
// as the socket takes them: the queue never holds more than its bound while the messages
// wait, the messages are handled in arrival order once dispatching is on, and the thread
// ends at once when told to, flood or not.
#include "core/asyncmsgthread.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/readingwindow.h"
#include "core/windowhooks.h"
#include "platform/threads.h"

#include "floodpeer.h"
#include "lyskomserver.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Called on the window thread (the test's).
class CountingView : public Core::IUserMessageView {
public:
    bool HasMainTextView() override { return true; }
    void ShowUserMessage(const QByteArray &text, int32_t, const QByteArray &senderName, int32_t,
                         const QByteArray &recipientName, const QDateTime &) override
    {
        // The flood alternates its two send-messages.
        const QByteArray expected = shown % 2 == 0 ? "hello world" : "bad";
        if (text != expected || senderName != "Flooder" || recipientName != "Everyone")
            ++outOfOrder;
        ++shown;
    }
    int shown = 0;
    int outOfOrder = 0;
};

} // namespace

class TestAsyncFlood : public QObject {
    Q_OBJECT

    TestSupport::FloodPeer peer;
    std::shared_ptr<CountingView> view = std::make_shared<CountingView>();
    std::unique_ptr<TAsyncMsgThread> thread;

private slots:
    void initTestCase()
    {
        // get-uconf-stat of the sender.
        peer.on(78, "=%1 7HFlooder 00000000 0 77\n");
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        QVERIFY(CreateCommunication());
        QVERIFY(CreateCache());
        Core::RegisterUserMessageView(view);
        thread = std::make_unique<TAsyncMsgThread>();
        QVERIFY(thread->WaitRegistered(5000));
    }

    void cleanupTestCase()
    {
        if (thread) {
            thread->Terminate();
            QVERIFY(Platform::waitLocally(thread.get(), 5000));
            thread.reset();
        }
        Core::RegisterUserMessageView(nullptr);
        FinalizeCoreModule();
    }

    // Before the first Connect nothing is dispatched: the queue fills to its bound and stays
    // there, because the library stops reading and TCP holds the peer back.
    void boundedWhileWaiting()
    {
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer.host());
        comm->SetPort(QString::number(peer.port()));
        QVERIFY(comm->Connect());
        peer.setFlooding(true);
        QTRY_COMPARE_WITH_TIMEOUT(thread->QueuedEventCount(), TAsyncMsgThread::MaxQueuedEvents, 10000);
        QTest::qWait(500);
        QCOMPARE(thread->QueuedEventCount(), TAsyncMsgThread::MaxQueuedEvents);
        const qint64 flooded = peer.floodedBytes();
        QTest::qWait(300);
        QCOMPARE(peer.floodedBytes(), flooded);
        QCOMPARE(view->shown, 0);
    }

    // Dispatching drains the queue and lets the library read on, again and again: far more
    // messages than the bound are handled, in order.
    void handledInOrderOnceDispatching()
    {
        thread->SetDispatching(true);
        // A local loop, as the window thread runs: each message is handed to it.
        QVERIFY2(Platform::waitLocallyUntil([&] { return view->shown >= 10 * TAsyncMsgThread::MaxQueuedEvents; },
                                            30000),
                 qPrintable(QString::number(view->shown)));
        QCOMPARE(view->outOfOrder, 0);
    }

    // Told to stop in the middle of the flood, the thread ends at once and the connection
    // closes without waiting for the flood.
    void endsDuringFlood()
    {
        QElapsedTimer clock;
        clock.start();
        thread->SetDispatching(false);
        thread->Terminate();
        QVERIFY(Platform::waitLocally(thread.get(), 6000));
        thread.reset();
        GetCommunication()->Disconnect();
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!GetCommunication()->IsConnected());
    }
};

QTEST_GUILESS_MAIN(TestAsyncFlood)
#include "tst_asyncflood.moc"
