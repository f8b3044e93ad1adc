/*
 * Checks the helpers that turn values into request argument text, read values out of reply trees
 * and pass messages for the user through a queue. Replies are built by hand from LocalCollection
 * nodes, partly wrapped in a LocalTransaction, so no server takes part. ReportLyskomError joins
 * the two halves: it reads the error number from a reply and puts the finished message in the
 * queue, where the tests pick it up. The queue is shared by the whole process and outlives a test,
 * so it is emptied before each one.
 */
#include "core/requests.h"

#include <QSet>
#include <QTest>

#include <thread>
#include <QThread>

#include <vector>

using Core::LocalCollection;

namespace {

// Builds a time node as a reply holds it, with each number as decimal text. The month counts from
// 0 and the year from 1900, so 21 December 2026 is mday 21, month 11, year 126. The weekday, day
// of year and summer time fields are fixed at "0", so the expected times do not depend on them.
ILKCollectionPtr timeNode(int sec, int min, int hour, int mday, int mon, int year)
{
    return LocalCollection::make({{"seconds", QByteArray::number(sec)},
                                  {"minutes", QByteArray::number(min)},
                                  {"hours", QByteArray::number(hour)},
                                  {"mday", QByteArray::number(mday)},
                                  {"month", QByteArray::number(mon)},
                                  {"year", QByteArray::number(year)},
                                  {"day_of_week", QByteArray("0")},
                                  {"day_of_year", QByteArray("0")},
                                  {"is_dst", QByteArray("0")}});
}

// Takes messages in queue order until none is left. The loop goes by the count because
// TakePendingMessage returns an empty text on an empty queue, which could not be told from an
// empty message.
QList<QByteArray> drainQueue()
{
    QList<QByteArray> out;
    while (PendingMessageCount() > 0)
        out.append(TakePendingMessage());
    return out;
}

} // namespace

// Qt Test pairs each test with the slot of the same name plus "_data" and runs it once per row.
class TestRequests : public QObject {
    Q_OBJECT
private slots:
    // Runs before every row, so a message left by a failed row cannot disturb the next comparison.
    void init() { drainQueue(); }
    void toHollerith_data();
    void toHollerith();
    void fromHollerith_data();
    void fromHollerith();
    void readHollerith_data();
    void readHollerith();
    void readHollerithWalksAText();
    void argumentTexts();
    void decodeTime_data();
    void decodeTime();
    void reportError_data();
    void reportError();
    void errorTable();
    void replyReaders();
    void requestWithoutLibrary();
    void queueOrderAndEmpty();
    void queueUnderConcurrentThreads();
};

// The number before H counts bytes, and the text follows unchanged, with no escaping of line feeds
// or of H itself.
void TestRequests::toHollerith_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray("0H");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("3Habc");
    QTest::newRow("8-bit counts bytes") << QByteArray("\xe5\xe4\xf6") << QByteArray("3H\xe5\xe4\xf6");
    QTest::newRow("lf and H inside") << QByteArray("a\nH") << QByteArray("3Ha\nH");
    // The sizes 3 and 5 are given because a QByteArray made from a plain literal would stop at the
    // zero byte.
    QTest::newRow("nul inside") << QByteArray("a\0b", 3) << QByteArray("3Ha\0b", 5);
}

void TestRequests::toHollerith()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(ToHollerith(text), expected);
}

// The column "last" is the 1-based position of the last character used. In "3Habc 2Hde" the 3 is
// at 1, H at 2 and abc at 3 to 5, so it is 5. Without an H it is 0.
void TestRequests::fromHollerith_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("last");
    QTest::newRow("two strings") << QByteArray("3Habc 2Hde") << QByteArray("abc") << 5;
    QTest::newRow("empty string") << QByteArray("0Hx") << QByteArray() << 2;
    QTest::newRow("no H") << QByteArray("abc") << QByteArray() << 0;
    // A length beyond the end of the text is cut to what is there: two characters after the H at
    // 2, so the last position is 4.
    QTest::newRow("too short") << QByteArray("5Hab") << QByteArray("ab") << 4;
    // A bad or negative length counts as 0, so the result is empty and the last position is that
    // of the H.
    QTest::newRow("not a number") << QByteArray("x5Hab") << QByteArray() << 3;
    QTest::newRow("negative") << QByteArray("-5Hab") << QByteArray() << 3;
    // A length too large for an int is not treated like a bad number. It takes the rest of the
    // text: 11 digits, the H at 12 and "ab" make 14.
    QTest::newRow("huge") << QByteArray("99999999999Hab") << QByteArray("ab") << 14;
    QTest::newRow("empty text") << QByteArray() << QByteArray() << 0;
}

