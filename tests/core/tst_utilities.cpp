/*
 * Checks the small text, number and list helpers of the core library against fixed inputs and
 * results. Qt Test runs each slot on its own, and a slot with a matching _data function runs once
 * per row of that table, with QFETCH reading the row's columns by name. The two slots without a
 * table use literal checks. The hex dump test also feeds its output to the hex parser, so a change
 * to either format can fail there. No state is shared between slots.
 */
#include "core/utilities.h"

#include <QList>
#include <QTest>

// A table is tied to its test only by name: Qt Test looks for the slot name plus "_data". Rename
// both together, or the test runs without rows and its QFETCH fails.
class TestUtilities : public QObject {
    Q_OBJECT
private slots:
    void strToIntLax_data();
    void strToIntLax();
    void durationToStr_data();
    void durationToStr();
    void prefixLines_data();
    void prefixLines();
    void hexDump_data();
    void hexDump();
    void hexToStr_data();
    void hexToStr();
    void lfToCrLf_data();
    void lfToCrLf();
    void smallRoutines();
    void lists();
};

void TestUtilities::strToIntLax_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("stops at letter") << QByteArray("12a3") << 12;
    QTest::newRow("plus skipped") << QByteArray("+4+2") << 42;
    QTest::newRow("negative") << QByteArray("-7") << -7;
    // Leading zeros do not count as a value yet, so a minus is still accepted after them; in the
    // next row, after 5, it makes the whole result 0.
    QTest::newRow("minus after zero") << QByteArray("0-7") << -7;
    QTest::newRow("minus after value") << QByteArray("5-3") << 0;
    QTest::newRow("two minus") << QByteArray("--5") << -5;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("blank ends") << QByteArray("- 5") << 0;
    QTest::newRow("max") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type than the column's int.
    QTest::newRow("wraps to min") << QByteArray("2147483648") << int(-2147483647 - 1);
    QTest::newRow("wraps 2^32+1") << QByteArray("4294967297") << 1;
    // Digits wrap modulo 2^32: 99999999999 - 23 * 4294967296 = 1215752191.
    QTest::newRow("wraps 11 digits") << QByteArray("99999999999") << 1215752191;
    QTest::newRow("negative wrap") << QByteArray("-4294967295") << 1;
}

void TestUtilities::strToIntLax()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(StrToIntLax(text), expected);
}

void TestUtilities::durationToStr_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0 << QByteArray();
    QTest::newRow("negative") << -5 << QByteArray();
    QTest::newRow("59") << 59 << QByteArray("59s");
    QTest::newRow("week") << 604800 << QByteArray("1W");
    QTest::newRow("all but week") << 86400 + 3600 + 60 + 1 << QByteArray("1D 1h 1m 1s");
    // Units that are zero are left out: 3605 is one hour and five seconds, with no "0m" between
    // them.
    QTest::newRow("gap in middle") << 3605 << QByteArray("1h 5s");
    QTest::newRow("mixed") << 2 * 604800 + 3 * 86400 + 59 * 60 << QByteArray("2W 3D 59m");
}

void TestUtilities::durationToStr()
{
    QFETCH(int, seconds);
    QFETCH(QByteArray, expected);
    QCOMPARE(DurationToStr(seconds), expected);
}

void TestUtilities::prefixLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray("> ") << '\n' << QByteArray();
    QTest::newRow("two lines") << QByteArray("ab\ncd") << QByteArray("> ") << '\n' << QByteArray("> ab\n> cd");
    // A separator at the very end opens no new line, so no prefix follows it.
    QTest::newRow("separator last") << QByteArray("ab\n") << QByteArray("> ") << '\n' << QByteArray("> ab\n");
    QTest::newRow("one char") << QByteArray("a") << QByteArray("> ") << '\n' << QByteArray("> a");
    QTest::newRow("only separator") << QByteArray("\n") << QByteArray("> ") << '\n' << QByteArray("> \n");
    QTest::newRow("empty lines") << QByteArray("\n\nx") << QByteArray(">") << '\n' << QByteArray(">\n>\n>x");
    // Only the given separator splits lines. With CR chosen, the LF is ordinary text and starts
    // the second piece after its prefix.
    QTest::newRow("cr separator") << QByteArray("a\r\nb") << QByteArray("[t] ") << '\r'
                                  << QByteArray("[t] a\r[t] \nb");
}

void TestUtilities::prefixLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, prefix);
    QFETCH(char, separator);
    QFETCH(QByteArray, expected);
    PrefixLines(text, prefix, separator);
    QCOMPARE(text, expected);
}

void TestUtilities::hexDump_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("crPositions"); // 0-based indexes of CR in the dump
    QTest::newRow("0") << 0 << QList<int>{};
    QTest::newRow("1") << 1 << QList<int>{};
    QTest::newRow("35") << 35 << QList<int>{};
    // A line holds 35 bytes, or 70 digits, and the CR is written only when another byte follows.
    // So 35 bytes give none and 36 give one at index 70.
    QTest::newRow("36") << 36 << QList<int>{70};
    QTest::newRow("70") << 70 << QList<int>{70};
    // The second CR comes after the first one and 70 more digits: 70 + 1 + 70 = 141.
    QTest::newRow("71") << 71 << QList<int>{70, 141};
}

