// The read order against a small in-process server: the order of footnotes and comments,
// cycles of comment links, passing failures that must not mark a text read, the filters,
// and the reading position itself.
#include "tst_model_fake.h"

#include "core/caches.h"
#include "core/currentreadstatus.h"
#include "core/lyskomserverconfiguration.h"
#include "core/markasread.h"
#include "core/readingwindow.h"
#include "core/readnextthread.h"
#include "core/readorder.h"
#include "core/subjecttreeasyncthread.h"
#include "platform/threads.h"

#include <QtTest>

#include <thread>

using namespace ModelTest;

namespace {

// One misc-info entry. Its place in the list carries meaning: a local_no belongs to the recipient
// before it, so text 401 with recipient 10, local_no 2, recipient 11, local_no 1 has local number
// 2 in 10 and 1 in 11.
struct Item {
    QByteArray name;
    int value;
};

// A small database: texts with their misc-info items and bodies, conferences with their
// highest local number. Local numbers go into the library's text map.
struct World {
    // Keyed by text number. A text without an entry here does not exist for the status request,
    // whatever the text map says.
    QMap<int, QList<Item>> misc;
    QMap<int, QByteArray> bodies;
    QMap<int, int> highest;
    // Text numbers whose status request gets this answer instead (once, when positive).
    QMap<int, Answer> statusOverride;
    // How many more times the override is used. Zero or no entry leaves it off; a negative count
    // moves away from zero, so the override stays on.
    QMap<int, int> overrideTimes;

    // Gives the text to the server side alone. A test must also call map() for the library to get
    // from a local number to this text.
    void addText(int textNo, const QByteArray &body, const QList<Item> &items)
    {
        misc[textNo] = items;
        bodies[textNo] = body;
    }

    // Plays the server for one request. There is no lock around the maps, so the tests fill them
    // before they start a worker or a scanner that will ask.
    Answer answer(int request, const QByteArray &arguments)
    {
        const int n = arguments.split(' ').value(0).toInt();
        switch (request) {
        case 90: {
            // The override comes before the check that the text exists, so a text that is there
            // can fail first and answer normally later, as 300 does in passingFailureMarksNothing.
            if (statusOverride.contains(n) && overrideTimes.value(n) != 0) {
                overrideTimes[n] -= 1;
                return statusOverride.value(n);
            }
            // Error 14 is the answer the search takes as definite: the local number is passed over
            // for good. A text forgotten in a test's setup therefore looks like a gap, not like a
            // failure.
            if (!misc.contains(n))
                return Answer::error(14, n);
            auto list = std::make_shared<LocalCollection>();
            for (const Item &item : misc.value(n))
                list->add(item.name, QByteArray::number(item.value));
            // Apart from the misc-info the texts are alike. The author is 6 throughout, so the
            // sender 7 in filters() is someone other than the author.
            return Answer::node(LocalCollection::make({{"creation_time", v(timeNode(2020, 0, 1, 0, 0, 0))},
                                                       {"author", v(6)},
                                                       {"no_of_lines", v(1)},
                                                       {"no_of_chars", v(10)},
                                                       {"no_of_marks", v(0)},
                                                       {"misc_info", v(list)}}));
        }
        case 25:
            if (!bodies.contains(n))
                return Answer::error(14, n);
            return Answer::result(bodies.value(n));
        // A conference without an entry in highest is answered with 0 texts, not with an error.
        case 78:
            return Answer::node(LocalCollection::make({{"name", v("Conf")},
                                                       {"type", v(LocalCollection::make({{"rd_prot", v(0)}}))},
                                                       {"highest_local_no", v(highest.value(n))},
                                                       {"nice", v(77)}}));
        // The numbers run from 1 to the highest and the gaps are counted in, so no_of_texts says
        // how far a search has to go, not how many texts there are.
        case 50:
            return Answer::node(LocalCollection::make({{"name", v("Conf")},
                                                       {"first_local_no", v(1)},
                                                       {"no_of_texts", v(highest.value(n))}}));
        // Other requests get an empty node instead of an error, so a test need not foresee all
        // that the library asks for on the way.
        default:
            return Answer::node(LocalCollection::make());
        }
    }
};

// Registers a membership with no text marked read. The tests keep the returned pointer and see in
// it the marks that calls such as MarkTreeRead and FilterText make.
TLyskomMembershipPtr member(int conference)
{
    auto membership = std::make_shared<TLyskomMembership>();
    membership->mConfNo = conference;
    membership->mHasUnread = true;
    PutMembership(membership);
    return membership;
}

// Asks about each number instead of using ReadTexts(), which leaves out what iHighAllReadLMark
// covers: at the end of gapsAndTextsReadElsewhere the mark is 8 and ReadTexts() is empty.
QList<int> readNumbers(const TLyskomMembershipPtr &membership, int upTo)
{
    QList<int> read;
    for (int i = 1; i <= upTo; ++i)
        if (membership->IsRead(i))
            read.append(i);
    return read;
}

// The calls the read-next worker makes on the windows.
class Window : public Core::IReadingWindow {
public:
    // These three answers have to agree: index 0 picks the caption "10", and 10 is also the
    // current conference, the one where the worker test puts its text.
    QList<QByteArray> ConferenceItemCaptions() override { return {"10"}; }
    int SelectedConferenceItem() override { return 0; }
    int CurrentConference() override { return 10; }
    void ShowText(int textNo, bool) override { shown.append(textNo); }
    void EndBusy() override { ++endBusy; }
    // A clearing is noted as 0 in the same list as the added texts, so their order can be checked:
    // {0, 811} means cleared first, then filled. No text here has the number 0.
    void ClearSubjectTree() override { tree.append(0); }
    void AddToSubjectTree(int textNo, const TextStatPtr &, const TLyskomTextPtr &) override { tree.append(textNo); }
    void AddEventLogLine(const QByteArray &line) override { log.append(line); }
    void Disconnect() override { ++disconnects; }
    QList<int> shown;
    QList<int> tree;
    QList<QByteArray> log;
    // Counted instead of flagged, so that a test can demand exactly one call.
    int endBusy = 0;
    int disconnects = 0;
};

} // namespace