void TestRequests::fromHollerith()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, result);
    QFETCH(int, last);
    // Both outputs start with values no row expects, so a function that left one untouched would
    // fail, also where the result is empty.
    int gotLast = -99;
    QByteArray got("stale");
    FromHollerith(text, gotLast, got);
    QCOMPARE(got, result);
    QCOMPARE(gotLast, last);
}

// Positions are 1-based, and the column "position" is where the next read starts, one past the
// text just read. In "  0Hx" the H is at 4, so reading continues at 5. The return value is true
// only for a proper length whose text is all there.
void TestRequests::readHollerith_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("blanks then 0H") << QByteArray("  0Hx") << 1 << QByteArray() << 5 << true;
    // Without an H the whole rest is handed over, leading blanks included, and the position goes
    // one past the end. FromHollerith gives an empty text for the same input.
    QTest::newRow("no H") << QByteArray("abc") << 1 << QByteArray("abc") << 4 << false;
    QTest::newRow("no H keeps blanks") << QByteArray("x  ab") << 2 << QByteArray("  ab") << 6 << false;
    QTest::newRow("plain") << QByteArray("3Habcdef") << 1 << QByteArray("abc") << 6 << true;
    QTest::newRow("mid text") << QByteArray("1Hx 2Hyz") << 4 << QByteArray("yz") << 9 << true;
    QTest::newRow("too short") << QByteArray("5Hab") << 1 << QByteArray("ab") << 5 << false;
    // A non-digit counts as its code minus "0": "1:" is 1*10 + 10 = 20.
    QTest::newRow("no digit check") << QByteArray("1:H") + QByteArray(25, 'q') << 1 << QByteArray(20, 'q') << 24
                                    << false;
    // By the same digit rule "-" counts as -3, since its code is 45 and that of "0" is 48. The
    // length becomes -3*10 + 5 = -25, and a negative length reads nothing.
    QTest::newRow("negative length") << QByteArray("-5Hab") << 1 << QByteArray() << 4 << false;
    // Twenty digits would overflow an int. The read is cut to the two characters after the H at
    // 21, which leaves the position at 24.
    QTest::newRow("huge length") << QByteArray("99999999999999999999Hab") << 1 << QByteArray("ab") << 24 << false;
    QTest::newRow("H only") << QByteArray("Hab") << 1 << QByteArray() << 2 << false;
    // The start is already one past the text. The position must stay there and not run further.
    QTest::newRow("at end") << QByteArray("1Hx") << 4 << QByteArray() << 4 << false;
}

void TestRequests::readHollerith()
{
    QFETCH(QByteArray, text);
    QFETCH(int, start);
    QFETCH(QByteArray, result);
    QFETCH(int, position);
    QFETCH(bool, wellFormed);
    int pos = start;
    QByteArray got("stale");
    // The position goes in as the start and comes out as the next start, so the copy in pos is
    // what the call changes.
    QCOMPARE(ReadHollerith(text, pos, got), wellFormed);
    QCOMPARE(got, result);
    QCOMPARE(pos, position);
}

// Reads on from where the last call stopped, as a caller with several strings would. The third
// string has length 4 and takes "x", the line feed, "y" and one blank, which leaves a single blank
// at position 17.
void TestRequests::readHollerithWalksAText()
{
    const QByteArray text(" 3Habc 0H 4Hx\ny  ");
    int pos = 1;
    QList<QByteArray> got;
    QByteArray s;
    while (pos <= text.size()) {
        // The return value is ignored because the last piece has no H and is not well formed. Even
        // that call moves the position past the end, which is what ends the loop.
        ReadHollerith(text, pos, s);
        got.append(s);
    }
    QCOMPARE(got, (QList<QByteArray>{"abc", "", "x\ny ", " "}));
    QCOMPARE(pos, int(text.size()) + 1);
}

