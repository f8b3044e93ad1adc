/*
 * Tests TItemEditList, a text edit that holds a row of items joined by " ; " with free typed text
 * after them. The tests drive it with key, mouse, drop, clipboard and input method events or
 * direct calls, then compare the item list, plain text, caret and start of the typed text. Many
 * start from Fixture, whose text has fixed positions that the expected numbers refer to. An edit
 * that touches part of an item is expected to remove that item whole together with one separator,
 * and inserted text then lands at the start of the typed text.
 */
#include "ui/controls/itemeditlist.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

class TestItemEditList : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls these private slots by name and runs the test once for each row that the slot
    // with the same name plus _data adds, so the two names must stay paired.
    void editsTouchingItems_data();
    void editsTouchingItems();
    void editsBypassingTheControl();
    void complete_data();
    void complete();
    void clicks();
    void maxItems_data();
    void maxItems();
    void severalLines();
};

namespace {

// "Anna ; Bo ; Carlx": Anna 0-4, Bo 7-9, Carl 12-16, typed "x" from 16.
struct Fixture
{
    TItemEditList list;

    Fixture()
    {
        // Keeps a right click from raising the edit's context menu while a test is running.
        list.setContextMenuPolicy(Qt::NoContextMenu);
        list.resize(400, 120);
        list.show();
        list.AddItem(QStringLiteral("Anna"), 1);
        list.AddItem(QStringLiteral("Bo"), 2);
        list.AddItem(QStringLiteral("Carl"), 3);
        // The key goes in after the last item, so it becomes typed text and TypedStart is 16, the
        // end of Carl.
        QTest::keyClick(&list, Qt::Key_X);
    }
};

QStringList itemTexts(const TItemEditList &list)
{
    QStringList texts;
    for (const TAListItem &item : list.Items())
        texts << item.Text;
    return texts;
}

// The recorded ranges describe the text as it now stands.
bool rangesMatch(const TItemEditList &list)
{
    const QString text = list.toPlainText();
    for (const TAListItem &item : list.Items()) {
        // EndPos is exclusive: Bo has 7 and 9, so two characters are read. A list without items
        // passes, which is why the tests compare the item texts as well.
        if (text.mid(item.StartPos, item.EndPos - item.StartPos) != item.Text)
            return false;
    }
    return true;
}

// The anchor goes to start and the caret to end. With both equal there is no selection, only a
// caret, which the rows for plain typing and deleting rely on.
void select(TItemEditList &list, int start, int end)
{
    QTextCursor cursor(list.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    list.setTextCursor(cursor);
}

// Gives a point in viewport coordinates halfway between the caret places before and after the
// character at position, so a click lands on the character and not on its edge. There must be a
// character at position, and both caret places must be on the same line.
QPoint pointAt(const TItemEditList &list, int position)
{
    QTextCursor at(list.document());
    at.setPosition(position);
    QTextCursor after = at;
    after.setPosition(position + 1);
    return QPoint((list.cursorRect(at).left() + list.cursorRect(after).left()) / 2,
                  list.cursorRect(at).center().y());
}

enum Action { Type, Backspace, Delete, WordBackspace, Paste, PasteHtmlOnly, Drop, Compose, Cut };

} // namespace

// Lets a test data column carry an Action. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

void TestItemEditList::editsTouchingItems_data()
{
    // The columns start and end give the selection before the edit; items, text, typedStart and
    // caret give the state expected after it. The clipboard column is compared for Cut alone.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("typedStart");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("clipboard");

    const QStringList all{"Anna", "Bo", "Carl"};
    // The caret at 9 is just behind Bo, so one key press removes both letters and a separator.
    // Carl moves from 12-16 to 7-11, which puts the typed text and the caret at 11.
    QTest::newRow("backspace after Bo") << 9 << 9 << Backspace << "" << QStringList{"Anna", "Carl"}
                                        << "Anna ; Carlx" << 11 << 11 << "";
    QTest::newRow("delete before Bo") << 7 << 7 << Delete << "" << QStringList{"Anna", "Carl"} << "Anna ; Carlx"
                                      << 11 << 11 << "";
    // With no typed character before the caret, the key takes the item in front of it: Carl goes
    // and "x" then follows Bo directly at 9.
    QTest::newRow("backspace at the start of typed text")
        << 16 << 16 << Backspace << "" << QStringList{"Anna", "Bo"} << "Anna ; Box" << 9 << 9 << "";
    QTest::newRow("delete at the start of typed text")
        << 16 << 16 << Delete << "" << all << "Anna ; Bo ; Carl" << 16 << 16 << "";
    // No space parts Carl from "x", so the word to the left of 17 runs from 12 to 17 and takes in
    // both.
    QTest::newRow("word backspace over typed text and Carl")
        << 17 << 17 << WordBackspace << "" << QStringList{"Anna", "Bo"} << "Anna ; Bo" << 9 << 9 << "";
    // Position 14 is within Carl, so Carl goes and "z" is not left where it was typed: it is put
    // at the new typed start 9, ahead of "x", with the caret behind it at 10.
    QTest::newRow("typing inside Carl") << 14 << 14 << Type << "z" << QStringList{"Anna", "Bo"} << "Anna ; Bozx"
                                        << 9 << 10 << "";
    QTest::newRow("typing at the start of typed text")
        << 16 << 16 << Type << "z" << all << "Anna ; Bo ; Carlzx" << 16 << 17 << "";
    QTest::newRow("typing directly before Bo") << 7 << 7 << Type << "z" << QStringList{"Anna", "Carl"}
                                               << "Anna ; Carlzx" << 11 << 12 << "";
    // Position 5 lies in the separator after Anna. The item before the separator is the one that
    // goes, while typing at 7, in the row above, removes the item that starts there.
    QTest::newRow("typing inside a separator") << 5 << 5 << Type << "z" << QStringList{"Bo", "Carl"}
                                               << "Bo ; Carlzx" << 9 << 10 << "";
    QTest::newRow("typing over a selected item") << 7 << 9 << Type << "z" << QStringList{"Anna", "Carl"}
                                                 << "Anna ; Carlzx" << 11 << 12 << "";
    QTest::newRow("pasting over Bo") << 7 << 9 << Paste << "Dan" << QStringList{"Anna", "Carl"}
                                     << "Anna ; CarlDanx" << 11 << 14 << "";
    QTest::newRow("pasting inside Anna") << 2 << 2 << Paste << "Dan" << QStringList{"Bo", "Carl"}
                                         << "Bo ; CarlDanx" << 9 << 12 << "";
    QTest::newRow("pasting into typed text") << 17 << 17 << Paste << "Dan" << all << "Anna ; Bo ; CarlxDan" << 16
                                             << 20 << "";
    // The control takes plain text only, so the items, the text and even the caret at 8 inside Bo
    // stay as they were.
    QTest::newRow("pasting rich text only changes nothing")
        << 8 << 8 << PasteHtmlOnly << "Dan" << all << "Anna ; Bo ; Carlx" << 16 << 8 << "";
    QTest::newRow("dropping inside Anna") << 2 << 2 << Drop << "Dan" << QStringList{"Bo", "Carl"}
                                          << "Bo ; CarlDanx" << 9 << 12 << "";
    QTest::newRow("dropping into typed text") << 17 << 17 << Drop << "Dan" << all << "Anna ; Bo ; CarlxDan"
                                              << 16 << 20 << "";
    QTest::newRow("composing inside Bo") << 8 << 8 << Compose << QStringLiteral("\u00e9")
                                         << QStringList{"Anna", "Carl"} << QStringLiteral("Anna ; Carl\u00e9x") << 11
                                         << 12 << "";
    QTest::newRow("cutting Bo ; Carl") << 7 << 16 << Cut << "" << QStringList{"Anna"} << "Annax" << 4 << 4
                                       << "Bo ; Carl";
    // The clipboard gets just the selected characters, "rlx", although the edit removes all of
    // Carl from the list.
    QTest::newRow("cutting the end of Carl and typed text")
        << 14 << 17 << Cut << "" << QStringList{"Anna", "Bo"} << "Anna ; Bo" << 9 << 9 << "rlx";
}

void TestItemEditList::editsTouchingItems()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(Action, action);
    QFETCH(QString, input);
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QFETCH(int, typedStart);
    QFETCH(int, caret);
    QFETCH(QString, clipboard);

    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.list));
    QCOMPARE(f.list.toPlainText(), QStringLiteral("Anna ; Bo ; Carlx"));
    // Stops a Cut row from passing on text that an earlier row left on the clipboard.
    QApplication::clipboard()->clear();
    select(f.list, start, end);

    switch (action) {
    case Type:
        QTest::keyClicks(&f.list, input);
        break;
    case Backspace:
        QTest::keyClick(&f.list, Qt::Key_Backspace);
        break;
    case Delete:
        QTest::keyClick(&f.list, Qt::Key_Delete);
        break;
    case WordBackspace:
        QTest::keyClick(&f.list, Qt::Key_Backspace, Qt::ControlModifier);
        break;
    case Paste:
    case PasteHtmlOnly: {
        // Allocated on the heap and not deleted here because setMimeData hands ownership to the
        // clipboard.
        auto *data = new QMimeData;
        if (action == Paste)
            data->setText(input);
        else
            data->setHtml("<b>" + input + "</b>");
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&f.list, Qt::Key_V, Qt::ControlModifier);
        break;
    }
    case Drop: {
        // The drag events keep only a pointer to this data, so it has to outlive both sendEvent
        // calls.
        QMimeData data;
        data.setText(input);
        QTextCursor at(f.list.document());
        at.setPosition(start);
        const QPoint point = f.list.cursorRect(at).center();
        // In a real drag the enter comes before the drop, and the target has to accept it, so both
        // are sent in that order. The point, not the text caret, says where the drop falls.
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.list.viewport(), &enter);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.list.viewport(), &drop);
        break;
    }
    case Compose: {
        // An input method first shows provisional text and then commits the final text in its
        // place. Only the committed character may remain, so the "e" must not show up in the
        // result.
        QInputMethodEvent preedit(QStringLiteral("e"), {});
        QApplication::sendEvent(&f.list, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(input);
        QApplication::sendEvent(&f.list, &commit);
        break;
    }
    case Cut:
        QTest::keyClick(&f.list, Qt::Key_X, Qt::ControlModifier);
        break;
    }
    // Handles pending events first, so that the checks see the settled state.
    QCoreApplication::processEvents();

    QCOMPARE(itemTexts(f.list), items);
    QCOMPARE(f.list.toPlainText(), text);
    QCOMPARE(f.list.TypedStart(), typedStart);
    QCOMPARE(f.list.textCursor().position(), caret);
    QVERIFY(rangesMatch(f.list));
    if (action == Cut)
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
    // What follows the items is plain typed text, not part of an item.
    if (f.list.TypedStart() < f.list.EndOfText()) {
        QTextCursor typed(f.list.document());
        // charFormat describes the character before the cursor, so at the end of the text it reads
        // the last typed character.
        typed.setPosition(f.list.EndOfText());
        QVERIFY(!typed.charFormat().isAnchor());
        QVERIFY(!typed.charFormat().fontUnderline());
    }
}

