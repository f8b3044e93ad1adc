// The classic and the form view, headless: what they put in their documents and link
// tables for a text with recipients, links, comments, footnotes and aux items, what a
// click on a link does, user messages, and the failure paths.
#include "tst_views_fixture.h"

#include "core/cryptography.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/prompts.h"
#include "core/utilities.h"
#include "ui/controls/itemeditlist.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/reading/articleformviewform.h"
#include "ui/reading/articleviewform.h"
#include "ui/reading/finddialog.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

using namespace ViewsTest;

namespace {

// Adds one recipient item of kind C to a status. The defaults for sender and sentAt describe a
// recipient given when the text was written. A nonzero sender stands for one added later, which
// the classic view prints as "sent by ..." and the form view highlights and gives a hint.
template <class C>
void addRecipient(TextStatType &stat, int conf, int localNo, int sender = 0, const QDateTime &sentAt = {})
{
    auto *item = misc<C>(stat);
    item->mConfNo = conf;
    item->mLocalNo = localNo;
    item->mSender = sender;
    item->mSentAt = sentAt;
}

// The blank lines a classic view keeps below its log, so expected documents are written as log +
// Padding. The form view has none, and its expected text ends with its own last line.
const QString Padding(TArticleViewForm::PaddingLines, u'\n');

// An expected link: the text of its run, kind, number, address, and the text just before
// the run where the run's own text would be found too early.
struct Run {
    QString text;
    int kind;
    int number;
    QString url = QString();
    // Needed where a short number also occurs earlier in the line. In "100 * 21 Dec 2026 13:04:05,
    // By [6] Alice" a search for "6" after the "100" would stop at position 16, inside 2026. With
    // "[" as the lead it finds "[6" at 31, and the run is "32,33,2,6,".
    QString before = QString();
};

// The links as "start,end,kind,number,url", with each run looked up in order in the
// expected document text, so that a shifted run fails.
QStringList place(const QString &document, const QList<Run> &runs)
{
    QStringList result;
    int from = 0;
    for (const Run &run : runs) {
        // The search goes forward from the end of the previous run, so the runs must be listed in
        // document order. A number that occurs several times, such as 100 in header, footnote and
        // footer, is then matched to the right place.
        const int found = document.indexOf(run.before + run.text, from);
        // The message takes the place of the whole list, so the comparison with describe() fails
        // and prints the run that is missing from the expected text.
        if (found < 0)
            return {QStringLiteral("run not in the expected text: ") + run.text};
        const int start = found + run.before.size();
        // The end is exclusive, as in EndPos, and is also where the next search begins.
        from = start + run.text.size();
        result << QStringLiteral("%1,%2,%3,%4,%5").arg(start).arg(from).arg(run.kind).arg(run.number).arg(run.url);
    }
    return result;
}

// Writes the link table in the same format as place(), in the table's own order. Comparing the two
// lists therefore checks the order and the number of links as well as their places.
QStringList describe(const TRichEditKomLinks &links)
{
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

// Each item as "text/tag/highlight".
QStringList items(const TItemEditList *list)
{
    QStringList result;
    for (const TAListItem &item : list->Items())
        result << QStringLiteral("%1/%2/%3").arg(item.Text).arg(item.Tag).arg(item.Highlight ? 1 : 0);
    return result;
}

QString plain(TCustomArticleViewForm &view)
{
    QString text;
    view.GetPlainText(text);
    return text;
}

// The middle of the character after a position, in viewport co-ordinates.
QPoint pointAt(QTextEdit *edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    // Both rectangles are relative to the viewport and follow the scroll bars, so a point has to
    // be worked out again after scrolling. The midpoint is meaningful while both positions lie on
    // the same visual line.
    const QRect before = edit->cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect after = edit->cursorRect(cursor);
    return QPoint((before.left() + after.left()) / 2, before.center().y());
}

bool struckOut(QTextEdit *edit, int position)
{
    QTextCursor c(edit->document());
    c.setPosition(position);
    // charFormat() reports the character before the cursor's position. Moving the position one
    // further makes that the character asked about; without this step the answer would be for its
    // left neighbour.
    c.setPosition(position + 1, QTextCursor::KeepAnchor);
    return c.charFormat().fontStrikeOut();
}

const QString Body100 = "See text 123 and [10], http://example.com/a and bob@example.org.\nLine two.\n";
// The star stands in the headers of 100 and 110, both written by person 6, who is MyPersonNo.
// Bob's texts 90, 102 and 103 have none, and neither has Alice's 101 where it is shown as a
// footnote.
const QString Header100 = "100 * 21 Dec 2026 13:04:05, By [6] Alice\n";
const QString Footer100 = "--- 100 ---\n";

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase() first and init()
// before each test or data row. The texts live in the one shared factory, so tests that store more
// take numbers of their own: 6, 120 to 122, 300 and up, 900 and 901. Tests that register other
// commands or prompts put the usual ones back at their end.
class TestArticleViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { tearDown(); }
    // The record is emptied in place, because the registered commands are given its address.
    // Without this the second row of clickFollows() would still hold what the first row opened.
    void init() { followed = Followed(); }

    void classicFull();
    void classicCompact();
    void classicImported();
    void classicMarks_data();
    void classicMarks();
    void classicFailures();
    void formFull();
    void formCompact();
    void formImported();
    void formFailures();
    void clickFollows_data();
    void clickFollows();
    void userMessages();
    void emptyViews();
    void pageDown();
    void pageDownLongTexts_data();
    void pageDownLongTexts();
    void find_data();
    void find();
    void addressMenu();
    void popupTargets();
    void formPopups();
    void commentPanes();
    void decryptBody();
    void layoutSettings_data();
    void layoutSettings();

private:
    QTemporaryDir configHome;
    // Holds the texts and names for the whole run. What one test stores is still there for the
    // tests after it.
    Factory factory;
    Followed followed;
};

void TestArticleViews::initTestCase()
{
    // The settings file of this run only.
    QVERIFY(configHome.isValid());
    // Comes before setUp(), so that code looking for the configuration directory from there on
    // finds the temporary one, which QTemporaryDir removes when the test object goes.
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    setUp(factory, followed);
    MyPersonNo = 6;
    // Persons and conferences share one map of names. Number 0 is left out, as a message to 0 is
    // shown as going to Everyone.
    factory.cache->names = {{6, "Alice"},         {7, "Bob"},          {8, "Carol"},         {10, "Conf Ten"},
                            {11, "Conf Eleven"}, {12, "Conf Twelve"}, {13, "Conf Thirteen"}};
    // The user belongs to conference 10 but not to 12. That decides how the two comments on text
    // 100 look: 102 went to 10 and is printed plainly, 103 went to 12 and is struck through.
    member(10);

    // Author 6, written on 21 December 2026 at 13:04:05, marked by two. This text carries nearly
    // everything the views can show, so most of the tests use it.
    auto t100 = status(6, at(21, 13, 4, 5), 2);
    addRecipient<TMiscInfoRcpt>(*t100, 10, 7);
    // The one recipient with a sender and a time of its own, to tell a later addition from an
    // original recipient.
    addRecipient<TMiscInfoRcpt>(*t100, 11, 3, 8, at(21, 14, 0, 0));
    addRecipient<TMiscInfoCC>(*t100, 12, 4);
    addRecipient<TMiscInfoBCC>(*t100, 13, 5);
    link<TMiscInfoCommTo>(*t100, 90);
    link<TMiscInfoCommTo>(*t100, 91); // no status: no line
    link<TMiscInfoFootIn>(*t100, 101);
    link<TMiscInfoCommIn>(*t100, 102);
    link<TMiscInfoCommIn>(*t100, 103);
    // Items 1 and 15 turn up among the form view's ExtraInfoLines, and the classic view does not
    // print them. Item 2 becomes the line "[7] Bob, ... "Nice"" below the text in both views when
    // they are not compact.
    aux(*t100, 1, "text/plain", 6);
    aux(*t100, 2, "Nice", 7, at(21, 15, 30, 0));
    aux(*t100, 15, "Ombrel 0.45", 6);
    store(100, t100, "Hello\nSee text 123 and [10], http://example.com/a and bob@example.org.\nLine two.");

    // A text without recipients, marks, comments or aux items, used to show that the form view
    // clears what text 100 had filled in.
    store(90, status(7, at(20, 9, 0, 0)), "Earlier\nfirst");

    auto t101 = status(6, at(21, 13, 10, 0));
    link<TMiscInfoFootTo>(*t101, 100);
    addRecipient<TMiscInfoRcpt>(*t101, 10, 8);
    link<TMiscInfoFootIn>(*t101, 104); // a footnote of a footnote is not shown
    store(101, t101, "Fn\nA footnote to #100.");
    auto t104 = status(6, at(21, 13, 20, 0));
    link<TMiscInfoFootTo>(*t104, 101);
    store(104, t104, "Fn2\nSecond level.");

    auto t102 = status(7, at(21, 16, 0, 0));
    link<TMiscInfoCommTo>(*t102, 100);
    addRecipient<TMiscInfoRcpt>(*t102, 10, 9);
    store(102, t102, "Re: Hello\nAgreed.");
    auto t103 = status(7, at(21, 17, 0, 0));
    link<TMiscInfoCommTo>(*t103, 100);
    addRecipient<TMiscInfoRcpt>(*t103, 12, 6);
    store(103, t103, "Re: Hello\nOther.");

    // Imported from mail.
    auto t110 = status(6, at(21, 12, 0, 0));
    addRecipient<TMiscInfoRcpt>(*t110, 10, 10);
    aux(*t110, 16, "Mail Sender <ms@x.se>", 6);
    aux(*t110, 21, "Mon, 20 Dec 2026 10:00:00 +0100", 6);
    store(110, t110, "Mailed\nFrom the list.");

    // Addresses that are not let out.
    auto t111 = status(7, at(21, 12, 30, 0));
    addRecipient<TMiscInfoRcpt>(*t111, 12, 11);
    store(111, t111, "Files\nOpen file:///etc/passwd or gopher://x.se/ now");

    // A body without a status, and a number with neither.
    store(201, nullptr, "Lost\nstatus");
}

// Compares the whole document and the whole link table of a text with everything in it, then
// appends a second text. Text 91 has no line in the expected log, and text 104 does not appear
// since footnotes are followed for one level.
void TestArticleViews::classicFull()
{
    TArticleViewForm view;
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Clear() lays down the padding lines, and ShowText() then puts the text in above them, so it
    // comes before the first text.
    view.Clear();
    view.ShowText(100);

    const QString log = Header100
                        + "Recipient: [10] Conf Ten (7)\n"
                          "Recipient: [11] Conf Eleven (3), sent by [8] Carol at 21 Dec 2026 14:00:00\n"
                          "Carbon Copy: [12] Conf Twelve (4)\n"
                          "Blank Carbon Copy: [13] Conf Thirteen (5)\n"
                          "Comment to: 90 by [7] Bob\n"
                          "Marked by two persons\n"
                          "Subject: Hello\n"
                          "\n"
                        + Body100 + Footer100
                        + "101 21 Dec 2026 13:10:00, By [6] Alice\n"
                          "A footnote to #100.\n"
                          "--- 101 ---\n"
                          "\n"
                          "Comments in: 102, 103\n"
                          "[7] Bob, 21 Dec 2026 15:30:00 \"Nice\"\n"
                          "\n";
    QCOMPARE(plain(view), log + Padding);
    // Kinds are 0 for an address, 1 for a text and 2 for a conference or person. In header lines
    // the link covers the number inside the brackets, but in the body "[10]" is a link with its
    // brackets. The "[7]" of the "Nice" line has no link here, although the form view gives it
    // one.
    QCOMPARE(describe(*view.Links()),
             place(log, {{"100", 1, 100},
                         {"6", 2, 6, {}, "["},
                         {"10", 2, 10, {}, "["},
                         {"11", 2, 11, {}, "["},
                         {"8", 2, 8, {}, "["},
                         {"12", 2, 12, {}, "["},
                         {"13", 2, 13, {}, "["},
                         {"90", 1, 90},
                         {"7", 2, 7, {}, "["},
                         {"text 123", 1, 123},
                         {"[10]", 2, 10},
                         {"http://example.com/a", 0, 0, "http://example.com/a"},
                         {"bob@example.org.", 0, 0, "mailto:bob@example.org."},
                         {"100", 1, 100},
                         {"101", 1, 101},
                         {"6", 2, 6, {}, "["},
                         {"#100", 1, 100},
                         {"101", 1, 101},
                         {"102", 1, 102},
                         {"103", 1, 103}}));
    // A comment not sent to a conference of the user's is struck through.
    const int comments = log.indexOf("Comments in: ");
    // "Comments in: " is 13 characters long, so 102 starts at offset 13. With its three digits and
    // the ", " after it, 103 starts at 18.
    QCOMPARE(struckOut(view.MainEdit, comments + 13), false);
    QCOMPARE(struckOut(view.MainEdit, comments + 18), true);
    // The new text's header is the top line of the view.
    QCOMPARE(view.MainEdit->cursorForPosition(QPoint(5, 6)).blockNumber(), 0);

    // A second text is appended below the first; earlier links keep their places.
    const QStringList before = describe(*view.Links());
    view.ShowText(90);
    const QString second = "90 20 Dec 2026 09:00:00, By [7] Bob\nSubject: Earlier\n\nfirst\n--- 90 ---\n\n";
    QCOMPARE(plain(view), log + second + Padding);
    // Links hold absolute document positions. They stay valid because new text goes in below the
    // old and above the padding, so nothing in front of an earlier link moves.
    QCOMPARE(describe(*view.Links()).mid(0, before.size()), before);
    // A text of six short lines can reach the top of a view this tall because the padding lines
    // below it leave room to scroll.
    QCOMPARE(view.MainEdit->cursorForPosition(QPoint(5, 6)).block().text(), QString("90 20 Dec 2026 09:00:00, By [7] Bob"));
}

// Compact mode leaves out recipients, comment links, marks, subject, footnote and replies; header,
// body and footer remain. The view is never shown, as document and link table are complete without
// a window.
void TestArticleViews::classicCompact()
{
    TArticleViewForm view;
    view.SetCompact(true);
    view.Clear();
    view.ShowText(100);
    const QString log = Header100 + Body100 + Footer100 + "\n";
    QCOMPARE(plain(view), log + Padding);
    QCOMPARE(describe(*view.Links()), place(log, {{"100", 1, 100},
                                                  {"6", 2, 6, {}, "["},
                                                  {"text 123", 1, 123},
                                                  {"[10]", 2, 10},
                                                  {"http://example.com/a", 0, 0, "http://example.com/a"},
                                                  {"bob@example.org.", 0, 0, "mailto:bob@example.org."},
                                                  {"100", 1, 100}}));
}

void TestArticleViews::classicImported()
{
    TArticleViewForm view;
    view.Clear();
    view.ShowText(110);
    QCOMPARE(plain(view), QString("110 * Mon, 20 Dec 2026 10:00:00 +0100, By [6] Mail Sender <ms@x.se>\n"
                                  "Recipient: [10] Conf Ten (10)\n"
                                  "Subject: Mailed\n\n"
                                  "From the list.\n"
                                  "--- 110 ---\n\n")
                              + Padding);
}

// One, two and three are spelled out, larger counts are printed as digits, and no marks means no
// line at all.
void TestArticleViews::classicMarks_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<QString>("line");
    QTest::newRow("1") << 1 << "Marked by one person\n";
    QTest::newRow("2") << 2 << "Marked by two persons\n";
    QTest::newRow("3") << 3 << "Marked by three persons\n";
    QTest::newRow("12") << 12 << "Marked by 12 persons\n";
    QTest::newRow("0") << 0 << "";
}