// Every test gets a new fake and a new World from init(), but the caches and the server
// configuration belong to the library and outlive a test, so they have to be reset.
class TestReadOrderLinks : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeFactory> fake;
    std::shared_ptr<World> world;

    // Tells both sides of a local number: the library's text map and the server's highest number.
    // The highest number only grows here, so the order of calls is free; a test that wants empty
    // numbers after the last text sets world->highest itself afterwards.
    void map(int conference, int local, int textNo)
    {
        fake->cache->textMap->AddMapping(conference, local, textNo);
        world->highest[conference] = qMax(world->highest.value(conference), local);
    }

    // Reads as the read-next worker does: find, make current, mark read with footnotes.
    QList<int> readAll(TLyskomMembership *membership, TCurrentReadStatus &position, int bound = 50)
    {
        QList<int> order;
        // The bound turns an endless walk round a cycle of links into a list of 50 texts, which
        // fails the comparison instead of hanging the run.
        for (int i = 0; i < bound; ++i) {
            int found = -1;
            FindNextText(found, membership, position, nullptr);
            if (found <= 0)
                break;
            // The next search goes on from the current text and its links, so this has to be set
            // before searching again.
            position.SetCurrentText(found);
            // Footnotes are marked together with their text, so they do not turn up in the order
            // on their own. A test that wants to see them must mark the texts one by one.
            MarkTextRead(found, true);
            order.append(found);
        }
        return order;
    }

