// Links found in bodies, the runs they get, the addresses let out of the program, and the
// classification of a selected word.
#include "tst_views_fixture.h"

#include "platform/cp1252.h"
#include "ui/reading/textlinks.h"
#include "core/prompts.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

using namespace ViewsTest;

// Checks the way from a received body to a followed link: InsertWithLinks() fills a QTextEdit and
// records link runs, FollowLink() acts on the run at a position, and OpenURL() and ClassifyLink()
// are tried on their own. The tests read the outcome from the shared member followed, which init()
// empties, so none depends on what an earlier one followed.
class TestTextLinks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUp(factory, followed);
        // Together with text 123 stored below, these names give classifyLink() its cases: 123 is
        // both a conference and a text, 124 a conference only, and 125 neither.
        factory.cache->names = {{123, "Conf 123"}, {124, "Conf 124"}, {6, "Alice"}};
        store(123, status(6, at(1, 10, 0, 0)), "subject\nbody");
    }
    void cleanupTestCase() { tearDown(); }
    // Qt Test runs this before each data row too. openURL() compares the whole list of opened
    // addresses, so one left from an earlier row would fail the next. The assignment keeps the
    // same object, the one setUp() was given.
    void init() { followed = Followed(); }

    void insertWithLinks_data();
    void insertWithLinks();
    void longRunWithoutDelimiters();
    void followLink();
    void openURL_data();
    void openURL();
    void openURLWithoutBrowser();
    void classifyLink_data();
    void classifyLink();

private:
    // Every link as "start,end,kind,number,url".
    static QStringList describe(const TRichEditKomLinks &links)
    {
        // EndPos is exclusive: "text 123" gives 0,8. Kind is 0 for an address, 1 for a text and 2
        // for a conference or person. An address has number 0, and a numbered link has an empty
        // URL, hence the comma at the end of its rows. The URL is filled in last, so a percent
        // sign with digits in it cannot be taken for a placeholder.
        QStringList result;
        for (const auto &link : links.Links)
            result << QStringLiteral("%1,%2,%3,%4,%5")
                          .arg(link->StartPos)
                          .arg(link->EndPos)
                          .arg(link->Kind)
                          .arg(link->Number)
                          .arg(link->URL);
        return result;
    }

    Factory factory;
    Followed followed;
};

void TestTextLinks::insertWithLinks_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("text and number sign") << QByteArray("text 123 and #45") << QStringList{"0,8,1,123,", "13,16,1,45,"};
    // Positions count characters, and \xE4 is a single one, so the run is 10 long. The escape ends
    // there only because g is no hex digit; a letter from a to f after it would be read as part of
    // the number.
    QTest::newRow("swedish text word, colon") << QByteArray("inl\xE4gg: 12") << QStringList{"0,10,1,12,"};
    // The Swedish 7-bit character set has Ä in the place of [, ö in that of | and Ö in that of the
    // backslash. The bracket inside this word must therefore not be read as the start of a
    // bracketed conference number.
    QTest::newRow("swedish text word, bracket") << QByteArray("Inl[gg 12") << QStringList{"0,9,1,12,"};
    QTest::newRow("conference in brackets") << QByteArray("see [17].") << QStringList{"4,8,2,17,"};
    QTest::newRow("swedish conference word") << QByteArray("M\xF6te 17") << QStringList{"0,7,2,17,"};
    QTest::newRow("conference word with bar") << QByteArray("m|te 5") << QStringList{"0,6,2,5,"};
    QTest::newRow("conference word with backslash") << QByteArray("m\\te 5") << QStringList{"0,6,2,5,"};
    QTest::newRow("person") << QByteArray("person 6") << QStringList{"0,8,2,6,"};
    QTest::newRow("person without number") << QByteArray("a person here") << QStringList{};
    QTest::newRow("word and number across a line break") << QByteArray("text\r123") << QStringList{"0,8,1,123,"};
    // The prefix belongs to both the run and the stored URL, 4 + 13 = 17 characters, and the blank
    // ends it. OpenURL() takes the prefix off later.
    QTest::newRow("address with URL prefix") << QByteArray("URL:http://x.se/a b")
                                             << QStringList{"0,17,0,0,URL:http://x.se/a"};
    QTest::newRow("quoted and angle-bracketed addresses")
        << QByteArray("\"http://x.se/q\" and <http://y.se/>")
        << QStringList{"1,14,0,0,http://x.se/q", "21,33,0,0,http://y.se/"};
    QTest::newRow("mail with prefix") << QByteArray("mailto:a@b.se") << QStringList{"0,13,0,0,mailto:a@b.se"};
    // The stored URL can be longer than the run: the 8 characters from 6 to 14 are what is shown,
    // and "mailto:" is added only to the URL.
    QTest::newRow("mail without prefix") << QByteArray("write a.b@c.se now")
                                         << QStringList{"6,14,0,0,mailto:a.b@c.se"};
    QTest::newRow("mail with capital prefix") << QByteArray("MAILTO:a@b.se")
                                              << QStringList{"0,13,0,0,mailto:MAILTO:a@b.se"};
    QTest::newRow("conference above the range") << QByteArray("[70000] and m\xF6te 65536") << QStringList{};
    QTest::newRow("highest conference") << QByteArray("[65535]") << QStringList{"0,7,2,65535,"};
    QTest::newRow("conference 0") << QByteArray("[0]") << QStringList{};
    // The first number is one above the largest signed 32-bit value and gives no link. The scan
    // goes on after it and still finds the second, which is exactly that largest value.
    QTest::newRow("text above 32 bits") << QByteArray("text 2147483648 #2147483647")
                                        << QStringList{"16,27,1,2147483647,"};
    QTest::newRow("nothing") << QByteArray("plain words") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TestTextLinks::insertWithLinks()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, links);

    QTextEdit edit;
    TRichEditKomLinks detector;
    detector.Attach(&edit);
    QTextCursor range(edit.document());
    QCOMPARE(detector.InsertWithLinks(range, body, QTextCharFormat()), false);

    QCOMPARE(describe(detector), links);
    QString expected = Platform::fromCp1252(body);
    // A carriage return in the body becomes a new paragraph in the document, which toPlainText()
    // gives back as a line feed.
    expected.replace(u'\r', u'\n');
    QCOMPARE(edit.toPlainText(), expected);
    // The cursor passed in ends behind the inserted text. Bytes can be compared with characters
    // here because code page 1252 has one byte for each character.
    QCOMPARE(range.position(), int(body.size()));
    // Exactly the link runs are underlined.
    for (int position = 0; position < body.size(); ++position) {
        // charFormat() describes the character before the cursor, so the cursor is moved to
        // position + 1 to examine the one at position.
        QTextCursor c(edit.document());
        c.setPosition(position);
        c.setPosition(position + 1, QTextCursor::KeepAnchor);
        QCOMPARE(c.charFormat().fontUnderline(), detector.FindLinkAt(position) != nullptr);
    }
}

