/*
 * Checks the text editor's own behaviour on top of Qt's: breaking long lines while typing,
 * selecting a word by right click, taking in plain characters alone, and moving to the end of the
 * text. Each case makes its own editor, fills it, places the caret and then sends key, mouse,
 * input method or drop events as a user's actions would. The results are read back as plain text
 * and caret positions, counted from 0 with a line break as one character. Cases that depend on
 * layout or the mouse wait until the window is exposed.
 */
#include "ui/controls/lyskomtextedit.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

class TestLyskomTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void wrapsTypedLines_data();
    void wrapsTypedLines();
    void wrapIsOneUndoStep();
    void rightClickSelectsWord_data();
    void rightClickSelectsWord();
    void rightClickLeavesSelectionAlone();
    void takesPlainTextOnly_data();
    void takesPlainTextOnly();
    void selectEOT();
};

namespace {

QString text(const TLyskomTextEdit &edit)
{
    return edit.toPlainText();
}

// Builds a new cursor, so an earlier selection is dropped as well. The position must lie within
// the text.
void placeCaret(TLyskomTextEdit &edit, int position)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(position);
    edit.setTextCursor(cursor);
}

// Gives a point halfway between the caret places before and after a character, in viewport
// coordinates, so that a click is clearly on that character and not on its edge. Both places must
// be on the same displayed line.
QPoint middleOfCharacter(const TLyskomTextEdit &edit, int position)
{
    QTextCursor at(edit.document());
    at.setPosition(position);
    QTextCursor after = at;
    after.setPosition(position + 1);
    const QRect left = edit.cursorRect(at);
    const QRect right = edit.cursorRect(after);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
}

const QString A60 = QString(60, u'a');

} // namespace

void TestLyskomTextEdit::wrapsTypedLines_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("autoWrap");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("inputMethod");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");

    const QString b12(12, u'b');
    // 60 letters, a blank and 12 letters make 73 characters. The typed one makes 74, and the blank
    // at 60 turns into the line break. One character replaces another, so the caret moves by the
    // typed character alone, from 73 to 74.
    QTest::newRow("blank at 60, typing at column 73")
        << A60 + u' ' + b12 << 73 << "c" << true << false << false << A60 + u'\n' + b12 + u'c' << 74;
    // The typed blank is the 73rd character, at column 72, and becomes the break itself, which
    // leaves the caret at the start of an empty line.
    QTest::newRow("line of 73 ends in a typed blank")
        << QString(72, u'a') << 72 << " " << true << false << false << QString(72, u'a') + u'\n' << 73;
    // The blanks are at columns 10 and 74 and the caret is at 75. Searching back from the caret
    // would find 74; searching from 73 finds 10, and the break goes there.
    QTest::newRow("search starts at column 73, not at the caret")
        << QString(10, u'a') + u' ' + QString(63, u'a') + u' ' + QString(5, u'a') << 75 << "x" << true << false
        << false << QString(10, u'a') + u'\n' + QString(63, u'a') + u' ' + u'x' + QString(5, u'a') << 76;
    // The second line starts at position 6, so caret 79 is column 73 of that line. Columns count
    // from the start of the line, not of the text.
    QTest::newRow("only the caret's own line")
        << "short\n" + A60 + u' ' + b12 << 79 << "c" << true << false << false
        << "short\n" + A60 + u'\n' + b12 + u'c' << 80;
    // With no blank to replace, the line is left long; a word is not cut.
    QTest::newRow("100 characters without blanks")
        << QString(99, u'a') << 99 << "a" << true << false << false << QString(100, u'a') << 100;
    // A break in column 0 would just put an empty line above, so that blank does not count.
    QTest::newRow("only blank in column 0")
        << u' ' + QString(98, u'a') << 99 << "a" << true << false << false << u' ' + QString(99, u'a') << 100;
    QTest::newRow("wrapping off")
        << A60 + u' ' + b12 << 73 << "c" << false << false << false << A60 + u' ' + b12 + u'c' << 74;
    QTest::newRow("read-only takes nothing")
        << A60 + u' ' + b12 << 73 << "c" << true << true << false << A60 + u' ' + b12 << 73;
    // A committed text arrives as an input method event and not as a key press, so wrapping must
    // not depend on key events alone.
    QTest::newRow("input method commit wraps too")
        << A60 + u' ' + b12 << 73 << QStringLiteral("\u00e4") << true << false << true
        << A60 + u'\n' + b12 + QStringLiteral("\u00e4") << 74;
}