void TestItemEditList::editsBypassingTheControl()
{
    // QTextEdit's own slots change the text without passing the control's keys; the items
    // still follow.
    Fixture f;
    // Taking out 7 to 9 alone would leave two separators in a row between Anna and Carl; the text
    // expected below has one.
    select(f.list, 7, 9);
    f.list.cut();
    QCoreApplication::processEvents();
    QCOMPARE(itemTexts(f.list), (QStringList{"Anna", "Carl"}));
    QCOMPARE(f.list.toPlainText(), QStringLiteral("Anna ; Carlx"));
    QCOMPARE(f.list.TypedStart(), 11);
    QVERIFY(rangesMatch(f.list));

    // Named through the base class so that QTextEdit's clear runs and not the control's own Clear.
    f.list.QTextEdit::clear();
    QCoreApplication::processEvents();
    QCOMPARE(f.list.Items().size(), 0);
    QCOMPARE(f.list.TypedStart(), 0);
}

void TestItemEditList::complete_data()
{
    QTest::addColumn<int>("handler"); // 0 none, 1 accepts and rewrites, 2 refuses
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("lastTag");
    QTest::addColumn<bool>("lastHighlight");
    QTest::addColumn<QString>("text");

    // Without a handler the typed text becomes an item as it stands, with tag 0 and no highlight.
    QTest::newRow("no handler") << 0 << "dan" << "" << QStringList{"Anna", "Bo", "Carl", "dan"} << 0 << false
                                << "Anna ; Bo ; Carl ; dan";
    QTest::newRow("handler accepts") << 1 << "dan" << "dan" << QStringList{"Anna", "Bo", "Carl", "Dan Ek"} << 42
                                     << true << "Anna ; Bo ; Carl ; Dan Ek";
    // A refusal adds no item and keeps "dan" as typed text, so the last item is still Carl with
    // tag 3.
    QTest::newRow("handler refuses") << 2 << "dan" << "dan" << QStringList{"Anna", "Bo", "Carl"} << 3 << false
                                     << "Anna ; Bo ; Carldan";
    QTest::newRow("nothing typed still asks") << 2 << "" << "" << QStringList{"Anna", "Bo", "Carl"} << 3 << false
                                              << "Anna ; Bo ; Carl";
}