void TestUtilities::hexDump()
{
    QFETCH(int, size);
    QFETCH(QList<int>, crPositions);
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((i * 37 + (i == 1 ? 0xFF : 0)) & 0xFF); // 0x00 first, 0xFF-ish second
    const QByteArray dump = StrToHexDump(bytes);
    QCOMPARE(dump.size(), qsizetype(size * 2 + crPositions.size()));
    QList<int> found;
    for (int i = 0; i < dump.size(); ++i)
        if (dump.at(i) == '\r')
            found.append(i);
    QCOMPARE(found, crPositions);
    bool ok = false;
    QCOMPARE(HexToStr(dump, &ok), bytes);
    QVERIFY(ok);
    // Byte 1 is 37 + 255 = 292, masked to 36, which is 24 in hex. The leading 00 and the order of
    // the digits are thus checked too.
    if (size >= 2)
        QCOMPARE(dump.left(4), QByteArray("0024"));
}

void TestUtilities::hexToStr_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("clean");
    QTest::newRow("cr between pairs") << QByteArray("41\r42") << QByteArray("AB") << true;
    QTest::newRow("lower case") << QByteArray("ff0a") << QByteArray("\xff\x0a", 2) << true;
    QTest::newRow("junk skipped") << QByteArray("xx41 zz42") << QByteArray("AB") << true;
    // A digit followed by a non-digit yields a zero byte, and the 1 left at the end yields its own
    // value. The explicit length keeps the leading NUL from ending the literal.
    QTest::newRow("broken pair") << QByteArray("4 1") << QByteArray("\0\x01", 2) << false;
    QTest::newRow("lone last digit") << QByteArray("41A") << QByteArray("A\x0a", 2) << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
}

void TestUtilities::hexToStr()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QFETCH(bool, clean);
    // Starts as the opposite of the expected value, so a HexToStr that never wrote the flag would
    // fail the check.
    bool ok = !clean;
    QCOMPARE(HexToStr(text, &ok), expected);
    QCOMPARE(ok, clean);
}

void TestUtilities::lfToCrLf_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no end lf") << QByteArray("ab\nc") << QByteArray("ab\r\nc\r\n");
    QTest::newRow("end lf") << QByteArray("ab\n") << QByteArray("ab\r\n");
    // An existing CR is not recognised as part of a line end, so converting text twice doubles its
    // CRs.
    QTest::newRow("cr kept") << QByteArray("a\r\n") << QByteArray("a\r\r\n");
    QTest::newRow("only lf") << QByteArray("\n") << QByteArray("\r\n");
}

void TestUtilities::lfToCrLf()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(LfToCrLf(text), expected);
}

void TestUtilities::smallRoutines()
{
    QCOMPARE(IntMax(3, -4), 3);
    QCOMPARE(IntMax(-9, -4), -4);
    QCOMPARE(IntToStrWidth(42, 0), QByteArray("42"));
    QCOMPARE(IntToStrWidth(42, 5), QByteArray("   42"));
    QCOMPARE(IntToStrWidth(-42, 4), QByteArray(" -42"));
    QCOMPARE(IntToStrWidth(123456, 3), QByteArray("123456"));

    QCOMPARE(StrFromPCharMax(nullptr, 5), QByteArray());
    QCOMPARE(StrFromPCharMax("hello", 3), QByteArray("hel"));
    QCOMPARE(StrFromPCharMax("hi", 10), QByteArray("hi"));
    // Has no closing NUL, so the length limit alone must stop the read.
    const char unterminated[3] = {'a', 'b', 'c'};
    QCOMPARE(StrFromPCharMax(unterminated, 3), QByteArray("abc"));

    // Positions count from 1: 3 starts at "c". Position 0 acts like 1, and one past the end gives
    // an empty result.
    QCOMPARE(RestOfString("abcdef", 3), QByteArray("cdef"));
    QCOMPARE(RestOfString("abc", 1), QByteArray("abc"));
    QCOMPARE(RestOfString("abc", 4), QByteArray());
    QCOMPARE(RestOfString("abc", 0), QByteArray("abc"));

    // Rot13 changes its argument in place, and a second pass restores it. The byte 0xe5 must pass
    // through unchanged, as only ASCII letters rotate.
    QByteArray rot("Hello, World! az-AZ mn\xe5");
    Rot13(rot);
    QCOMPARE(rot, QByteArray("Uryyb, Jbeyq! nm-NM za\xe5"));
    Rot13(rot);
    QCOMPARE(rot, QByteArray("Hello, World! az-AZ mn\xe5"));
}

void TestUtilities::lists()
{
    QList<int> destination{1, 2};
    AppendList(destination, QList<int>{3, 4});
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas in the braces.
    QCOMPARE(destination, (QList<int>{1, 2, 3, 4}));
    // Source and destination are the same list here, so the append must add the original four
    // items once and not chase its own growing end.
    AppendList(destination, destination);
    QCOMPARE(destination, (QList<int>{1, 2, 3, 4, 1, 2, 3, 4}));
    AssignList(destination, QList<int>{9});
    QCOMPARE(destination, QList<int>{9});
    AssignList(destination, destination);
    QCOMPARE(destination, QList<int>{9});
}

QTEST_APPLESS_MAIN(TestUtilities)
#include "tst_utilities.moc"
