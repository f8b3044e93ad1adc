// The pattern engine: syntax and first-success order, the patterns the program builds in,
// agreement with a plain recursive backtracking matcher, and texts deep enough that a
// recursive matcher would exhaust the stack.
#include "core/regexp.h"
#include "tst_linkpatterns.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Patterns compiled in order onto one start state, pattern i with the label "i".
struct Automaton {
    explicit Automaton(const QByteArrayList &patterns)
    {
        int n = 0;
        for (const QByteArray &p : patterns)
            start.AddPattern(p, QByteArray::number(++n));
    }
    TRegexpState start;
};

// The matching rule written plainly: recursion, no memory of failures. It gives up (and
// says so in *budget < 0) after a number of steps, since it can take exponential time.
bool referenceMatch(const TRegexpState *s, const char *pos, qsizetype *length, QByteArray *label,
                    long *budget)
{
    if (--*budget < 0)
        return false;
    for (const TTransition *t : s->mTransitions) {
        int consumed = 0;
        const TRegexpState *next = t->Match(&consumed, pos);
        if (next && referenceMatch(next, pos + 1, length, label, budget)) {
            *length += 1;
            return true;
        }
        if (*budget < 0)
            return false;
    }
    if (!s->mLabel.isEmpty()) {
        *length = 0;
        *label = s->mLabel;
        return true;
    }
    return false;
}

bool referenceFind(const TRegexpState *start, const QByteArray &text, qsizetype *position,
                   qsizetype *length, QByteArray *label, long *budget)
{
    const char *p = text.constData();
    for (qsizetype i = 0; p[i] != 0 && *budget >= 0; ++i)
        if (referenceMatch(start, p + i, length, label, budget)) {
            *position = i + 1;
            return true;
        }
    return false;
}

} // namespace

class TestRegexp : public QObject {
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void links_data();
    void links();
    void matchFrom();
    void search();
    void agreesWithRecursiveMatcher();
    void deepTexts();
};

