// The mark-as-read queue against a fake server: batching, flush rules, the setting, and
// marks kept when they did not reach the server.
#include "tst_model_fake.h"

#include "core/caches.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/markasread.h"

#include <QtTest>

#include <algorithm>
#include <thread>
#include <vector>

using namespace ModelTest;

// Drives the mark-as-read queue through its public functions and compares the exact requests that
// reach a fake connection. Each test queues numbers with QueueReadMark(), lets a conference
// change, the batch size or FlushReadMarks() send them, then reads the traffic back through
// sent27(). The handler set on the fake decides how the server answers, and a hand-driven clock
// replaces real time. Since the queue lives outside this object, init() has to empty it and
// install a new fake before every test and data row. A session has to be started before marks can
// be tied to a server, port and person.
class TestMarkAsRead : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeFactory> fake;
    // Milliseconds, read by the queue through the callback set in initTestCase(). It moves only
    // when a batches() step adds to it and is not rewound between rows, so rows can rely on
    // elapsed time but not on an absolute value.
    qint64 clock = 1000000;

    // Reads from the current fake, so once a test installs a second one, the traffic of the first
    // no longer shows here.
    QList<Sent> sent27() const
    {
        QList<Sent> result;
        for (const Sent &s : fake->communication->sent())
            if (s.request == 27)
                result.append(s);
        return result;
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        Core::setReadMarkClock([this] { return clock; });
    }
    void init()
    {
        fake = installFake();
        // Every request succeeds unless a test puts its own handler in place.
        fake->communication->handler = [](int, const QByteArray &) { return Answer::result(QByteArray()); };
        // A new generation keeps queued marks for later instead of dropping them (see
        // queueAtNewSession()), so the queue is reset after it, not before.
        StartNewSessionGeneration();
        ResetReadMarkQueue();
        // Removes the MarkReadTexts value written by settingOff(), which would otherwise silence
        // the tests that follow.
        ServerConfiguration->ClearSections();
    }
    void cleanupTestCase()
    {
        // The callback captures this object, so it is taken out before the object goes away.
        Core::setReadMarkClock({});
        FinalizeCoreModule();
    }

    // Each step queues "conf:number" or advances the clock by "+ms" or flushes ("flush").
    void batches_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<QList<int>>("left");

        // The numbers arrive as 5, 7, 6 but are expected sorted. Queueing 14:3 sends them and
        // leaves 3 as the only number waiting, now for conference 14.
        QTest::newRow("conference change sends the old one")
            << QStringList{"12:5", "12:7", "12:6", "14:3"} << QList<QByteArray>{"12 3 { 5 6 7 }"} << QList<int>{3};
        QTest::newRow("a number twice is sent once")
            << QStringList{"12:5", "12:5", "flush"} << QList<QByteArray>{"12 1 { 5 }"} << QList<int>{};
        QTest::newRow("empty flush sends nothing") << QStringList{"flush"} << QList<QByteArray>{} << QList<int>{};
        QTest::newRow("first number only sets the conference")
            << QStringList{"9:1"} << QList<QByteArray>{} << QList<int>{1};

        // Each number is followed by a space, so appending "}" gives the exact argument text, "12
        // 31 { 1 2 ... 31 }".
        QStringList thirtyOne;
        QByteArray numbers;
        for (int n = 1; n <= 31; ++n) {
            thirtyOne << QStringLiteral("12:%1").arg(n);
            numbers += QByteArray::number(n) + ' ';
        }
        QTest::newRow("31 long after the last flush: all sent")
            << thirtyOne << QList<QByteArray>{"12 31 { " + numbers + "}"} << QList<int>{};

        // A flush just now: 31 stay queued, the 101st sends all 101.
        QStringList recent{"5:1", "flush", "+1000"};
        QList<int> left;
        QByteArray hundredOne;
        for (int n = 1; n <= 100; ++n) {
            recent << QStringLiteral("12:%1").arg(n);
            left << n;
            hundredOne += QByteArray::number(n) + ' ';
        }
        QTest::newRow("100 within 4 s of a flush stay queued")
            << recent << QList<QByteArray>{"5 1 { 1 }"} << left;
        recent << "12:101";
        hundredOne += "101 ";
        QTest::newRow("the 101st within 4 s sends all")
            << recent << QList<QByteArray>{"5 1 { 1 }", "12 101 { " + hundredOne + "}"} << QList<int>{};
        // One millisecond past the 4 s limit, so the lower threshold applies again and the 31st
        // number sends the batch.
        QStringList later{"5:1", "flush", "+4001"};
        for (int n = 1; n <= 31; ++n)
            later << QStringLiteral("12:%1").arg(n);
        QTest::newRow("more than 4 s after a flush: the 31st sends")
            << later << QList<QByteArray>{"5 1 { 1 }", "12 31 { " + numbers + "}"} << QList<int>{};
    }
    void batches()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(QList<int>, left);
        for (const QString &step : steps) {
            // "+1000" adds 1000 to the clock, "12:7" queues number 7 for conference 12, and
            // "flush" sends without waiting for the answer.
            if (step == "flush")
                FlushReadMarks(false);
            else if (step.startsWith('+'))
                clock += step.mid(1).toInt();
            else
                QueueReadMark(step.section(':', 0, 0).toInt(), step.section(':', 1).toInt());
        }
        QList<QByteArray> arguments;
        for (const Sent &s : sent27()) {
            // Batches set off by a conference change or by the threshold must be posted too, so
            // marking a text does not wait for the server.
            QVERIFY(s.posted);
            arguments.append(s.arguments);
        }
        QCOMPARE(arguments, expected);
        QCOMPARE(QueuedReadMarks(), left);
        // sent27() hides other request kinds; comparing the total shows that nothing else was
        // sent.
        QCOMPARE(fake->communication->requests().size(), expected.size());
    }

    // A waiting flush is executed, not posted, hence false in the expected entry. The conference
    // stays current afterwards although its queue is empty.
    void waitingFlushExecutes()
    {
        QueueReadMark(12, 9);
        FlushReadMarks(true);
        QCOMPARE(sent27(), (QList<Sent>{{27, "12 1 { 9 }", false}}));
        QCOMPARE(ReadMarkConf(), 12);
    }

    void settingOff()
    {
        ServerConfiguration->WriteString("MarkReadTexts", "0");
        for (int n = 1; n <= 250; ++n)
            QueueReadMark(12, n);
        // An upper bound only: with the setting off the queue must still be emptied now and then,
        // or it would grow with every text read.
        QVERIFY(QueuedReadMarks().size() <= 101);
        QueueReadMark(13, 1);
        FlushReadMarks(true);
        QCOMPARE(fake->communication->requests(), QList<int>());
        QCOMPARE(QueuedReadMarks(), QList<int>());
    }

    // Marks that did not reach the server go again to the same server, port and person
    // only, whether the flush waited or was posted.
    void keptUntilSameSession_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::addColumn<int>("error");
        QTest::newRow("waiting, connection lost") << true << int(Tervax::ConnectionLost);
        QTest::newRow("waiting, no answer in time") << true << int(Tervax::TimedOut);
        QTest::newRow("posted, connection lost") << false << int(Tervax::ConnectionLost);
        QTest::newRow("posted, not connected") << false << int(Tervax::NotConnected);
    }
    void keptUntilSameSession()
    {
        QFETCH(bool, wait);
        QFETCH(int, error);
        ReadMarkSessionStarted("::1", "4894", 6);
        fake->communication->handler = [error](int, const QByteArray &) { return Answer::error(error); };
        QueueReadMark(12, 5);
        QueueReadMark(12, 6);
        FlushReadMarks(wait);
        QCOMPARE(QueuedReadMarks(), QList<int>());
        // The count is checked straight after the flush, so the posted rows depend on the fake
        // giving its answer before FlushReadMarks() returns.
        QCOMPARE(KeptReadMarkBatchCount(), 1);

        fake = installFake();
        fake->communication->handler = [](int, const QByteArray &) { return Answer::result(QByteArray()); };
        StartNewSessionGeneration();
        // Each of these three sessions differs from the first in exactly one of person, port and
        // server, so a comparison that skipped one of them would send the batch too early.
        ReadMarkSessionStarted("::1", "4894", 7);   // another person
        ReadMarkSessionEnded();
        ReadMarkSessionStarted("::1", "4895", 6);   // another port
        ReadMarkSessionEnded();
        ReadMarkSessionStarted("other", "4894", 6); // another server
        FlushReadMarks(true);
        QCOMPARE(sent27(), QList<Sent>());
        ReadMarkSessionEnded();
        ReadMarkSessionStarted("::1", "4894", 6);
        // Starting the matching session sends the kept batch by itself, posted even if the
        // original flush waited. The flush below must not send it again.
        QCOMPARE(sent27(), (QList<Sent>{{27, "12 2 { 5 6 }", true}}));
        QCOMPARE(KeptReadMarkBatchCount(), 0);
        FlushReadMarks(true);
        QCOMPARE(sent27().size(), 1);
    }

    // A waiting flush to a server that does not answer waits for one batch, not for each
    // kept one; the rest stay kept, in order, for the next flush.
    void waitingFlushStopsAtTimeOut()
    {
        ReadMarkSessionStarted("::1", "4894", 6);
        fake->communication->handler = [](int, const QByteArray &) { return Answer::error(Tervax::TimedOut); };
        // Each change of conference sends the previous number, which times out and is kept. After
        // the loop 12, 13 and 14 are kept and 15 is still queued; clearing the record drops those
        // attempts.
        for (int conference : {12, 13, 14, 15})
            QueueReadMark(conference, 1);
        fake->communication->clearSent();
        FlushReadMarks(true);
        QCOMPARE(sent27(), (QList<Sent>{{27, "12 1 { 1 }", false}}));
        // The flush moves 15 in behind the others, and the time-out on 12 ends it, so all four
        // remain.
        QCOMPARE(KeptReadMarkBatchCount(), 4);

        fake->communication->clearSent();
        fake->communication->handler = [](int, const QByteArray &) { return Answer::result(QByteArray()); };
        FlushReadMarks(true);
        QCOMPARE(sent27(), (QList<Sent>{{27, "12 1 { 1 }", false},
                                        {27, "13 1 { 1 }", false},
                                        {27, "14 1 { 1 }", false},
                                        {27, "15 1 { 1 }", false}}));
        QCOMPARE(KeptReadMarkBatchCount(), 0);
    }

    // A refusal from the server is final; a deleted text is left out of the batch.
    void serverAnswers()
    {
        ReadMarkSessionStarted("::1", "4894", 6);
        QList<QByteArray> refusedOnce;
        fake->communication->handler = [&](int, const QByteArray &a) {
            // The second value is the zero-based position of the bad number: 1 points at 6 in { 5
            // 6 7 }, so the batch goes again as { 5 7 }.
            if (a == "12 3 { 5 6 7 }")
                return Answer::error(16, 1);
            if (a == "13 1 { 1 }")
                return Answer::error(13, 13);
            return Answer::result(QByteArray());
        };
        for (int n : {5, 6, 7})
            QueueReadMark(12, n);
        FlushReadMarks(true);
        QueueReadMark(13, 1);
        FlushReadMarks(true);
        QList<QByteArray> arguments;
        for (const Sent &s : sent27())
            arguments.append(s.arguments);
        QCOMPARE(arguments, (QList<QByteArray>{"12 3 { 5 6 7 }", "12 2 { 5 7 }", "13 1 { 1 }"}));
        QCOMPARE(KeptReadMarkBatchCount(), 0);

        // Posted: the rest goes with the next flush.
        fake->communication->clearSent();
        for (int n : {5, 6, 7})
            QueueReadMark(12, n);
        // Changing conference posts the batch for 12. Its refusal leaves 5 and 7 as a kept batch,
        // which the flush sends ahead of 14.
        QueueReadMark(14, 1);
        QCOMPARE(KeptReadMarkBatchCount(), 1);
        FlushReadMarks(false);
        arguments.clear();
        for (const Sent &s : sent27())
            arguments.append(s.arguments);
        QCOMPARE(arguments, (QList<QByteArray>{"12 3 { 5 6 7 }", "12 2 { 5 7 }", "14 1 { 1 }"}));
    }

    // Threads marking texts at once lose no number and send none twice (TSan).
    void concurrentQueueing()
    {
        std::vector<std::thread> threads;
        // Thread t queues t * 50 + 1 to t * 50 + 50, so the four ranges together cover 1 to 200
        // without overlap.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int n = 1; n <= 50; ++n)
                    QueueReadMark(12, t * 50 + n);
            });
        for (auto &thread : threads)
            thread.join();
        FlushReadMarks(true);
        QList<int> all;
        for (const Sent &s : sent27()) {
            const QList<QByteArray> parts = s.arguments.split(' ');
            QCOMPARE(parts[0], QByteArray("12"));
            QCOMPARE(parts[2], QByteArray("{"));
            QCOMPARE(parts.last(), QByteArray("}"));
            // "12 3 { 5 6 7 }" splits into seven parts, four of which are not text numbers, so the
            // announced count must be 3.
            QCOMPARE(parts[1].toInt(), int(parts.size()) - 4);
            for (qsizetype i = 3; i < parts.size() - 1; ++i)
                all.append(parts[i].toInt());
        }
        // How the threads interleave decides the batch sizes and order, so only the sorted whole
        // is compared; a lost or repeated number still shows.
        std::sort(all.begin(), all.end());
        QList<int> expected;
        for (int n = 1; n <= 200; ++n)
            expected.append(n);
        QCOMPARE(all, expected);
    }

    // A new session generation keeps what was queued for the old session, never sending
    // it into the new one unless it is the same server, port and person.
    void queueAtNewSession()
    {
        ReadMarkSessionStarted("::1", "4894", 6);
        QueueReadMark(12, 5);
        StartNewSessionGeneration();
        QCOMPARE(QueuedReadMarks(), QList<int>());
        QCOMPARE(ReadMarkConf(), -1);
        QCOMPARE(sent27(), QList<Sent>());
        ReadMarkSessionStarted("::1", "4894", 8);
        QCOMPARE(sent27(), QList<Sent>());
        // The kept batch must also survive a second generation, after a session for another person
        // in between.
        StartNewSessionGeneration();
        ReadMarkSessionStarted("::1", "4894", 6);
        QCOMPARE(sent27(), (QList<Sent>{{27, "12 1 { 5 }", true}}));
    }
};

QTEST_GUILESS_MAIN(TestMarkAsRead)
#include "tst_markasread.moc"