void TestItemEditList::complete()
{
    QFETCH(int, handler);
    QFETCH(QString, typed);
    QFETCH(QString, asked);
    QFETCH(QStringList, items);
    QFETCH(int, lastTag);
    QFETCH(bool, lastHighlight);
    QFETCH(QString, text);

    TItemEditList list;
    list.AddItem(QStringLiteral("Anna"), 1);
    list.AddItem(QStringLiteral("Bo"), 2);
    list.AddItem(QStringLiteral("Carl"), 3);
    QTest::keyClicks(&list, typed);

    QStringList calls;
    if (handler != 0) {
        // The handler gets text, tag and highlight by reference, and what it writes there ends up
        // in the new item when it returns true. The value given to Complete arrives as type, so
        // the first row with a handler records "dan/7/false".
        list.OnCompletion = [&](QString &text, int type, int &tag, bool &highlight) {
            calls << QStringLiteral("%1/%2/%3").arg(text).arg(type).arg(highlight ? "true" : "false");
            if (handler == 2)
                return false;
            text = QStringLiteral("Dan Ek");
            tag = 42;
            highlight = true;
            return true;
        };
    }
    list.Complete(7);

    if (handler != 0)
        QCOMPARE(calls, QStringList{asked + "/7/false"});
    QCOMPARE(itemTexts(list), items);
    QCOMPARE(list.GetItemTag(int(list.Items().size()) - 1), lastTag);
    QCOMPARE(list.Items().last().Highlight, lastHighlight);
    QCOMPARE(list.toPlainText(), text);
    QVERIFY(rangesMatch(list));
    // A highlighted item is in italics.
    QTextCursor inLast(list.document());
    // One past StartPos, since charFormat looks at the character before the cursor; at StartPos
    // itself it would read the separator.
    inLast.setPosition(list.Items().last().StartPos + 1);
    QCOMPARE(inLast.charFormat().fontItalic(), lastHighlight);
}