private slots:
    void initTestCase() { InitializeCoreModule(); }
    void init()
    {
        fake = installFake();
        StartNewSessionGeneration();
        world = std::make_shared<World>();
        // The handler holds its own share of this World. A request that arrives late still gets
        // answers from the test it belongs to, not from the World of the next one.
        std::shared_ptr<World> w = world;
        fake->communication->handler = [w](int r, const QByteArray &a) { return w->answer(r, a); };
    }
    void cleanup()
    {
        // Text numbers are used again with other contents: 500 is in conference 10 in one test and
        // in 20 and 21 in filters(). A cached status would carry over.
        ClearAllCaches();
        fake->communication->handler = {};
    }
    void cleanupTestCase() { FinalizeCoreModule(); }

    // The links of 100 are mixed on purpose (101, 102, 105, 103, 106), so footnotes coming first
    // cannot be a result of the item order. Text 104 shows that a branch is finished before the
    // next comment begins.
    void footnotesBeforeCommentsDepthFirst()
    {
        // 100 has footnotes 105, 106 and comments 101, 102, 103; 101 has comment 104.
        world->addText(100, "Root\n", {{"recipient", 10}, {"local_no", 1}, {"commented_in", 101},
                                        {"commented_in", 102}, {"footnoted_in", 105}, {"commented_in", 103},
                                        {"footnoted_in", 106}});
        world->addText(101, "A\n", {{"recipient", 10}, {"local_no", 2}, {"comment_to", 100}, {"commented_in", 104}});
        world->addText(102, "B\n", {{"recipient", 10}, {"local_no", 3}, {"comment_to", 100}});
        world->addText(103, "C\n", {{"recipient", 10}, {"local_no", 4}, {"comment_to", 100}});
        world->addText(104, "AA\n", {{"recipient", 10}, {"local_no", 5}, {"comment_to", 101}});
        world->addText(105, "F1\n", {{"recipient", 10}, {"local_no", 6}, {"footnote_to", 100}});
        world->addText(106, "F2\n", {{"recipient", 10}, {"local_no", 7}, {"footnote_to", 100}});
        // Local number i is text 99 + i, from 1 for 100 to 7 for 106, the same as the local_no
        // items above.
        for (int i = 1; i <= 7; ++i)
            map(10, i, 99 + i);
        const TLyskomMembershipPtr membership = member(10);
        TCurrentReadStatus position;
        position.CurrentConf = 10;
        // Finding alone (nothing marked): the stack after each find.
        QList<QPair<int, QList<int>>> steps;
        // One round more than there are texts: the last must find nothing, and a text found twice
        // would give an eighth step.
        for (int i = 0; i < 8; ++i) {
            int found = -1;
            FindNextText(found, membership.get(), position, nullptr);
            if (found <= 0)
                break;
            position.SetCurrentText(found);
            // Marks this one text through the membership. MarkTextRead with footnotes, as in
            // readAll(), would mark 105 and 106 along with 100, and they would be missing from the
            // steps.
            membership->MarkRead(LocalNoInConf(10, found), false);
            // Copies the entries in use, oldest first; the array may hold more room than
            // StackCount.
            steps.append({found, QList<int>(position.Stack, position.Stack + position.StackCount)});
        }
        // Going from 101 to its comment 104 puts 101 on top of 100. When 104 has nothing below it,
        // 101 is taken off again, and 102 is found from 100, which stays for its remaining comment
        // 103.
        const QList<QPair<int, QList<int>>> expected = {
            {100, {}},         {105, {100}},      {106, {100}},      {101, {100}},
            {104, {100, 101}}, {102, {100}},      {103, {100}},
        };
        QCOMPARE(steps, expected);
    }

    void cycleOfLinksEnds()
    {
        // 200 and 201 each comment the other; 202 is a footnote to itself.
        world->addText(200, "X\n", {{"recipient", 10}, {"local_no", 1}, {"comment_to", 201}, {"commented_in", 201}});
        world->addText(201, "Y\n", {{"recipient", 10}, {"local_no", 2}, {"comment_to", 200}, {"commented_in", 200}});
        world->addText(202, "Z\n", {{"recipient", 10}, {"local_no", 3}, {"footnote_to", 202}, {"footnoted_in", 202}});
        map(10, 1, 200);
        map(10, 2, 201);
        map(10, 3, 202);
        const TLyskomMembershipPtr membership = member(10);

        // The climb along comment_to stops before a text it has already visited: from 200 it goes
        // to 201, whose parent is 200 again, so 201 is the root. From 201 the same rule gives 200.
        QCOMPARE(FindRootText(200), 201);
        QCOMPARE(FindRootText(201), 200);
        QCOMPARE(FindRootText(202), 202);

        MarkTreeRead(200);
        QCOMPARE(readNumbers(membership, 3), (QList<int>{1, 2}));
        // Starting from the other text of the cycle must reach the same two texts.
        MarkTreeUnread(201);
        QCOMPARE(readNumbers(membership, 3), QList<int>{});
        MarkTextRead(202, true);
        QCOMPARE(readNumbers(membership, 3), QList<int>{3});
        // Leaves all three unread again, which the reading below depends on.
        MarkTreeUnread(202);

        TCurrentReadStatus position;
        position.CurrentConf = 10;
        // The cycle is entered at 200, the lowest unread local number, and its link back from 201
        // does not bring 200 up again.
        QCOMPARE(readAll(membership.get(), position), (QList<int>{200, 201, 202}));
        // Each status was asked for once.
        int statusRequests = 0;
        for (const Sent &s : fake->communication->sent())
            statusRequests += s.request == 90;
        QCOMPARE(statusRequests, 3);
    }

    void skippedTextBeforeAGapMarksNothingBeyond()
    {
        // The scanner's way: 500 is dealt with (skipped) but stays unread; after it the
        // conference has no texts up to a very high local number.
        world->addText(500, "Dealt with\n", {{"recipient", 10}, {"local_no", 1}});
        map(10, 1, 500);
        // Leaves 2 to 1000000 without texts.
        world->highest[10] = 1000000;
        TLyskomMembership membership;
        // The search works on a copy, and the checks below look at that copy.
        membership.Assign(*member(10));
        TCurrentReadStatus position;
        position.CurrentConf = 10;
        TSortedIntegerList skip;
        // The list holds text numbers, not local numbers: 500, not 1.
        skip.Add(500);
        // Starts at 0 so that the -1 below shows that the search itself wrote the result.
        int found = 0;
        FindNextText(found, &membership, position, &skip);
        QCOMPARE(found, -1);
        // The mark says that everything up to it is read. Moving it over the empty numbers would
        // take the unread local number 1 with it.
        QCOMPARE(membership.iHighAllReadLMark, 0);
        QCOMPARE(membership.ReadTexts(), QList<int32_t>{});
    }

    void passingFailureMarksNothing_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("definite");
        QTest::newRow("no answer in time") << int(Tervax::TimedOut) << false;
        QTest::newRow("connection lost") << int(Tervax::ConnectionLost) << false;
        // An answer from the server is not enough to be definite: this error number counts as
        // passing, just like silence or a lost connection.
        QTest::newRow("temporary failure") << 45 << false;
        QTest::newRow("no such text") << 14 << true;
    }
    void passingFailureMarksNothing()
    {
        QFETCH(int, error);
        QFETCH(bool, definite);
        world->addText(300, "One\n", {{"recipient", 10}, {"local_no", 1}});
        world->addText(301, "Two\n", {{"recipient", 10}, {"local_no", 2}});
        map(10, 1, 300);
        map(10, 2, 301);
        world->statusOverride[300] = Answer::error(error);
        // The first status request for 300 fails and the second gets the real status, so the later
        // search can succeed only if the failure was not remembered.
        world->overrideTimes[300] = 1;
        const TLyskomMembershipPtr membership = member(10);
        TCurrentReadStatus position;
        position.CurrentConf = 10;
        int found = 0;
        FindNextText(found, membership.get(), position, nullptr);
        if (definite) {
            // The server said the text is not there: it is passed over for good.
            QCOMPARE(found, 301);
            // Local number 1 is settled, so the mark moves over it and stops before the unread
            // 301.
            QCOMPARE(membership->iHighAllReadLMark, 1);
        } else {
            // Nothing is marked; the next search finds the text.
            QCOMPARE(found, -1);
            QCOMPARE(membership->iHighAllReadLMark, 0);
            QCOMPARE(readNumbers(membership, 2), QList<int>{});
            // The same position is used again without a reset: the failed search must not have
            // moved it past 300.
            FindNextText(found, membership.get(), position, nullptr);
            QCOMPARE(found, 300);
        }
    }

    void gapsAndTextsReadElsewhere()
    {
        // Conference 10: locals 1, 3 and 5 have no text; 2 is read here and in 11; 4 is
        // unread; 6 is read here but unread in 11; 7 and 8 have no text.
        world->addText(401, "Both read\n", {{"recipient", 10}, {"local_no", 2}, {"recipient", 11}, {"local_no", 1}});
        world->addText(402, "Here\n", {{"recipient", 10}, {"local_no", 4}});
        world->addText(403, "Unread there\n", {{"recipient", 10}, {"local_no", 6}, {"recipient", 11}, {"local_no", 2}});
        map(10, 2, 401);
        map(10, 4, 402);
        map(10, 6, 403);
        map(11, 1, 401);
        map(11, 2, 403);
        // map() gave 6 as the highest number; 8 adds the two empty numbers at the end.
        world->highest[10] = 8;
        const TLyskomMembershipPtr here = member(10);
        const TLyskomMembershipPtr there = member(11);
        // With false the mark stays local and is not queued for the server, which the last check
        // of this test relies on.
        here->MarkRead(2, false);
        here->MarkRead(6, false);
        there->MarkRead(1, false);
        TCurrentReadStatus position;
        position.CurrentConf = 10;
        int found = 0;
        FindNextText(found, here.get(), position, nullptr);
        QCOMPARE(found, 402);
        // 1 is empty, 2 is read in both conferences and 3 is empty, so the mark reaches 3 and
        // stops before the unread 4.
        QCOMPARE(here->iHighAllReadLMark, 3);
        here->MarkRead(4, false);
        FindNextText(found, here.get(), position, nullptr);
        QCOMPARE(found, 403);
        // The mark passes 5, which is empty, and 6, which is read here. Text 403 is found all the
        // same because its copy in 11 is unread, so a found text may lie at or below the mark.
        QCOMPARE(here->iHighAllReadLMark, 6);
        there->MarkRead(2, false);
        FindNextText(found, here.get(), position, nullptr);
        QCOMPARE(found, -1);
        QCOMPARE(here->iHighAllReadLMark, 8);
        QCOMPARE(here->ReadTexts(), QList<int32_t>{});
        // Nothing of this went to the server.
        QCOMPARE(QueuedReadMarks(), QList<int32_t>{});
    }

    void filters_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("firstRead");
        QTest::addColumn<bool>("memberOfFirst");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QList<int>>("addedReadAfter");
        // An empty setting counts as on; "0" turns the filter off. The last column holds the local
        // numbers read in conference 21 afterwards.
        QTest::newRow("first read, added unread: filtered") << QByteArray() << true << true << true << QList<int>{1};
        QTest::newRow("first unread: shown") << QByteArray() << false << true << false << QList<int>{};
        QTest::newRow("setting off: shown") << QByteArray("0") << true << true << false << QList<int>{};
        // Without a membership in 20 the added recipient is the only way this reader gets the
        // text, so it has to be shown.
        QTest::newRow("only added recipients of mine: shown") << QByteArray() << false << false << false << QList<int>{};
    }
    void filters()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, firstRead);
        QFETCH(bool, memberOfFirst);
        QFETCH(bool, filtered);
        QFETCH(QList<int>, addedReadAfter);
        ServerConfiguration->WriteString("FilterAddedTexts", setting);
        // Sent to 20 (local 1) and added to 21 (local 1) by person 7 later.
        world->addText(500, "Subject\n", {{"recipient", 20}, {"local_no", 1}, {"recipient", 21}, {"local_no", 1}, {"sender", 7}});
        map(20, 1, 500);
        map(21, 1, 500);
        if (memberOfFirst) {
            const TLyskomMembershipPtr first = member(20);
            if (firstRead)
                first->MarkRead(1, false);
        }
        const TLyskomMembershipPtr added = member(21);
        // The call does more than answer: when it filters, it also marks the text read in 21, so
        // the marks are compared after it.
        QCOMPARE(FilterText(500), filtered);
        QCOMPARE(readNumbers(added, 1), addedReadAfter);
        ServerConfiguration->WriteString("FilterAddedTexts", "");
    }

    void onlyForeignRecipientsFilteredWithoutMarks()
    {
        // No membership is created for 30, so there is nowhere to put a mark even though the text
        // counts as filtered.
        world->addText(510, "Elsewhere\n", {{"recipient", 30}, {"local_no", 4}});
        FilterSubject(510); // a filter somewhere else changes nothing here
        QCOMPARE(FilterText(510), true);
        QCOMPARE(QueuedReadMarks(), QList<int32_t>{});
    }

    void subjectFilter()
    {
        world->addText(600, "Weather\nrain", {{"recipient", 40}, {"local_no", 1}});
        // The subject is the first line and is compared without regard to case. 40 comes second
        // among the recipients, so the filter set from a text in 40 has to look beyond the first
        // one.
        world->addText(601, "WEATHER\nsun", {{"recipient", 41}, {"local_no", 1}, {"recipient", 40}, {"local_no", 2}});
        world->addText(602, "Other\nsnow", {{"recipient", 40}, {"local_no", 3}});
        map(40, 1, 600);
        map(40, 2, 601);
        map(40, 3, 602);
        map(41, 1, 601);
        const TLyskomMembershipPtr membership = member(40);
        const TLyskomMembershipPtr second = member(41);
        // Asked before the filter exists, to show that the later true comes from FilterSubject.
        QCOMPARE(FilterText(601), false);
        FilterSubject(600);
        QCOMPARE(FilterText(602), false);
        QCOMPARE(FilterText(601), true);
        // Marked read (without footnotes) in both conferences, queued for the server.
        QCOMPARE(readNumbers(membership, 3), QList<int>{2});
        QCOMPARE(readNumbers(second, 1), QList<int>{1});
        // The queue names one conference. It ends with 40 and local number 2; the mark in 41 is
        // not part of it.
        QCOMPARE(ReadMarkConf(), 40);
        QCOMPARE(QueuedReadMarks(), QList<int32_t>{2});
    }

    void exceptionInTheWorkerDisconnects()
    {
        world->addText(700, "Text\n", {{"recipient", 10}, {"local_no", 1}});
        map(10, 1, 700);
        const TLyskomMembershipPtr membership = member(10);
        std::shared_ptr<World> w = world;
        // Statuses are still answered and just the body request throws, so the text can be found
        // but not fetched.
        fake->communication->handler = [w](int r, const QByteArray &a) {
            if (r == 25)
                throw std::runtime_error("the library failed");
            return w->answer(r, a);
        };
        auto window = std::make_shared<Window>();
        Core::RegisterReadingWindow(window);
        TCurrentReadStatus position;
        TReadNextTextThread::Start(&position);
        QVERIFY(Platform::waitLocallyUntil([&] { return window->endBusy == 1 && window->disconnects == 1; }, 10000));
        QCOMPARE(window->shown, QList<int>{});
        QCOMPARE(window->log, QList<QByteArray>{});
        // Nothing was marked read: the text was never shown.
        QCOMPARE(membership->IsRead(1), false);
        // The worker claims the position while it runs; an exception must not leave it claimed, or
        // no other thread could use it.
        QCOMPARE(position.IsClaimedElsewhere(), false);
        // The worker was given the address of a local variable, so it has to be gone before this
        // function returns and before the window is taken away.
        QVERIFY(Platform::waitLocallyUntil([] { return TReadNextTextThread::RunningCount() == 0; }, 5000));
        Core::RegisterReadingWindow(nullptr);
    }

    void scannerSelectionEndsAQueuedScan()
    {
        // Conference 50 is queued for prefetching; while its second status is on the way,
        // conference 51 is selected.
        world->addText(801, "q1\n", {{"recipient", 50}, {"local_no", 1}});
        world->addText(802, "q2\n", {{"recipient", 50}, {"local_no", 2}});
        world->addText(803, "q3\n", {{"recipient", 50}, {"local_no", 3}});
        world->addText(811, "v1\n", {{"recipient", 51}, {"local_no", 1}});
        map(50, 1, 801);
        map(50, 2, 802);
        map(50, 3, 803);
        map(51, 1, 811);
        member(50);
        member(51);
        // The mutex guards open and statusOrder, which the handler and the test share. waiting is
        // atomic because the test polls it without the lock.
        std::mutex gateMutex;
        std::condition_variable gate;
        bool open = false;
        std::atomic<bool> waiting{false};
        QList<int> statusOrder;
        std::shared_ptr<World> w = world;
        // The gate and the list are captured by reference, so this handler must be replaced before
        // they go out of scope.
        fake->communication->handler = [&, w](int r, const QByteArray &a) {
            if (r == 90) {
                std::unique_lock lock(gateMutex);
                statusOrder.append(a.toInt());
                if (a == "802") {
                    waiting = true;
                    // Waiting gives up the mutex, so the request for 803 can still be recorded
                    // while 802 is held back.
                    gate.wait(lock, [&] { return open; });
                }
            }
            return w->answer(r, a);
        };
        auto window = std::make_shared<Window>();
        Core::RegisterReadingWindow(window);
        {
            // The inner block destroys the scanner while the gate, the list and the window it
            // leads to still exist.
            SubjectTreeAsyncThread scanner;
            scanner.QueueConferences({50});
            scanner.ResumeScan();
            QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 10000);
            // The selection is made while 802 is still held. With the gate opened first, the scan
            // of 50 could finish before 51 was chosen, and the order would depend on chance.
            scanner.RequestedConf = 51;
            scanner.ViewedConf = 51;
            scanner.Restart();
            {
                std::lock_guard lock(gateMutex);
                open = true;
            }
            gate.notify_all();
            QTRY_COMPARE_WITH_TIMEOUT(scanner.QueuedConferences().size(), 0, 10000);
            QCOMPARE(scanner.PauseScan(false), 1);
        }
        // Runs what is still posted to this thread before the window's list is read.
        QCoreApplication::processEvents();
        fake->communication->handler = [w](int r, const QByteArray &a) { return w->answer(r, a); };
        // The batch under way when the selection came was ended (the queued conference's
        // three statuses went out together); then the selected conference came before the
        // rest of the queued one, which was then scanned again from the cache and left the
        // queue.
        QCOMPARE(statusOrder, (QList<int>{801, 802, 803, 811}));
        // Fetching ahead for 50 leaves no trace in the tree: 801, 802 and 803 are absent, and it
        // was cleared once.
        QCOMPARE(window->tree, (QList<int>{0, 811}));
        Core::RegisterReadingWindow(nullptr);
    }

    void readingPosition()
    {
        TCurrentReadStatus position;
        QCOMPARE(position.Pop(), -1);
        QCOMPARE(position.Count(), 0);
        // Two more than fit, so 1 and 2 fall out, 3 becomes the bottom and StackSize + 2 is on
        // top.
        for (int i = 1; i <= TCurrentReadStatus::StackSize + 2; ++i)
            position.Push(i);
        // A full stack drops its oldest entries.
        QCOMPARE(position.Count(), TCurrentReadStatus::StackSize);
        QCOMPARE(position.Stack[0], 3);
        QCOMPARE(position.Pop(), TCurrentReadStatus::StackSize + 2);
        position.CurrentConf = 4;
        position.SetCurrentText(9);
        // Clearing empties the stack but keeps the conference and the current text.
        position.Clear();
        QCOMPARE(position.Count(), 0);
        QCOMPARE(position.Pop(), -1);
        QCOMPARE(position.CurrentConf, 4);
        QCOMPARE(position.CurrentText, 9);

        // While a worker holds the position, no other thread may use it.
        bool claimed = false, elsewhereForWorker = true, secondClaim = true;
        // The two flags order the threads: holding says the claim is in force, release lets the
        // worker give it up. The plain variables written by the worker are compared after join().
        std::atomic<bool> release{false}, holding{false};
        std::thread worker([&] {
            claimed = position.Claim();
            elsewhereForWorker = position.IsClaimedElsewhere();
            holding = true;
            while (!release)
                std::this_thread::yield();
            position.Release();
        });
        while (!holding)
            std::this_thread::yield();
        QCOMPARE(position.IsClaimedElsewhere(), true);
        QCOMPARE(position.IsUsableHere(), false);
        // A claim that fails returns at once. If it waited instead, this would hang, since release
        // is set on the next line.
        secondClaim = position.Claim();
        release = true;
        worker.join();
        QCOMPARE(claimed, true);
        QCOMPARE(elsewhereForWorker, false);
        QCOMPARE(secondClaim, false);
        QCOMPARE(position.IsClaimedElsewhere(), false);
        // Once released, the position can be claimed by a thread other than the one that held it.
        QCOMPARE(position.Claim(), true);
        position.Release();
    }
};

// A core application without a GUI is needed here, since the tests process events and wait for
// work done on other threads.
QTEST_GUILESS_MAIN(TestReadOrderLinks)
#include "tst_readorder_links.moc"