void TestRegexp::find_data()
{
    QTest::addColumn<QByteArrayList>("patterns");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("position"); // 0: nothing found
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QByteArray>("label");

    auto row = [](const char *name, QByteArrayList patterns, QByteArray text, qsizetype position,
                  qsizetype length, QByteArray label = "1") {
        QTest::newRow(name) << patterns << text << position << length << label;
    };

    // Cases the engine's description gives.
    row("star finds empty at 1", {"a*"}, "bbb", 1, 0);
    row("star on empty text", {"a*"}, "", 0, 0);
    row("range plus", {"[a-z]+"}, "12abc3", 3, 3);
    row("range outside brackets", {"a-z"}, "m", 1, 1);
    row("negated bracket", {"[^abc]"}, "abcd", 4, 1);
    row("negated accepts CR", {"[^a]"}, "\r", 1, 1);
    row("first compiled wins", {"ab", "abc"}, "abc", 1, 2, "1");
    row("group plus", {"{ab}+"}, "ababx", 1, 4);
    row("group star then c", {"{ab}*c"}, "c", 1, 1);
    row("escaped full stop", {"\\."}, "a.b", 2, 1);
    row("escaped full stop only", {"\\."}, "ab", 0, 0);
    row("escaped hyphen range", {"\\--z"}, "!-", 2, 1);
    row("escaped hyphen range m", {"\\--z"}, "m", 1, 1);
    row("unmatched closing brace", {"a}b"}, "xab", 2, 1);

    // Syntax.
    row("case-sensitive", {"a"}, "A", 0, 0);
    row("dot not CR", {"a.b"}, "a\rb a\nb a-b", 9, 3);
    row("dot and CR", {"."}, "\r\n", 0, 0);
    row("ordinary specials", {"(|)?$^]"}, "x(|)?$^]", 2, 7);
    row("caret inside", {"[a^]+"}, "^a^", 1, 3);
    row("hyphen alone", {"a-"}, "z", 1, 1); // takes the closing brace as the range's end
    row("hyphen alone above brace", {"a-"}, "~", 0, 0);
    row("hyphen not forming a range", {"x.-y"}, "xa-y", 1, 4);
    row("trailing backslash", {"abc\\"}, "abc}", 1, 4);
    row("trailing backslash not plain", {"abc\\"}, "abc", 0, 0);
    row("second mark is ordinary", {"a**"}, "aa*", 1, 3);
    row("second mark needed", {"a**"}, "aa", 0, 0);
    row("leading mark ordinary", {"+a"}, "b+a", 2, 2);
    row("unterminated bracket", {"[ab"}, "xb", 2, 1);
    row("unterminated group", {"{ab"}, "xab", 2, 2);
    row("brace ends bracket and pattern", {"[a}b"}, "xab", 2, 1);
    row("empty group", {"{}a"}, "a", 0, 0);
    row("empty pattern", {""}, "a", 0, 0);
    row("empty bracket", {"[]a"}, "a", 0, 0);
    row("negated range", {"[^a-c]+"}, "abcdef", 4, 3);
    row("negated group uses last step", {"[^{ab}]"}, "bba", 3, 1);
    row("unsigned range", {"[\x80-\xFF]+"}, "abc\xE4\xF6", 4, 2);
    row("reversed range", {"[z-a]"}, "amz", 0, 0);
    row("text ends at NUL", {"c"}, QByteArray("ab\0c", 4), 0, 0);
    row("bracket alternatives with marks", {"[a+b]c"}, "aaac", 1, 4);
    row("bracket of groups", {"[{ab}{cd}]x"}, "cdx", 1, 3);

    // First success, not the longest.
    row("goes on over stopping", {"a*"}, "aaa", 1, 3);
    row("star of bracket then b", {"[ab]*b"}, "abab", 1, 4);
    row("group repeat re-enters first element", {"{a*b}+"}, "abb", 1, 2);
    // A group hands on its last element's first steps: a repeated bracket with a group
    // alternative, and a repeated group that begins with a group, re-enter there.
    row("bracket repeat re-enters group's last step", {"[{ab}c]+"}, "abbc", 1, 4);
    row("bracket repeat not via group's first step", {"[{ab}c]+"}, "abab", 1, 2);
    row("group repeat via inner group's last step", {"{{ab}c}+"}, "abcbc", 1, 5);
    row("group repeat not via inner group's first step", {"{{ab}c}+"}, "abcabc", 1, 3);
    row("leftmost position wins", {"b", "ab"}, "ab", 1, 2, "2");
    row("label replaced", {"a*", "x*"}, "c", 1, 0, "2");
    row("going on beats a final start", {"a*", "c"}, "c", 1, 1, "2");

    // Failures remembered over a long stretch, then a match after it.
    const QByteArray pairs = QByteArray("ab").repeated(100);
    row("long repeat then match", {"{ab}*abd"}, pairs + "abd", 1, 203);
    row("long repeat fails, later match", {"{ab}*abd"}, pairs + "abcabd", 204, 3);

    // The find window's preset patterns.
    row("preset URL", {"{[Uu][rR][lL] *\\:}*[a-zA-Z][a-zA-Z0-9]*\\://[a-zA-Z0-9\\?\\=\\+\\.\\-_/~]+"},
        "see http://www.x.se/a?b=c end", 5, 21);
    row("preset mail", {"[a-zA-Z0-9\\.]+@[a-zA-Z0-9]+\\.[a-zA-Z0-9\\.]+"}, "to bo.a@lys.kom.se.", 4, 16);
    row("preset number with a dash",
        {"{[0-9] *}{[0-9] *}{[0-9] *}*\\-{[0-9] *}{[0-9] *}{[0-9] *}{[0-9] *}{[0-9] *}*"},
        "tel 08-123 45 67", 5, 12);
    row("preset bracketed prefix", {"\\(0-90-90-9\\)[0-9 ]+\\-[0-9 ]+"}, "ring (040) 12-34", 6, 11);

    // The name-cleaning patterns.
    row("clean parentheses", {" *\\([^\\(\\)]*\\)"}, "Bo (a (b) c)", 6, 4);
    row("clean brackets", {" *\\[[^\\[\\]]*\\]"}, "Bo [KTH] x", 3, 6);
    row("clean braces", {" *\\{[^\\{\\}]*\\}"}, "Bo {x}", 3, 4);
    row("clean angles", {" *\\<[^\\<\\>]*\\>"}, "Bo <a@b>", 3, 6);
    row("clean comma", {" *\\,.*"}, "Bo A, Lund\rx", 5, 6);
    row("clean punctuation", {" *[\\.\\-\\~\\^\\\\\\_\\:\\;\\/\\]\\}\\>\\)].*"}, "Ann Ek - chef", 7, 7);
    row("clean punctuation backslash", {" *[\\.\\-\\~\\^\\\\\\_\\:\\;\\/\\]\\}\\>\\)].*"}, "ab\\c", 3, 2);
    row("clean punctuation not letters", {" *[\\.\\-\\~\\^\\\\\\_\\:\\;\\/\\]\\}\\>\\)].*"}, "Ann Ek", 0, 0);
}