void TestArticleViews::classicMarks()
{
    QFETCH(int, marks);
    QFETCH(QString, line);
    // Each row gets a text number of its own, such as 312 for twelve marks, so that no row finds
    // the status another row stored.
    const int textNo = 300 + marks;
    store(textNo, status(7, at(22, 8, 0, 0), marks), "S\nb");
    TArticleViewForm view;
    view.Clear();
    view.ShowText(textNo);
    QCOMPARE(plain(view), QStringLiteral("%1 22 Dec 2026 08:00:00, By [7] Bob\n").arg(textNo) + line
                              + QStringLiteral("Subject: S\n\nb\n--- %1 ---\n\n").arg(textNo) + Padding);
}

// With no body the classic view prints the bare number as a link and asks nothing. With a body but
// no status it tells the user and leaves the document as it was.
void TestArticleViews::classicFailures()
{
    // Records each prompt in asked() in place of a dialog, so the test can count the prompts and
    // read their texts.
    auto prompts = std::make_shared<Core::ScriptedPrompts>();
    Core::SetPrompts(prompts);
    TArticleViewForm view;
    view.Clear();
    view.ShowText(200); // no body: its number as a link
    QCOMPARE(plain(view), "200\n" + Padding);
    QCOMPARE(describe(*view.Links()), QStringList{"0,3,1,200,"});
    QCOMPARE(prompts->asked().size(), 0);
    view.ShowText(201); // a body without a status
    QCOMPARE(plain(view), "200\n" + Padding);
    QCOMPARE(prompts->asked().size(), 1);
    QCOMPARE(prompts->asked().at(0).text, QByteArray("No such text"));

    TArticleViewForm compact;
    compact.SetCompact(true);
    compact.Clear();
    compact.ShowText(201);
    // The count stays at 1: a compact view meets the same missing status without a word. The form
    // view uses such views for its comment panes.
    QCOMPARE(prompts->asked().size(), 1);
    Core::SetPrompts(nullptr);
}