// An array is its count followed by the items in braces, and an empty one is still written as "0 {
// }". The receiver needs the count even when there is nothing to list.
void TestRequests::argumentTexts()
{
    QCOMPARE(IntArrayToText({7, 9, 12}), QByteArray("3 { 7 9 12 }"));
    QCOMPARE(IntArrayToText({}), QByteArray("0 { }"));
    // ArrayToText takes items that are already encoded. Strings must go through ToHollerith first,
    // or they would stand in the list without their length.
    QCOMPARE(ArrayToText({ToHollerith("a"), ToHollerith("")}), QByteArray("2 { 1Ha 0H }"));
    QCOMPARE(BitsToText({true, false, false, true}), QByteArray("1001"));
    QCOMPARE(BitsToText(QList<bool>{}), QByteArray());
    QCOMPARE(BoolToText(true) + BoolToText(false), QByteArray("10"));
    // JoinArguments only puts one blank between finished arguments, so each has to be in its final
    // form.
    QCOMPARE(JoinArguments({"14", ToHollerith("hi"), IntArrayToText({1})}), QByteArray("14 2Hhi 1 { 1 }"));
}

// Date and time are judged separately. In these rows an impossible date becomes 1 January 1990
// with the time kept, and a time out of range becomes 01:00 with the date kept.
void TestRequests::decodeTime_data()
{
    QTest::addColumn<QList<int>>("fields"); // sec, min, hour, mday, month (0-based), year (-1900)
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("plain") << QList<int>{5, 4, 3, 21, 11, 126} << QDateTime(QDate(2026, 12, 21), QTime(3, 4, 5));
    // Days past 31 in December 1999 run on into January 2000: 33 - 31 = 2, so the result is 2
    // January.
    QTest::newRow("1999 rollover") << QList<int>{0, 0, 12, 33, 11, 99} << QDateTime(QDate(2000, 1, 2), QTime(12, 0));
    QTest::newRow("1999 december 31") << QList<int>{0, 0, 0, 31, 11, 99} << QDateTime(QDate(1999, 12, 31), QTime(0, 0));
    // The same day number one year later gets no such treatment and ends as an impossible date.
    QTest::newRow("rollover only 1999") << QList<int>{0, 0, 0, 33, 11, 100}
                                        << QDateTime(QDate(1990, 1, 1), QTime(0, 0));
    QTest::newRow("30 february") << QList<int>{1, 2, 3, 30, 1, 101} << QDateTime(QDate(1990, 1, 1), QTime(3, 2, 1));
    QTest::newRow("month 12") << QList<int>{0, 0, 0, 1, 12, 101} << QDateTime(QDate(1990, 1, 1), QTime(0, 0));
    QTest::newRow("day 0") << QList<int>{0, 0, 0, 0, 0, 101} << QDateTime(QDate(1990, 1, 1), QTime(0, 0));
    QTest::newRow("hour 25") << QList<int>{0, 0, 25, 1, 0, 101} << QDateTime(QDate(2001, 1, 1), QTime(1, 0));
    // QTime has no second 60, so 23:59:60 counts as out of range and gives 01:00, the same as hour
    // 25 above.
    QTest::newRow("leap second") << QList<int>{60, 59, 23, 1, 0, 101} << QDateTime(QDate(2001, 1, 1), QTime(1, 0));
    QTest::newRow("29 feb 2000") << QList<int>{0, 0, 0, 29, 1, 100} << QDateTime(QDate(2000, 2, 29), QTime(0, 0));
}