void TestRegexp::find()
{
    QFETCH(QByteArrayList, patterns);
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, length);
    QFETCH(QByteArray, label);

    Automaton a(patterns);
    qsizetype p = -1, n = -1;
    QByteArray l;
    const bool found = RegexpFind(&a.start, text, &p, &n, &l);
    QCOMPARE(found, position > 0);
    if (found) {
        QCOMPARE(p, position);
        QCOMPARE(n, length);
        QCOMPARE(l, label);
    }
}

// The link finder's way of use: the eight patterns on one start state, searched again just
// after each match. Each expected run is "label:matched text".
void TestRegexp::links_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("runs");

    auto row = [](const char *name, QByteArray text, QByteArrayList runs) {
        QTest::newRow(name) << text << runs;
    };
    row("text and number sign", "text 123 and #45", {"Inl\xE4gg:text 123", "Inl\xE4gg:#45"});
    row("inlagg colon", "se inl\xE4gg:12.", {"Inl\xE4gg:inl\xE4gg:12"});
    row("inlagg bracket vowel", "INL[GG 12", {"Inl\xE4gg:INL[GG 12"});
    row("inlagg brace vowel", "inl{gg\t7", {"Inl\xE4gg:inl{gg\t7"});
    row("conference in brackets", "i [17] idag", {"M\xF6te:[17]"});
    row("mote", "m\xF6te 17", {"M\xF6te:m\xF6te 17"});
    row("mote bar and backslash", "M|te 4, m\\te 5", {"M\xF6te:M|te 4", "M\xF6te:m\\te 5"});
    row("person", "person 6", {"M\xF6te:person 6"});
    row("person repeated word", "personperson 6", {"M\xF6te:personperson 6"});
    row("person without number", "en person h\xE4r", {});
    row("across a line break", "text\r\n12 och Text:\r\n;13", {"Inl\xE4gg:text\r\n12", "Inl\xE4gg:Text:\r\n;13"});
    row("texts is no link", "Texts 12", {});
    row("url prefix", "URL:http://x.se/a b", {"URL:URL:http://x.se/a"});
    row("url prefix with blank", "url :http://x.se/", {"URL:url :http://x.se/"});
    row("url in quotes", "\"http://x.se/a\"", {"URL:http://x.se/a"});
    row("url in angles", "<https://x.se/p?q=1>", {"URL:https://x.se/p?q=1"});
    row("url at line end", "ftp://a.b/c\rnext", {"URL:ftp://a.b/c"});
    row("mail", "skriv till bo@lys.kom.se.", {"Mail:bo@lys.kom.se."});
    row("mailto", "mailto:bo@x.se och MAILTO:eva@y.se",
        {"Mail:mailto:bo@x.se", "Mail:MAILTO:eva@y.se"});
    row("mail beats text word", "text.a@b.se", {"Mail:text.a@b.se"});
    row("url beats mail", "http://bo@x.se", {"URL:http://bo@x.se"});
    row("number sign and brackets", "#1 [2] #3", {"Inl\xE4gg:#1", "M\xF6te:[2]", "Inl\xE4gg:#3"});
    row("nothing", "hej hopp", {});
}

void TestRegexp::links()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, runs);

    TRegexpState start;
    for (const auto &[pattern, label] : RegexpTest::linkPatterns())
        start.AddPattern(pattern, label);

    QByteArrayList found;
    qsizetype from = 0;
    qsizetype p = 0, n = 0;
    QByteArray label;
    while (RegexpFind(&start, text.constData() + from, &p, &n, &label)) {
        found << label + ":" + text.mid(from + p - 1, n);
        from += p - 1 + n;
        if (n == 0)
            break;
    }
    QCOMPARE(found, runs);
}