void TestArticleViews::formFull()
{
    TArticleFormViewForm view;
    view.resize(800, 600);
    // isVisible() is true for a child only when its window is shown too, so the visibility checks
    // below depend on this call.
    view.show();
    view.Clear();
    view.ShowText(100);

    QCOMPARE(view.ShownText, 100);
    QCOMPARE(items(view.FromItemList), QStringList{"Alice/6/0"});
    QCOMPARE(items(view.TextNrEditList), QStringList{"100/100/1"});
    // The third part is the highlight. Conf Eleven has it because Carol added it afterwards, while
    // Conf Ten was there from the start.
    QCOMPARE(items(view.ToItemList), QStringList({"Conf Ten/10/0", "Conf Eleven/11/1"}));
    QCOMPARE(items(view.CCItemList), QStringList{"Conf Twelve/12/0"});
    QCOMPARE(items(view.BCCItemList), QStringList{"Conf Thirteen/13/0"});
    QVERIFY(view.CCItemList->isVisible() && view.BCCItemList->isVisible());
    QCOMPARE(view.DateEdit->text(), QString("21 Dec 2026 13:04:05"));
    QCOMPARE(view.SubjectEdit->text(), QString("Hello"));
    QCOMPARE(view.MarksEdit->text(), QString("2"));
    QVERIFY(view.ExtraInfoButton->isVisible());
    QCOMPARE(view.ExtraInfoLines(), QStringList({"Content type: text/plain", "Creating client: Ombrel 0.45"}));

    // The footnote follows the body under "#101" instead of a header and footer of its own. The
    // reply comes last, after a blank line.
    const QString body = Body100 + "#101\nA footnote to #100.\n\n[7] Bob, 21 Dec 2026 15:30:00 \"Nice\"\n";
    QCOMPARE(plain(view), body);
    QCOMPARE(describe(*view.Links()), place(body, {{"text 123", 1, 123},
                                                   {"[10]", 2, 10},
                                                   {"http://example.com/a", 0, 0, "http://example.com/a"},
                                                   {"bob@example.org.", 0, 0, "mailto:bob@example.org."},
                                                   {"#101", 1, 101},
                                                   {"#100", 1, 100},
                                                   {"[7]", 2, 7}}));

    // One compact classic view per comment, side by side with equal widths.
    const QList<TCustomArticleViewForm *> comments = view.CommentViews();
    QCOMPARE(comments.size(), 2);
    QCOMPARE(plain(*comments[0]), "102 21 Dec 2026 16:00:00, By [7] Bob\nAgreed.\n--- 102 ---\n\n" + Padding);
    QCOMPARE(plain(*comments[1]), "103 21 Dec 2026 17:00:00, By [7] Bob\nOther.\n--- 103 ---\n\n" + Padding);
    // A pixel of difference is allowed because an odd width cannot be split into two equal halves.
    QVERIFY(qAbs(comments[0]->width() - comments[1]->width()) <= 1);
    QCOMPARE(comments[0]->y(), comments[1]->y());
    QVERIFY(comments[0]->x() < comments[1]->x());

    // The recipient added later carries who added it and when as its hint.
    const TAListItem added = view.ToItemList->Items().at(1);
    // StartPos is a position in the list's own document. The hint is looked up by the point under
    // the mouse, and its two lines are separated by a carriage return. A recipient with no sender,
    // like the first one, gives an empty hint.
    QCOMPARE(view.RecipientHint(view.ToItemList, pointAt(view.ToItemList, added.StartPos + 1)),
             QString("Added by [8] Carol\rat 21 Dec 2026 14:00:00"));
    const TAListItem first = view.ToItemList->Items().at(0);
    QCOMPARE(view.RecipientHint(view.ToItemList, pointAt(view.ToItemList, first.StartPos + 1)), QString());

    // Showing another text replaces everything.
    view.ShowText(90);
    // Unlike the classic view, which appends, the form shows one text at a time. The checks below
    // go through what text 100 had filled: lists, marks, extra information and links.
    QCOMPARE(plain(view), QString("first\n"));
    QCOMPARE(items(view.ToItemList), QStringList());
    QVERIFY(!view.CCItemList->isVisible() && !view.BCCItemList->isVisible());
    QVERIFY(!view.ExtraInfoButton->isVisible());
    QCOMPARE(view.MarksEdit->text(), QString());
    QCOMPARE(view.Links()->Links.size(), size_t(0));
    QCOMPARE(view.ExtraInfoLines(), QStringList());
}

