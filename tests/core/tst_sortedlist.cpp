/*
 * Checks the sorted lists: integer keys with an attached value, and shared items that order
 * themselves through CompareTo. Both rest on Find, which yields a position even for a missing key,
 * and Add uses that position to keep the order and refuse duplicates. The same tables and helpers
 * run against both kinds, so they are held to the same behaviour. Further tests cover the
 * Hollerith text form, the release of references, and lists shared between threads.
 */
#include "core/sortedlist.h"

#include <QTest>

#include <thread>
#include <QThread>

#include <vector>

namespace {

// A numbered item, ordered by its number.
class NumberItem : public ISortedListItem {
public:
    explicit NumberItem(int n) : number(n) {}
    int CompareTo(const ISortedListItem &Other) const override
    {
        // Only the sign matters, and the numbers used here are small enough for the difference to
        // fit an int. The cast to a reference throws std::bad_cast when the other item is of
        // another kind.
        return number - dynamic_cast<const NumberItem &>(Other).number;
    }
    int number;
};

QList<int> keysOf(const TSortedIntegerList &list)
{
    QList<int> out;
    for (int i = 0; i < list.Count(); ++i)
        out.append(list.Keys(i));
    return out;
}

QList<int> numbersOf(const TSortedList &list)
{
    QList<int> out;
    // The unchecked cast is right only for lists filled with NumberItem, which holds for every
    // caller here.
    for (int i = 0; i < list.Count(); ++i)
        out.append(std::static_pointer_cast<NumberItem>(list.Get(i))->number);
    return out;
}

QList<QPair<QByteArray, QByteArray>> pairsOf(const TSortedList &list)
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (int i = 0; i < list.Count(); ++i) {
        auto item = std::dynamic_pointer_cast<TSortedStringStringItem>(list.Get(i));
        out.append({item->mKey, item->mValue});
    }
    return out;
}

using Pairs = QList<QPair<QByteArray, QByteArray>>;

} // namespace

class TestSortedList : public QObject {
    Q_OBJECT
private slots:
    void find_data();
    void find();
    void integerListOperations();
    void integerListOrderFromAnyInput();
    void sortedListAddRemove();
    void outOfRange();
    void stringOrder();
    void fromText_data();
    void fromText();
    void toTextRoundTrip();
    void lockedListUnderThreads();
};

void TestSortedList::find_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("probe");
    QTest::addColumn<bool>("found");
    // Where the key stands or, when it is missing, where it would have to be inserted. For 15 in
    // 10,20 that is 1: after 10 and before 20.
    QTest::addColumn<int>("index");
    QTest::newRow("empty") << QList<int>{} << 5 << false << 0;
    QTest::newRow("5 in 10,20") << QList<int>{10, 20} << 5 << false << 0;
    QTest::newRow("10 in 10,20") << QList<int>{10, 20} << 10 << true << 0;
    QTest::newRow("15 in 10,20") << QList<int>{10, 20} << 15 << false << 1;
    QTest::newRow("20 in 10,20") << QList<int>{10, 20} << 20 << true << 1;
    // A key above all others gives the list's count, one past the last valid index, so the index
    // must not be used for reading unless Find returned true.
    QTest::newRow("25 in 10,20") << QList<int>{10, 20} << 25 << false << 2;
    QTest::newRow("25 in 10..30") << QList<int>{10, 20, 30} << 25 << false << 2;
    QTest::newRow("35 in 10..30") << QList<int>{10, 20, 30} << 35 << false << 3;
    QTest::newRow("negative") << QList<int>{-30, -20, 0, 7} << -25 << false << 1;
    QTest::newRow("one of seven") << QList<int>{1, 3, 5, 7, 9, 11, 13} << 13 << true << 6;
    QTest::newRow("gap of seven") << QList<int>{1, 3, 5, 7, 9, 11, 13} << 4 << false << 2;
}

