// The subject scanner against a private lyskomd: the viewed conference's unread texts reach
// the subject tree in reading order without being marked read, pausing keeps the
// selection, queued conferences are only prefetched, and filtered texts are marked read.
#include "tst_readorder_fixture.h"

#include "core/subjecttreeasyncthread.h"

#include <QtTest>

using namespace ReadingTest;

class TestSubjectScanner : public QObject {
    Q_OBJECT
    Fixture fx;
    std::shared_ptr<RecordingWindow> window;
    std::unique_ptr<SubjectTreeAsyncThread> scanner;

    void select(int conference)
    {
        scanner->RequestedConf = conference;
        scanner->ViewedConf = conference;
        scanner->Restart();
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
    }
    void init()
    {
        window = std::make_shared<RecordingWindow>();
        Core::RegisterReadingWindow(window);
        scanner = std::make_unique<SubjectTreeAsyncThread>();
    }
    void cleanup()
    {
        scanner.reset();
        QCoreApplication::processEvents();
        Core::RegisterReadingWindow(nullptr);
    }
    void cleanupTestCase()
    {
        FinalizeCoreModule();
        fx.server.stop();
    }

    void viewedConferenceFeedsTheTree()
    {
        const int conf = fx.conference("Viewed");
        const int r1 = fx.text("One\n", {{0, conf}});
        const int r2 = fx.text("Two\n", {{0, conf}});
        const int k1 = fx.text("Re: One\n", {{0, conf}, {2, r1}});
        const int k11 = fx.text("Re: Re: One\n", {{0, conf}, {2, k1}});
        QVERIFY(fx.loadMemberships());
        QCOMPARE(scanner->PauseCount(), 1); // made paused

        // Selected while paused: nothing happens until the pause ends, and the selection
        // is not lost.
        select(conf);
        QTest::qWait(700);
        QCOMPARE(window->tree, QList<int>{});
        QCOMPARE(scanner->PauseScan(true), 1); // already paused: not counted again
        scanner->ResumeScan();
        QTRY_COMPARE_WITH_TIMEOUT(window->tree, (QList<int>{0, r1, k1, k11, r2}), 10000);
        QCOMPARE(window->treeComplete, (QList<bool>{true, true, true, true}));

        // A pause waits for the scan to end; after it nothing more arrives.
        QCOMPARE(scanner->PauseScan(false), 1);
        select(conf);
        QTest::qWait(700);
        QCOMPARE(window->tree.size(), 5);
        scanner->ResumeScan();
        QTRY_COMPARE_WITH_TIMEOUT(window->tree, (QList<int>{0, r1, k1, k11, r2, 0, r1, k1, k11, r2}), 10000);

        // Nothing was marked read, here or on the server.
        const TLyskomMembershipPtr membership = GetMembership(conf);
        QCOMPARE(membership->iHighAllReadLMark, 0);
        QCOMPARE(membership->ReadTexts(), QList<int32_t>{});
        QCOMPARE(QueuedReadMarks(), QList<int32_t>{});
        QCOMPARE(window->updates, 0);
    }

    void queuedConferencesArePrefetched()
    {
        const int viewed = fx.conference("Shown");
        const int queued = fx.conference("Queued");
        const int q1 = fx.text("Queued one\n", {{0, queued}});
        const int q2 = fx.text("Queued two\n", {{0, queued}, {2, q1}});
        QVERIFY(fx.loadMemberships());
        scanner->ViewedConf = viewed;
        scanner->QueueConferences({queued, queued + 100000});
        scanner->ResumeScan();
        // The second number is no conference of mine: its turn finds nothing and drops it.
        QTRY_COMPARE_WITH_TIMEOUT(scanner->QueuedConferences().size(), 0, 10000);
        QCOMPARE(window->tree, QList<int>{});
        TLyskomTextPtr text;
        QVERIFY(FindCachedText(q1, text) >= 0 && text && text->Subject() == "Queued one");
        QVERIFY(FindCachedText(q2, text) >= 0 && text && text->Subject() == "Queued two");
        QCOMPARE(GetMembership(queued)->iHighAllReadLMark, 0);
    }

    void filteredTextsAreMarkedRead()
    {
        const int conf = fx.conference("Filtered");
        const int spam = fx.text("Spam\n", {{0, conf}});
        const int ham = fx.text("Ham\n", {{0, conf}});
        const int spam2 = fx.text("SPAM\n", {{0, conf}});
        QVERIFY(spam > 0 && spam2 > 0);
        QVERIFY(fx.loadMemberships());
        GetConference(conf)->AddFilteredSubject("spam");
        select(conf);
        scanner->ResumeScan();
        QTRY_COMPARE_WITH_TIMEOUT(window->tree, (QList<int>{0, ham}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window->updates, 2, 5000);
        const TLyskomMembershipPtr membership = GetMembership(conf);
        QCOMPARE(membership->iHighAllReadLMark, 1);
        QCOMPARE(membership->ReadTexts(), QList<int32_t>{3});
        QCOMPARE(ReadMarkConf(), conf);
        QCOMPARE(QueuedReadMarks(), (QList<int32_t>{1, 3}));
    }
};

QTEST_GUILESS_MAIN(TestSubjectScanner)
#include "tst_subjectscanner.moc"
