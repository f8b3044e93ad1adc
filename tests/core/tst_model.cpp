// Conferences, memberships and texts against a fake server that records every request.
#include "tst_model_fake.h"

#include "core/caches.h"
#include "core/lyskomconference.h"
#include "core/lyskommembership.h"
#include "core/lyskomtext.h"
#include "core/markasread.h"
#include "core/textstat.h"

#include <QBuffer>
#include <QtTest>

#include <functional>
#include <thread>

using namespace ModelTest;

namespace {

// Reply to a basic-level request. It carries the highest local number but no first number or text
// count. Its type flags rd_prot, original and letterbox, and its nice value 77, differ from those
// in confReply, so a test can tell which level was loaded last.
ILKCollectionPtr uconfReply(const char *name, int highest)
{
    auto type = LocalCollection::make({{"rd_prot", v("0")}, {"original", v("1")}, {"secret", v("0")},
                                       {"letterbox", v("0")}, {"allow_anonymous", v("1")}});
    return LocalCollection::make({{"name", v(name)}, {"type", v(type)}, {"highest_local_no", v(highest)},
                                  {"nice", v(77)}});
}

// Reply to a full-level request. It has no highest local number: that has to be derived as first +
// texts - 1, for example 21 + 20 - 1 = 40. The plain number fields run from 11 to 18, all
// different, so a value stored in the wrong member shows up in a comparison.
ILKCollectionPtr confReply(const char *name, int first, int texts)
{
    auto type = LocalCollection::make({{"rd_prot", v("1")}, {"original", v("0")}, {"secret", v("0")},
                                       {"letterbox", v("1")}});
    // Months in a time node count from 0 while QDate counts from 1, so month 4 here is read back
    // as May and month 0 as January.
    return LocalCollection::make({{"name", v(name)},
                                  {"type", v(type)},
                                  {"creation_time", v(timeNode(2001, 4, 6, 7, 8, 9))},
                                  {"creator", v(11)},
                                  {"last_written", v(timeNode(2002, 0, 1, 2, 3, 4))},
                                  {"presentation", v(12)},
                                  {"supervisor", v(13)},
                                  {"permitted_submitters", v(14)},
                                  {"super_conf", v(15)},
                                  {"msg_of_day", v(16)},
                                  {"nice", v(17)},
                                  {"no_of_members", v(18)},
                                  {"first_local_no", v(first)},
                                  {"no_of_texts", v(texts)}});
}

// A server that knows conference 7: highest local number 45 (basic level); first local number 21, 20 texts.
Answer conferenceServer(int request, const QByteArray &)
{
    // Request 78 fetches the basic level and request 50 the full one. The argument is not looked
    // at here; conferenceRequests checks it from the recorded requests instead.
    if (request == 78)
        return Answer::node(uconfReply("Basic name", 45));
    if (request == 50)
        return Answer::node(confReply("Full name", 21, 20));
    // A request other than these two gets an error, so its load fails instead of finding usable
    // data.
    return Answer::error(2);
}

} // namespace

// Each test sets a handler that plays the server, calls the core classes, then compares both the
// resulting state and the exact list of request numbers sent. Qt Test runs the private slots that
// take no arguments, and runs a slot once per row when a slot of the same name ending in _data
// exists.
class TestModel : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeFactory> fake;