void TestLyskomTextEdit::wrapsTypedLines()
{
    QFETCH(QString, initial);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(bool, autoWrap);
    QFETCH(bool, readOnly);
    QFETCH(bool, inputMethod);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);

    // The same typing gives the same text in a wide window and in one so narrow that the
    // window breaks the line many times.
    for (int width : {900, 150}) {
        TLyskomTextEdit edit;
        edit.resize(width, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // Set before wrapping is turned on, and it has to stay in one piece: the rows count on a
        // long line that is still unbroken when typing starts.
        edit.setPlainText(initial);
        edit.SetAutoWrap(autoWrap);
        edit.setReadOnly(readOnly);
        // Comes after setPlainText, which puts the caret back at the start.
        placeCaret(edit, caret);
        if (inputMethod) {
            QInputMethodEvent event;
            event.setCommitString(typed);
            QApplication::sendEvent(&edit, &event);
        } else {
            QTest::keyClicks(&edit, typed);
        }
        QCOMPARE(text(edit), expected);
        QCOMPARE(edit.textCursor().position(), expectedCaret);
        // A selection left behind by the wrap would be overwritten by the next typed character.
        QVERIFY(!edit.textCursor().hasSelection());
    }
}

void TestLyskomTextEdit::wrapIsOneUndoStep()
{
    TLyskomTextEdit edit;
    edit.SetAutoWrap(true);
    const QString initial = A60 + u' ' + QString(12, u'b');
    edit.setPlainText(initial);
    placeCaret(edit, 73);
    QTest::keyClick(&edit, Qt::Key_C);
    QCOMPARE(text(edit), A60 + u'\n' + QString(12, u'b') + u'c');
    edit.undo();
    // The first undo takes back the whole wrap, with the blank back in place of the break, and
    // keeps the typed letter. The second takes back the letter. Were the wrap two edits, the first
    // undo would stop halfway.
    QCOMPARE(text(edit), initial + u'c');
    edit.undo();
    QCOMPARE(text(edit), initial);
}

void TestLyskomTextEdit::rightClickSelectsWord_data()
{
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // "alpha beta\tgamma" / "delta"
    QTest::newRow("first word") << 0 << 0 << 5;
    // Words lie at 0 to 5, 6 to 10, 11 to 16 and, on the second line, 17 to 22; the end is the
    // position after the last letter. The blank is at 5 and the tab at 10, and both separate
    // words.
    QTest::newRow("start of a word") << 6 << 6 << 10;
    QTest::newRow("middle of a word") << 8 << 6 << 10;
    QTest::newRow("last letter of a word") << 9 << 6 << 10;
    QTest::newRow("word ends at its line") << 15 << 11 << 16;
    QTest::newRow("word starts at its line") << 17 << 17 << 22;
    QTest::newRow("on a blank only the caret moves") << 5 << 5 << 5;
    QTest::newRow("on a tab only the caret moves") << 10 << 10 << 10;
}

void TestLyskomTextEdit::rightClickSelectsWord()
{
    QFETCH(int, clicked);
    QFETCH(int, start);
    QFETCH(int, end);

    TLyskomTextEdit edit;
    // Keeps a context menu from opening over the editor on the right click.
    edit.setContextMenuPolicy(Qt::NoContextMenu);
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(QStringLiteral("alpha beta\tgamma\ndelta"));
    edit.SetRClickSelect(true);
    placeCaret(edit, 0);

    // Sent to the viewport, which is the widget that gets mouse events in a text edit and the one
    // the point is measured in.
    QTest::mouseClick(edit.viewport(), Qt::RightButton, {}, middleOfCharacter(edit, clicked));
    QCOMPARE(edit.textCursor().selectionStart(), start);
    QCOMPARE(edit.textCursor().selectionEnd(), end);
}