void TestSortedList::find()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, probe);
    QFETCH(bool, found);
    QFETCH(int, index);

    TSortedIntegerList integers;
    TSortedList items;
    for (int k : keys) {
        integers.Add(k);
        items.Add(std::make_shared<NumberItem>(k));
    }
    // No valid index is -99, so the comparison shows that Find sets the index even when it returns
    // false.
    int got = -99;
    QCOMPARE(integers.Find(probe, got), found);
    QCOMPARE(got, index);
    got = -99;
    QCOMPARE(items.Find(NumberItem(probe), got), found);
    QCOMPARE(got, index);
}

void TestSortedList::integerListOperations()
{
    TSortedIntegerList list(true);
    // An empty list answers 0 instead of throwing, so callers who need to tell it from a stored 0
    // must look at Count.
    QCOMPARE(list.First(), 0);
    QCOMPARE(list.Last(), 0);
    // Add returns the position taken, or -1 for a key already present. Here 20 goes between 10 and
    // 30 at position 1, its repeat is refused, and -5 moves everything up from position 0.
    QCOMPARE(list.Add(10), 0);
    QCOMPARE(list.Add(30), 1);
    QCOMPARE(list.Add(20), 1);
    QCOMPARE(list.Add(20), -1);
    QCOMPARE(list.Add(-5), 0);
    QCOMPARE(keysOf(list), (QList<int>{-5, 10, 20, 30}));
    QCOMPARE(list.First(), -5);
    QCOMPARE(list.Last(), 30);

    int value = 7;
    // Position 2 is key 20 in -5, 10, 20, 30. The list stores just the pointer, and keys added
    // without a value have a null one.
    list.SetValue(2, &value);
    int index = -1;
    QVERIFY(list.Find(20, index));
    QCOMPARE(list.Values(index), static_cast<void *>(&value));
    QCOMPARE(list.Values(0), nullptr);

    // Remove takes a key and returns the position it had, or -1 when it is missing.
    QCOMPARE(list.Remove(99), -1);
    QCOMPARE(list.Remove(10), 1);
    // Delete takes a position and ignores one outside the list, here -1 and 3, whereas Keys,
    // Values and SetValue throw.
    list.Delete(-1);
    list.Delete(list.Count());
    QCOMPARE(keysOf(list), (QList<int>{-5, 20, 30}));
    list.Delete(0);
    QCOMPARE(keysOf(list), (QList<int>{20, 30}));
    // The value stays with its owner.
    QCOMPARE(value, 7);

    // Insert makes no test; Find then gives the lowest of equal keys.
    list.Insert(0, 20);
    QVERIFY(list.Find(20, index));
    QCOMPARE(index, 0);
    list.Clear();
    QCOMPARE(list.Count(), 0);

    // A stored key 0 reads like an empty list.
    list.Add(0);
    QCOMPARE(list.First(), 0);
    QCOMPARE(list.Last(), 0);

    // Unlike the plain list, the map owns its values: storing the pointer raises the use count to
    // 2, and removing the key brings it back to 1.
    TSortedIntegerMap<std::shared_ptr<int>> map;
    auto held = std::make_shared<int>(5);
    map.SetValue(map.Add(3), held);
    QCOMPARE(held.use_count(), 2);
    // Value looks up by key, not by position, and gives an empty optional for a missing key.
    QCOMPARE(*map.Value(3).value(), 5);
    QVERIFY(!map.Value(4).has_value());
    map.Remove(3);
    QCOMPARE(held.use_count(), 1);
}

void TestSortedList::integerListOrderFromAnyInput()
{
    // Pseudo-random keys with repeats: the list ends ascending without duplicates.
    TSortedIntegerList list;
    QList<int> expected;
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    quint32 x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1103515245u + 12345u;
        // The shift leaves 24 bits, so the int is never negative and the remainder lies in 0 to
        // 700, giving keys from -350 to 350. With 2000 draws from 701 possible keys, repeats are
        // certain.
        const int key = int(x >> 8) % 701 - 350;
        const bool isNew = !expected.contains(key);
        QCOMPARE(list.Add(key) >= 0, isNew);
        if (isNew)
            expected.append(key);
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(keysOf(list), expected);
    for (int i = 0; i < expected.size(); ++i) {
        int index = -1;
        QVERIFY(list.Find(expected[i], index));
        QCOMPARE(index, i);
    }
}