void TestTextLinks::longRunWithoutDelimiters()
{
    // Letters and digits that almost make an address or a mail address from every start.
    QByteArray body;
    // The piece has 8 characters, so the body is exactly 200000 long. A search that ran to the end
    // again from every start would need about 20 billion steps, which the time limit below is
    // there to catch.
    while (body.size() < 200000)
        body += "abc123.x";
    QTextEdit edit;
    TRichEditKomLinks detector;
    detector.Attach(&edit);
    QTextCursor range(edit.document());
    QElapsedTimer timer;
    timer.start();
    detector.InsertWithLinks(range, body, QTextCharFormat());
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(detector.Links.size(), size_t(0));
    // An empty document already counts one character, its closing paragraph separator, hence the 1
    // added.
    QCOMPARE(edit.document()->characterCount(), int(body.size()) + 1);
}

void TestTextLinks::followLink()
{
    QTextEdit edit;
    TRichEditKomLinks detector;
    detector.Attach(&edit);
    QTextCursor range(edit.document());
    detector.InsertWithLinks(range, "#7 [8] http://a.se/ file:///etc/passwd", QTextCharFormat());
    // The "file:" address counts as a link as well: detection does not look at whether a scheme
    // may be opened, that is decided on following.
    QCOMPARE(detector.Links.size(), size_t(4));

    // The runs are 0 to 2, 3 to 6, 7 to 19 and 20 to 38. Positions 0 and 1 both lie in "#7", so
    // text 7 is shown twice.
    detector.FollowLink(0);
    detector.FollowLink(1);
    detector.FollowLink(2); // the blank after the run
    detector.FollowLink(4);
    detector.FollowLink(8);
    detector.FollowLink(25); // a "file:" address is not let out
    QCOMPARE(followed.shownTexts, QList<int>({7, 7}));
    QCOMPARE(followed.goneTo, QList<int>({8}));
    QCOMPARE(followed.opened, QList<QUrl>({QUrl("http://a.se/")}));

    detector.Clear();
    detector.FollowLink(0);
    QCOMPARE(followed.shownTexts, QList<int>({7, 7}));
}