// The compact form keeps author, number, date, body and footnote. Recipients, marks, replies and
// comment panes are left out, so the pane list is empty rather than hidden.
void TestArticleViews::formCompact()
{
    TArticleFormViewForm view;
    view.SetCompact(true);
    view.Clear();
    view.ShowText(100);
    QCOMPARE(items(view.FromItemList), QStringList{"Alice/6/0"});
    QCOMPARE(items(view.TextNrEditList), QStringList{"100/100/1"});
    QCOMPARE(items(view.ToItemList), QStringList());
    QCOMPARE(view.DateEdit->text(), QString("21 Dec 2026 13:04:05"));
    QCOMPARE(view.MarksEdit->text(), QString());
    // The view itself is never shown, so isVisible() would be false whatever the button's state.
    // isVisibleTo() asks whether it would appear if the view did.
    QVERIFY(!view.ExtraInfoButton->isVisibleTo(&view));
    QCOMPARE(view.CommentViews().size(), 0);
    QCOMPARE(plain(view), Body100 + "#101\nA footnote to #100.\n");
}

void TestArticleViews::formImported()
{
    TArticleFormViewForm view;
    view.Clear();
    view.ShowText(110);
    QCOMPARE(items(view.FromItemList), QStringList{"Mail Sender <ms@x.se>/6/0"});
    QCOMPARE(view.DateEdit->text(), QString("Mon, 20 Dec 2026 10:00:00 +0100"));
    QCOMPARE(view.ExtraInfoLines(), QStringList());
}

void TestArticleViews::formFailures()
{
    auto prompts = std::make_shared<Core::ScriptedPrompts>();
    Core::SetPrompts(prompts);
    TArticleFormViewForm view;
    view.Clear();
    // Something has to be on display first, or the checks that nothing is left would pass without
    // proving it.
    view.ShowText(100);
    view.ShowText(200);
    // Where the classic view quietly prints the number of a missing text, the form reports it to
    // the user.
    QCOMPARE(prompts->asked().size(), 1);
    QCOMPARE(prompts->asked().at(0).text, QByteArray("No such text"));
    // Nothing of the previous text is left to be taken for this one, nor to be clicked.
    QCOMPARE(view.ShownText, 0);
    QCOMPARE(plain(view), QString());
    QCOMPARE(view.SubjectEdit->text(), QString());
    QCOMPARE(view.DateEdit->text(), QString());
    QCOMPARE(view.Links()->Links.size(), size_t(0));
    view.ShowText(201);
    QCOMPARE(view.ShownText, 0);
    QCOMPARE(plain(view), QString());
    Core::SetPrompts(nullptr);
}

void TestArticleViews::clickFollows_data()
{
    QTest::addColumn<bool>("formView");
    QTest::newRow("classic") << false;
    QTest::newRow("form") << true;
}

// Clicks one link of each kind and compares what reached the recorder: an address is opened, a
// text shown, a conference gone to. Both views are driven through the base class, so they have to
// behave alike.
void TestArticleViews::clickFollows()
{
    QFETCH(bool, formView);
    std::unique_ptr<TCustomArticleViewForm> view;
    if (formView)
        view = std::make_unique<TArticleFormViewForm>();
    else
        view = std::make_unique<TArticleViewForm>();
    view->resize(800, 600);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->Clear();
    view->ShowText(100);
    // Links() is reached through the concrete class, so the pointer is cast to the type that this
    // row created.
    auto links = [&]() -> TRichEditKomLinks & {
        return formView ? *static_cast<TArticleFormViewForm *>(view.get())->Links()
                        : *static_cast<TArticleViewForm *>(view.get())->Links();
    };
    // Aims at the middle of the link's second character. This suits links of two characters or
    // more; for a one-digit number the point would lie behind the link.
    auto click = [&](const TKomLink &link) {
        QTest::mouseClick(view->MainEdit->viewport(), Qt::LeftButton, {}, pointAt(view->MainEdit, link.StartPos + 1));
    };
    // Returns the first match in table order, or the first link of all if there is none, which
    // then makes the comparison after the click fail. The reference points into the view's table,
    // so it must not be used after Clear() or another ShowText().
    auto find = [&](int kind, int number) -> const TKomLink & {
        for (const auto &link : links().Links)
            if (link->Kind == kind && link->Number == number)
                return *link;
        return *links().Links.front();
    };

    click(find(klAddress, 0));
    QCOMPARE(followed.opened, QList<QUrl>{QUrl("http://example.com/a")});
    click(find(klText, 123));
    QCOMPARE(followed.shownTexts, QList<int>{123});
    click(find(klConference, 10));
    QCOMPARE(followed.goneTo, QList<int>{10});

    // A press on a link and a release elsewhere follows nothing.
    const TKomLink &web = find(klAddress, 0);
    QTest::mousePress(view->MainEdit->viewport(), Qt::LeftButton, {}, pointAt(view->MainEdit, web.StartPos + 1));
    // Three characters past the end lies on the "d" of " and ", between the web address and the
    // mail address, so the release is on no link.
    QTest::mouseRelease(view->MainEdit->viewport(), Qt::LeftButton, {}, pointAt(view->MainEdit, web.EndPos + 3));
    QCOMPARE(followed.opened.size(), 1);

    // "file:" and unknown schemes are links on the screen but are never opened.
    view->Clear();
    view->ShowText(111);
    int addresses = 0;
    for (const auto &link : links().Links) {
        if (link->Kind != klAddress)
            continue;
        ++addresses;
        click(*link);
    }
    // Without this count the loop would also pass if the two addresses had not been recognised as
    // links at all.
    QCOMPARE(addresses, 2);
    QCOMPARE(followed.opened, QList<QUrl>{QUrl("http://example.com/a")});
}

