/*
 * Exercises the idle counter, the per-number lock, the event and the lockable base class, mostly
 * with real threads. The slots build their objects as locals, so they share no state and do not
 * depend on their order. To show that a thread is blocked, a test sleeps briefly, checks that a
 * flag has not changed, then releases the thread and joins it before reading the final value. The
 * joins must also come before the locals go, since the thread lambdas capture them by reference.
 */
#include "core/synchronisation.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSemaphore>
#include <QTest>

#include <thread>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

class TestSynchronisation : public QObject {
    Q_OBJECT
private slots:
    void syncronizer();
    void syncronizerWaitEndsWhenIdle();
    void sameKeyWaits();
    void differentKeysDoNotWait();
    void reentrantAndForeignUnlock();
    void oneRequestPerNumber();
    void eventAutomaticReset();
    void eventManualReset();
    void lockable();
};

void TestSynchronisation::syncronizer()
{
    TSyncronizer s;
    // A wait of 0 ms only polls. Enter and Leave return the depth after the call, here 1, 2, 1, 0,
    // and the poll succeeds at depth 0 alone.
    QCOMPARE(s.WaitIdle(0), WAIT_OBJECT_0);
    QCOMPARE(s.Enter(), 1);
    QCOMPARE(s.WaitIdle(0), WAIT_TIMEOUT);
    QCOMPARE(s.Enter(), 2);
    QCOMPARE(s.Leave(), 1);
    QCOMPARE(s.WaitIdle(0), WAIT_TIMEOUT);
    QCOMPARE(s.Leave(), 0);
    QCOMPARE(s.WaitIdle(0), WAIT_OBJECT_0);
    // An unmatched Leave does not leave the counter below zero.
    QCOMPARE(s.Leave(), 0);
    QCOMPARE(s.WaitIdle(0), WAIT_OBJECT_0);
    // If the extra Leave had taken the counter to -1, this Enter would return 0 and the object
    // would look idle while in use.
    QCOMPARE(s.Enter(), 1);
    QCOMPARE(s.WaitIdle(0), WAIT_TIMEOUT);
    QCOMPARE(s.Leave(), 0);
}

void TestSynchronisation::syncronizerWaitEndsWhenIdle()
{
    TSyncronizer s;
    s.Enter();
    std::atomic<int> result{-1};
    // The -1 is neither wait result, so it shows that WaitIdle has not returned. The limit makes a
    // missed wake-up end in WAIT_TIMEOUT instead of a hang.
    std::thread waiter([&] { result = s.WaitIdle(10000); });
    QThread::msleep(20);
    QCOMPARE(result.load(), -1);
    s.Leave();
    waiter.join();
    QCOMPARE(result.load(), WAIT_OBJECT_0);
}

void TestSynchronisation::sameKeyWaits()
{
    TIntegerResourceLock locks;
    locks.Lock(7);
    std::atomic<bool> acquired{false};
    QSemaphore started;
    std::thread second([&] {
        started.release();
        locks.Lock(7);
        acquired = true;
        locks.Unlock(7);
    });
    // Makes sure the second thread is running before the sleep. Otherwise the flag could be false
    // just because the thread had not started.
    started.acquire();
    // The second thread waits for the key and does not get it.
    QThread::msleep(30);
    QVERIFY(!acquired.load());
    locks.Unlock(7);
    second.join();
    QVERIFY(acquired.load());
    // A key's record goes away with its last hold, so the table does not grow with the keys used.
    QCOMPARE(locks.RecordCount(), 0);
}

void TestSynchronisation::differentKeysDoNotWait()
{
    TIntegerResourceLock locks;
    locks.Lock(1);
    std::atomic<bool> done{false};
    std::thread other([&] {
        locks.Lock(2);
        locks.Unlock(2);
        done = true;
    });
    // Key 1 is still held here. If key 2 had to wait for it, this join would never return.
    other.join();
    QVERIFY(done.load());
    QCOMPARE(locks.RecordCount(), 1);
    locks.Unlock(1);
    QCOMPARE(locks.RecordCount(), 0);
}