void TestRequests::decodeTime()
{
    QFETCH(QList<int>, fields);
    QFETCH(QDateTime, expected);
    const ILKCollectionPtr node = timeNode(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    QCOMPARE(DecodeLyskomTime(node), expected);
    // The overload for a QVariant must give the same time as the one for the node itself.
    QCOMPARE(DecodeLyskomTime(QVariant::fromValue(node)), expected);
}

// A message is the kind character, then the sentence, a CR LF and the error text. With an empty
// sentence the line break goes too, and the error text follows the kind directly. Codes from -1 to
// -5 stand for failures found on this side, not reported by the server.
void TestRequests::reportError_data()
{
    QTest::addColumn<QVariant>("errorNo"); // invalid: no field at all
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<char>("kind");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("known with sentence") << QVariant(QByteArray("13")) << QByteArray("Failed to join the conference")
                                         << 'i' << QByteArray("iFailed to join the conference\r\nNot member in conf");
    QTest::newRow("unknown without sentence") << QVariant(QByteArray("99")) << QByteArray() << '!'
                                              << QByteArray("!Unknown error #99");
    QTest::newRow("trailing blank kept") << QVariant(QByteArray("21")) << QByteArray() << '!'
                                         << QByteArray("!Already exists ");
    QTest::newRow("two blanks kept") << QVariant(QByteArray("45")) << QByteArray("x") << '!'
                                     << QByteArray("!x\r\nTemporary failure.  Try again later");
    QTest::newRow("quotes") << QVariant(QByteArray("7")) << QByteArray() << 'i'
                            << QByteArray("iSystem is in \"singel-user mode\"");
    QTest::newRow("local not connected") << QVariant(QByteArray("-1")) << QByteArray("Failed to log in") << '!'
                                         << QByteArray("!Failed to log in\r\nNot connected to the server");
    QTest::newRow("local timeout") << QVariant(QByteArray("-2")) << QByteArray() << '!'
                                   << QByteArray("!No answer from the server in time");
    QTest::newRow("local lost") << QVariant(QByteArray("-3")) << QByteArray() << '!'
                                << QByteArray("!The connection to the server was lost");
    QTest::newRow("local bad reply") << QVariant(QByteArray("-4")) << QByteArray() << '!'
                                     << QByteArray("!The server's answer could not be read");
    QTest::newRow("local bad args") << QVariant(QByteArray("-5")) << QByteArray() << '!'
                                    << QByteArray("!The request was not sent: its arguments are malformed");
    QTest::newRow("unknown local") << QVariant(QByteArray("-9")) << QByteArray() << '!'
                                   << QByteArray("!Unknown error #-9");
    QTest::newRow("no error_no") << QVariant() << QByteArray("Failed") << '!'
                                 << QByteArray("!Failed\r\nThe request failed without an error number");
    QTest::newRow("not a number") << QVariant(QByteArray("x")) << QByteArray() << '!'
                                  << QByteArray("!The request failed without an error number");
    // Code 0 has a text in the table, but a report is made only for a failure. It is therefore
    // treated like a missing number and not shown as "no error".
    QTest::newRow("zero is no success") << QVariant(QByteArray("0")) << QByteArray() << 'i'
                                        << QByteArray("iThe request failed without an error number");
}

void TestRequests::reportError()
{
    QFETCH(QVariant, errorNo);
    QFETCH(QByteArray, sentence);
    QFETCH(char, kind);
    QFETCH(QByteArray, expected);
    // The field error_no is added only for a valid variant, so the row with an invalid one tests a
    // reply in which the field is absent, not merely empty.
    auto root = LocalCollection::make({{"error_status", QByteArray("0")}});
    if (errorNo.isValid())
        root->add("error_no", errorNo);
    ReportLyskomError(root, sentence, kind);
    QCOMPARE(drainQueue(), QList<QByteArray>{expected});

    // Through a failed transaction: the same message.
    auto transaction = std::make_shared<Core::LocalTransaction>(62, QByteArray("5 0H 0"), root, true);
    // The first message was drained above, so the queue holds exactly the one from this call.
    ReportLyskomError(transaction, sentence, kind);
    QCOMPARE(drainQueue(), QList<QByteArray>{expected});
}

void TestRequests::errorTable()
{
    // The count is 53 codes from 2 to 54, plus 0 and the five local ones, 59 in all. Since the set
    // below also has 59 members, no code can occur twice.
    QCOMPARE(LyskomErrorTableCount, 59);
    QSet<int> codes;
    for (int i = 0; i < LyskomErrorTableCount; ++i)
        codes.insert(LyskomErrorTable[i].Code);
    QSet<int> expected{0, -1, -2, -3, -4, -5};
    for (int c = 2; c <= 54; ++c)
        expected.insert(c);
    QCOMPARE(codes, expected);
    QCOMPARE(LyskomErrorText(0), QByteArray("No error has occured"));
    // Code 1 is not in the table, so it gets the text for unknown numbers.
    QCOMPARE(LyskomErrorText(1), QByteArray("Unknown error #1"));
    QCOMPARE(LyskomErrorText(54), QByteArray("Invalid membership type."));
    QCOMPARE(LyskomErrorText(41), QByteArray("Client thinks that server says it can't understand client."));

    // A null reply root is a failure without a number too.
    ReportLyskomError(ILKCollectionPtr(), QByteArray(), '!');
    QCOMPARE(drainQueue(), QList<QByteArray>{"!The request failed without an error number"});
}

// Builds a small reply tree and reads it back by dotted paths, by field and by index.
void TestRequests::replyReaders()
{
    auto type = LocalCollection::make({{"rd_prot", QByteArray("1")}, {"secret", QByteArray("0")}});
    auto item0 = LocalCollection::make({{"conf_no", QByteArray("6")}});
    auto item1 = LocalCollection::make({{"conf_no", QByteArray("7")}});
    auto list = LocalCollection::make();
    // The items of a list are added without a name and reached by their index. They are wrapped as
    // ILKCollectionPtr, the pointer type the node readers hand back.
    list->add("", QVariant::fromValue<ILKCollectionPtr>(item0)).add("", QVariant::fromValue<ILKCollectionPtr>(item1));
    auto result = LocalCollection::make({{"name", QByteArray("Caf\xe9")}, {"no_of_members", QByteArray("42")}});
    result->add("type", type).add("members", list);
    auto root = LocalCollection::make();
    root->add("result", result);
    auto transaction = std::make_shared<Core::LocalTransaction>(91, QByteArray("6"), root, false);

    QCOMPARE(VariantToText(GetReplyValue(transaction, "result.name")), QByteArray("Caf\xe9"));
    QCOMPARE(GetNodeInt(GetReplyNode(transaction, "result"), "no_of_members"), 42);
    QCOMPARE(GetNodeFlag(GetReplyNode(transaction, "result.type"), "rd_prot"), true);
    // A path may also start at an inner node and go through a child, here from "result" to
    // "type.secret".
    QCOMPARE(GetNodeFlag(GetReplyNode(transaction, "result"), "type.secret"), false);
    const ILKCollectionPtr members = GetReplyNode(transaction, "result.members");
    QCOMPARE(GetNodeCount(members), 2);
    QCOMPARE(GetNodeInt(GetNodeItemNode(members, 1), "conf_no"), 7);
    // Valid indexes run from 0 to the count minus 1. With two items, 2 gives a null node and -1 an
    // invalid variant, so callers can test the result instead of the index.
    QCOMPARE(GetNodeItemNode(members, 2), ILKCollectionPtr());
    QCOMPARE(GetNodeItem(members, -1), QVariant());
    QVERIFY(NodeHasField(GetReplyRoot(transaction), "result"));
    QVERIFY(!NodeHasField(GetReplyNode(transaction, "result"), "added_by"));
    // Absent paths and null nodes read as empty, never crash.
    QCOMPARE(GetNodeInt(GetReplyNode(transaction, "result"), "absent.deeper"), 0);
    QCOMPARE(GetNodeText(ILKCollectionPtr(), "x"), QByteArray());
    QCOMPARE(GetNodeChild(ILKCollectionPtr(), "x"), ILKCollectionPtr());
    // A number must fill the whole text: "12x" gives 0, not 12. A caller cannot tell this from a
    // real 0.
    QCOMPARE(VariantToInt(QVariant(QByteArray("12x"))), 0);
    QCOMPARE(VariantToInt(QVariant(QByteArray("-3"))), -3);
    // Only "1" is true; other numbers do not count as set.
    QCOMPARE(VariantToFlag(QVariant(QByteArray("2"))), false);
    // A node is no text.
    QCOMPARE(GetNodeText(GetReplyRoot(transaction), "result"), QByteArray());
}

void TestRequests::requestWithoutLibrary()
{
    // No factory and no communication object: the request fails locally as not connected.
    ILKTransactionPtr transaction;
    // The call returns false but still fills in the transaction. It keeps the request number and
    // arguments, and ReportLyskomError can read the reason from it afterwards.
    QVERIFY(!ExecuteRequest(25, "7 0 100", &transaction));
    QVERIFY(transaction);
    QCOMPARE(transaction->GetRequest(), 25);
    QCOMPARE(transaction->GetArguments(), QByteArray("7 0 100"));
    QVERIFY(transaction->Failed());
    // Posting without a connection reports failure through its return value too.
    QVERIFY(!PostRequest(transaction));
    ReportLyskomError(transaction, "Could not fetch text 7", '!');
    QCOMPARE(drainQueue(), QList<QByteArray>{"!Could not fetch text 7\r\nNot connected to the server"});
}

void TestRequests::queueOrderAndEmpty()
{
    QCOMPARE(PendingMessageCount(), 0);
    // Taking from an empty queue returns at once with an empty text; it does not wait for a
    // message.
    QCOMPARE(TakePendingMessage(), QByteArray());
    QueueUserMessage("ione");
    QueueUserMessage("!two");
    QCOMPARE(PendingMessageCount(), 2);
    QByteArray first;
    // This overload fills the caller's variable. Both forms take from the front of the same queue,
    // so the message queued second comes out of the next call.
    TakePendingMessage(first);
    QCOMPARE(first, QByteArray("ione"));
    QCOMPARE(TakePendingMessage(), QByteArray("!two"));
    QCOMPARE(TakePendingMessage(), QByteArray());
}

// Four threads add messages while one takes them out. The checks run after all have been joined,
// so the list of taken messages needs no lock.
void TestRequests::queueUnderConcurrentThreads()
{
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    std::atomic<bool> producing{true};
    QList<QByteArray> taken;
    std::thread consumer([&] {
        for (;;) {
            // The flag must be read before the queue is emptied. It turns false only after all
            // producers have ended, so the round that sees false still takes everything left. Read
            // after the inner loop, it could miss messages queued in between.
            const bool more = producing.load();
            // This thread is the only one taking messages, so a count above 0 means the next take
            // finds one.
            while (PendingMessageCount() > 0) {
                const QByteArray m = TakePendingMessage();
                if (!m.isEmpty())
                    taken.append(m);
            }
            if (!more)
                break;
        }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([p] {
            for (int i = 0; i < perProducer; ++i)
                QueueUserMessage("i" + QByteArray::number(p) + ':' + QByteArray::number(i));
        });
    }
    for (auto &t : threads)
        t.join();
    // The order matters: first the producers end, then the flag is cleared, then the consumer is
    // awaited. Joining the consumer with the flag still set would wait forever.
    producing.store(false);
    consumer.join();

    QCOMPARE(taken.size(), qsizetype(producers * perProducer));
    // Each producer's messages arrive once each, in its own order.
    QList<int> next(producers, 0);
    // Messages of different producers may be mixed, but each one's own must stay in order. "i2:17"
    // loses its kind character and splits into producer 2 and number 17, so next[2] has to be 17
    // at that point.
    for (const QByteArray &m : taken) {
        const QList<QByteArray> parts = m.mid(1).split(':');
        const int p = parts[0].toInt();
        QCOMPARE(parts[1].toInt(), next[p]);
        ++next[p];
    }
    // Every counter must have reached 2000, so a loss from one producer cannot be hidden by extra
    // messages from another.
    QCOMPARE(next, QList<int>(producers, perProducer));
}

// As these tests need no window, a core application is enough. The moc include must follow the
// class because its Q_OBJECT stands in this source file.
QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