void TestItemEditList::clicks()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.list));
    QList<int> clicked;
    f.list.OnClickItem = [&](int index) {
        clicked << index;
        return true;
    };
    QCOMPARE(f.list.RightClickedItem(), -1);

    // Position 8 is the "o" of Bo, item 1. A right click on an item both remembers its index and
    // selects its text.
    QTest::mouseClick(f.list.viewport(), Qt::RightButton, {}, pointAt(f.list, 8));
    QCOMPARE(f.list.RightClickedItem(), 1);
    QCOMPARE(f.list.textCursor().selectedText(), QStringLiteral("Bo"));
    QCOMPARE(f.list.SelectedItem(), 1);

    // A left click tells the owner and leaves the right-clicked item as it was.
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, pointAt(f.list, 13));
    QCOMPARE(clicked, QList<int>{2});
    QCOMPARE(f.list.SelectedItem(), 1);
    // A click on typed text is no click on an item.
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, pointAt(f.list, 16));
    QCOMPARE(clicked, QList<int>{2});

    // A right click that hits no item forgets it.
    select(f.list, 17, 17);
    // The text is short and starts at the top left, so a point near the lower right corner hits no
    // item.
    const QPoint empty(f.list.viewport()->width() - 5, f.list.viewport()->height() - 5);
    QTest::mouseClick(f.list.viewport(), Qt::RightButton, {}, empty);
    QCOMPARE(f.list.RightClickedItem(), -1);
    QCOMPARE(f.list.SelectedItem(), -1);

    // An index below zero or past the last item yields tag 0 and an empty text. Tag 0 alone does
    // not prove a bad index, since an item completed without a handler has it too.
    QCOMPARE(f.list.GetItemTag(-1), 0);
    QCOMPARE(f.list.GetItemText(-1), QString());
    QCOMPARE(f.list.GetItemTag(3), 0);
    QCOMPARE(f.list.GetItemText(2), QStringLiteral("Carl"));
    QCOMPARE(f.list.ItemAtPos(9), 1);  // just after an item still belongs to it
    QCOMPARE(f.list.ItemAtPos(10), -1); // inside a separator
    // An item's first position counts as its own, so 12 gives Carl and not the separator before
    // it.
    QCOMPARE(f.list.ItemAtPos(12), 2);

    // After the items change, a remembered index would name another item.
    QTest::mouseClick(f.list.viewport(), Qt::RightButton, {}, pointAt(f.list, 2));
    QCOMPARE(f.list.RightClickedItem(), 0);
    f.list.Clear();
    QCOMPARE(f.list.RightClickedItem(), -1);
    QCOMPARE(f.list.toPlainText(), QString());
    QCOMPARE(f.list.TypedStart(), 0);
}

