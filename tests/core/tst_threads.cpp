/*
 * Checks how worker threads hand work to the window thread, how posted messages carry and free
 * their payloads, and how threads and events end a wait. The test slots run on the main thread,
 * which is the window thread here. A worker that hands work over is therefore waited for with
 * waitLocally, which serves it meanwhile, or is released by starting shutdown. Shutdown is
 * process-wide and would cancel hand-overs in later tests, so it is reset before and after each
 * slot.
 */
#include "platform/threads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>

namespace {

// Runs the given function on the new thread and passes itself along, so that the function can poll
// Terminated. The tests capture locals by reference and must see the worker end before they
// return.
class LambdaThread : public Platform::Thread {
public:
    explicit LambdaThread(std::function<void(LambdaThread &)> work) : m_work(std::move(work)) {}

protected:
    void Execute() override { m_work(*this); }

private:
    std::function<void(LambdaThread &)> m_work;
};

// Counts the payloads that are destroyed.
struct Payload {
    explicit Payload(std::atomic<int> &destroyed, int value) : destroyed(destroyed), value(value) {}
    // The counter is atomic and held by reference: a payload may be freed on another thread, and
    // the counter must outlive it.
    ~Payload() { ++destroyed; }
    std::atomic<int> &destroyed;
    int value;
};

class Receiver : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Everything from QEvent::User upwards is cast without a check, so only
        // WindowMessageEvents may be posted to this object with such numbers.
        if (e->type() >= QEvent::User) {
            auto *m = static_cast<Platform::WindowMessageEvent *>(e);
            messages.append(m->message());
            params.append(m->wParam());
            // The event keeps the payload and is deleted after delivery, so the value is copied
            // out. Without a payload nothing is appended, and values can be shorter than messages.
            if (Payload *p = m->payload<Payload>())
                values.append(p->value);
            return true;
        }
        return QObject::event(e);
    }
    QList<int> messages;
    QList<qint64> params;
    QList<int> values;
};

} // namespace

class TestThreads : public QObject {
    Q_OBJECT
private slots:
    void init() { Platform::resetShutdownState(); }
    void cleanup() { Platform::resetShutdownState(); }
    void messageNumbers();
    void inlineOnWindowThread();
    void handOverWhileWindowThreadWaitsLocally();
    void resultFromWindowThread();
    void boundedWaitEnds();
    void cancelledAfterShutdown();
    void blockedHandOverReleasedByShutdown();
    void terminateAndWait();
    void postedMessagesOwnPayload();
    void events();
};

void TestThreads::messageNumbers()
{
    const QList<int> got{WM_ASKTRASHTEXT, WM_SHOWUSERMESSAGE, WM_NEWSESSION, WM_SERVERCONNECTED,
                         WM_SERVERDISCONNECTED, WM_APPLYSETTINGS, WM_CLEARCACHES, WM_TRAYICON,
                         WM_UPDATECONFLIST, WM_CHANGECONFERENCE, WM_CONFIRMREAD, WM_SHOWTEXT,
                         WM_TAGSELECTED, WM_SHOWNOTE, WM_CURRENTTEXTCHANGED};
    // Matched with the list above by position, so a new message needs an entry at the same place
    // in both. WM_SHOWTEXT, for one, is QEvent::User + 82.
    const QList<int> offsets{0, 10, 20, 30, 31, 33, 34, 66, 75, 76, 81, 82, 203, 220, 670};
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], QEvent::User + offsets[i]);
}

void TestThreads::inlineOnWindowThread()
{
    QVERIFY(Platform::isWindowThread());
    int ran = 0;
    // On the window thread the work runs at once, inside the call. Queueing it and waiting would
    // make the thread wait for itself.
    QCOMPARE(Platform::runOnWindowThread([&] { ++ran; }), Platform::RunResult::Done);
    QCOMPARE(ran, 1);
}

