// The five text routines, each as a table of the cases that decide its behaviour.
#include "core/textutils.h"

#include <QTest>

// Qt Test calls a slot's _data function first and then runs the slot once per row. QFETCH finds a
// column by its name, so names and types must agree between the two.
class TestTextUtils : public QObject {
    Q_OBJECT

private slots:
    void normalizeViewText_data();
    void normalizeViewText();
    void reformatParagraphs_data();
    void reformatParagraphs();
    void trimCharSet_data();
    void trimCharSet();
    void formatDuration_data();
    void formatDuration();
    void cleanSubject_data();
    void cleanSubject();
};

// Line ends at the start are dropped, LF and CRLF become CR, and a closing CR is added only if it
// is missing: "a\nb\n\n" already ends in two and gets no third, while empty text becomes a single
// CR.
void TestTextUtils::normalizeViewText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("reformat");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << false << QByteArray("\r");
    QTest::newRow("empty reformatted") << QByteArray() << true << QByteArray("\r");
    QTest::newRow("leading line ends and CRLF") << QByteArray("\n\na\r\nb") << false << QByteArray("a\rb\r");
    QTest::newRow("leading CR") << QByteArray("\r\n\rab") << false << QByteArray("ab\r");
    QTest::newRow("lone LFs") << QByteArray("a\nb\n\n") << false << QByteArray("a\rb\r\r");
    QTest::newRow("ends in CR") << QByteArray("a\r") << false << QByteArray("a\r");
    // The length is given because QByteArray would otherwise stop at the NUL and hold only "a".
    QTest::newRow("NUL to blank") << QByteArray("a\0b", 3) << false << QByteArray("a b\r");
    QTest::newRow("reformat joins") << QByteArray("one\ntwo\nthree") << true << QByteArray("one two three\r");
    QTest::newRow("reformat keeps paragraph")
        << QByteArray("one\ntwo\n\nthree\nfour") << true << QByteArray("one two\r\rthree four\r");
    // Joining drops a closing CR, as the "last CR removed" row of reformatParagraphs shows, yet
    // the view text must still end in one.
    QTest::newRow("reformat drops last CR") << QByteArray("one\ntwo\n") << true << QByteArray("one two\r");
}

void TestTextUtils::normalizeViewText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, reformat);
    QFETCH(QByteArray, expected);
    NormalizeViewText(text, reformat);
    QCOMPARE(text, expected);
}

// A line end becomes a blank unless the next line starts with a character of the keep set, such as
// a quote sign, a dash, a blank or another line end. That keeps quotes, lists and paragraph breaks
// apart while wrapped lines are joined.
void TestTextUtils::reformatParagraphs_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char *name, QByteArray text, QByteArray expected) {
        QTest::newRow(name) << text << expected;
    };
    row("joins lines", "one\rtwo\rthree", "one two three");
    row("keeps quote line", "one\r>two\rthree", "one\r>two three");
    row("keeps dash line", "one\r-two", "one\r-two");
    row("keeps blank line", "one\r\rtwo", "one\r\rtwo");
    row("keeps CRLF blank line", "one\r\n\r\ntwo", "one\r\n\r\ntwo");
    row("CRLF joined", "one\r\ntwo", "one two");
    row("CRLF kept before quote", "one\r\n>two", "one\r\n>two");
    // The CRLF is kept because a CR follows it. That CR is then judged by the "t" after it and
    // becomes a blank.
    row("CRLF then CR", "one\r\n\rtwo", "one\r\n two");
    row("last line of two", "line\rab", "line ab");
    row("last line of one", "line\ra", "line a");
    row("last CR removed", "line\r", "line");
    // Only a lone CR is removed at the end; a CRLF there turns into a blank like a joined line
    // end.
    row("last CRLF", "line\r\n", "line ");
    // With two characters or fewer left after the line end, the keep set is not consulted. Both
    // CRs become blanks here, and the dashes in the next row do not hold their line.
    row("blank line near end", "line\r\rx", "line  x");
    row("keep-set line near end joined", "a\r--", "a --");
    row("keep set: control", "one\r\ttwo", "one\r\ttwo");
    row("keep set: blank", "one\r two", "one\r two");
    // 168 is 0xA8. A hex escape swallows all hex digits that follow, so the next letter must not
    // be one of a to f; here "t" ends it.
    row("keep set: 168", "one\r\xA8two", "one\r\xA8two");
    row("not in keep set: 176", "one\r\xB0two", "one \xB0two");
    row("not in keep set: letter after 175", "one\r\xE5tta", "one \xE5tta");
    row("empty", "", "");
    row("no CR", "abc", "abc");
}

void TestTextUtils::reformatParagraphs()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(ReformatParagraphs(text), expected);
}