void TestTextLinks::openURL_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: refused

    QTest::newRow("http") << "http://example.com/a?b=c" << "http://example.com/a?b=c";
    QTest::newRow("https") << "https://example.com/" << "https://example.com/";
    QTest::newRow("ftp") << "ftp://ftp.example.com/pub" << "ftp://ftp.example.com/pub";
    QTest::newRow("mailto") << "mailto:a@b.se" << "mailto:a@b.se";
    QTest::newRow("URL prefix") << "URL:http://x.se/" << "http://x.se/";
    QTest::newRow("URL prefix in any case") << "uRl:https://x.se/" << "https://x.se/";
    // Only "URL:" written together is a prefix; with a blank inside, it stays and the address is
    // refused.
    QTest::newRow("URL, blank, colon") << "URL :http://x.se/" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    // The scheme is judged after the prefix is taken off, so the prefix cannot carry a refused
    // scheme through.
    QTest::newRow("file with URL prefix") << "URL:file:///etc/passwd" << "";
    QTest::newRow("smb") << "smb://host/share" << "";
    QTest::newRow("javascript") << "javascript://%0Aalert(1)" << "";
    QTest::newRow("unknown scheme") << "gopher://x.se/" << "";
    // A permitted scheme is not enough: a web address needs a host, and the next row shows that
    // mail needs an address.
    QTest::newRow("http without host") << "http:///path" << "";
    QTest::newRow("mailto without address") << "mailto:" << "";
    QTest::newRow("no scheme") << "/usr/bin/xterm" << "";
}

void TestTextLinks::openURL()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);

    QCOMPARE(OpenURL(address), !opened.isEmpty());
    QCOMPARE(followed.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>({QUrl(opened)}));
}

// With no program to open it the address is not dropped silently: the user is told.
void TestTextLinks::openURLWithoutBrowser()
{
    auto prompts = std::make_shared<Core::ScriptedPrompts>();
    Core::SetPrompts(prompts);
    QList<QUrl> tried;
    SetUrlOpener([&tried](const QUrl &url) {
        tried.append(url);
        return false;
    });
    // True means that the address was accepted, even though the opener failed. The message shows
    // it without the prefix and with é percent-encoded as its two UTF-8 bytes, C3 A9.
    QVERIFY(OpenURL(QStringLiteral("URL:http://example.com/caf\u00e9")));
    QCOMPARE(tried.size(), 1);
    QCOMPARE(prompts->asked().size(), 1);
    QCOMPARE(prompts->asked()[0].caption, QByteArray("Ombrel"));
    QCOMPARE(prompts->asked()[0].text,
             QByteArray("No program is set up to open this address:\r\nhttp://example.com/caf%C3%A9"));
    QCOMPARE(prompts->asked()[0].icon, Core::PromptIcon::Warning);
    // A refused address asks nothing.
    QVERIFY(!OpenURL(QStringLiteral("file:///etc/passwd")));
    QCOMPARE(prompts->asked().size(), 1);
    Core::SetPrompts(nullptr);
    // The opener set above refers to the local list tried, so it must be replaced before this
    // function returns. The new one records into followed for the tests that come after.
    SetUrlOpener([this](const QUrl &url) {
        followed.opened.append(url);
        return true;
    });
}

void TestTextLinks::classifyLink_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("isText");
    QTest::addColumn<bool>("isConference");
    QTest::addColumn<bool>("isAddress");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("confNo");
    QTest::addColumn<int>("textNo");

    QTest::newRow("conference and text, trimmed") << QByteArray("(123),") << true << true << false << QByteArray() << 123 << 123;
    QTest::newRow("bracketed conference") << QByteArray("[124]") << false << true << false << QByteArray() << 124 << 0;
    QTest::newRow("angle brackets and comma") << QByteArray("<123>,") << true << true << false << QByteArray() << 123 << 123;
    // confNo keeps the number read even when no such conference is known, while textNo stays 0
    // without a text. The flags, not the numbers, tell whether something was found; the row for -5
    // shows the same.
    QTest::newRow("unknown number") << QByteArray("125") << false << false << false << QByteArray() << 125 << 0;
    QTest::newRow("above conference range") << QByteArray("70000") << false << false << false << QByteArray() << 0 << 0;
    QTest::newRow("negative") << QByteArray("-5") << false << false << false << QByteArray() << -5 << 0;
    QTest::newRow("no digits") << QByteArray("hello") << false << false << false << QByteArray() << 0 << 0;
    QTest::newRow("address") << QByteArray("<http://x.se/>") << false << false << true << QByteArray("http://x.se/") << 0 << 0;
}

void TestTextLinks::classifyLink()
{
    QFETCH(QByteArray, word);

    // The flags start as true so that a row expecting false passes only if ClassifyLink() really
    // writes them.
    bool isText = true;
    bool isConference = true;
    bool isAddress = true;
    QByteArray address;
    int32_t confNo = 0;
    int32_t textNo = 0;
    ClassifyLink(word, isText, isConference, isAddress, address, confNo, textNo);
    QTEST(isText, "isText");
    QTEST(isConference, "isConference");
    QTEST(isAddress, "isAddress");
    QTEST(address, "address");
    QTEST(int(confNo), "confNo");
    QTEST(int(textNo), "textNo");
}

QTEST_MAIN(TestTextLinks)
#include "tst_textlinks.moc"