private slots:
    // Qt Test calls this once before the first test, and cleanupTestCase once after the last one.
    void initTestCase() { InitializeCoreModule(); }
    // Runs before each test and before each data row. The tests compare whole request lists, and
    // some expect conference 7 to be unloaded although earlier rows loaded it, so neither recorded
    // requests nor cached conferences may carry over.
    void init()
    {
        fake = installFake();
        StartNewSessionGeneration();
    }
    void cleanupTestCase() { FinalizeCoreModule(); }

    // Each row gives a series of calls on one conference and the request numbers they must cause,
    // in order, with 78 for the basic level and 50 for the full one.
    void conferenceRequests_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QList<int>>("requests");
        QTest::newRow("name of unloaded: basic only") << "name" << false << QList<int>{78};
        QTest::newRow("name twice: one request") << "name,name" << false << QList<int>{78};
        // Either level supplies the name, so a full load makes the basic request unnecessary.
        QTest::newRow("name after full: none") << "full,name" << false << QList<int>{50};
        QTest::newRow("highest of unloaded: basic then full") << "highest" << false << QList<int>{78, 50};
        // The text count needs just the full level. The letterbox flag asks for the basic level
        // even though the full one has been loaded again, which is why 78 comes last.
        QTest::newRow("invalidate reloads") << "textcount,invalidate,textcount,letterbox" << false
                                            << QList<int>{50, 50, 78};
        // A failed load is not remembered as done: both name calls send 78, and the highest number
        // still tries 78 and then 50.
        QTest::newRow("refusing server: every call asks") << "name,name,highest" << true << QList<int>{78, 78, 78, 50};
    }
    void conferenceRequests()
    {
        QFETCH(QString, calls);
        QFETCH(bool, refuse);
        QFETCH(QList<int>, requests);
        fake->communication->handler = [refuse](int r, const QByteArray &a) {
            return refuse ? Answer::error(9, 7) : conferenceServer(r, a);
        };
        TLyskomConference conference(7);
        for (const QString &call : calls.split(',')) {
            if (call == "name")
                conference.Name();
            else if (call == "full")
                conference.LoadFull();
            else if (call == "highest")
                conference.HighestLocalNo();
            else if (call == "invalidate")
                conference.Invalidate();
            else if (call == "textcount")
                conference.TextCount();
            else if (call == "letterbox")
                conference.IsLetterbox();
        }
        // Compared before the refuse block below, whose calls would send further requests and
        // lengthen the list.
        QCOMPARE(fake->communication->requests(), requests);
        // The conference number is the whole argument at both levels.
        for (const Sent &s : fake->communication->sent())
            QCOMPARE(s.arguments, QByteArray("7"));
        // With nothing ever loaded, the name is empty and the highest number is -1. That keeps
        // "unknown" apart from 0, which means a conference without texts.
        if (refuse) {
            QCOMPARE(conference.Name(), QByteArray());
            QCOMPARE(conference.HighestLocalNo(), -1);
        }
    }

    // Loads the two levels in both orders to show that the later load overwrites what both replies
    // carry, then covers an empty conference and a failed reload.
    void conferenceLevels()
    {
        fake->communication->handler = conferenceServer;
        // Basic first, then full: the full level's numbers decide.
        TLyskomConference a(7);
        a.LoadBasic();
        // Reads the member directly, since a call to Name() could itself start a load and hide a
        // LoadBasic that stored nothing.
        QCOMPARE(a.mName, QByteArray("Basic name"));
        QCOMPARE(a.mAllowAnonymous, true);
        QCOMPARE(a.IsOriginal(), true);
        QCOMPARE(a.mGarbDays, 77);
        // The call loads the missing full level, and 21 + 20 - 1 = 40 replaces the 45 of the basic
        // reply. The name check that follows confirms that the load took place.
        QCOMPARE(a.HighestLocalNo(), 40);
        QCOMPARE(a.mName, QByteArray("Full name"));
        QCOMPARE(a.LowestLocalNo(), 21);
        QCOMPARE(a.TextCount(), 20);
        QCOMPARE(a.IsLetterbox(), true);
        QCOMPARE(a.mRdProt, true);
        // True after the basic load and false now: the type flags are replaced along with the
        // numbers.
        QCOMPARE(a.IsOriginal(), false);
        QCOMPARE(a.CreationTime(), QDateTime(QDate(2001, 5, 6), QTime(7, 8, 9)));
        QCOMPARE(a.LastWritten(), QDateTime(QDate(2002, 1, 1), QTime(2, 3, 4)));
        QCOMPARE(a.mCreator, 11);
        QCOMPARE(a.Presentation(), 12);
        QCOMPARE(a.Supervisor(), 13);
        QCOMPARE(a.mPermittedSubmitters, 14);
        QCOMPARE(a.SuperConf(), 15);
        QCOMPARE(a.MsgOfDay(), 16);
        QCOMPARE(a.mGarbDays, 17);
        QCOMPARE(a.MemberCount(), 18);

        // Full first, then basic: the basic level's highest number decides.
        TLyskomConference b(7);
        b.LoadFull();
        b.LoadBasic();
        QCOMPARE(b.HighestLocalNo(), 45);
        // The count follows the new highest number and the first number kept from the full load:
        // 45 - 21 + 1 = 25, not the 20 of the full reply.
        QCOMPARE(b.TextCount(), 25);

        // First local number 1 and no texts: highest 0.
        fake->communication->handler = [](int, const QByteArray &) { return Answer::node(confReply("Empty", 1, 0)); };
        TLyskomConference c(8);
        c.LoadFull();
        // Marks the basic level as present so that the result rests on the full reply alone: 1 + 0
        // - 1 = 0. The handler answers with a full node whatever is asked, and that node has no
        // highest_local_no for a basic load to use.
        c.bULoaded = true;
        QCOMPARE(c.HighestLocalNo(), 0);

        // After Invalidate the old values stay until a load succeeds.
        fake->communication->handler = [](int, const QByteArray &) { return Answer::error(Tervax::ConnectionLost); };
        c.Invalidate();
        QCOMPARE(c.Name(), QByteArray("Empty"));
        // The flag stays false after the failed load, so the old name is returned without being
        // taken for a fresh one, and a later call can ask again.
        QCOMPARE(c.bULoaded, false);
    }

    void conferenceDump()
    {
        fake->communication->handler = conferenceServer;
        TLyskomConference conference(7);
        // With just the basic level loaded, the lowest number is still 0, so the dump shows a
        // count of 45 - 0 + 1 = 46. The real first number is not known until a full load.
        conference.LoadBasic();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        conference.Dump(buffer);
        const QList<QByteArray> lines = buffer.data().split('\n');
        // Splitting at line feeds gives one extra, empty element after the final line feed.
        QCOMPARE(lines.size(), 19); // 18 lines and the end
        QCOMPARE(lines[0], QByteArray("---------------"));
        QCOMPARE(lines[1], QByteArray(" Conference number: 7"));
        QCOMPARE(lines[2], QByteArray(" Name             : Basic name"));
        QCOMPARE(lines[13], QByteArray(" mLowestLocalText : 0"));
        QCOMPARE(lines[14], QByteArray(" mHighestLocalText: 45"));
        QCOMPARE(lines[15], QByteArray(" mTextCount       : 46"));
        QCOMPARE(lines[16], QByteArray(" bULoaded         : TRUE"));
        QCOMPARE(lines[17], QByteArray(" bFullLoaded      : FALSE"));
    }

    // Filtered subjects are compared as whole strings without regard to case, and a subject that
    // differs from a stored one in case alone is not stored again.
    void subjectFilter()
    {
        TLyskomConference conference(7);
        conference.AddFilteredSubject("Hello");
        conference.AddFilteredSubject("HELLO");
        // The hex escape ends at the letter s, which is not a hex digit, so the string is the byte
        // E5 followed by "sa".
        conference.AddFilteredSubject("\xe5sa"); // åsa in the 8-bit text
        QCOMPARE(conference.mFilteredSubjects.size(), size_t(2));
        QVERIFY(conference.IsSubjectFiltered("hello"));
        // Byte C5 is the capital of E5 in Latin-1, so case folding has to cover letters outside
        // ASCII too.
        QVERIFY(conference.IsSubjectFiltered("\xc5SA"));
        // A prefix of a filtered subject is no match.
        QVERIFY(!conference.IsSubjectFiltered("hell"));
        QCOMPARE(fake->communication->requests(), QList<int>());
    }

    void textMap()
    {
        TLyskomConference conference(7);
        conference.AddTextMapping(3, 1003);
        conference.AddTextMapping(5, 1005);
        QCOMPARE(conference.LocalToGlobal(3), 1003);
        // The map is shared in the cache but keyed by conference as well as local number, so local
        // number 3 of conference 8 is unknown and gives 0.
        QCOMPARE(fake->cache->textMap->LocalToGlobal(8, 3), 0);
        // The search starts at 4, which has no mapping, and moves up to 5. Local number 3 lies
        // below the range.
        QCOMPARE(conference.FindNextExistingText(4, 9), 5);
        // A global number of 0 records that the local number has no text. The search then passes
        // over 5 and returns 0 for "none found".
        conference.AddTextMapping(5, 0);
        QCOMPARE(conference.FindNextExistingText(4, 9), 0);
    }

    // Read state has two parts: a mark, with all numbers up to it read, and a set of single read
    // numbers above it. In the ops column r is read, u is unread and s sets the last text read,
    // each followed by the local number.
    void readMarks_data()
    {
        QTest::addColumn<int>("mark");
        QTest::addColumn<QList<int>>("set");
        QTest::addColumn<QString>("ops");
        QTest::addColumn<int>("expectedMark");
        QTest::addColumn<QList<int>>("expectedSet");
        QTest::newRow("read next moves the mark") << 10 << QList<int>{} << "r11" << 11 << QList<int>{};
        QTest::newRow("read above the mark joins the set") << 10 << QList<int>{} << "r11,r13" << 11 << QList<int>{13};
        QTest::newRow("gap closed: mark runs over the set") << 10 << QList<int>{} << "r11,r13,r12" << 13 << QList<int>{};
        // Reading 5 moves the mark from 4 to 5. It then takes in 6 and 7 from the set and stops at
        // the gap at 8, which leaves 9 in the set.
        QTest::newRow("mark 4, set 6 7 9, read 5") << 4 << QList<int>{6, 7, 9} << "r5" << 7 << QList<int>{9};
        // The mark drops to just below the unread text, 8 - 1 = 7, and 9 and 10, which it used to
        // cover, move into the set so that they stay read.
        QTest::newRow("unread below the mark") << 10 << QList<int>{} << "u8" << 7 << QList<int>{9, 10};
        QTest::newRow("unread in the set") << 10 << QList<int>{12, 14} << "u12" << 10 << QList<int>{14};
        QTest::newRow("unread 0 is refused") << 10 << QList<int>{} << "u0" << 10 << QList<int>{};
        // The mark ends at the largest 32-bit int. Looking for the next number as mark + 1 would
        // overflow here, so the step over the set must stop before that.
        QTest::newRow("read at the top of the range") << 2147483646 << QList<int>{} << "r2147483647" << 2147483647
                                                      << QList<int>{};
        QTest::newRow("unread just below the top") << 2147483647 << QList<int>{} << "u2147483646" << 2147483645
                                                   << QList<int>{2147483647};
        // Setting the last read text drops 15, which 20 now covers. It does not run on over the
        // set: 21 stays there although it directly follows the mark, unlike after MarkRead.
        QTest::newRow("set last read drops covered") << 3 << QList<int>{15, 21, 25} << "s20" << 20 << QList<int>{21, 25};
    }
    void readMarks()
    {
        QFETCH(int, mark);
        QFETCH(QList<int>, set);
        QFETCH(QString, ops);
        QFETCH(int, expectedMark);
        QFETCH(QList<int>, expectedSet);
        TLyskomMembership membership;
        membership.mConfNo = 3;
        membership.iHighAllReadLMark = mark;
        // Filled directly rather than through MarkRead, which could move the mark and change the
        // starting state of the row.
        for (int n : set)
            membership.mReadTexts.Add(n);
        for (const QString &op : ops.split(',')) {
            const int n = op.mid(1).toInt();
            if (op[0] == 'r')
                membership.MarkRead(n, false);
            else if (op[0] == 'u')
                membership.MarkUnread(n);
            else
                membership.SetLastTextRead(n);
        }
        QCOMPARE(membership.iHighAllReadLMark, expectedMark);
        QCOMPARE(membership.ReadTexts(), expectedSet);
        // Checks the rule that ties mark and set together: a number is read exactly when it is at
        // or below the mark or in the set.
        for (int n = 1; n <= 30; ++n)
            QCOMPARE(membership.IsRead(n), n <= expectedMark || expectedSet.contains(n));
        // The loop above stops at 30, so this one reaches set members beyond it, such as
        // 2147483647.
        for (int n : expectedSet)
            QVERIFY(membership.IsRead(n));
    }

    // A mark near the top of the range: marking an early text unread is refused at once
    // instead of putting two billion numbers into the read set; a near one still works.
    void markUnreadBounded()
    {
        TLyskomMembership membership;
        membership.mConfNo = 3;
        membership.iHighAllReadLMark = INT32_MAX - 1;
        membership.mReadTexts.Add(INT32_MAX);
        QElapsedTimer timer;
        timer.start();
        // Marking n unread moves n + 1 up to the mark into the set, which is mark - n numbers.
        // Here that is about two billion.
        QVERIFY(!membership.MarkUnread(5));
        QVERIFY(timer.elapsed() < 1000);
        // A refused call must leave both mark and set as they were.
        QCOMPARE(membership.iHighAllReadLMark, INT32_MAX - 1);
        QCOMPARE(membership.ReadTexts(), QList<int>{INT32_MAX});
        // One past the limit: mark - n is MaxMarkUnreadSpan + 1. The next call uses a number one
        // higher, so the span equals the limit exactly and is accepted.
        QVERIFY(!membership.MarkUnread(INT32_MAX - 2 - TLyskomMembership::MaxMarkUnreadSpan));
        QVERIFY(membership.MarkUnread(INT32_MAX - 1 - TLyskomMembership::MaxMarkUnreadSpan));
        QCOMPARE(membership.iHighAllReadLMark, INT32_MAX - 2 - TLyskomMembership::MaxMarkUnreadSpan);
        // The span moved out of the mark, plus INT32_MAX, which was in the set from the start.
        QCOMPARE(membership.ReadTexts().size(), qsizetype(TLyskomMembership::MaxMarkUnreadSpan + 1));
        QCOMPARE(membership.ReadTexts().first(), INT32_MAX - TLyskomMembership::MaxMarkUnreadSpan);
        QCOMPARE(membership.ReadTexts().last(), INT32_MAX);
    }

    // Marking a text that is already read must neither make the membership dirty nor queue
    // anything. 9 is covered by the mark 10 and 14 is in the set; 12 is new and does both.
    void markReadQueuesOnlyNewNumbers()
    {
        // The queue lives outside the membership object, so it is emptied here and again at the
        // end to keep this test apart from the others.
        ResetReadMarkQueue();
        TLyskomMembership membership;
        membership.mConfNo = 12;
        membership.iHighAllReadLMark = 10;
        membership.mReadTexts.Add(14);
        membership.MarkRead(9, true);
        membership.MarkRead(14, true);
        QCOMPARE(membership.mbDirty.load(), false);
        QCOMPARE(QueuedReadMarks(), QList<int>());
        membership.MarkRead(12, true);
        QCOMPARE(membership.mbDirty.load(), true);
        QCOMPARE(ReadMarkConf(), 12);
        QCOMPARE(QueuedReadMarks(), QList<int>{12});
        ResetReadMarkQueue();
    }

    // Runs the work on a second thread and returns its result, because UnreadCount behaves
    // differently on the window thread. Qt Test does not run this slot as a test, since it takes
    // an argument.
    static int onWorker(const std::function<int()> &work)
    {
        int result = -1;
        std::thread worker([&] { result = work(); });
        // Joining before the return makes the result ready to read and keeps the captured
        // references valid while the worker uses them.
        worker.join();
        return result;
    }

    // The count is the highest local number minus the mark, minus the set members up to that
    // highest number. The rows also say which requests this costs and whether the unread flag
    // survives.
    void unreadCount_data()
    {
        QTest::addColumn<bool>("hasUnread");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QList<int>>("set");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<bool>("hasUnreadAfter");
        // Conference 7: first local number 11, 20 texts: highest 30.
        QTest::newRow("30 - 25 - {27}") << true << 25 << QList<int>{27} << 4 << QList<int>{50} << true;
        // A cleared flag ends the count before the conference is needed, so the server is not
        // asked even though 4 texts would be counted.
        QTest::newRow("no unread flag: no request") << false << 25 << QList<int>{27} << 0 << QList<int>{} << false;
        // Subtracting both set members would give 30 - 30 - 2 = -2. They lie above the highest
        // known number, so they do not count and the result is 0.
        QTest::newRow("read above a stale highest never goes below 0") << true << 30 << QList<int>{31, 32} << 0
                                                                        << QList<int>{50} << false;
        // 27 is subtracted but 31 is above 30, so the count is 30 - 25 - 1 = 4.
        QTest::newRow("only numbers up to the highest count") << true << 25 << QList<int>{27, 31} << 4
                                                               << QList<int>{50} << true;
        // A count of 0 from a loaded conference clears the flag, so later counts can stop early.
        QTest::newRow("all read clears the flag") << true << 30 << QList<int>{} << 0 << QList<int>{50} << false;
    }
    void unreadCount()
    {
        QFETCH(bool, hasUnread);
        QFETCH(int, mark);
        QFETCH(QList<int>, set);
        QFETCH(int, expected);
        QFETCH(QList<int>, requests);
        QFETCH(bool, hasUnreadAfter);
        // Answers both levels with the same highest number, 11 + 20 - 1 = 30, so the expected
        // counts hold whichever level is used. The request list then proves that only 50 is sent.
        fake->communication->handler = [](int r, const QByteArray &) {
            return r == 50 ? Answer::node(confReply("C", 11, 20)) : Answer::node(uconfReply("C", 30));
        };
        TLyskomMembership membership;
        membership.mConfNo = 7;
        membership.mHasUnread = hasUnread;
        membership.iHighAllReadLMark = mark;
        for (int n : set)
            membership.mReadTexts.Add(n);
        // Counted by a worker, which loads the conference first.
        QCOMPARE(onWorker([&] { return membership.UnreadCount(); }), expected);
        QCOMPARE(fake->communication->requests(), requests);
        QCOMPARE(membership.mHasUnread.load(), hasUnreadAfter);
    }

    // The window thread counts from a loaded conference only and never asks the server.
    void unreadCountOnWindowThread()
    {
        fake->communication->handler = [](int r, const QByteArray &) {
            return r == 50 ? Answer::node(confReply("C", 11, 20)) : Answer::node(uconfReply("C", 30));
        };
        TLyskomMembership membership;
        membership.mConfNo = 7;
        membership.mHasUnread = true;
        membership.iHighAllReadLMark = 25;
        // The test itself runs on the window thread. The 0 here means "not known yet", so the
        // unread flag has to stay set for a later count.
        QCOMPARE(membership.UnreadCount(), 0);
        QCOMPARE(fake->communication->requests(), QList<int>{});
        QCOMPARE(membership.mHasUnread.load(), true);
        // Loads the conference object that UnreadCount looks up, after which 30 - 25 = 5 can be
        // counted without another request.
        GetConference(7)->LoadFull();
        QCOMPARE(membership.UnreadCount(), 5);
        QCOMPARE(fake->communication->requests(), QList<int>{50});
    }

    void unreadCountAfterFailedLoad()
    {
        fake->communication->handler = [](int, const QByteArray &) { return Answer::error(Tervax::ConnectionLost); };
        TLyskomMembership membership;
        membership.mConfNo = 7;
        membership.mHasUnread = true;
        QCOMPARE(onWorker([&] { return membership.UnreadCount(); }), 0);
        // The failure says nothing about unread texts: the next count asks again.
        QCOMPARE(membership.mHasUnread.load(), true);
        QCOMPARE(onWorker([&] { return membership.UnreadCount(); }), 0);
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QCOMPARE(fake->communication->requests(), (QList<int>{50, 50}));
    }

    void loadFromCollection()
    {
        // The numbers are out of order on purpose. 9 directly follows last_text_read 8, so loading
        // moves the mark to 9 and leaves the sorted set {12, 14}.
        auto readTexts = LocalCollection::make({{"", v(12)}, {"", v(9)}, {"", v(14)}});
        auto full = LocalCollection::make({{"position", v(0)},
                                           {"last_time_read", v(timeNode(2003, 2, 4, 5, 6, 7))},
                                           {"conference", v(6)},
                                           {"priority", v(200)},
                                           {"last_text_read", v(8)},
                                           {"read_texts", v(readTexts)},
                                           {"added_by", v(5)},
                                           {"added_at", v(timeNode(2000, 0, 2, 3, 4, 5))},
                                           {"type", v(LocalCollection::make({{"invitation", v("1")},
                                                                             {"passive", v("0")},
                                                                             {"secret", v("1")}}))}});
        TLyskomMembership m;
        m.LoadFromCollection(full);
        QCOMPARE(m.mConfNo, 6);
        QCOMPARE(m.mPriority, 200);
        QCOMPARE(m.mLastTimeRead, QDateTime(QDate(2003, 3, 4), QTime(5, 6, 7)));
        QCOMPARE(m.iHighAllReadLMark, 9);
        QCOMPARE(m.ReadTexts(), (QList<int>{12, 14}));
        QCOMPARE(m.mAddedBy, 5);
        QCOMPARE(m.mAddedAt, QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(m.mInvitation, true);
        QCOMPARE(m.mPassive, false);
        QCOMPARE(m.mSecret, true);
        // Loading from a node also marks the membership as dirty.
        QCOMPARE(m.mbDirty.load(), true);

        // An old-style node has no added_by, added_at or type: those fields stay.
        auto old = LocalCollection::make({{"last_time_read", v(timeNode(2003, 2, 4, 5, 6, 7))},
                                          {"conference", v(6)},
                                          {"priority", v(100)},
                                          {"last_text_read", v(13)},
                                          {"read_texts", v(LocalCollection::make())}});
        m.LoadFromCollection(old);
        QCOMPARE(m.mPriority, 100);
        QCOMPARE(m.iHighAllReadLMark, 13);
        // The mark 13 covers 12, which is dropped. The empty read_texts list does not clear the
        // set, so 14 from the first load remains, and the mark does not run on over it.
        QCOMPARE(m.ReadTexts(), QList<int>{14});
        QCOMPARE(m.mAddedBy, 5);
        QCOMPARE(m.mInvitation, true);
        QCOMPARE(m.mSecret, true);

        TLyskomMembership copy;
        // Added before the copy so that the set has two members to carry over.
        m.mReadTexts.Add(20);
        copy.Assign(m);
        QCOMPARE(copy.mConfNo, 6);
        QCOMPARE(copy.iHighAllReadLMark, 13);
        QCOMPARE(copy.ReadTexts(), (QList<int>{14, 20}));
        // Assign copies the conference number, the mark and the read set, but not who added the
        // member or the invitation flag, which keep their defaults.
        QCOMPARE(copy.mAddedBy, 0);
        QCOMPARE(copy.mInvitation, false);
    }

    // A read set of 200,000 numbers, sent in descending order, marked unread from below and
    // taken into the mark in one step: each step rebuilds the set once, so this takes well
    // under a second where one number at a time would take minutes.
    void largeReadSets()
    {
        constexpr int Top = 200001;
        auto readTexts = LocalCollection::make();
        // Leaves out 2, so the mark stays at 1 after loading and the whole run from 3 to Top, Top
        // - 2 numbers, has to remain in the set.
        for (int n = Top; n >= 3; --n)
            readTexts->add("", v(n));
        auto node = LocalCollection::make({{"conference", v(6)}, {"last_text_read", v(1)}, {"read_texts", v(readTexts)}});
        QElapsedTimer timer;
        timer.start();
        TLyskomMembership m;
        m.LoadFromCollection(node);
        QCOMPARE(m.iHighAllReadLMark, 1);
        QCOMPARE(m.mReadTexts.Count(), Top - 2);
        QCOMPARE(m.mReadTexts.First(), 3);
        QCOMPARE(m.mReadTexts.Last(), Top);
        // Closes the gap at 2, and the mark runs over the entire set up to Top in this single
        // call.
        m.MarkRead(2, false);
        QCOMPARE(m.iHighAllReadLMark, Top);
        QCOMPARE(m.mReadTexts.Count(), 0);
        m.mReadTexts.Add(Top + 5);
        // Moves 2 to Top back into the set, Top - 1 numbers, and with Top + 5 the set holds Top.
        // The span is 200,000, so MaxMarkUnreadSpan must be at least that for this call to
        // succeed.
        m.MarkUnread(1);
        QCOMPARE(m.iHighAllReadLMark, 0);
        QCOMPARE(m.mReadTexts.Count(), Top);
        // Keys takes an index from 0. The set starts at 2, so index Top - 2 holds Top, which shows
        // that the run has no holes.
        QCOMPARE(m.mReadTexts.Keys(Top - 2), Top);
        QCOMPARE(m.mReadTexts.Last(), Top + 5);
        // Drops 2 to Top - 1 at once. Top stays in the set although it directly follows the new
        // mark.
        m.SetLastTextRead(Top - 1);
        QCOMPARE(m.ReadTexts(), (QList<int>{Top, Top + 5}));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }

    void membershipDump()
    {
        TLyskomMembership m;
        m.mConfNo = 6;
        m.mPriority = 100;
        m.iHighAllReadLMark = 4;
        m.mReadTexts.Add(7);
        m.mReadTexts.Add(9);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        m.Dump(buffer);
        const QList<QByteArray> lines = buffer.data().split('\n');
        // The dump starts with an empty line and ends with a line feed, so the 13 parts are 12
        // lines and an empty end.
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines[0], QByteArray());
        QCOMPARE(lines[1], QByteArray(48, '='));
        QCOMPARE(lines[2], QByteArray(" Conference number: 6"));
        QCOMPARE(lines[4], QByteArray(" Priority         : 100"));
        QCOMPARE(lines[5], QByteArray(" iHighAllReadLMark: 4"));
        QCOMPARE(lines[6], QByteArray(" mHasUnread       : FALSE"));
        QCOMPARE(lines[9], QByteArray(" Read texts:"));
        // Read texts are written one to a line in ascending order.
        QCOMPARE(lines[10], QByteArray("7"));
        QCOMPARE(lines[11], QByteArray("9"));
    }

    // Request 99 is tried first, and 46 is the older way to get the same list, used when the
    // server answers 99 with error 2. If both fail, the status is E_UNEXPECTED.
    void membershipListFallback_data()
    {
        QTest::addColumn<int>("error99");
        QTest::addColumn<bool>("refuse46");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<int>("status");
        QTest::newRow("99 answers") << 0 << false << QList<int>{99} << 0;
        QTest::newRow("99 not implemented: 46") << 2 << false << QList<int>{99, 46} << 0;
        QTest::newRow("both refused") << 2 << true << QList<int>{99, 46} << int(E_UNEXPECTED);
    }
    void membershipListFallback()
    {
        QFETCH(int, error99);
        QFETCH(bool, refuse46);
        QFETCH(QList<int>, requests);
        QFETCH(int, status);
        fake->communication->handler = [=](int r, const QByteArray &) {
            if ((r == 99 && error99) || (r == 46 && refuse46))
                return Answer::error(r == 99 ? error99 : 10);
            // The two requests report different conferences, 6 for 99 and 8 for 46, so the
            // membership check below reveals which reply was used.
            auto item = LocalCollection::make({{"conference", v(r == 99 ? 6 : 8)}});
            return Answer::node(LocalCollection::make({{"", v(item)}}));
        };
        ILKCollectionPtr list;
        QCOMPARE(FetchMembershipList(list, 5), status);
        QCOMPARE(fake->communication->requests(), requests);
        // The fallback repeats the same arguments, beginning with the person number 5.
        for (const Sent &s : fake->communication->sent())
            QCOMPARE(s.arguments, QByteArray("5 0 30000 1"));
        bool failed = false;
        // Of 3 and 8 only 8 can be found, and just in the reply to 46, so the result is true in
        // the fallback row alone. The failed flag separates "not a member" from "could not find
        // out".
        const bool member = IsMemberOfAny(5, {3, 8}, &failed);
        QCOMPARE(failed, status != 0);
        QCOMPARE(member, status == 0 && error99 != 0);
        if (status == 0)
            QCOMPARE(GetNodeCount(list), 1);
        else
            QVERIFY(!list);
    }

    // The first line feed divides subject from body, and one carriage return before it is dropped.
    // A text without a line feed yields neither, while later line feeds stay in the body.
    void subjectAndBody_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("CR LF") << QByteArray("Hi\r\nthere") << QByteArray("Hi") << QByteArray("there");
        QTest::newRow("subject only") << QByteArray("Hi\n") << QByteArray("Hi") << QByteArray();
        QTest::newRow("no line feed") << QByteArray("Hi there") << QByteArray() << QByteArray();
        QTest::newRow("starts with a line feed") << QByteArray("\nbody\nmore") << QByteArray() << QByteArray("body\nmore");
        QTest::newRow("one CR dropped") << QByteArray("a\r\r\nb") << QByteArray("a\r") << QByteArray("b");
    }
    void subjectAndBody()
    {
        QFETCH(QByteArray, text);
        const TLyskomText t(5, text);
        // QTEST compares with the column of that name in the current row, so the expected values
        // need no QFETCH.
        QTEST(t.Subject(), "subject");
        QTEST(t.Body(), "body");
    }

    // misc_info is a flat list in which order carries the meaning. A recipient or link entry
    // starts a new item, and the entries after it fill in that item until the next one starts. The
    // nine entries here become three items.
    void decodeMiscInfo()
    {
        // Two different times, so that received_at and sent_at cannot be mixed up unnoticed.
        const auto t = timeNode(2010, 5, 1, 12, 0, 0);
        const auto u = timeNode(2011, 6, 2, 13, 0, 0);
        auto misc = LocalCollection::make({{"recipient", v(5)},
                                           {"local_no", v(17)},
                                           {"received_at", v(t)},
                                           {"comment_to", v(1000)},
                                           {"sender", v(8)},
                                           {"sent_at", v(u)},
                                           {"recipient", v(6)},
                                           {"sender", v(9)},
                                           {"local_no", v(3)}});
        auto node = LocalCollection::make({{"creation_time", v(t)},
                                           {"author", v(44)},
                                           {"no_of_lines", v(2)},
                                           {"no_of_chars", v(30)},
                                           {"no_of_marks", v(1)},
                                           {"misc_info", v(misc)}});
        TextStatType status;
        DecodeTextStat(status, node);
        QCOMPARE(status.mAuthor, 44);
        QCOMPARE(status.mLineCount, 2);
        QCOMPARE(status.mCharCount, 30);
        QCOMPARE(status.mMarkCount, 1);
        QCOMPARE(status.mCreationTime, QDateTime(QDate(2010, 6, 1), QTime(12, 0)));
        QCOMPARE(status.MiscInfoCount(), 3);
        QCOMPARE(status.AuxItemCount(), 0);
        auto *r1 = dynamic_cast<TMiscInfoRcpt *>(status.MiscInfo(0));
        QVERIFY(r1);
        QCOMPARE(r1->mConfNo, 5);
        QCOMPARE(r1->mLocalNo, 17);
        QCOMPARE(r1->mReceivedAt, QDateTime(QDate(2010, 6, 1), QTime(12, 0)));
        // The sender 8 comes after comment_to and so belongs to the link. The recipient before it
        // keeps 0.
        QCOMPARE(r1->mSender, 0);
        auto *link = dynamic_cast<TMiscInfoCommTo *>(status.MiscInfo(1));
        QVERIFY(link);
        QCOMPARE(link->mTextNo, 1000);
        QCOMPARE(link->mSender, 8);
        QCOMPARE(link->mSentAt, QDateTime(QDate(2011, 7, 2), QTime(13, 0)));
        auto *r2 = dynamic_cast<TMiscInfoRcpt *>(status.MiscInfo(2));
        QVERIFY(r2);
        QCOMPARE(r2->mConfNo, 6);
        QCOMPARE(r2->mLocalNo, 3);
        QCOMPARE(r2->mSender, 9);
        // An index outside the list gives null instead of reading past either end.
        QVERIFY(!status.MiscInfo(3));
        QVERIFY(!status.MiscInfo(-1));
    }

    void decodeMalformedOrder()
    {
        const auto t = timeNode(2010, 5, 1, 12, 0, 0);
        // Items that describe nothing fitting before them are ignored.
        auto misc = LocalCollection::make({{"local_no", v(4)},
                                           {"sender", v(3)},
                                           {"footnote_to", v(50)},
                                           {"sender", v(7)},
                                           {"local_no", v(8)},
                                           {"sent_at", v(t)},
                                           {"commented_in", v(51)},
                                           {"sent_at", v(t)},
                                           {"received_at", v(t)},
                                           {"unknown_kind", v(1)},
                                           {"bcc_recipient", v(9)},
                                           {"sent_at", v(t)}});
        TextStatType status;
        DecodeTextStat(status, LocalCollection::make({{"misc_info", v(misc)}}));
        QCOMPARE(status.MiscInfoCount(), 3);
        auto *foot = dynamic_cast<TMiscInfoFootTo *>(status.MiscInfo(0));
        QVERIFY(foot);
        QCOMPARE(foot->mTextNo, 50);
        // The sent_at entry comes after a local_no that was ignored, so an ignored entry does not
        // end the current item.
        QCOMPARE(foot->mSentAt, QDateTime(QDate(2010, 6, 1), QTime(12, 0)));
        auto *in = dynamic_cast<TMiscInfoCommIn *>(status.MiscInfo(1));
        QVERIFY(in);
        QCOMPARE(in->mSentAt, QDateTime());
        auto *bcc = dynamic_cast<TMiscInfoBCC *>(status.MiscInfo(2));
        QVERIFY(bcc);
        QCOMPARE(bcc->mLocalNo, 0);
        // A recipient takes a sent time even when no local number or receiving time came before
        // it.
        QCOMPARE(bcc->mSentAt, QDateTime(QDate(2010, 6, 1), QTime(12, 0)));
    }

    // Questions asked of a cached status: recipients of each kind, aux items.
    void questions()
    {
        auto misc = LocalCollection::make({{"recipient", v(5)},
                                           {"local_no", v(17)},
                                           {"cc_recipient", v(6)},
                                           {"local_no", v(3)},
                                           {"bcc_recipient", v(9)},
                                           {"local_no", v(40)},
                                           {"footnote_to", v(200)}});
        // Builds one aux item. The flags alternate between 0 and 1, so a flag read from a
        // neighbouring key gives a wrong value.
        auto aux = [](int no, int tag, int creator, const char *data) {
            auto flags = LocalCollection::make({{"deleted", v("0")}, {"inherit", v("1")}, {"secret", v("0")},
                                                {"hide_creator", v("1")}, {"dont_garb", v("0")}});
            return v(LocalCollection::make({{"aux_no", v(no)},
                                            {"tag", v(tag)},
                                            {"creator", v(creator)},
                                            {"created_at", v(timeNode(2012, 0, 1, 0, 0, 0))},
                                            {"flags", v(flags)},
                                            {"inherit_limit", v(2)},
                                            {"data", v(data)}}));
        };
        auto auxItems = LocalCollection::make({{"", aux(1, 1, 30, "text/plain")},
                                               {"", aux(2, 6, 31, "")},
                                               {"", aux(3, 8, 99, "x")},
                                               {"", aux(4, 6, 99, "")}});
        // Texts 100 and 200 refer to each other as footnote and footnoted text. Any other number,
        // such as 300 below, is refused and stands for a text that cannot be fetched.
        fake->communication->handler = [=](int r, const QByteArray &a) {
            if (r == 90 && a == "100")
                return Answer::node(LocalCollection::make({{"misc_info", v(misc)}, {"aux_items", v(auxItems)}}));
            if (r == 90 && a == "200")
                return Answer::node(LocalCollection::make(
                    {{"misc_info", v(LocalCollection::make({{"recipient", v(9)}, {"footnoted_in", v(100)}}))}}));
            return Answer::error(14, 0);
        };
        ConfAndListArray pairs;
        // The normal kind also matches carbon and blind copies, so all three recipients are
        // returned, as pairs of conference and local number. Asking for the CC kind returns just
        // conference 6.
        GetRecipientList<TMiscInfoNormal>(pairs, 100);
        QCOMPARE(pairs, (ConfAndListArray{{5, 17}, {6, 3}, {9, 40}}));
        GetRecipientList<TMiscInfoCC>(pairs, 100);
        QCOMPARE(pairs, (ConfAndListArray{{6, 3}}));
        // Text 0 must also empty the list, which still holds the pair from the call before.
        GetRecipientList<TMiscInfoNormal>(pairs, 0);
        QCOMPARE(pairs, ConfAndListArray{});
        QCOMPARE(LocalNoInConf(9, 100), 40);
        QCOMPARE(LocalNoInConf(6, 100), 3);
        // 0 means no local number: the conference is not a recipient, the conference number is 0,
        // or the text could not be fetched.
        QCOMPARE(LocalNoInConf(7, 100), 0);
        QCOMPARE(LocalNoInConf(0, 100), 0);
        QCOMPARE(LocalNoInConf(5, 300), 0);

        const TextStatPtr status = GetTextStat(100);
        QVERIFY(status);
        // The index counts matching items, not positions in the whole list. Index 3 is therefore
        // null for recipients, although position 3 holds the footnote link, and index 0 of the
        // TMiscInfoGText kind finds that link.
        auto *second = status->FindMiscInfo<TMiscInfoNormal>(1);
        QVERIFY(second);
        QCOMPARE(second->mConfNo, 6);
        QVERIFY(!status->FindMiscInfo<TMiscInfoNormal>(3));
        QCOMPARE(status->FindMiscInfo<TMiscInfoGText>(0)->mTextNo, 200);
        QList<int> seen;
        status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *m) { seen.append(m->mConfNo); });
        QCOMPARE(seen, (QList<int>{5, 6, 9}));

        const TAuxItem *item = status->AuxItem(0);
        QVERIFY(item);
        QCOMPARE(item->AuxNo, 1);
        QCOMPARE(item->Tag, 1);
        QCOMPARE(item->Creator, 30);
        QCOMPARE(item->CreatedAt, QDateTime(QDate(2012, 1, 1), QTime(0, 0)));
        QCOMPARE(item->Deleted, false);
        QCOMPARE(item->Inherit, true);
        QCOMPARE(item->Secret, false);
        QCOMPARE(item->HideCreator, true);
        QCOMPARE(item->DontGarb, false);
        QCOMPARE(item->InheritLimit, 2);
        QCOMPARE(item->Data, QByteArray("text/plain"));
        QVERIFY(!status->AuxItem(4));

        int index = -1;
        // The last three arguments are aux number, tag and creator, where 0 matches anything. The
        // position of the first match goes into index, counted from 0, so aux number 2 is at index
        // 1.
        QVERIFY(FindAuxItem(index, 100, 0, 6, 0));
        QCOMPARE(index, 1);
        QVERIFY(!FindAuxItem(index, 100, 0, 7, 99));
        // The item at index 1 has tag 6 too, but its creator is 31, so the search goes on to index
        // 3.
        QVERIFY(FindAuxItem(index, 100, 0, 6, 99));
        QCOMPARE(index, 3);
        QVERIFY(FindAuxItem(index, 100, 3, 0, 0));
        QCOMPARE(index, 2);
        // With all three criteria 0 the call finds nothing rather than the first item.
        QVERIFY(!FindAuxItem(index, 100, 0, 0, 0));
        QVERIFY(!FindAuxItem(index, 300, 0, 6, 0));

        // The direction of the link decides: text 100 has footnote_to, so it is a footnote, while
        // text 200 has footnoted_in, so it has one. An unknown text or text 0 answers no.
        QVERIFY(IsCommentOrFootnote(100));
        QVERIFY(!HasCommentsOrFootnotes(100));
        QVERIFY(HasCommentsOrFootnotes(200));
        QVERIFY(!IsCommentOrFootnote(200));
        QVERIFY(!IsCommentOrFootnote(0));
        QVERIFY(!IsCommentOrFootnote(300));

        // A member only of the blind-copy recipient: not sent to a member conference.
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = 9;
        PutMembership(membership);
        QVERIFY(!SentToMemberConf(100));
        // Conference 9 is an ordinary recipient of text 200, so the same membership counts here.
        QVERIFY(SentToMemberConf(200));
        membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = 6;
        PutMembership(membership);
        // Conference 6 is a carbon copy recipient of text 100, and that counts where the blind
        // copy did not.
        QVERIFY(SentToMemberConf(100));
        QVERIFY(!SentToMemberConf(300));
    }
};

// Supplies main() with a core application and no GUI. The moc file is included after it because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