void TestSortedList::sortedListAddRemove()
{
    TSortedList list(true);
    QCOMPARE(list.Add(std::make_shared<NumberItem>(20)), 0);
    // The smaller item takes position 0 and pushes 20 to 1, so 30 then lands at 2.
    QCOMPARE(list.Add(std::make_shared<NumberItem>(10)), 0);
    QCOMPARE(list.Add(std::make_shared<NumberItem>(30)), 2);

    // An equal item is refused and the list keeps no reference to it.
    std::weak_ptr<NumberItem> rejected;
    {
        // The inner block ends the test's own reference. After it, the weak pointer can have
        // expired only if the refusing list kept none.
        auto duplicate = std::make_shared<NumberItem>(20);
        rejected = duplicate;
        QCOMPARE(list.Add(duplicate), -1);
    }
    QVERIFY(rejected.expired());
    QCOMPARE(numbersOf(list), (QList<int>{10, 20, 30}));

    // A weak pointer does not keep the item alive, so it shows whether Remove really let go of it.
    std::weak_ptr<ISortedListItem> stored = list.Get(1);
    QCOMPARE(list.Remove(NumberItem(99)), -1);
    QCOMPARE(list.Remove(NumberItem(20)), 1);
    QVERIFY(stored.expired());
    list.Delete(-1);
    // Two items are left, so position 2 is just past the end and nothing is deleted.
    list.Delete(2);
    QCOMPARE(numbersOf(list), (QList<int>{10, 30}));

    // A caller's reference outlives the list's.
    ISortedListItemPtr kept = list.Get(0);
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(kept.use_count(), 1);
}

void TestSortedList::outOfRange()
{
    TSortedIntegerList integers;
    integers.Add(1);
    TSortedList items;
    try {
        // With one key stored, 0 is the only valid index. The error text has to name the index
        // asked for.
        integers.Keys(1);
        QFAIL("no error");
    } catch (const EListError &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("List index out of bounds (1)"));
    }
    QVERIFY_THROWS_EXCEPTION(EListError, integers.Values(-1));
    QVERIFY_THROWS_EXCEPTION(EListError, integers.SetValue(5, nullptr));
    try {
        items.Get(0);
        QFAIL("no error");
    } catch (const EListError &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("List index out of bounds (0)"));
    }
}

void TestSortedList::stringOrder()
{
    TSortedList list;
    list.Add(std::make_shared<TSortedStringStringItem>("b", "1"));
    list.Add(std::make_shared<TSortedStringStringItem>("B", "2"));
    list.Add(std::make_shared<TSortedStringStringItem>("a", "3"));
    list.Add(std::make_shared<TSortedStringStringItem>("\xe5", "4"));
    list.Add(std::make_shared<TSortedStringStringItem>("", "5"));
    // Only the key is compared, so the same key with another value counts as a duplicate and the
    // stored "3" stays.
    QCOMPARE(list.Add(std::make_shared<TSortedStringStringItem>("a", "other value")), -1);
    QByteArray text;
    TSortedList::ToText(list, text);
    // Keys are ordered by unsigned bytes: the empty one, B, a, b, then 0xE5, which signed
    // characters would put before the letters. Key and value follow each other with no separator.
    // The literal is split because the hex escape would otherwise take in the digit 1.
    QCOMPARE(text, QByteArray("0H1H51HB1H21Ha1H31Hb1H11H\xe5" "1H4"));

    // An item of another kind cannot be compared or written.
    QVERIFY_THROWS_EXCEPTION(std::bad_cast, list.Add(std::make_shared<NumberItem>(1)));
    TSortedList numbers;
    numbers.Add(std::make_shared<NumberItem>(1));
    QVERIFY_THROWS_EXCEPTION(std::bad_cast, TSortedList::ToText(numbers, text));
}