void TestRegexp::matchFrom()
{
    TRegexpState start;
    start.AddPattern("{ab}+", "g");
    qsizetype n = -1;
    QByteArray label;
    QVERIFY(RegexpMatchFrom(&start, "ababx", &n, &label));
    QCOMPARE(n, qsizetype(4));
    QCOMPARE(label, QByteArray("g"));
    QVERIFY(!RegexpMatchFrom(&start, "xab", &n, &label));
    QVERIFY(!RegexpMatchFrom(&start, "", &n, &label));
}

void TestRegexp::search()
{
    qsizetype p = -1, n = -1;
    QVERIFY(RegexpSearch("xxaab", "a+b", &p, &n));
    QCOMPARE(p, qsizetype(3));
    QCOMPARE(n, qsizetype(3));
    QVERIFY(!RegexpSearch("", "a*", &p, &n));
    QVERIFY(!RegexpSearch("xyz", "a", &p, &n));
}

// Random patterns and texts over a small alphabet: the engine gives exactly what a plain
// recursive backtracking search over the same automaton gives. Most texts are short; some
// run over several of the engine's 64-position blocks of remembered failures.
void TestRegexp::agreesWithRecursiveMatcher()
{
    QRandomGenerator random(20261221);
    const QByteArray patternChars("aaabbb.-*+*+[]{}^\\");
    const QByteArray textChars("aaabb-\r");
    int compared = 0;
    int longer = 0;
    int longTexts = 0;
    for (int round = 0; round < 12000; ++round) {
        const int patterns = 1 + random.bounded(3);
        TRegexpState start;
        QByteArrayList written;
        for (int k = 0; k < patterns; ++k) {
            QByteArray p;
            const int len = random.bounded(9);
            for (int i = 0; i < len; ++i)
                p += patternChars[random.bounded(int(patternChars.size()))];
            start.AddPattern(p, QByteArray::number(k + 1));
            written << p;
        }
        QByteArray text;
        const int len = round % 6 == 0 ? 64 + random.bounded(200) : random.bounded(12);
        for (int i = 0; i < len; ++i)
            text += textChars[random.bounded(int(textChars.size()))];

        qsizetype p1 = 0, n1 = 0, p2 = 0, n2 = 0;
        QByteArray l1, l2;
        long budget = 200000;
        const bool f2 = referenceFind(&start, text, &p2, &n2, &l2, &budget);
        if (budget < 0)
            continue; // too slow for the plain search; the engine's own time is benchmarked
        const bool f1 = RegexpFind(&start, text, &p1, &n1, &l1);
        const QByteArray what = written.join(" | ") + " on " + text.toPercentEncoding();
        QVERIFY2(f1 == f2, what.constData());
        if (f1) {
            QVERIFY2(p1 == p2 && n1 == n2 && l1 == l2, what.constData());
            ++compared;
            if (n1 > 1)
                ++longer;
            if (len >= 64)
                ++longTexts;
        }
    }
    // The random cases do exercise matches, also long ones.
    QVERIFY(compared > 2000);
    QVERIFY(longer > 500);
    QVERIFY(longTexts > 200);
}

// A match as long as the text and failures that run through the whole text, on 1 MB.
void TestRegexp::deepTexts()
{
    const qsizetype size = 1 << 20;
    QByteArray text(size, 'a');
    text += 'y';
    qsizetype p = 0, n = 0;
    QVERIFY(RegexpSearch(text, "[^x]*y", &p, &n));
    QCOMPARE(p, qsizetype(1));
    QCOMPARE(n, size + 1);

    text.chop(1);
    QVERIFY(!RegexpSearch(text, "[^x]*y", &p, &n));
    // Without remembered failures these take exponential time already on 40 characters.
    // (Their times on 1 MB are measured in bench_regexp.)
    QVERIFY(!RegexpSearch(text.left(1 << 14), "{a*}*b", &p, &n));
    QVERIFY(!RegexpSearch(text.left(1 << 12), "a*a*a*a*a*a*a*a*a*a*b", &p, &n));
}

QTEST_APPLESS_MAIN(TestRegexp)
#include "tst_regexp.moc"
