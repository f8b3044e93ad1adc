// The caches against a fake server: one request per item, fallbacks, remembered failures,
// shared ownership across a clear, session generations and the session information.
#include "tst_model_fake.h"

#include "core/caches.h"
#include "core/logon.h"
#include "core/markasread.h"
#include "core/membershiploading.h"
#include "core/sessioninfo.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usermessagequeue.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace ModelTest;

namespace {

// Builds a status reply in which the author and the recipient's local number both equal the
// argument. Handlers pass the requested text number, so a test can tell from mAuthor which text a
// reply was made for. The recipient is conference 3 throughout.
Answer textStat(int author)
{
    auto misc = LocalCollection::make({{"recipient", v(3)}, {"local_no", v(author)}});
    return Answer::node(LocalCollection::make({{"author", v(author)}, {"misc_info", v(misc)}}));
}

} // namespace

// Each test scripts the server by setting fake->communication->handler, which receives the request
// number and its argument string and returns an Answer. The test then calls the cache functions
// and compares requests() or sent() with the exact list expected. An extra request fails a test
// just as a missing one does, which is how caching is told from asking again.
class TestCaches : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeFactory> fake;

private slots:
    void initTestCase() { InitializeCoreModule(); }
    // Qt Test runs this before each test function and also before each data row. The rows depend
    // on it: textStatFailures() ends with a good status cached for text 77, and the next row
    // expects that same number to be fetched and to fail.
    void init()
    {
        fake = installFake();
        StartNewSessionGeneration();
    }
    void cleanupTestCase() { FinalizeCoreModule(); }

    void textStatFailures_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("no such text: remembered") << 14 << true;
        QTest::newRow("no permission: remembered") << 12 << true;
        QTest::newRow("temporary failure: asked again") << 45 << false;
        QTest::newRow("login first: asked again") << 6 << false;
        // The cast is needed because the column was declared as int, and Qt Test requires the
        // streamed value to have exactly the column's type.
        QTest::newRow("connection lost: asked again") << int(Tervax::ConnectionLost) << false;
        QTest::newRow("no answer in time: asked again") << int(Tervax::TimedOut) << false;
        QTest::newRow("not connected: asked again") << int(Tervax::NotConnected) << false;
    }
    void textStatFailures()
    {
        QFETCH(int, error);
        QFETCH(bool, remembered);
        fake->communication->handler = [error](int, const QByteArray &) { return Answer::error(error); };
        // The counters are compared as differences, so whatever earlier tests or rows have counted
        // does not matter.
        const int hits = TextStatCacheStats.Hits;
        const int misses = TextStatCacheStats.Misses;
        QVERIFY(!GetTextStat(77));
        QVERIFY(!GetTextStat(77));
        // HasTextStat() is true for a remembered failure although GetTextStat() returned null. It
        // tells that the answer is known, not that a status exists.
        QCOMPARE(HasTextStat(77), remembered);
        // The outer parentheses keep the preprocessor from splitting the braced lists at their
        // commas into extra macro arguments.
        QCOMPARE(fake->communication->requests(), (remembered ? QList<int>{90} : QList<int>{90, 90}));
        // A remembered failure counts as one miss and then one hit, the hit returning null. One
        // that is not remembered counts as two misses and sends two requests.
        QCOMPARE(TextStatCacheStats.Hits - hits, remembered ? 1 : 0);
        QCOMPARE(TextStatCacheStats.Misses - misses, remembered ? 1 : 2);
        // Invalidating forgets a remembered failure.
        InvalidateTextStat(77);
        fake->communication->clearSent();
        fake->communication->handler = [](int, const QByteArray &) { return textStat(5); };
        QCOMPARE(GetTextStat(77)->mAuthor, 5);
        QCOMPARE(fake->communication->requests(), QList<int>{90});
    }

    void textStatFallback_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("not implemented") << 2;
        QTest::newRow("obsolete") << 3;
    }
    void textStatFallback()
    {
        QFETCH(int, error);
        // Request 90 is refused as one the server does not have, while any other request gets a
        // status. That makes the fallback visible in the list of sent requests.
        fake->communication->handler = [error](int r, const QByteArray &a) {
            return r == 90 ? Answer::error(error) : textStat(a.toInt());
        };
        QCOMPARE(GetTextStat(10)->mAuthor, 10);
        QCOMPARE(GetTextStat(11)->mAuthor, 11);
        QCOMPARE(GetTextStat(10)->mAuthor, 10);
        // Text 10 is tried with 90, refused, and fetched with 26. Text 11 goes straight to 26
        // because the refusal is remembered for the session, not for the text. The second call for
        // 10 is served from the cache and sends nothing.
        QCOMPARE(fake->communication->sent(), (QList<Sent>{{90, "10", false}, {26, "10", false}, {26, "11", false}}));
        QCOMPARE(UseNewTextStat.load(), false);
        // The next session asks with get-text-stat again.
        StartNewSessionGeneration();
        fake->communication->clearSent();
        GetTextStat(12);
        // The new generation makes 90 the first choice again, and its refusal turns UseNewTextStat
        // off once more. The true checked after ClearAllCaches() is therefore the work of the
        // clear, not left over from the new generation.
        QCOMPARE(fake->communication->requests(), (QList<int>{90, 26}));
        ClearAllCaches();
        QCOMPARE(UseNewTextStat.load(), true);
    }

    void textBodies()
    {
        fake->communication->handler = [](int r, const QByteArray &a) {
            // The whole argument string is matched, so a request for text 5 with other bounds
            // would fall through to TimedOut and fail the test.
            if (a == "5 0 1000000")
                return Answer::result(QByteArray("Subject\nBody"));
            if (a == "6 0 1000000")
                return Answer::error(14, 6);
            return Answer::error(Tervax::TimedOut);
        };
        const int hits = TextCacheStats.Hits;
        const int misses = TextCacheStats.Misses;
        const TLyskomTextPtr text = GetText(5);
        QVERIFY(text);
        QCOMPARE(text->mTextNo, 5);
        QCOMPARE(text->Subject(), QByteArray("Subject"));
        // Comparing the pointers shows that the second call returns the cached object itself and
        // not an equal copy.
        QCOMPARE(GetText(5), text);
        QVERIFY(!GetText(6));
        QVERIFY(!GetText(6));
        QVERIFY(!GetText(7));
        QVERIFY(!GetText(7));
        QVERIFY(!GetText(0));
        // The four requests are one for text 5, one for text 6 and two for text 7, whose timeout
        // is not remembered. Number 0 returns null without a request.
        QCOMPARE(fake->communication->requests(), (QList<int>{25, 25, 25, 25}));
        // The hits are the second calls for texts 5 and 6, the latter a remembered failure. The
        // misses are 5, 6, 7 and 7 again, so text 0 is counted in neither.
        QCOMPARE(TextCacheStats.Hits - hits, 2);
        QCOMPARE(TextCacheStats.Misses - misses, 4);
        TLyskomTextPtr found;
        // A remembered failure has a valid index but a null text, whereas a text that is not
        // cached gives -1. Callers must check both, since an index alone does not promise a text.
        QVERIFY(FindCachedText(6, found) >= 0);
        QVERIFY(!found);
        QCOMPARE(FindCachedText(7), -1);
        RemoveCachedText(5);
        QCOMPARE(FindCachedText(5), -1);
        // StoreText never replaces an entry.
        StoreText(std::make_shared<TLyskomText>(6, "x\ny"), false);
        // The null entry left by the failed fetch counts as an entry too, so the text just offered
        // for number 6 is ignored.
        QVERIFY(!GetText(6));
    }

    // Threads asking for the same uncached status share one request; other numbers go
    // on meanwhile.
    void oneRequestPerNumber()
    {
        // Counts the requests for text 40 that have reached the handler, where they are held until
        // release is set.
        std::atomic<int> inFlight{0};
        std::atomic<bool> release{false};
        fake->communication->handler = [&](int, const QByteArray &a) {
            if (a == "40") {
                ++inFlight;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return textStat(a.toInt());
        };
        constexpr int Threads = 8;
        // The vector has its full size before the threads start, and each thread writes only its
        // own element, so no lock is needed. The elements are read after the joins.
        std::vector<TextStatPtr> results(Threads);
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i)
            threads.emplace_back([&results, i] { results[size_t(i)] = GetTextStat(40); });
        // Waits until a request for 40 is held in the handler. Without this the call for 41 could
        // finish before 40 was being fetched and would prove nothing.
        QTRY_COMPARE(inFlight.load(), 1);
        // Another number is served while 40 is still being fetched.
        QCOMPARE(GetTextStat(41)->mAuthor, 41);
        // Must come before the joins, because the thread whose request is held in the handler
        // cannot end until it is set.
        release = true;
        for (auto &t : threads)
            t.join();
        for (const auto &r : results)
            QCOMPARE(r, results[0]);
        // Needed besides the loop above, since eight null results would also compare equal to one
        // another.
        QVERIFY(results[0]);
        // One request is for 40 and one for 41. Had each of the eight threads asked for itself,
        // the list would hold nine entries.
        QCOMPARE(fake->communication->requests(), (QList<int>{90, 90}));
    }

    // The event thread appends links to a cached status while others walk it (TSan).
    void appendWhileWalking()
    {
        auto status = std::make_shared<TextStatType>();
        auto first = std::make_unique<TMiscInfoRcpt>();
        first->mConfNo = 1;
        // This recipient is in place before the appender starts, so the final count is 1 + 2000 =
        // 2001, the number on which the walking loop ends.
        status->AddMiscInfo(std::move(first));
        std::thread appender([status] {
            for (int n = 1; n <= 2000; ++n) {
                auto link = std::make_unique<TMiscInfoCommIn>();
                link->mTextNo = n;
                status->AddMiscInfo(std::move(link));
            }
        });
        bool ordered = true;
        while (status->MiscInfoCount() < 2001) {
            int previous = 0;
            status->ForEachMiscInfo<TMiscInfoCommIn>([&](TMiscInfoCommIn *link) {
                // Each walk must meet the links as 1, 2, 3 and so on without a gap, however many
                // have been appended so far. A skipped, repeated or misplaced link clears the flag
                // for good.
                ordered = ordered && link->mTextNo == previous + 1;
                previous = link->mTextNo;
            });
            QVERIFY(status->FindMiscInfo<TMiscInfoNormal>(0));
        }
        appender.join();
        QVERIFY(ordered);
        // The index counts from 0 and only among items of the requested type. Index 1999 is thus
        // the 2000th comment link, and the recipient at the front does not shift it.
        QCOMPARE(status->FindMiscInfo<TMiscInfoCommIn>(1999)->mTextNo, 2000);
    }

    void membershipsAndConferences()
    {
        QVERIFY(!GetMembership(0));
        QVERIFY(!GetConference(0));
        QVERIFY(!IsConferenceCached(0));
        QByteArray name;
        GetConfNameOrUnknown(0, name);
        QCOMPARE(name, QByteArray("*Unknown*"));
        fake->cache->names.insert(6, "Six");
        GetConfNameOrUnknown(6, name);
        QCOMPARE(name, QByteArray("Six"));
        // GetConfName() reports an unknown name by throwing, while GetConfNameOrUnknown() puts a
        // placeholder into the name instead. Number 7 is unknown because the fake's name table
        // holds only 6.
        QVERIFY_THROWS_EXCEPTION(NoSuchConferenceException, GetConfName(7, name));

        auto first = std::make_shared<TLyskomMembership>();
        first->mConfNo = 9;
        auto second = std::make_shared<TLyskomMembership>();
        second->mConfNo = 9;
        auto other = std::make_shared<TLyskomMembership>();
        other->mConfNo = 4;
        PutMembership(first);
        PutMembership(other);
        // A second membership for conference 9 replaces the first one, and putting the same object
        // again adds no duplicate.
        PutMembership(second);
        PutMembership(second);
        QCOMPARE(GetMembership(9), second);
        // The list starts with 1 in it to show that ListMembershipConfs() keeps what the caller
        // already has. Conference 4 comes before 9 although 9 was put first.
        QList<int32_t> confs{1};
        ListMembershipConfs(confs);
        QCOMPARE(confs, (QList<int32_t>{1, 4, 9}));
        RemoveMembership(9);
        QVERIFY(!GetMembership(9));
        QCOMPARE(second->mConfNo, 9);

        fake->communication->handler = [](int, const QByteArray &) {
            auto type = LocalCollection::make({{"letterbox", v("1")}});
            return Answer::node(LocalCollection::make({{"name", v("Old")}, {"type", v(type)}, {"highest_local_no", v(3)}}));
        };
        const TLyskomConferencePtr old = GetConference(12);
        QCOMPARE(GetConference(12), old);
        QVERIFY(IsConferenceCached(12));
        QCOMPARE(old->Name(), QByteArray("Old"));
        RemoveConference(12);
        QVERIFY(!IsConferenceCached(12));
        const TLyskomConferencePtr fresh = GetConference(12);
        QVERIFY(fresh != old);
        // GetConference() only hands out the object, and the data is fetched when a value such as
        // Name() is asked for. The fresh object has not been asked yet.
        QCOMPARE(fresh->bULoaded, false);
        QCOMPARE(old->IsLetterbox(), true);
        // The single request was made by old->Name(). IsLetterbox() is answered from the same
        // reply, even though the object has meanwhile been removed from the cache.
        QCOMPARE(fake->communication->requests(), QList<int>{78});
    }

    // What a caller holds stays usable after every kind of clear (run under ASan).
    void objectsOutliveClear()
    {
        fake->communication->handler = [](int r, const QByteArray &a) {
            if (r == 25)
                return Answer::result(QByteArray("S\nB"));
            if (r == 78)
                return Answer::node(LocalCollection::make({{"name", v("Conf")}, {"highest_local_no", v(9)}}));
            return textStat(a.toInt());
        };
        const TextStatPtr status = GetTextStat(3);
        const TLyskomTextPtr text = GetText(3);
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = 7;
        PutMembership(membership);
        const TLyskomMembershipPtr held = GetMembership(7);
        // Drops the test's own first reference, so that after the clear held is what the test
        // relies on to keep the membership alive.
        membership.reset();
        const TLyskomConferencePtr conference = GetConference(7);
        // Name() loads the conference while its session is still current. After the clear the test
        // reads mName directly, which cannot start a fetch.
        QCOMPARE(conference->Name(), QByteArray("Conf"));
        // Replacing the cached entry, invalidating it and clearing everything are three separate
        // ways for the cache to let go of a status. The one held in status must survive them all.
        StoreTextStat(3, std::make_shared<TextStatType>());
        InvalidateTextStat(3);
        ClearAllCaches();
        StartNewSessionGeneration();
        QCOMPARE(status->mAuthor, 3);
        QCOMPARE(status->FindMiscInfo<TMiscInfoRcpt>(0)->mConfNo, 3);
        QCOMPARE(text->Body(), QByteArray("B"));
        held->MarkRead(1, false);
        QCOMPARE(held->iHighAllReadLMark, 1);
        QCOMPARE(conference->mName, QByteArray("Conf"));
        QVERIFY(!HasTextStat(3));
        QCOMPARE(FindCachedText(3), -1);
        QVERIFY(!GetMembership(7));
        QVERIFY(!IsConferenceCached(7));
    }

    // A reply that arrives after a new log-on began belongs to the old session: dropped.
    void olderGenerationDropped()
    {
        fake->communication->handler = [](int r, const QByteArray &a) {
            // The new generation begins while the request is being answered, so each reply
            // returned below already belongs to an older session when the caller gets it.
            StartNewSessionGeneration();
            if (r == 25)
                return Answer::result(QByteArray("S\nB"));
            if (r == 78)
                return Answer::node(LocalCollection::make({{"name", v("Old server")}}));
            return textStat(a.toInt());
        };
        QVERIFY(!GetTextStat(3));
        // The dropped reply is not remembered as a failure either. Otherwise the new session would
        // take text 3 for missing without having asked its own server.
        QVERIFY(!HasTextStat(3));
        QVERIFY(!GetText(3));
        QCOMPARE(FindCachedText(3), -1);
        const TLyskomConferencePtr conference = GetConference(5);
        conference->LoadBasic();
        QCOMPARE(conference->bULoaded, false);
        QCOMPARE(conference->mName, QByteArray());
        QVERIFY(!GetStaticSessionInfo(8));
    }

    // The membership reload of a session that ended while it waited leaves the new
    // session's table alone and reports nothing into it.
    void membershipReloadOfOlderSession_data()
    {
        QTest::addColumn<bool>("listArrives");
        QTest::addColumn<QList<int>>("requests");
        QTest::newRow("list arrives after a new log-on began") << true << QList<int>{99};
        // When 99 fails the reload still tries 46, although the generation has changed by then.
        // Only after that fails too does it give up.
        QTest::newRow("fetch fails after a new log-on began") << false << QList<int>{99, 46};
    }
    void membershipReloadOfOlderSession()
    {
        QFETCH(bool, listArrives);
        QFETCH(QList<int>, requests);
        MyPersonNo = 6;
        fake->communication->handler = [listArrives](int r, const QByteArray &) {
            if (r == 99)
                StartNewSessionGeneration();
            if (!listArrives)
                return Answer::error(Tervax::ConnectionLost);
            // Request 52 has a usable answer, yet neither row expects it to be sent. A reload that
            // went on after the generation change would show up here as an extra request.
            if (r == 52)
                return Answer::node(LocalCollection::make({{"", v(7)}}));
            auto item = LocalCollection::make({{"conference", v(7)}, {"priority", v(100)}, {"last_text_read", v(0)}});
            return Answer::node(LocalCollection::make({{"", v(item)}}));
        };
        SubjectTreeAsyncThread scanner; // made paused
        Core::RegisterSubjectScanner(&scanner);
        {
            // The inner block ends the life of the refresh thread object before the scanner is
            // unregistered and its pause count is checked.
            TRefreshMembershipThread refresh;
            refresh.start();
            QVERIFY(Platform::waitLocally(&refresh, 10000));
        }
        // The scanner is a local object, so the registration has to be taken back before it goes
        // out of scope.
        Core::RegisterSubjectScanner(nullptr);
        QVERIFY(!GetMembership(7));
        QCOMPARE(fake->communication->requests(), requests);
        QCOMPARE(PendingMessageCount(), 0);
        // The new log-on resumes the scanner once its session is usable, not the old reload.
        QCOMPARE(scanner.PauseCount(), 1);
        scanner.Stop();
        QVERIFY(scanner.WaitFor(10000));
    }

    // 30,000 memberships with unread texts (as many as the log-on asks for) are ordered for
    // the subject scanner in well under a second, highest priority first, equal ones
    // ascending; inserting them one by one into a sorted list would take half a minute.
    void manyUnreadConferencesOrdered()
    {
        constexpr int Count = 30000;
        for (int c = 1; c <= Count; ++c) {
            auto m = std::make_shared<TLyskomMembership>();
            m->mConfNo = c;
            m->mPriority = c % 256;
            // Every seventh conference has nothing unread and must be missing from the result.
            m->mHasUnread = c % 7 != 0;
            PutMembership(m);
        }
        QList<int32_t> expected;
        for (int priority = 255; priority >= 0; --priority)
            for (int c = priority == 0 ? 256 : priority; c <= Count; c += 256)
                if (c % 7 != 0)
                    expected.append(c);
        QElapsedTimer timer;
        timer.start();
        const QList<int32_t> order = Core::UnreadConferencesInQueueOrder();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(order, expected);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    }

    void nameCache()
    {
        SetCachedName(0, "zero");
        QCOMPARE(FindCachedName(0), -1);
        SetCachedName(8, "Eight");
        SetCachedName(3, "Three");
        SetCachedName(8, "Acht");
        // The index follows the conference number, not the order of insertion: 3 is at 0 and 8 at
        // 1. Setting 8 a second time replaces its name without adding an entry.
        QCOMPARE(FindCachedName(8), 1);
        QCOMPARE(CachedName(FindCachedName(8)), QByteArray("Acht"));
        QCOMPARE(FindCachedName(4), -1);
        ClearNameCache();
        QCOMPARE(FindCachedName(3), -1);
    }

    void prefetch()
    {
        fake->communication->handler = [](int r, const QByteArray &a) {
            if (r == 50)
                return Answer::node(LocalCollection::make({{"name", v("Full")}, {"first_local_no", v(1)},
                                                           {"no_of_texts", v(a.toInt())}}));
            if (r == 78)
                return Answer::node(LocalCollection::make({{"highest_local_no", v(a.toInt() + 5)}}));
            return a == "22" ? Answer::error(14) : textStat(a.toInt());
        };
        GetTextStat(20);
        fake->communication->clearSent();
        PrefetchTextStats({20, 21, 22, 23});
        // Text 20 is already cached and is therefore skipped. The other three are requested
        // without waiting for anyone to ask for them.
        QCOMPARE(fake->communication->sent(), (QList<Sent>{{90, "21", true}, {90, "22", true}, {90, "23", true}}));
        fake->communication->clearSent();
        QCOMPARE(GetTextStat(21)->mAuthor, 21);
        QVERIFY(!GetTextStat(22));
        QCOMPARE(GetTextStat(23)->mAuthor, 23);
        // All three calls are served by the prefetched replies. This includes text 22, whose error
        // 14 is remembered as a failure just as after a direct fetch.
        QCOMPARE(fake->communication->requests(), QList<int>());

        PrefetchConferences({30, 31}, true);
        QCOMPARE(fake->communication->sent(), (QList<Sent>{{50, "30", true}, {50, "31", true}}));
        QCOMPARE(GetConference(31)->TextCount(), 31);
        QCOMPARE(GetConference(30)->HighestLocalNo(), 35);
        // TextCount() is answered by the prefetched reply to 50. HighestLocalNo() is not part of
        // that reply, so it costs one request 78, whose answer is 30 + 5 = 35.
        QCOMPARE(fake->communication->requests(), (QList<int>{50, 50, 78}));
    }

    void sessionInfo_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("noAnswer");
        // No request has the number 0, so in this row the handler fails nothing.
        QTest::newRow("all answer") << 0 << false;
        QTest::newRow("static info fails") << 84 << false;
        QTest::newRow("client version fails") << 71 << false;
        QTest::newRow("client name fails") << 70 << false;
        QTest::newRow("client name never answers") << 70 << true;
    }
    void sessionInfo()
    {
        QFETCH(int, failing);
        QFETCH(bool, noAnswer);
        fake->communication->handler = [=](int r, const QByteArray &) {
            if (r == failing)
                return noAnswer ? Answer::none() : Answer::error(42);
            if (r == 84)
                return Answer::node(LocalCollection::make({{"username", v("anna")},
                                                           {"hostname", v("host.example")},
                                                           {"ident_user", v("unknown")},
                                                           {"connection_time", v(timeNode(2020, 1, 2, 3, 4, 5))}}));
            return Answer::result(QByteArray(r == 71 ? "1.2" : "elisp-client"));
        };
        const StaticSessionInfoPtr info = GetStaticSessionInfo(17);
        // All three requests go out in this order in every row, even when the first of them fails.
        // The result is usable only if all three are answered.
        QCOMPARE(fake->communication->sent(), (QList<Sent>{{84, "17", true}, {71, "17", true}, {70, "17", true}}));
        fake->communication->clearSent();
        const StaticSessionInfoPtr again = GetStaticSessionInfo(17);
        // In the failing rows both pointers are null and compare equal. In the first row this
        // shows that the second call returned the cached object.
        QCOMPARE(again, info);
        if (failing) {
            QVERIFY(!info);
            // Not remembered: the next call asks all three again.
            QCOMPARE(fake->communication->requests(), (QList<int>{84, 71, 70}));
            return;
        }
        QVERIFY(info);
        QCOMPARE(fake->communication->requests(), QList<int>());
        QCOMPARE(info->UserName, QByteArray("anna"));
        QCOMPARE(info->HostName, QByteArray("host.example"));
        QCOMPARE(info->IdentUser, QByteArray("unknown"));
        // The month in the reply counts from 0, so the 1 given to timeNode() becomes February.
        QCOMPARE(info->ConnectionTime, QDateTime(QDate(2020, 2, 2), QTime(3, 4, 5)));
        QCOMPARE(info->ClientVersion, QByteArray("1.2"));
        QCOMPARE(info->ClientName, QByteArray("elisp-client"));
        // Person and Session stay 0 because the replies carry neither. The session number asked
        // for is not copied into the object.
        QCOMPARE(info->Person, 0);
        QCOMPARE(info->Session, 0);
        ClearSessionInfoCache();
        QCOMPARE(info->UserName, QByteArray("anna"));
    }

    void sessionInfoPrefetch()
    {
        fake->communication->handler = [](int r, const QByteArray &a) {
            if (r == 70 && a == "18")
                return Answer::error(42);
            return r == 84 ? Answer::node(LocalCollection::make({{"username", v(a.constData())}}))
                           : Answer::result(QByteArray("x"));
        };
        PrefetchStaticSessionInfo({17, 18});
        QCOMPARE(fake->communication->sent(), (QList<Sent>{{84, "17", true}, {71, "17", true}, {70, "17", true},
                                                           {84, "18", true}, {71, "18", true}, {70, "18", true}}));
        fake->communication->clearSent();
        QCOMPARE(GetStaticSessionInfo(17)->UserName, QByteArray("17"));
        QCOMPARE(fake->communication->requests(), QList<int>());
        // One failed part, here the client name, is enough to leave nothing cached for session 18.
        // The call therefore sends all three requests again instead of only the missing one.
        QVERIFY(!GetStaticSessionInfo(18));
        QCOMPARE(fake->communication->requests(), (QList<int>{84, 71, 70}));
    }

    // A slow answer for one session holds up no other session.
    void sessionInfoPerSession()
    {
        std::atomic<bool> release{false};
        std::atomic<bool> waiting{false};
        fake->communication->handler = [&](int r, const QByteArray &a) {
            // Only the first request for session 1 is held back, so requests for session 2 pass
            // through the same handler at once.
            if (a == "1" && r == 84) {
                waiting = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return r == 84 ? Answer::node(LocalCollection::make({{"username", v(a.constData())}}))
                           : Answer::result(QByteArray("x"));
        };
        StaticSessionInfoPtr slow;
        std::thread first([&] { slow = GetStaticSessionInfo(1); });
        QTRY_VERIFY(waiting.load());
        // This runs while session 1 is still held. If the two shared a lock during the fetch, the
        // call would never return, because release is set only after it.
        const StaticSessionInfoPtr quick = GetStaticSessionInfo(2);
        QVERIFY(quick);
        QCOMPARE(quick->UserName, QByteArray("2"));
        release = true;
        // The thread writes slow, so it may be read only after the join.
        first.join();
        QVERIFY(slow);
        QCOMPARE(slow->UserName, QByteArray("1"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file has to be
// included here because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCaches)
#include "tst_caches.moc"