void TestSortedList::fromText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Pairs>("pairs");
    QTest::newRow("empty") << QByteArray() << Pairs{};
    QTest::newRow("two pairs") << QByteArray("1Ha1Hx2Hbc0H") << Pairs{{"a", "x"}, {"bc", ""}};
    QTest::newRow("first of equal keys") << QByteArray("1Ha1Hx1Ha1Hy") << Pairs{{"a", "x"}};
    QTest::newRow("trailing blank") << QByteArray("1Ha1Hx ") << Pairs{{"a", "x"}};
    // The length promises 3 bytes but 2 remain, so the key is what is left and the value becomes
    // empty.
    QTest::newRow("value missing") << QByteArray("3Hab") << Pairs{{"ab", ""}};
    QTest::newRow("too short") << QByteArray("5Hab") << Pairs{{"ab", ""}};
    // A negative length counts as no text, but the pair is still added, with empty key and value.
    QTest::newRow("negative length") << QByteArray("-1Hab") << Pairs{{"", ""}};
    // Without an H no length can be read, so parsing stops and adds nothing.
    QTest::newRow("no H") << QByteArray("garbage") << Pairs{};
    // The length alone decides where a value ends, so an H inside it is ordinary text.
    QTest::newRow("value with H") << QByteArray("1Hk3HaHb") << Pairs{{"k", "aHb"}};
    QTest::newRow("bare H") << QByteArray("H") << Pairs{{"", ""}};
}

void TestSortedList::fromText()
{
    QFETCH(QByteArray, text);
    QFETCH(Pairs, pairs);
    TSortedList list;
    // This entry must be gone afterwards: FromText replaces the contents and does not merge into
    // them.
    list.Add(std::make_shared<TSortedStringStringItem>("old", "gone"));
    TSortedList::FromText(list, text);
    QCOMPARE(pairsOf(list), pairs);
}

void TestSortedList::toTextRoundTrip()
{
    TSortedList list;
    // The explicit length of 7 is needed because the value holds a zero byte, at which a plain C
    // string would end.
    list.Add(std::make_shared<TSortedStringStringItem>("Keymapping2", QByteArray("3Hx\ny\x00z", 7)));
    list.Add(std::make_shared<TSortedStringStringItem>("HH", "H"));
    QByteArray text;
    TSortedList::ToText(list, text);
    TSortedList back;
    TSortedList::FromText(back, text);
    QByteArray again;
    TSortedList::ToText(back, again);
    QCOMPARE(again, text);
    QCOMPARE(pairsOf(back), pairsOf(list));
}

void TestSortedList::lockedListUnderThreads()
{
    // Threads adding overlapping key ranges to shared locked lists: every key once.
    TSortedIntegerList integers(true);
    TSortedList items(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread makes 500 different keys, since 7 and 1000 share no factor, but the
                // threads' ranges overlap. Thread 1 at i = 267 gets (1869 + 131) % 1000 = 0, the
                // key thread 0 adds first, so one of the two adds must be refused.
                const int key = (i * 7 + t * 131) % 1000;
                integers.Add(key);
                items.Add(std::make_shared<NumberItem>(key));
                (void)integers.Count();
                (void)integers.Last();
            }
        });
    }
    // All threads have to finish before the lists are read, because keysOf and numbersOf take the
    // count and the items in separate calls.
    for (auto &t : threads)
        t.join();
    // The same formula run in a single thread gives the expected keys, whatever order the threads
    // ran in.
    QList<int> expected;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 500; ++i)
            if (!expected.contains((i * 7 + t * 131) % 1000))
                expected.append((i * 7 + t * 131) % 1000);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(keysOf(integers), expected);
    QCOMPARE(numbersOf(items), expected);
}

QTEST_APPLESS_MAIN(TestSortedList)
#include "tst_sortedlist.moc"