void TestItemEditList::maxItems_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("no limit") << 0 << QStringList{"a", "b", "c"};
    QTest::newRow("one: each replaces the last") << 1 << QStringList{"c"};
    // At the limit a new item takes the place of the last one: "a" and "b" fill the list, then "c"
    // replaces "b" and AddItem returns index 1.
    QTest::newRow("two: the last makes room") << 2 << QStringList{"a", "c"};
}

void TestItemEditList::maxItems()
{
    QFETCH(int, limit);
    QFETCH(QStringList, items);

    TItemEditList list;
    list.SetMaxItems(limit);
    QCOMPARE(list.AddItem("a", 1), 0);
    list.AddItem("b", 2);
    QCOMPARE(list.AddItem("c", 3), int(items.size()) - 1);
    QCOMPARE(itemTexts(list), items);
    QCOMPARE(list.toPlainText(), items.join(" ; "));
}

void TestItemEditList::severalLines()
{
    TItemEditList list;
    // Narrow enough to make the eight names wrap; the height check after the loop confirms more
    // than three lines, so the test cannot pass on a single line.
    list.setFixedWidth(120);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("Person %1").arg(i);
        list.AddItem(names.last(), i);
    }
    QVERIFY(list.document()->documentLayout()->documentSize().height()
            > 3 * QFontMetrics(list.font()).height());

    QTest::keyClicks(&list, QStringLiteral("zz"));
    QString asked;
    list.OnCompletion = [&](QString &text, int, int &tag, bool &) {
        asked = text;
        tag = 99;
        return true;
    };
    list.Complete(0);
    // The handler must get only the typed text, even though it follows wrapped lines of items.
    QCOMPARE(asked, QStringLiteral("zz"));
    names << QStringLiteral("zz");
    QCOMPARE(itemTexts(list), names);
    QCOMPARE(list.toPlainText(), names.join(" ; "));
    QCOMPARE(list.EndOfText(), int(names.join(" ; ").size()));
    // Completing used up the typed text, so its start and the end of the text coincide. The new
    // item has index 8 after the eight names.
    QCOMPARE(list.TypedStart(), list.EndOfText());
    QCOMPARE(list.GetItemTag(8), 99);
    QVERIFY(rangesMatch(list));
}

QTEST_MAIN(TestItemEditList)
#include "tst_itemeditlist.moc"