void TestTextUtils::trimCharSet_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("expected");

    // An empty set selects the built-in one, which covers brackets of all four kinds, the blank
    // and the marks # , . : and ;.
    QTest::newRow("parenthesised number") << QByteArray("(123).") << QByteArray() << QByteArray("123");
    QTest::newRow("only set characters") << QByteArray("<<>>") << QByteArray() << QByteArray();
    QTest::newRow("number sign and comma") << QByteArray(" #12, ") << QByteArray() << QByteArray("12");
    QTest::newRow("brackets and braces") << QByteArray("[{17}]:;") << QByteArray() << QByteArray("17");
    // Trimming works inwards from both ends and stops at the first character outside the set, so
    // the inner parentheses survive.
    QTest::newRow("inside kept") << QByteArray("(1 (2) 3)") << QByteArray() << QByteArray("1 (2) 3");
    QTest::newRow("other punctuation stays") << QByteArray("!12?") << QByteArray() << QByteArray("!12?");
    QTest::newRow("own set") << QByteArray("xxaxbxx") << QByteArray("x") << QByteArray("axb");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestTextUtils::trimCharSet()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, expected);
    TrimCharSet(text, set);
    QCOMPARE(text, expected);
}

// A unit is split off only when the value is above it, not equal to it: 3600 is not above an hour
// and gives "60 M 0 S". Units that come to zero are left out, except the seconds.
void TestTextUtils::formatDuration_data()
{
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<QByteArray>("expected");

    // 86400 + 3600 + 60 + 1. The casts matter, since a value streamed into a row must have exactly
    // the column's type.
    QTest::newRow("all units") << quint32(90061) << QByteArray("1 D 1 H 1 M 1 S");
    QTest::newRow("0") << quint32(0) << QByteArray("0 S");
    QTest::newRow("59") << quint32(59) << QByteArray("59 S");
    QTest::newRow("60 is not above a minute") << quint32(60) << QByteArray("60 S");
    QTest::newRow("61") << quint32(61) << QByteArray("1 M 1 S");
    QTest::newRow("one hour") << quint32(3600) << QByteArray("60 M 0 S");
    QTest::newRow("one day") << quint32(86400) << QByteArray("24 H 0 S");
    QTest::newRow("365 days") << quint32(31536000) << QByteArray("365 D 0 S");
    QTest::newRow("a year and a second") << quint32(31536001) << QByteArray("1 Y 1 S");
    // 136 years of 365 days take 4288896000 seconds and leave 6071295, which is 70 days, 6 hours,
    // 28 minutes and 15 seconds.
    QTest::newRow("largest") << quint32(4294967295u) << QByteArray("136 Y 70 D 6 H 28 M 15 S");
}

void TestTextUtils::formatDuration()
{
    QFETCH(quint32, seconds);
    QFETCH(QByteArray, expected);
    QCOMPARE(FormatDurationYDHMS(seconds), expected);
}

// Parentheses go first, whatever the length. The later stages run only while the name is longer
// than the minimum, so short names keep their brackets and commas.
void TestTextUtils::cleanSubject_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char *name, QByteArray text, int minimum, QByteArray expected) {
        QTest::newRow(name) << text << minimum << expected;
    };
    row("parentheses from any name", "Bo (x)", 10, "Bo");
    row("parentheses innermost first", "Bo (a (b) c) Ek", 10, "Bo Ek");
    row("short keeps the rest", "Bo (x), y", 10, "Bo, y");
    row("short comma kept", "Bo, x", 10, "Bo, x");
    // Exactly ten characters, which is not above the minimum.
    row("ten characters kept", "Bo [12345]", 10, "Bo [12345]");
    row("brackets", "Bo Andersson [KTH]", 10, "Bo Andersson");
    row("braces", "Bertil {admin} Svensson", 10, "Bertil Svensson");
    row("angle brackets", "Anna Karlsson <anna@x.se>", 10, "Anna Karlsson");
    row("comma tail", "Bo Andersson, Lund", 10, "Bo Andersson");
    row("punctuation tail", "Anna Karlsson - sekreterare", 10, "Anna Karlsson");
    row("hyphenated name cut", "Carl-Johan Ekstr\xF6m", 10, "Carl");
    // The length is checked before a stage, not within it: 14 characters let the bracket stage
    // start, and it then removes all three pairs.
    row("stage runs below the minimum", "Bo [a] [b] [c]", 10, "Bo");
    // Without "(y)" ten characters are left, so neither the bracket nor the comma stage runs.
    row("stages stop once short", "Eva [x] (y), z", 10, "Eva [x], z");
    row("minimum 0", "Bo, x", 0, "Bo");
    row("nothing to clean", "Per Persson", 10, "Per Persson");
    // A name that consists only of removable parts is shown as it is, not as nothing.
    row("only parentheses", "(Bo Andersson)", 10, "(Bo Andersson)");
    row("only punctuation tail", ".hacker-xyz", 10, ".hacker-xyz");
    row("empty", "", 10, "");
}

void TestTextUtils::cleanSubject()
{
    QFETCH(QByteArray, text);
    QFETCH(int, minimum);
    QFETCH(QByteArray, expected);
    QCOMPARE(CleanSubject(text, minimum), expected);
}

// No application object is created; these functions work on byte arrays and need no event loop.
QTEST_APPLESS_MAIN(TestTextUtils)
#include "tst_textutils.moc"