// A user message is posted as an event and drawn when the event is handled. The test therefore
// delivers the events itself, limited to this event type, and can look at the view before and
// after.
void TestArticleViews::userMessages()
{
    TArticleViewForm classic;
    classic.Clear();
    classic.ShowUserMessage("Hi there", 7, 0, at(21, 18, 0, 0));
    QCOMPARE(plain(classic), Padding); // only posted
    QCoreApplication::sendPostedEvents(&classic, WM_SHOWUSERMESSAGE);
    // The classic view writes messages into its log above the padding, under a rule of 67 equals
    // signs. Recipient 0 is printed as Everyone.
    QCOMPARE(plain(classic), " \n" + QString(67, u'=') + "\nMessage at 21 Dec 2026 18:00:00\nFrom [7] Bob to [0] Everyone\n"
                                 "Hi there\n\n\n" + Padding);

    TArticleFormViewForm form;
    form.show();
    form.Clear();
    form.ShowUserMessage("Hi", 7, 6, at(21, 18, 0, 0));
    QCoreApplication::sendPostedEvents(&form, WM_SHOWUSERMESSAGE);
    // A message to the user personally (6) names only the sender. One to everybody says so, as the
    // next message shows, and that one replaces this text rather than following it.
    QCOMPARE(form.MessageEdit->toPlainText(), QString("21 Dec 2026 18:00:00 Bob: Hi\n"));
    QVERIFY(form.MessagePanel->isVisible());
    form.ShowUserMessage("All\nof you", 7, 0, at(21, 18, 0, 1));
    QCoreApplication::sendPostedEvents(&form, WM_SHOWUSERMESSAGE);
    QCOMPARE(form.MessageEdit->toPlainText(), QString("21 Dec 2026 18:00:01 Bob to Everyone: All\nof you\n"));
    form.ShowText(90);
    QVERIFY(!form.MessagePanel->isVisible());

    // Names resolved by the dispatch are shown as given: the view looks nothing up.
    classic.Clear();
    classic.ShowNamedUserMessage("Names given", 7, "Carol", 6, "Dave", at(21, 18, 0, 3));
    QCoreApplication::sendPostedEvents(&classic, WM_SHOWUSERMESSAGE);
    // The names differ on purpose from the cache, where 7 is Bob and 6 is Alice. Seeing Carol and
    // Dave shows that the given names were used.
    QCOMPARE(plain(classic), " \n" + QString(67, u'=') + "\nMessage at 21 Dec 2026 18:00:03\nFrom [7] Carol to [6] Dave\n"
                                 "Names given\n\n\n" + Padding);

    // A message posted to a view that is gone is freed with its event.
    auto *gone = new TArticleViewForm;
    gone->ShowUserMessage("late", 7, 6, at(21, 18, 0, 2));
    // Qt drops and deletes the events still waiting for an object when that object is destroyed.
    // The delivery after it must then find nothing addressed to the dead view.
    delete gone;
    QCoreApplication::sendPostedEvents();
}

void TestArticleViews::emptyViews()
{
    TArticleViewForm classic;
    TArticleFormViewForm form;
    // Paging has to be harmless in a view that has never been cleared or filled, as well as in a
    // cleared one.
    QCOMPARE(classic.PageDown(), false);
    QCOMPARE(form.PageDown(), false);
    classic.Clear();
    form.Clear();
    QCOMPARE(classic.PageDown(), false);
    QCOMPARE(form.PageDown(), false);
    // Each line break counts as one character, and Qt counts one more for the end of the last
    // block, hence the 1.
    QCOMPARE(classic.MainEdit->document()->characterCount(), TArticleViewForm::PaddingLines + 1);

    // ROT13 twice gives the characters back; the links keep their places.
    classic.ShowText(100);
    const QString before = plain(classic);
    const QStringList links = describe(*classic.Links());
    classic.Rot13Text();
    // Digits and signs are not rotated, so the start of the header reads as before. Letters are:
    // "Subject: Hello" becomes "Fhowrpg: Uryyb". Each character is replaced by exactly one, which
    // is why link positions remain right.
    QCOMPARE(plain(classic).left(9), QString("100 * 21 "));
    QCOMPARE(plain(classic).mid(plain(classic).indexOf("Fhowrpg")).left(14), QString("Fhowrpg: Uryyb"));
    classic.Rot13Text();
    QCOMPARE(plain(classic), before);
    QCOMPARE(describe(*classic.Links()), links);
}

