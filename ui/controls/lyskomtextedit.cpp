/*
 * Typed keys and text committed by an input method both go first to the base class and then, with
 * automatic wrapping on and the editor writable, through one wrap step that works on the caret and
 * line as they stand after the insertion. That step puts real paragraph breaks into the document.
 * The painted column mark uses the same column number, turned into pixels by a cached character
 * width that a font change resets. A right click may select a word before the base class handles
 * the press.
 */
#include "ui/controls/lyskomtextedit.h"

#include "platform/gui/richtext.h"

#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// The longest stretch of a line that the wrap looks at.
constexpr int MaxLineRead = 1025;

// QTextDocument reports the end of a block as a paragraph separator and a soft break as a line
// separator, so both must count beside the ordinary newline.
bool isWordDelimiter(QChar c)
{
    return c == u'\t' || c == u' ' || c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator;
}

} // namespace

TLyskomTextEdit::TLyskomTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void TLyskomTextEdit::SelectEOT()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void TLyskomTextEdit::SelectWord(int position)
{
    const QTextDocument *doc = document();
    // The last position is the document's closing paragraph mark, which no word holds.
    const int storyEnd = doc->characterCount() - 1;
    // A position outside the document is clamped, so characterAt below is asked for existing
    // characters.
    position = qBound(0, position, storyEnd);

    QTextCursor cursor = textCursor();
    if (position == storyEnd || isWordDelimiter(doc->characterAt(position))) {
        cursor.setPosition(position);
        setTextCursor(cursor);
        return;
    }
    // In "ab cde f" position 4 moves start back to 3 and end on to 6, which selects "cde".
    int start = position;
    while (start > 0 && !isWordDelimiter(doc->characterAt(start - 1)))
        --start;
    int end = position;
    while (end < storyEnd && !isWordDelimiter(doc->characterAt(end)))
        ++end;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TLyskomTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Read before the base class handles the event. Keys without text, such as the arrows, do not
    // start a wrap.
    const bool typed = !event->text().isEmpty();
    QTextEdit::keyPressEvent(event);
    if (typed && !isReadOnly() && mAutoWrap)
        WMChar();
}

void TLyskomTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const bool committed = !event->commitString().isEmpty();
    QTextEdit::inputMethodEvent(event);
    if (committed && !isReadOnly() && mAutoWrap)
        WMChar();
}

void TLyskomTextEdit::WMChar()
{
    // Lines are the text's own lines, not the lines the window width makes, so the text
    // written does not depend on the size of the window.
    const QTextCursor caret = textCursor();
    const int selectionStart = caret.selectionStart();
    const QTextBlock line = document()->findBlock(selectionStart);
    if (!line.isValid() || selectionStart - line.position() <= WrapColumn)
        return;

    const QString text = line.text().left(MaxLineRead);
    int breakAt = -1;
    // The search runs backwards for the last blank. With 73 characters and a blank at 68, the
    // first 68 stay and the four after the blank move down. Column 0 is left out, as a break there
    // would leave an empty line.
    for (int column = qMin(WrapColumn + 1, int(text.size()) - 1); column >= 1; --column) {
        if (text.at(column) == u' ' || text.at(column) == u'\t') {
            breakAt = column;
            break;
        }
    }
    // A line without a blank stays long, since words are not split.
    if (breakAt < 0)
        return;

    QTextCursor edit(document());
    // The edit block makes removing the blank and inserting the break one undo step.
    edit.beginEditBlock();
    edit.setPosition(line.position() + breakAt);
    edit.setPosition(line.position() + breakAt + 1, QTextCursor::KeepAnchor);
    edit.insertBlock();
    edit.endEditBlock();

    // The break replaces one character by one, so the old position is still right after
    // the typed character.
    QTextCursor restored = textCursor();
    restored.setPosition(selectionStart);
    setTextCursor(restored);
}

void TLyskomTextEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        WMRButtonDown(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void TLyskomTextEdit::WMRButtonDown(const QPoint &point)
{
    // An existing selection is kept, so a right click does not replace what the user has marked.
    if (mRClickSelect && !textCursor().hasSelection())
        SelectWord(Platform::characterAtPoint(this, point));
}

qreal TLyskomTextEdit::GuideLineX() const
{
    const qreal width = CharWidth >= 0 ? CharWidth : QFontMetricsF(font()).horizontalAdvance(u'X');
    // With a margin of 4, a width of 8 and no scrolling this gives 4 + 72 * 8 = 580; scrolled by
    // 100 it gives 480.
    return document()->documentMargin() + WrapColumn * width - horizontalScrollBar()->value();
}

void TLyskomTextEdit::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    if (!isReadOnly())
        DrawGuideLine();
}

void TLyskomTextEdit::DrawGuideLine()
{
    if (CharWidth < 0)
        CharWidth = QFontMetricsF(font()).horizontalAdvance(u'X');
    const QColor window = palette().color(QPalette::Base);
    // Flipping one bit in each channel keeps the line different from any background: white gives
    // 191, 223, 191 and black gives 64, 32, 64.
    const QColor colour(window.red() ^ 64, window.green() ^ 32, window.blue() ^ 64);
    QPainter painter(viewport());
    painter.setPen(QPen(colour, 1));
    const qreal x = GuideLineX();
    painter.drawLine(QPointF(x, 2), QPointF(x, viewport()->height() - 2));
}

void TLyskomTextEdit::changeEvent(QEvent *event)
{
    // A new font moves the column: measure again at the next drawing.
    if (event->type() == QEvent::FontChange)
        CharWidth = -1;
    QTextEdit::changeEvent(event);
}

bool TLyskomTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return Platform::hasPlainText(source);
}

void TLyskomTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !Platform::hasPlainText(source))
        return;
    textCursor().insertText(Platform::plainTextOf(source));
    ensureCursorVisible();
}
