// Reading in comment order against a private lyskomd: the read-next worker's sequence over
// a conference the test builds, the marks the server ends up with, a text in two
// conferences, and the order of conferences.
#include "tst_readorder_fixture.h"

#include "core/activity.h"
#include "core/currentreadstatus.h"
#include "core/lyskomconference.h"
#include "core/readnextthread.h"
#include "platform/threads.h"

#include <QtTest>

using namespace ReadingTest;

class TestReadOrder : public QObject {
    Q_OBJECT
    Fixture fx;
    std::shared_ptr<RecordingWindow> window;
    TCurrentReadStatus position;

    // One read-next command: the shown text, or 0 when nothing was left.
    int readNext()
    {
        const int shownBefore = int(window->shown.size());
        const int logBefore = int(window->log.size());
        const int busyBefore = window->endBusy;
        TReadNextTextThread::Start(&position);
        if (!Platform::waitLocallyUntil([&] { return window->endBusy > busyBefore && TReadNextTextThread::RunningCount() == 0; }, 20000))
            return -1;
        QCoreApplication::processEvents();
        if (window->shown.size() == shownBefore + 1 && window->log.size() == logBefore)
            return window->shown.last();
        if (window->shown.size() == shownBefore && window->log.size() == logBefore + 1)
            return 0;
        return -2;
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        window = std::make_shared<RecordingWindow>();
        Core::RegisterReadingWindow(window);
    }
    void cleanupTestCase()
    {
        Core::RegisterReadingWindow(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void commentOrder()
    {
        const int c1 = fx.conference("First");
        const int c2 = fx.conference("Second");
        const int r1 = fx.text("Root one\nbody", {{0, c1}});
        const int k1 = fx.text("Comment one\nbody", {{0, c1}, {2, r1}});
        const int k2 = fx.text("Comment two\nbody", {{0, c1}, {2, r1}});
        const int k11 = fx.text("Comment to comment\nbody", {{0, c1}, {2, k1}});
        const int f1 = fx.text("Footnote\nbody", {{0, c1}, {4, r1}});
        const int r2 = fx.text("Root two\nbody", {{0, c1}});
        const int k3 = fx.text("Comment three\nbody", {{0, c1}, {2, r2}});
        const int x = fx.text("Two conferences\nbody", {{0, c1}, {0, c2}});
        const int mine = fx.text("My own\nbody", {{0, c1}}, GetCommunication());
        QVERIFY(r1 > 0 && k1 > 0 && k2 > 0 && k11 > 0 && f1 > 0 && r2 > 0 && k3 > 0 && x > 0 && mine > 0);
        QVERIFY(fx.loadMemberships());
        // The server does not count a text read by its author: the own text comes in turn.
        QCOMPARE(GetMembership(c1)->IsRead(fx.localNo(c1, mine)), false);

        window->captions = {QByteArray::number(c1), QByteArray::number(c2)};
        window->selected = 0;
        const QList<int> expected = {r1, k1, k11, k2, r2, k3, x, mine, 0};
        QList<int> sequence;
        for (int i = 0; i < expected.size(); ++i) {
            sequence.append(readNext());
            if (i == 0) {
                // The footnote went with its text.
                QCOMPARE(GetMembership(c1)->IsRead(fx.localNo(c1, f1)), true);
            }
        }
        QCOMPARE(sequence, expected);
        QCOMPARE(window->disconnects, 0);

        // The events log got the server's time.
        ILKTransactionPtr t;
        QVERIFY(ExecuteRequest(35, QByteArray(), &t));
        const QDateTime now = DecodeLyskomTime(GetReplyValue(t, "result"));
        const QByteArray line = window->log.last();
        QVERIFY2(line == "The time is now " + DumpDateTime(now) + " (according to the server)\r"
                     || line == "The time is now " + DumpDateTime(now.addSecs(-1)) + " (according to the server)\r",
                 line.constData());

        // The marks reached the server; the text in two conferences is read in both.
        FlushReadMarks(true);
        QCOMPARE(fx.serverMarks(c1), (QPair<int, QList<int>>{fx.localNo(c1, mine), {}}));
        QCOMPARE(fx.serverMarks(c2), (QPair<int, QList<int>>{1, {}}));
        QCOMPARE(GetMembership(c2)->IsRead(fx.localNo(c2, x)), true);
        window->captions = {QByteArray::number(c2)};
        window->selected = 0;
        QCOMPARE(readNext(), 0);
    }

    void conferenceOrder()
    {
        const int a = fx.conference("A");
        const int b = fx.conference("B");
        const int c = fx.conference("C");
        const int a1 = fx.text("a1\n", {{0, a}});
        const int a2 = fx.text("a2\n", {{0, a}});
        const int b1 = fx.text("b1\n", {{0, b}});
        const int c1 = fx.text("c1\n", {{0, c}});
        QVERIFY(fx.loadMemberships());
        position.CurrentConf = 0;
        window->captions = {QByteArray::number(a), QByteArray::number(b), QByteArray::number(c)};
        window->selected = 1;
        window->selections.clear();
        QList<int> sequence;
        for (int i = 0; i < 5; ++i)
            sequence.append(readNext());
        QCOMPARE(sequence, (QList<int>{b1, a1, a2, c1, 0}));
        QCOMPARE(window->selections, (QList<int>{0, 2}));
    }

    void continuesInTheSameTree()
    {
        // After a text was shown outside read-next, the next read-next follows its comments
        // before the conference's lowest unread text.
        const int conf = fx.conference("Tree");
        const int first = fx.text("First\n", {{0, conf}});
        const int root = fx.text("Root\n", {{0, conf}});
        const int comment = fx.text("Comment\n", {{0, conf}, {2, root}});
        QVERIFY(first > 0 && comment > 0);
        QVERIFY(fx.loadMemberships());
        window->captions = {QByteArray::number(conf)};
        window->selected = 0;
        position.CurrentConf = conf;
        position.Clear();
        position.SetCurrentText(root);
        QCOMPARE(readNext(), comment);
        QCOMPARE(readNext(), first);
    }

    // Read-next fetches the texts ahead in the conference together, a bounded number of
    // them, and marks only the text it shows, on the server too.
    void readsAheadMarkingOnlyTheTextShown()
    {
        const int conf = fx.conference("Ahead");
        QList<int> texts;
        for (int i = 0; i < 105; ++i) {
            texts.append(fx.text("Ahead " + QByteArray::number(i) + "\nbody", {{0, conf}}));
            QVERIFY(texts.last() > 0);
        }
        QVERIFY(fx.loadMemberships());
        window->captions = {QByteArray::number(conf)};
        window->selected = 0;
        position.CurrentConf = 0;
        QCOMPARE(readNext(), texts[0]);
        // The next 99 are in the caches, the ones past the bound are not.
        for (int i = 1; i < 100; ++i)
            QVERIFY2(HasTextStat(texts[i]) && GetText(texts[i]), qPrintable(QString::number(i)));
        for (int i = 100; i < 105; ++i)
            QVERIFY2(!HasTextStat(texts[i]), qPrintable(QString::number(i)));
        const TLyskomMembershipPtr membership = GetMembership(conf);
        for (int i = 1; i < 105; ++i)
            QVERIFY2(!membership->IsRead(fx.localNo(conf, texts[i])), qPrintable(QString::number(i)));
        FlushReadMarks(true);
        QCOMPARE(fx.serverMarks(conf), (QPair<int, QList<int>>{fx.localNo(conf, texts[0]), {}}));
        // Further presses keep the order.
        QCOMPARE(readNext(), texts[1]);
        QCOMPARE(readNext(), texts[2]);
    }

    void marksOnlyTheTextShown()
    {
        // A window command that was waiting for the window thread while read-next worked
        // (here: showing another text, as a click in the history does) must not move the
        // position under the worker: the text shown is the text marked read.
        const int conf = fx.conference("Shown");
        const int found = fx.text("Found\n", {{0, conf}});
        const int other = fx.text("Other\n", {{0, conf}});
        QVERIFY(found > 0 && other > 0);
        QVERIFY(fx.loadMemberships());
        window->captions = {QByteArray::number(conf)};
        window->selected = 0;
        position.CurrentConf = 0;
        bool queued = false;
        window->onCurrentConference = [&] {
            if (std::exchange(queued, true))
                return;
            QTimer::singleShot(0, [&] {
                // The window's own show command: it leaves a claimed position alone. It
                // waits here, on the window thread, for the worker to let go.
                QElapsedTimer waited;
                waited.start();
                while (position.IsClaimedElsewhere() && waited.elapsed() < 3000)
                    QThread::usleep(200);
                if (position.IsClaimedElsewhere())
                    return;
                position.SetCurrentText(other);
                window->shown.append(other);
            });
        };
        const int shownBefore = int(window->shown.size());
        const int busyBefore = window->endBusy;
        TReadNextTextThread::Start(&position);
        QVERIFY(Platform::waitLocallyUntil(
            [&] { return window->endBusy > busyBefore && TReadNextTextThread::RunningCount() == 0; }, 20000));
        window->onCurrentConference = {};
        QCOMPARE(window->shown.value(shownBefore), found);
        const TLyskomMembershipPtr membership = GetMembership(conf);
        QCOMPARE(membership->IsRead(fx.localNo(conf, found)), true);
        QCOMPARE(membership->IsRead(fx.localNo(conf, other)), false);
    }

    void positionMovesWithTheShownText()
    {
        // While the window is asked to show the text found, the position still names the
        // text shown before: a command the window runs meanwhile acts on what the user sees.
        // Once shown, the position is at the new text.
        const int conf = fx.conference("Moves");
        const int found = fx.text("Found first\n", {{0, conf}});
        QVERIFY(found > 0);
        QVERIFY(fx.loadMemberships());
        window->captions = {QByteArray::number(conf)};
        window->selected = 0;
        position.CurrentConf = 0;
        position.Clear();
        position.SetCurrentText(0);
        QList<int> duringShow;
        window->onCurrentConference = [&] { duringShow.append(position.CurrentText); };
        QCOMPARE(readNext(), found);
        window->onCurrentConference = {};
        QCOMPARE(duringShow, QList<int>{0});
        QCOMPARE(position.CurrentText, found);
    }

    void noServerTimeWithoutAnAnswer()
    {
        // Nothing left to read and the link gone: no line claims the server's time.
        window->captions.clear();
        window->selected = -1;
        GetCommunication()->Disconnect();
        const qsizetype logBefore = window->log.size();
        const int busyBefore = window->endBusy;
        TReadNextTextThread::Start(&position);
        QVERIFY(Platform::waitLocallyUntil(
            [&] { return window->endBusy > busyBefore && TReadNextTextThread::RunningCount() == 0; }, 20000));
        QCoreApplication::processEvents();
        QCOMPARE(window->log.mid(logBefore), QList<QByteArray>());
        QCOMPARE(window->disconnects, 0);
        QString error;
        QVERIFY2(fx.logOnProgram(&error), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestReadOrder)
#include "tst_readorder.moc"