void TestArticleViews::pageDown()
{
    TArticleViewForm view;
    // Low enough that text 100 does not fit, so there is something to page through.
    view.resize(600, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Clear();
    view.ShowText(100);
    QCoreApplication::processEvents();
    // Pages down from the top while the log goes on below; stops as soon as a padding line
    // shows.
    view.MainEdit->verticalScrollBar()->setValue(0);
    int pages = 0;
    // The limit turns a PageDown() that never reports the end into a failed check instead of an
    // endless loop.
    while (view.PageDown() && pages < 50)
        ++pages;
    QVERIFY(pages >= 1 && pages < 50);
    const QTextCursor bottom = view.MainEdit->cursorForPosition(QPoint(2, view.MainEdit->viewport()->height() - 2));
    // The log ends with a line break, so its lines are followed directly by the padding. Text 100
    // has 19 log lines in blocks 0 to 18. With P padding lines there are 19 + P + 1 blocks, and
    // the formula gives 19, the first padding block.
    const int firstPadding = view.MainEdit->document()->blockCount() - 1 - TArticleViewForm::PaddingLines;
    QVERIFY(bottom.blockNumber() >= firstPadding);
    const int scrolled = view.MainEdit->verticalScrollBar()->value();
    QCOMPARE(view.PageDown(), false);
    // At the end PageDown() must leave the scroll bar alone as well as return false.
    QCOMPARE(view.MainEdit->verticalScrollBar()->value(), scrolled);
}

namespace {

// The reformat check mark as the reading window would give it.
class ReformatCommands : public RecordingCommands {
public:
    using RecordingCommands::RecordingCommands;
    bool reformat = false;
    bool ReformatText() override { return reformat; }
};

// The first character of the visual line that holds the position.
int lineStart(QTextEdit *edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    // StartOfLine goes by the lines as wrapped on the screen, not by paragraphs. In a paragraph of
    // 6,000 characters the result is the start of the wrapped line, so the edit has to be laid out
    // first.
    cursor.movePosition(QTextCursor::StartOfLine);
    return cursor.position();
}

} // namespace

void TestArticleViews::pageDownLongTexts_data()
{
    QTest::addColumn<bool>("classic");
    QTest::addColumn<int>("textNo");
    QTest::addColumn<bool>("reformat");
    // Gives eight rows: two views, reformatting on or off, and the two texts 900 and 901.
    for (const bool classic : {true, false}) {
        for (const bool reformat : {false, true}) {
            const char *view = classic ? "classic" : "form";
            const char *mark = reformat ? "reformat on" : "reformat off";
            QTest::addRow("%s, one paragraph, %s", view, mark) << classic << 900 << reformat;
            QTest::addRow("%s, wrapped lines, %s", view, mark) << classic << 901 << reformat;
        }
    }
}

// Blank pages through a text taller than the view, a paragraph taller than the view
// included, one page at a time and without sliding back, until its end is in view.
void TestArticleViews::pageDownLongTexts()
{
    QFETCH(bool, classic);
    QFETCH(int, textNo);
    QFETCH(bool, reformat);
    {
        // 6,000 characters without a line break, as clients that do not wrap write them.
        QByteArray paragraph;
        for (int i = 0; paragraph.size() < 6000; ++i)
            paragraph += "lorem" + QByteArray::number(i % 97) + " ipsum dolor sit amet ";
        // The loop stops after passing 6,000, so the surplus is cut off to make the length exact.
        // The cut may fall inside a word.
        paragraph.truncate(6000);
        auto t900 = status(6, at(23, 10, 0, 0));
        addRecipient<TMiscInfoRcpt>(*t900, 10, 30);
        store(900, t900, "Long paragraph\n" + paragraph + "\nTHE END");
        // 40 hard-wrapped lines, which reformatting joins into one paragraph.
        QByteArray wrapped;
        for (int i = 1; i <= 40; ++i)
            wrapped += "Line " + QByteArray::number(i) + " of a hard-wrapped text that goes on for a while more\n";
        auto t901 = status(6, at(23, 11, 0, 0));
        addRecipient<TMiscInfoRcpt>(*t901, 10, 31);
        store(901, t901, "Wrapped\n" + wrapped + "LAST LINE");
    }
    auto commands = std::make_shared<ReformatCommands>(&followed);
    commands->reformat = reformat;
    // Registered before the view is created, so that the row's reformat setting is in place when
    // the text is laid out.
    RegisterViewCommands(commands);

    std::unique_ptr<TCustomArticleViewForm> view;
    if (classic)
        view = std::make_unique<TArticleViewForm>();
    else
        view = std::make_unique<TArticleFormViewForm>();
    view->resize(640, 480);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->Clear();
    view->ShowText(textNo);
    QCoreApplication::processEvents();
    QTextEdit *edit = view->MainEdit;
    QScrollBar *bar = edit->verticalScrollBar();
    const QString last = textNo == 900 ? QStringLiteral("THE END") : QStringLiteral("LAST LINE");
    // A place in the plain text can be used as a document position, since a line break counts as
    // one character in both.
    const int end = edit->toPlainText().indexOf(last);
    QVERIFY2(end > 0, qPrintable(edit->toPlainText().left(300)));
    auto endInView = [&] {
        QTextCursor c(edit->document());
        c.setPosition(end);
        // cursorRect() is relative to the viewport, so this value falls as the view scrolls down.
        // The marker is in view once its lower edge is no deeper than the viewport.
        return edit->cursorRect(c).bottom() <= edit->viewport()->height();
    };
    // If the end were visible from the start, the loop below would have nothing to prove.
    QVERIFY(!endInView());

    int pages = 0;
    for (; pages < 60; ++pages) {
        const int before = bar->value();
        if (!view->PageDown())
            break;
        // Whatever the control does with its caret later does not take the page back.
        QCoreApplication::processEvents();
        // A page that reports success must have moved the view. Otherwise a paragraph taller than
        // the view could hold it in one place while PageDown() kept returning true.
        QVERIFY2(bar->value() > before, qPrintable(QStringLiteral("page %1 stayed at %2").arg(pages).arg(before)));
        const QTextCursor caret = edit->textCursor();
        const QRect rect = edit->cursorRect(caret);
        // A caret left outside the viewport could make the edit scroll to it later and undo the
        // page, so it has to come along with each step.
        QVERIFY2(rect.top() >= 0 && rect.bottom() <= edit->viewport()->height(),
                 qPrintable(QStringLiteral("caret at %1 after page %2").arg(rect.top()).arg(pages)));
        QCOMPARE(caret.position(), lineStart(edit, caret.position()));
    }
    QVERIFY2(pages >= 1 && pages < 60, qPrintable(QString::number(pages)));
    // Returning false is not enough: the paging must have stopped because the end is visible, not
    // because it gave up on the way.
    QVERIFY(endInView());
    const int scrolled = bar->value();
    QCOMPARE(view->PageDown(), false);
    QCOMPARE(bar->value(), scrolled);
    // Puts back the plain recorder, as the commands registered here would otherwise carry their
    // reformat setting into the tests that follow.
    RegisterViewCommands(std::make_shared<RecordingCommands>(&followed));
}

void TestArticleViews::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("selectionStart"); // -1: no selection before the search
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<int>("foundStart"); // -1: not found
    // Read for failed searches alone; rows that find something leave it at 0.
    QTest::addColumn<int>("caret");      // where the caret is after a failed search

    QTest::newRow("down from the start") << "abab" << "ab" << false << false << true << -1 << -1 << 0 << 0;
    // The search goes on from the end of the selection. With 0 to 2 selected in "abab" it starts
    // at 2 and finds the match right there, without skipping the adjacent one.
    QTest::newRow("down, adjacent match") << "abab" << "ab" << false << false << true << 0 << 2 << 2 << 0;
    // A failed search drops the selection and leaves the caret at the end it was searching from,
    // here 4. It does not start again at the other end.
    QTest::newRow("down past the last") << "abab" << "ab" << false << false << true << 2 << 4 << -1 << 4;
    // Searching up goes from the start of the selection: from 2 backwards, which finds 0 to 2.
    QTest::newRow("up, adjacent match") << "abab" << "ab" << false << false << false << 2 << 4 << 0 << 0;
    // The caret is at 0 here, yet the last match is found. Without a selection a search upwards
    // begins at the end of the text.
    QTest::newRow("up from the end") << "abab" << "ab" << false << false << false << -1 << -1 << 2 << 0;
    QTest::newRow("case ignored") << "x AB ab" << "ab" << false << false << true << -1 << -1 << 2 << 0;
    QTest::newRow("case matched") << "x AB ab" << "ab" << false << true << true << -1 << -1 << 5 << 0;
    QTest::newRow("whole word") << "abc ab" << "ab" << true << false << true << -1 << -1 << 4 << 0;
    // Starting at 1, the literal "a.c" does not occur again. Read as a pattern, it would match
    // "abc" at 4.
    QTest::newRow("not a pattern") << "a.c abc" << "a.c" << false << true << true << 0 << 1 << -1 << 1;
}

void TestArticleViews::find()
{
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(bool, wholeWord);
    QFETCH(bool, matchCase);
    QFETCH(bool, down);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(int, foundStart);
    QFETCH(int, caret);

    QTextEdit edit;
    edit.setPlainText(text);
    QTextCursor selection(edit.document());
    if (selectionStart >= 0) {
        selection.setPosition(selectionStart);
        selection.setPosition(selectionEnd, QTextCursor::KeepAnchor);
    }
    // Set even when the row has no selection; the caret is then at 0 with nothing selected.
    edit.setTextCursor(selection);
    QCOMPARE(FindInEdit(&edit, what, wholeWord, matchCase, down), foundStart >= 0);
    const QTextCursor after = edit.textCursor();
    if (foundStart >= 0) {
        QCOMPARE(after.selectionStart(), foundStart);
        QCOMPARE(after.selectionEnd(), foundStart + int(what.size()));
    } else {
        QVERIFY(!after.hasSelection());
        QCOMPARE(after.position(), caret);
    }
}