void TestThreads::handOverWhileWindowThreadWaitsLocally()
{
    // The worker needs the window thread while the window thread waits for the worker.
    QThread *windowThread = QThread::currentThread();
    std::atomic<QThread *> ranOn{nullptr};
    std::atomic<int> result{-1};
    LambdaThread worker([&](LambdaThread &) {
        // Three hand-overs in a row show that the wait goes on serving until the worker ends, not
        // just for the first piece of work.
        for (int i = 0; i < 3; ++i) {
            const auto r = Platform::runOnWindowThread([&] { ranOn = QThread::currentThread(); });
            result = int(r);
        }
    });
    worker.start();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Platform::waitLocally(&worker, 10000));
    // Far below the 10 s limit, so the wait ended because the worker did.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(worker.isFinished());
    QCOMPARE(ranOn.load(), windowThread);
    QCOMPARE(result.load(), int(Platform::RunResult::Done));
}

void TestThreads::resultFromWindowThread()
{
    std::optional<int> got;
    LambdaThread worker([&](LambdaThread &) { got = Platform::runOnWindowThreadFor([] { return 42; }); });
    worker.start();
    QVERIFY(Platform::waitLocally(&worker, 10000));
    QCOMPARE(got, std::optional<int>(42));
}

void TestThreads::boundedWaitEnds()
{
    Platform::Event release(true, false);
    LambdaThread worker([&](LambdaThread &) { release.wait(10000); });
    worker.start();
    QElapsedTimer clock;
    clock.start();
    // Running out of time gives false and leaves the worker running; it still needs the event
    // below before its captured locals may go.
    QVERIFY(!Platform::waitLocally(&worker, 100));
    QVERIFY(clock.elapsed() >= 95);
    QVERIFY(clock.elapsed() < 3000);
    release.set();
    QVERIFY(Platform::waitLocally(&worker, 10000));
    // No thread at all counts as one that has ended.
    QVERIFY(Platform::waitLocally(nullptr, 0));
}

void TestThreads::cancelledAfterShutdown()
{
    Platform::beginShutdown();
    QVERIFY(Platform::shutdownStarted());
    int ran = 0;
    QCOMPARE(Platform::runOnWindowThread([&] { ++ran; }), Platform::RunResult::Cancelled);
    std::atomic<int> result{-1};
    LambdaThread worker([&](LambdaThread &) { result = int(Platform::runOnWindowThread([&] { ++ran; })); });
    worker.start();
    QVERIFY(Platform::waitLocally(&worker, 10000));
    QCOMPARE(result.load(), int(Platform::RunResult::Cancelled));
    // Would run any work still queued, so the count of 0 proves that cancelled work is dropped and
    // not merely late.
    QCoreApplication::processEvents();
    QCOMPARE(ran, 0);
}

void TestThreads::blockedHandOverReleasedByShutdown()
{
    // The window thread is busy (not running its loop) while the worker hands over; then
    // shutdown starts and the window thread joins the worker plainly: no deadlock, and the
    // queued work never runs.
    std::atomic<int> result{-1};
    std::atomic<bool> handingOver{false};
    int ran = 0;
    LambdaThread worker([&](LambdaThread &) {
        handingOver = true;
        result = int(Platform::runOnWindowThread([&] { ++ran; }));
    });
    worker.start();
    while (!handingOver.load())
        QThread::yieldCurrentThread();
    // The flag is set just before the call, so the sleep gives the worker time to get into the
    // hand-over and block there.
    QThread::msleep(20);
    Platform::beginShutdown();
    QVERIFY(worker.WaitFor(5000));
    QCOMPARE(result.load(), int(Platform::RunResult::Cancelled));
    QCoreApplication::processEvents();
    QCOMPARE(ran, 0);
}

