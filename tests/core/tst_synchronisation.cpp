#include "core/synchronisation.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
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
    QCOMPARE(s.Enter(), 1);
    QCOMPARE(s.WaitIdle(0), WAIT_TIMEOUT);
    QCOMPARE(s.Leave(), 0);
}

void TestSynchronisation::syncronizerWaitEndsWhenIdle()
{
    TSyncronizer s;
    s.Enter();
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> waiter(QThread::create([&] { result = s.WaitIdle(10000); }));
    waiter->start();
    QThread::msleep(20);
    QCOMPARE(result.load(), -1);
    s.Leave();
    QVERIFY(waiter->wait(5000));
    QCOMPARE(result.load(), WAIT_OBJECT_0);
}

void TestSynchronisation::sameKeyWaits()
{
    TIntegerResourceLock locks;
    locks.Lock(7);
    std::atomic<bool> acquired{false};
    QSemaphore started;
    std::unique_ptr<QThread> second(QThread::create([&] {
        started.release();
        locks.Lock(7);
        acquired = true;
        locks.Unlock(7);
    }));
    second->start();
    started.acquire();
    // The second thread is registered as waiting for the key and does not get it.
    QTRY_COMPARE_WITH_TIMEOUT(locks.RecordCount(), 1, 1000);
    QThread::msleep(30);
    QVERIFY(!acquired.load());
    locks.Unlock(7);
    QVERIFY(second->wait(5000));
    QVERIFY(acquired.load());
    QCOMPARE(locks.RecordCount(), 0);
}

void TestSynchronisation::differentKeysDoNotWait()
{
    TIntegerResourceLock locks;
    locks.Lock(1);
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> other(QThread::create([&] {
        locks.Lock(2);
        locks.Unlock(2);
        done = true;
    }));
    other->start();
    QVERIFY(other->wait(5000));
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
    locks.Unlock(3);
    QCOMPARE(locks.RecordCount(), 1);

    // Another thread cannot release this thread's hold.
    std::atomic<bool> gotIt{false};
    std::unique_ptr<QThread> foreign(QThread::create([&] {
        locks.Unlock(3);
        locks.Unlock(3);
    }));
    foreign->start();
    QVERIFY(foreign->wait(5000));
    QCOMPARE(locks.RecordCount(), 1);
    std::unique_ptr<QThread> contender(QThread::create([&] {
        locks.Lock(3);
        gotIt = true;
        locks.Unlock(3);
    }));
    contender->start();
    QThread::msleep(30);
    QVERIFY(!gotIt.load());
    locks.Unlock(3);
    QVERIFY(contender->wait(5000));
    QVERIFY(gotIt.load());
    QCOMPARE(locks.RecordCount(), 0);
}

void TestSynchronisation::oneRequestPerNumber()
{
    // A cache fetch: per-number lock, then look in the table, request on a miss.
    TIntegerResourceLock locks;
    QMutex tableLock;
    QMap<int, int> table;
    std::atomic<int> requests{0};
    QMap<int, int> requestsPerNumber;
    QMutex countLock;
    auto fetch = [&](int number) {
        TIntegerResourceGuard guard(locks, number);
        {
            QMutexLocker lock(&tableLock);
            if (table.contains(number))
                return table.value(number);
        }
        ++requests;
        {
            QMutexLocker lock(&countLock);
            ++requestsPerNumber[number];
        }
        QThread::usleep(200); // the round trip
        QMutexLocker lock(&tableLock);
        table.insert(number, number * 10);
        return number * 10;
    };

    constexpr int threads = 8;
    constexpr int numbers = 50;
    QSemaphore go;
    std::atomic<int> wrong{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&, t] {
            go.acquire();
            for (int i = 0; i < numbers; ++i) {
                const int n = (i + t * 3) % numbers;
                if (fetch(n) != n * 10)
                    ++wrong;
            }
        }));
        workers.back()->start();
    }
    go.release(threads);
    for (auto &w : workers)
        QVERIFY(w->wait(20000));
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
    std::vector<std::unique_ptr<QThread>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back(QThread::create([&] {
            if (event.WaitFor(3000) == WAIT_OBJECT_0)
                ++released;
        }));
        waiters.back()->start();
    }
    QThread::msleep(30);
    QVERIFY(event.SetEvent() != 0);
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 2000);
    QThread::msleep(30);
    QCOMPARE(released.load(), 1);
    event.SetEvent();
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 2, 2000);
    event.SetEvent();
    for (auto &w : waiters)
        QVERIFY(w->wait(5000));
    QCOMPARE(released.load(), 3);
    QCOMPARE(event.WaitFor(0), WAIT_TIMEOUT);
}

void TestSynchronisation::eventManualReset()
{
    TEvent event(true, true);
    QCOMPARE(event.WaitFor(0), WAIT_OBJECT_0);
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
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&] {
            for (int i = 0; i < 1000; ++i) {
                TLockableGuard outer(shared);
                shared.Lock(); // re-entrant
                ++shared.value;
                shared.Unlock();
            }
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(20000));
    QCOMPARE(shared.value, 4000);
}

QTEST_GUILESS_MAIN(TestSynchronisation)
#include "tst_synchronisation.moc"