void TestArticleViews::addressMenu()
{
    TArticleViewForm view;
    view.resize(800, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Clear();
    view.ShowText(100);
    // Lists the menu's visible items in order, with separators as "-". Hiding the menu leaves the
    // visibility of its items unchanged, so this can be read after the menu is closed.
    auto visible = [&] {
        QStringList shown;
        for (QAction *action : view.PopupMenu1->actions())
            if (action->isVisible())
                shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    };
    auto rightClickOn = [&](int kind, int number) {
        for (const auto &link : view.Links()->Links)
            if (link->Kind == kind && link->Number == number) {
                // Clears the selection of the previous call first, so that the click cannot fall
                // inside it and act on the old text.
                view.MainEdit->setTextCursor(QTextCursor(view.MainEdit->document()));
                view.RightButtonUp(pointAt(view.MainEdit, link->StartPos + 1));
                view.PopupMenu1->hide();
                return QString(view.MainEdit->textCursor().selectedText());
            }
        return QString();
    };

    // Which items appear depends on the link under the mouse: reading, marking and deleting for a
    // text, presentation and properties for a conference, opening for an address. View FAQ is
    // there for each of the three.
    QCOMPARE(rightClickOn(klAddress, 0), QString("http://example.com/a"));
    QCOMPARE(visible(), QStringList({"&Copy", "-", "View FA&Q", "Open &URL", "-"}));
    QCOMPARE(rightClickOn(klText, 123), QString("text 123"));
    QCOMPARE(visible(), QStringList({"&Copy", "-", "&Read text", "&Mark text", "View FA&Q", "-", "&Delete text", "-",
                                     "Text &properties"}));
    QCOMPARE(rightClickOn(klConference, 10), QString("10"));
    QCOMPARE(visible(),
             QStringList({"&Copy", "-", "View p&resentation", "View FA&Q", "-", "Conference &properties"}));
}

namespace {

// What the menus' items hand to the main window's commands, in order.
class CommandLog : public RecordingCommands {
public:
    using RecordingCommands::RecordingCommands;
    // One entry per command with the number it was given, so both the order and the target can be
    // compared. A 0 means the menu had no number to hand over.
    QStringList ran;
    void ReadText(int32_t n) override { ran << QStringLiteral("ReadText %1").arg(n); }
    void DeleteText(int32_t n) override { ran << QStringLiteral("DeleteText %1").arg(n); }
    void ViewFAQ(int32_t n) override { ran << QStringLiteral("ViewFAQ %1").arg(n); }
    void ViewPresentation(int32_t n) override { ran << QStringLiteral("ViewPresentation %1").arg(n); }
    void ConfProperties(int32_t n) override { ran << QStringLiteral("ConfProperties %1").arg(n); }
};

// Gives the first match in table order, or null. For conference 6 in text 100 that is the author
// in the header. The pointer belongs to the view's table and must not outlive its contents.
const TKomLink *findLink(const TRichEditKomLinks &links, int kind, int number)
{
    for (const auto &link : links.Links)
        if (link->Kind == kind && link->Number == number)
            return link.get();
    return nullptr;
}

} // namespace

// Each opening of the classic view's menu acts on what was right-clicked that time: the
// selection an earlier right click left behind (an Escape keeps it) counts for nothing.
void TestArticleViews::popupTargets()
{
    // Text 6 exists too, so that the author's number would pass for a text.
    store(6, status(7, at(20, 8, 0, 0)), "Six\nbody");
    auto commands = std::make_shared<CommandLog>(&followed);
    RegisterViewCommands(commands);
    TArticleViewForm view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Clear();
    view.ShowText(100);
    auto rightClick = [&](int kind, int number) {
        const TKomLink *link = findLink(*view.Links(), kind, number);
        QVERIFY(link);
        // Aims at the first character, not the second as elsewhere, because the author's link "6"
        // is a single character long.
        view.RightButtonUp(pointAt(view.MainEdit, link->StartPos));
        QVERIFY(view.PopupMenu1->isVisible());
        view.PopupMenu1->hide(); // Escape
    };

    rightClick(klConference, 6); // the author
    QCOMPARE(view.MainEdit->textCursor().selectedText(), QString("6"));
    rightClick(klText, 123);
    QCOMPARE(view.MainEdit->textCursor().selectedText(), QString("text 123"));
    view.ReadTextItem->trigger();
    view.DeleteTextItem->trigger();
    view.ViewFAQItem->trigger();
    rightClick(klConference, 10);
    view.ViewFAQItem->trigger();
    view.ConfPropertiesItem->trigger();
    rightClick(klAddress, 0);
    view.ViewFAQItem->trigger();
    // After the click on text 123 the FAQ command gets 0, not the 6 of the author clicked before
    // it. The click on the address likewise forgets the 10. Each opening thus starts without the
    // numbers of the last one.
    QCOMPARE(commands->ran, QStringList({"ReadText 123", "DeleteText 123", "ViewFAQ 0", "ViewFAQ 10",
                                         "ConfProperties 10", "ViewFAQ 0"}));

    // A right click inside a selection acts on it; outside it, on the word clicked.
    const QString document = plain(view);
    QTextCursor selection(view.MainEdit->document());
    const int two = document.indexOf("Line two");
    selection.setPosition(two);
    // "Line two" has 8 characters. The click at offset 2 is inside the selection, so the whole
    // phrase stays selected instead of shrinking to the word under the mouse.
    selection.setPosition(two + 8, QTextCursor::KeepAnchor);
    view.MainEdit->setTextCursor(selection);
    view.RightButtonUp(pointAt(view.MainEdit, two + 2));
    view.PopupMenu1->hide();
    QCOMPARE(view.MainEdit->textCursor().selectedText(), QString("Line two"));
    // "Subject: " has 9 characters, which brings the position to the "H" of Hello, well away from
    // the selection.
    const int subject = document.indexOf("Subject: Hello") + 9;
    view.RightButtonUp(pointAt(view.MainEdit, subject + 1));
    view.PopupMenu1->hide();
    QCOMPARE(view.MainEdit->textCursor().selectedText(), QString("Hello"));
    RegisterViewCommands(std::make_shared<RecordingCommands>(&followed));
}

// The form view's menus: captions of the main window's actions, a menu beside the items of
// a header list too (its commands then ask for a number), and a link's own menu also with
// a selection in the body.
void TestArticleViews::formPopups()
{
    auto commands = std::make_shared<CommandLog>(&followed);
    RegisterViewCommands(commands);
    TArticleFormViewForm view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Clear();
    view.ShowText(100);
    QStringList captions;
    for (QAction *action : view.ConfPopupMenu->actions())
        captions << action->text();
    QCOMPARE(captions, QStringList({"C&opy conference number", "&Copy conference name", "View p&resentation",
                                    "View FA&Q", "Conference &statistics", "&Go to", "Conference &properties"}));

    // On a recipient, then between two of them.
    TItemEditList *to = view.ToItemList;
    int gap = -1;
    // Looks for the first position that belongs to no item, which is the separator between the two
    // recipients. The last character is the document's closing block end and is not tried.
    for (int p = 0; p < to->document()->characterCount() - 1 && gap < 0; ++p)
        if (to->ItemAtPos(p) < 0)
            gap = p;
    QVERIFY(gap > 0);
    const QPoint onItem = pointAt(to, 0);
    const QPoint beside = pointAt(to, gap);
    QCOMPARE(to->ItemAtPoint(onItem), 0);
    QCOMPARE(to->ItemAtPoint(beside), -1);
    for (const QPoint &point : {onItem, beside}) {
        QTest::mousePress(to->viewport(), Qt::RightButton, {}, point);
        QTest::mouseRelease(to->viewport(), Qt::RightButton, {}, point);
        // The test's mouse events do not bring a context menu request with them, so the signal is
        // emitted by hand after press and release, in the order a user would cause them.
        emit to->customContextMenuRequested(point);
        QVERIFY(view.ConfPopupMenu->isVisible());
        view.ConfPopupMenu->hide();
        // Index 3 relies on the order of captions compared above. Adding an item in front of it
        // means changing both.
        view.ConfPopupMenu->actions().at(3)->trigger(); // View FAQ
    }
    QCOMPARE(commands->ran, QStringList({"ViewFAQ 10", "ViewFAQ 0"}));

    // A selection in the body does not hide a link's menu.
    QTextCursor selection(view.MainEdit->document());
    selection.setPosition(0);
    // Selects "See t", which takes in the first letter of the link starting at 4. The click below
    // falls on the link's second letter, just outside the selection.
    selection.setPosition(5, QTextCursor::KeepAnchor);
    view.MainEdit->setTextCursor(selection);
    const TKomLink *text = findLink(*view.Links(), klText, 123);
    QVERIFY(text);
    view.MainEditMouseUp(pointAt(view.MainEdit, text->StartPos + 1));
    QVERIFY(view.TextNrPopupMenu->isVisible());
    QVERIFY(!view.EditPopupMenu->isVisible());
    view.TextNrPopupMenu->hide();
    QCOMPARE(view.TextTag, 123);
    // An address's menu: its View FAQ asks, whatever an earlier menu had.
    view.ConfTag = 10;
    const TKomLink *address = findLink(*view.Links(), klAddress, 0);
    QVERIFY(address);
    view.MainEditMouseUp(pointAt(view.MainEdit, address->StartPos + 1));
    QVERIFY(view.EditPopupMenu->isVisible());
    view.EditPopupMenu->hide();
    QCOMPARE(view.ConfTag, 0);
    RegisterViewCommands(std::make_shared<RecordingCommands>(&followed));
}

// At the default layout each comment pane shows a short comment whole, as the design's
// 50 pixels of 13-pixel lines did: its header line, its body and its footer.
void TestArticleViews::commentPanes()
{
    // An empty value is not a number, so LoadLayout() uses the default height, whatever size was
    // stored before.
    RegistryConfiguration->WriteString("FormVCommentSplitSize", "");
    TArticleFormViewForm view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.LoadLayout();
    view.Clear();
    view.ShowText(100);
    QCoreApplication::processEvents();
    const QList<TCustomArticleViewForm *> comments = view.CommentViews();
    QCOMPARE(comments.size(), 2);
    for (TCustomArticleViewForm *comment : comments) {
        QTextEdit *edit = comment->MainEdit;
        // The footer, two lines below the header line.
        QTextCursor body(edit->document()->findBlockByNumber(2));
        // The panes are compact views, so block 0 is the header, 1 the one-line comment and 2 the
        // footer. The shortened "--- 10" fits both 102 and 103.
        QVERIFY(body.block().text().startsWith(QStringLiteral("--- 10")));
        QVERIFY2(edit->cursorRect(body).bottom() <= edit->viewport()->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(edit->cursorRect(body).bottom()).arg(edit->viewport()->height())));
    }
}