void TestLyskomTextEdit::rightClickLeavesSelectionAlone()
{
    TLyskomTextEdit edit;
    edit.setContextMenuPolicy(Qt::NoContextMenu);
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(QStringLiteral("alpha beta gamma"));

    // Off: the click leaves the caret where it was.
    placeCaret(edit, 1);
    // Position 8 is inside "beta", well away from the caret at 1, so a caret that followed the
    // click would be noticed.
    QTest::mouseClick(edit.viewport(), Qt::RightButton, {}, middleOfCharacter(edit, 8));
    QCOMPARE(edit.textCursor().position(), 1);
    QVERIFY(!edit.textCursor().hasSelection());

    // On, with text selected: the selection stays.
    edit.SetRClickSelect(true);
    QTextCursor selection(edit.document());
    // Selects part of "gamma" while the click lands in "beta". Both a new word selection and a
    // widening to the full word would change 12 to 14.
    selection.setPosition(12);
    selection.setPosition(14, QTextCursor::KeepAnchor);
    edit.setTextCursor(selection);
    QTest::mouseClick(edit.viewport(), Qt::RightButton, {}, middleOfCharacter(edit, 8));
    QCOMPARE(edit.textCursor().selectionStart(), 12);
    QCOMPARE(edit.textCursor().selectionEnd(), 14);
}

void TestLyskomTextEdit::takesPlainTextOnly_data()
{
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("withHtml");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<bool>("byDrop");
    QTest::addColumn<QString>("expected");

    // The caret stands between "x" and "y", so accepted text gives "xplainy". HTML or an image
    // without a text part must leave "xy", even though HTML could be turned into text.
    QTest::newRow("paste: text and html") << true << true << false << false << "xplainy";
    QTest::newRow("paste: html only") << false << true << false << false << "xy";
    QTest::newRow("paste: image only") << false << false << true << false << "xy";
    QTest::newRow("paste: text and image") << true << false << true << false << "xplainy";
    QTest::newRow("drop: text and html") << true << true << false << true << "xplainy";
    QTest::newRow("drop: html only") << false << true << false << true << "xy";
    QTest::newRow("drop: image only") << false << false << true << true << "xy";
}

void TestLyskomTextEdit::takesPlainTextOnly()
{
    QFETCH(bool, withText);
    QFETCH(bool, withHtml);
    QFETCH(bool, withImage);
    QFETCH(bool, byDrop);
    QFETCH(QString, expected);

    TLyskomTextEdit edit;
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(QStringLiteral("xy"));
    placeCaret(edit, 1);

    // Who frees the data depends on the path: the clipboard takes it over, while the drop events
    // merely point to it, so that branch deletes it after the last event.
    auto *data = new QMimeData;
    if (withText)
        data->setText(QStringLiteral("plain"));
    if (withHtml)
        data->setHtml(QStringLiteral("<b>bold</b><img src=\"x.png\">"));
    if (withImage) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        data->setImageData(image);
    }

    if (byDrop) {
        QTextCursor at(edit.document());
        at.setPosition(1);
        const QPoint point = edit.cursorRect(at).center();
        // A drop is preceded by a drag enter, as in a real drag, and both use the point at
        // position 1 so that the text lands where a paste would put it.
        QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &enter);
        QDropEvent drop(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &drop);
        delete data;
    } else {
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    }

    QCOMPARE(text(edit), expected);
    // Nothing but characters came in: one block of one format, no image.
    QCOMPARE(edit.document()->blockCount(), 1);
    // The plain text alone would not show a bold font. A fragment is a run of characters in one
    // format, so a single one means the new text took on the format of "xy" around it.
    const QTextBlock block = edit.document()->firstBlock();
    int fragments = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        ++fragments;
        QVERIFY(!it.fragment().charFormat().isImageFormat());
        QCOMPARE(it.fragment().charFormat().fontWeight(), int(QFont::Normal));
    }
    QCOMPARE(fragments, 1);
}

// The text has five characters with its line break, so its end is position 5. The selection must
// be dropped, not stretched to the end.
void TestLyskomTextEdit::selectEOT()
{
    TLyskomTextEdit edit;
    edit.setPlainText(QStringLiteral("ab\ncd"));
    QTextCursor selection(edit.document());
    selection.setPosition(0);
    selection.setPosition(2, QTextCursor::KeepAnchor);
    edit.setTextCursor(selection);
    edit.SelectEOT();
    QCOMPARE(edit.textCursor().position(), 5);
    QVERIFY(!edit.textCursor().hasSelection());
}

QTEST_MAIN(TestLyskomTextEdit)
#include "tst_lyskomtextedit.moc"