void TestThreads::terminateAndWait()
{
    std::atomic<int> rounds{0};
    LambdaThread worker([&](LambdaThread &self) {
        while (!self.Terminated()) {
            ++rounds;
            QThread::msleep(1);
        }
    });
    worker.start();
    // Waits for a first round, so that Terminate meets a loop that is really running.
    QTRY_VERIFY_WITH_TIMEOUT(rounds.load() > 0, 2000);
    QVERIFY(!worker.WaitFor(10));
    // Only raises a flag. The thread ends because its loop polls Terminated, so work that never
    // polls would not stop.
    worker.Terminate();
    QVERIFY(worker.Terminated());
    QVERIFY(worker.WaitFor(5000));
    QVERIFY(worker.isFinished());
}

void TestThreads::postedMessagesOwnPayload()
{
    std::atomic<int> destroyed{0};
    Receiver receiver;
    {
        auto e = std::make_unique<Platform::WindowMessageEvent>(WM_SHOWTEXT, 4711);
        e->setPayload(std::make_unique<Payload>(destroyed, 5));
        QVERIFY(Platform::postWindowMessage(&receiver, std::move(e)));
        // The form with just a number carries no payload and a parameter of 0.
        QVERIFY(Platform::postWindowMessage(&receiver, WM_UPDATECONFLIST));
    }
    // Posting only queues the event, which now owns the payload. sendPostedEvents delivers and
    // deletes it, which brings the count to 1.
    QCOMPARE(destroyed.load(), 0);
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, (QList<int>{WM_SHOWTEXT, WM_UPDATECONFLIST}));
    QCOMPARE(receiver.params, (QList<qint64>{4711, 0}));
    QCOMPARE(receiver.values, QList<int>{5});
    QCOMPARE(destroyed.load(), 1);

    // Posted from a worker to a receiver destroyed before delivery: the payload is freed.
    auto *gone = new Receiver;
    QPointer<QObject> target(gone);
    LambdaThread worker([&](LambdaThread &) {
        auto e = std::make_unique<Platform::WindowMessageEvent>(WM_SHOWUSERMESSAGE);
        e->setPayload(std::make_unique<Payload>(destroyed, 6));
        Platform::postWindowMessage(target, std::move(e));
    });
    worker.start();
    // The worker must be done posting before the receiver is deleted, as QPointer does not guard
    // against deletion on another thread.
    QVERIFY(worker.WaitFor(5000));
    // The message is still queued, since no event loop ran here. Deleting a QObject removes its
    // pending events, and the payload goes with them.
    delete gone;
    QCOMPARE(destroyed.load(), 2);
    // The QPointer became null with the deletion, and posting to it reports failure.
    QVERIFY(!Platform::postWindowMessage(target, WM_SHOWNOTE));

    // Posting goes on after shutdown started (it never waits).
    Platform::beginShutdown();
    auto e = std::make_unique<Platform::WindowMessageEvent>(WM_SHOWTEXT, 9);
    e->setPayload(std::make_unique<Payload>(destroyed, 7));
    QVERIFY(Platform::postWindowMessage(&receiver, std::move(e)));
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.values, (QList<int>{5, 7}));
    QCOMPARE(destroyed.load(), 3);

    // takePayload hands the payload over; a wrong type gives nothing.
    Platform::WindowMessageEvent local(WM_CONFIRMREAD);
    local.setPayload(std::make_unique<Payload>(destroyed, 8));
    // Asking for the wrong type leaves the payload in place, so the take below still gets it.
    QCOMPARE(local.payload<int>(), nullptr);
    std::unique_ptr<Payload> taken = local.takePayload<Payload>();
    QCOMPARE(taken->value, 8);
    QCOMPARE(local.payload<Payload>(), nullptr);
}

void TestThreads::events()
{
    Platform::Event manual(true, false);
    QVERIFY(!manual.wait(0));
    manual.set();
    QVERIFY(manual.wait(0));
    // A successful wait left the manual event set; only reset clears it.
    QVERIFY(manual.isSet());
    manual.reset();
    QVERIFY(!manual.isSet());

    Platform::Event automatic(false, true);
    QVERIFY(automatic.wait(0));
    // The wait above consumed the initial signal of the automatic event.
    QVERIFY(!automatic.wait(0));
}

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