void TestSynchronisation::reentrantAndForeignUnlock()
{
    TIntegerResourceLock locks;
    locks.Unlock(3); // nobody holds it: nothing happens
    QCOMPARE(locks.RecordCount(), 0);

    locks.Lock(3);
    locks.Lock(3);
    // Two Locks and one Unlock leave one hold, so the record stays.
    locks.Unlock(3);
    QCOMPARE(locks.RecordCount(), 1);

    // Another thread cannot release this thread's hold.
    std::atomic<bool> gotIt{false};
    std::thread foreign([&] {
        // Two calls, although one hold is left: a count that foreign threads could lower would
        // certainly reach zero.
        locks.Unlock(3);
        locks.Unlock(3);
    });
    foreign.join();
    QCOMPARE(locks.RecordCount(), 1);
    std::thread contender([&] {
        locks.Lock(3);
        gotIt = true;
        locks.Unlock(3);
    });
    QThread::msleep(30);
    QVERIFY(!gotIt.load());
    locks.Unlock(3);
    contender.join();
    QVERIFY(gotIt.load());
    QCOMPARE(locks.RecordCount(), 0);
}

void TestSynchronisation::oneRequestPerNumber()
{
    // A cache fetch: per-number lock, then look in the table, request on a miss.
    TIntegerResourceLock locks;
    std::mutex tableLock;
    QMap<int, int> table;
    std::atomic<int> requests{0};
    QMap<int, int> requestsPerNumber;
    std::mutex countLock;
    auto fetch = [&](int number) {
        // Held until the function returns, so past the insert. A second thread asking for the same
        // number gets in only afterwards and finds the table filled.
        TIntegerResourceGuard guard(locks, number);
        {
            // Threads with different numbers run here at the same time, and QMap needs its own
            // lock for that.
            std::lock_guard<std::mutex> lock(tableLock);
            if (table.contains(number))
                return table.value(number);
        }
        ++requests;
        {
            std::lock_guard<std::mutex> lock(countLock);
            ++requestsPerNumber[number];
        }
        QThread::usleep(200); // the round trip
        std::lock_guard<std::mutex> lock(tableLock);
        table.insert(number, number * 10);
        return number * 10;
    };

    constexpr int threads = 8;
    constexpr int numbers = 50;
    QSemaphore go;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            go.acquire();
            for (int i = 0; i < numbers; ++i) {
                // Threads start 3 numbers apart and wrap round: thread 7 begins at 21 and reaches
                // 20 last. All 50 numbers are fetched by each thread, so 400 fetches must give 50
                // requests.
                const int n = (i + t * 3) % numbers;
                if (fetch(n) != n * 10)
                    ++wrong;
            }
        });
    }
    go.release(threads);
    for (auto &w : workers)
        w.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(requests.load(), numbers);
    for (int n = 0; n < numbers; ++n)
        QCOMPARE(requestsPerNumber.value(n), 1);
    QCOMPARE(locks.RecordCount(), 0);
}

void TestSynchronisation::eventAutomaticReset()
{
    TEvent event(false, false);
    QCOMPARE(event.WaitFor(0), WAIT_TIMEOUT);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.WaitFor(3000) == WAIT_OBJECT_0)
                ++released;
        });
    }
    QThread::msleep(30);
    QVERIFY(event.SetEvent() != 0);
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 2000);
    // Time for a second waiter to slip through, if one signal released more than one.
    QThread::msleep(30);
    QCOMPARE(released.load(), 1);
    event.SetEvent();
    // The next SetEvent must wait until this signal is consumed. An automatic event holds a single
    // signal, so two in a row could merge and leave a waiter to time out.
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 2, 2000);
    event.SetEvent();
    for (auto &w : waiters)
        w.join();
    QCOMPARE(released.load(), 3);
    QCOMPARE(event.WaitFor(0), WAIT_TIMEOUT);
}

void TestSynchronisation::eventManualReset()
{
    TEvent event(true, true);
    QCOMPARE(event.WaitFor(0), WAIT_OBJECT_0);
    // The first wait did not consume the signal; a manual event stays set until ResetEvent.
    QCOMPARE(event.WaitFor(0), WAIT_OBJECT_0);
    event.ResetEvent();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(event.WaitFor(50), WAIT_TIMEOUT);
    QVERIFY(clock.elapsed() >= 45);
    event.SetEvent();
    QCOMPARE(event.WaitFor(INFINITE), WAIT_OBJECT_0);
}

void TestSynchronisation::lockable()
{
    struct Shared : TLockable {
        int value = 0;
    } shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                TLockableGuard outer(shared);
                // The guard already holds the lock on this thread, so a lock that was not
                // re-entrant would block here for good.
                shared.Lock(); // re-entrant
                ++shared.value;
                shared.Unlock();
            }
        });
    }
    for (auto &t : threads)
        t.join();
    // 4 threads of 1000 rounds. The value is a plain int, so the lock alone keeps increments from
    // being lost.
    QCOMPARE(shared.value, 4000);
}

QTEST_GUILESS_MAIN(TestSynchronisation)
#include "tst_synchronisation.moc"