// F11 decrypts the body of the text shown. The body grows or shrinks while the footnote and the
// reply below it have to survive, and a body that cannot be decrypted must stay as it is.
void TestArticleViews::decryptBody()
{
    QByteArray secret = "Secret line\nsee text 5";
    {
        tCryptography cryptography;
        // Encrypts the array in place, so from here on it holds the cipher text, which is stored
        // below as a hex dump.
        cryptography.Encrypt(secret);
    }
    auto t120 = status(6, at(22, 9, 0, 0));
    addRecipient<TMiscInfoRcpt>(*t120, 10, 20);
    link<TMiscInfoFootIn>(*t120, 121);
    aux(*t120, 2, "Cool", 7, at(22, 9, 30, 0));
    store(120, t120, "Hidden\n" + StrToHexDump(secret));
    auto t121 = status(6, at(22, 9, 5, 0));
    link<TMiscInfoFootTo>(*t121, 120);
    // "0A1B" looks like part of a hex dump, so the footnote would come out changed if decryption
    // reached beyond the body.
    store(121, t121, "Fn\nA plain footnote 0A1B.");
    auto t122 = status(6, at(22, 9, 10, 0));
    // These are proper hex digits but no cipher text, so it is the decryption that fails.
    store(122, t122, "Broken\nABCD");

    TArticleFormViewForm view;
    view.Clear();
    view.ShowText(120);
    QTest::keyClick(view.MainEdit, Qt::Key_F11);
    // The footnote and the fast reply below the body are no cipher text and stay.
    const QString shown = "Secret line\nsee text 5\n#121\nA plain footnote 0A1B.\n\n[7] Bob, 22 Dec 2026 09:30:00 \"Cool\"\n";
    QCOMPARE(plain(view), shown);
    // The decrypted body has a link of its own, "text 5", and the links below it are expected at
    // the places they have after the change of length.
    QCOMPARE(describe(*view.Links()), place(shown, {{"text 5", 1, 5}, {"#121", 1, 121}, {"[7]", 2, 7}}));

    auto prompts = std::make_shared<Core::ScriptedPrompts>();
    Core::SetPrompts(prompts);
    view.ShowText(122);
    QTest::keyClick(view.MainEdit, Qt::Key_F11);
    QCOMPARE(prompts->asked().size(), 1);
    QCOMPARE(prompts->asked().at(0).text,
             QByteArray("Cryptography error: Unable to decrypt data buffer.\rPossibly incorrect password (Bad Data.)."));
    // After the error the body is still the text as stored, not an empty or half-decrypted one.
    QCOMPARE(plain(view), QString("ABCD\n"));
    Core::SetPrompts(nullptr);
}

void TestArticleViews::layoutSettings_data()
{
    QTest::addColumn<QByteArray>("comments");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("savedComments");
    QTest::addColumn<QByteArray>("savedMessage");
    QTest::newRow("kept") << QByteArray("120") << QByteArray("80") << QByteArray("120") << QByteArray("80");
    // "default": the default height, kept to the body font's lines.
    QTest::newRow("not numbers") << QByteArray("x") << QByteArray("") << QByteArray("default") << QByteArray("default");
    // Heights that are too small become 30: both 20 and -3 do. The limit itself is lower, as the
    // next row shows with 21, which is kept unchanged.
    QTest::newRow("too small") << QByteArray("20") << QByteArray("-3") << QByteArray("30") << QByteArray("30");
    QTest::newRow("just large enough") << QByteArray("21") << QByteArray("200") << QByteArray("21") << QByteArray("200");
}

void TestArticleViews::layoutSettings()
{
    QFETCH(QByteArray, comments);
    QFETCH(QByteArray, message);
    RegistryConfiguration->WriteString("FormVCommentSplitSize", comments);
    RegistryConfiguration->WriteString("FormVMessageSplitSize", message);
    TArticleFormViewForm view;
    view.LoadLayout();
    // The panels are hidden: what was read is what is kept.
    view.SaveLayout();
    QFETCH(QByteArray, savedComments);
    QFETCH(QByteArray, savedMessage);
    // Worked out at run time because the default depends on the font, so the rows name it
    // "default" instead of giving a number.
    const QByteArray fallback = QByteArray::number(TArticleFormViewForm::DefaultPanelHeight());
    // The "none" comes back if nothing is stored under the name, so a setting that was lost would
    // show up here.
    QCOMPARE(RegistryConfiguration->ReadString("FormVCommentSplitSize", "none"),
             savedComments == "default" ? fallback : savedComments);
    QCOMPARE(RegistryConfiguration->ReadString("FormVMessageSplitSize", "none"),
             savedMessage == "default" ? fallback : savedMessage);
}

// Creates the QApplication that the widgets need before running the tests. The moc file has to be
// included below because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestArticleViews)
#include "tst_articleviews.moc"
