/*
 * Keeps a row of underlined items in front of freely typed text in one editor, and drops a whole
 * item as soon as an edit touches it. Keys, pasted text and committed input method text go through
 * ApplyEdit, which asks TouchedItems and either edits the typed text in place or has
 * ReplaceTouched remove the items and lay out the rest again. Changes made by other routes are
 * found by Sync, which compares the document with mSnapshot. Item positions, mTypedStart and the
 * snapshot must describe the same text, so each path that changes the document renews what it has
 * altered.
 */
#include "ui/controls/itemeditlist.h"

#include "platform/gui/richtext.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// In TouchedItems these three characters belong to the item before them, so deleting one of them
// removes that item.
const QString Separator = QStringLiteral(" ; ");

QTextCharFormat itemFormat(const TAListItem &item)
{
    QTextCharFormat format;
    format.setFontUnderline(true);
    // The anchor carries no address. Clicks are matched by position in LinkItemAt.
    format.setAnchor(true);
    format.setFontItalic(item.Highlight);
    return format;
}

// Typed text as the owner sees it: line breaks as line feeds.
QString typedTextOf(const QString &raw)
{
    QString text = raw;
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

} // namespace

TItemEditList::TItemEditList(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    // Undo would bring back the text of a removed item without its entry in mItems.
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    // Without tracking, mouseMoveEvent would come only while a button is held, and the tool tips
    // of the items would not follow the pointer.
    viewport()->setMouseTracking(true);
    // Changes that bypass ApplyEdit (a selection dragged out of the control, a call of
    // QTextEdit's own slots) are put right once the control is idle again.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // The control's own edits keep the snapshot up to date themselves. For others one queued
        // Sync is enough, however many changes come before it runs.
        if (mEditing || mSyncQueued)
            return;
        mSyncQueued = true;
        QMetaObject::invokeMethod(this, [this] { Sync(); }, Qt::QueuedConnection);
    });
    Rebuild();
}

TItemEditList::~TItemEditList()
{
    // The document outlives this part of the object; it must not call back into it.
    disconnect(document(), nullptr, this, nullptr);
}

// Measures items, separators and typed text together, as one line in the widget's font.
int TItemEditList::TextWidth() const
{
    return QFontMetrics(font()).horizontalAdvance(Platform::rawText(this));
}

// Returns the index of the new item, which goes last. Rebuild empties the document first, so text
// that was still being typed is lost here.
int TItemEditList::AddItem(const QString &text, int tag, bool highlight, const QString &extra)
{
    // Room is made at the end: with a limit of 3 and the items A, B, C, adding D gives A, B, D. A
    // limit of 0 or less means none.
    if (mMaxItems > 0) {
        while (!mItems.isEmpty() && mItems.size() >= mMaxItems)
            mItems.removeLast();
    }
    TAListItem item;
    item.Tag = tag;
    item.Extra = extra;
    item.Text = text;
    item.Highlight = highlight;
    mItems.append(item);
    Rebuild();
    return int(mItems.size()) - 1;
}

void TItemEditList::Clear()
{
    mItems.clear();
    Rebuild();
}

// Turns the typed text into an item. Without a handler it is taken as it stands with tag 0; a
// handler that returns false leaves the document as it is.
void TItemEditList::Complete(int completionType)
{
    // mTypedStart fits the document only after pending changes have been worked in.
    Sync();
    QString typed = typedTextOf(Platform::rawText(this).mid(mTypedStart));
    if (!OnCompletion) {
        AddItem(typed, 0, false, QString());
        return;
    }
    int tag = 0;
    bool highlight = false;
    if (OnCompletion(typed, completionType, tag, highlight))
        AddItem(typed, tag, highlight, QString());
}

int TItemEditList::ItemAtPoint(const QPoint &point) const
{
    return ItemAtPos(Platform::characterAtPoint(this, point));
}

// Both ends count, so a caret right behind an item still finds it. With "Ann ; Bo" the items span
// 0-3 and 6-8: position 3 gives item 0, while 4 and 5 give -1.
int TItemEditList::ItemAtPos(int position) const
{
    for (int i = 0; i < mItems.size(); ++i) {
        if (mItems[i].StartPos <= position && position <= mItems[i].EndPos)
            return i;
    }
    return -1;
}

// A right-clicked item goes before the caret until the next right click or Rebuild.
int TItemEditList::SelectedItem() const
{
    if (mRightClickedItem != -1)
        return mRightClickedItem;
    return ItemAtPos(textCursor().selectionStart());
}

// An index out of range gives 0, which is also the tag of items made without a completion handler,
// so 0 doesn't tell the two apart.
int TItemEditList::GetItemTag(int index) const
{
    return index >= 0 && index < mItems.size() ? mItems[index].Tag : 0;
}

QString TItemEditList::GetItemText(int index) const
{
    return index >= 0 && index < mItems.size() ? mItems[index].Text : QString();
}

// Writes the document anew from mItems and records where each item lies. Typed text doesn't
// survive, so a caller that wants to keep it must save it first, as ReplaceTouched does.
void TItemEditList::Rebuild()
{
    QScopedValueRollback<bool> editing(mEditing, true);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockCharFormat(QTextCharFormat());
    for (int i = 0; i < mItems.size(); ++i) {
        TAListItem &item = mItems[i];
        const QTextCharFormat format = itemFormat(item);
        item.StartPos = cursor.position();
        cursor.insertText(item.Text, format);
        item.EndPos = cursor.position();
        if (i + 1 < mItems.size()) {
            QTextCharFormat separator = format;
            separator.setAnchor(false);
            cursor.insertText(Separator, separator);
        }
    }
    cursor.endEditBlock();

    // No separator follows the last item, so typed text begins right at its end: at 8 for "Ann ;
    // Bo".
    mTypedStart = mItems.isEmpty() ? 0 : cursor.position();
    // An index kept from before would now name another item.
    mRightClickedItem = -1;
    CaretToEnd();
    // Taken once the text is complete; otherwise the next Sync would treat this rebuild as an edit
    // by the user.
    mSnapshot = Platform::rawText(this);
    setToolTip(Platform::plainToolTip(typedTextOf(mSnapshot)));
}

int TItemEditList::EndOfText() const
{
    // The count includes the document's closing paragraph separator, so an empty document gives 0.
    return document()->characterCount() - 1;
}

void TItemEditList::CaretToEnd()
{
    QTextCursor caret(document());
    caret.setPosition(EndOfText());
    setTextCursor(caret);
    // Typed text never takes an item's look.
    setCurrentCharFormat(QTextCharFormat());
}

QList<int> TItemEditList::TouchedItems(int start, int end) const
{
    // Every character before TypedStart belongs to an item: its own text and the separator
    // after it. An insertion touches the owner of the character after it; a removal touches
    // the owners of the characters it removes.
    QList<int> touched;
    if (start >= mTypedStart)
        return touched;
    for (int i = 0; i < mItems.size(); ++i) {
        const int zoneStart = mItems[i].StartPos;
        const int zoneEnd = i + 1 < mItems.size() ? mItems[i + 1].StartPos : mTypedStart;
        // With "Ann ; Bo" the zones are 0-6 and 6-8. Inserting at 3 touches Ann and at 6 Bo;
        // removing 3 to 6 touches only Ann, and 5 to 7 both. The qMin keeps a removal that runs on
        // into the typed text within the items.
        const bool hit = start == end ? zoneStart <= start && start < zoneEnd
                                      : zoneStart < qMin(end, mTypedStart) && start < zoneEnd;
        if (hit)
            touched.append(i);
    }
    return touched;
}

// Expects the indexes in rising order and end as a position in mSnapshot. The new text goes behind
// the remaining items, not where the edit took place. Removing 7 to 9 from "Ann ; Bohej", with
// "hej" typed, drops Bo and leaves "Ann" followed by "ej".
void TItemEditList::ReplaceTouched(const QList<int> &touched, int end, const QString &text)
{
    // What was typed after the items survives, less the part the edit covered.
    const QString kept = mSnapshot.mid(mTypedStart + qMax(0, end - mTypedStart));
    // From the back, so the indexes still to come stay valid.
    for (qsizetype i = touched.size() - 1; i >= 0; --i)
        mItems.removeAt(touched[i]);
    Rebuild();

    // Rebuild's own guard ended with that call, so this insertion needs one too.
    QScopedValueRollback<bool> editing(mEditing, true);
    QTextCursor cursor(document());
    cursor.setPosition(EndOfText());
    cursor.insertText(text + kept, QTextCharFormat());
    // The caret lands between the inserted text and the text that was kept. mTypedStart is already
    // the value Rebuild has just set.
    cursor.setPosition(mTypedStart + int(text.size()));
    setTextCursor(cursor);
    setCurrentCharFormat(QTextCharFormat());
    mSnapshot = Platform::rawText(this);
}

void TItemEditList::ApplyEdit(int start, int end, const QString &text)
{
    Sync();
    const int length = EndOfText();
    // Positions worked out from input method offsets can fall outside the text. With length 5, the
    // range -1 to 9 becomes 0 to 5, and an end before the start becomes the start.
    start = qBound(0, start, length);
    end = qBound(start, end, length);
    // Backspace at the very beginning and Delete at the very end come here as an empty range and
    // change nothing.
    if (start == end && text.isEmpty())
        return;

    const QList<int> touched = TouchedItems(start, end);
    if (!touched.isEmpty()) {
        ReplaceTouched(touched, end, text);
        return;
    }
    // From here the edit lies wholly in the typed text, so the item positions and mTypedStart stay
    // right and only the snapshot has to be renewed.
    QScopedValueRollback<bool> editing(mEditing, true);
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text, QTextCharFormat());
    setTextCursor(cursor);
    setCurrentCharFormat(QTextCharFormat());
    mSnapshot = Platform::rawText(this);
    ensureCursorVisible();
}

// When "Ann ; Bohej" has become "An ; Bohej", the prefix is 2 and the suffix 8, so the change is
// the removal of 2 to 3. That touches Ann, which goes as a whole, while Bo and the typed "hej"
// remain.
void TItemEditList::Sync()
{
    mSyncQueued = false;
    const QString now = Platform::rawText(this);
    if (now == mSnapshot)
        return;
    // The change is the stretch between the common beginning and end of the two texts.
    const qsizetype shorter = qMin(now.size(), mSnapshot.size());
    qsizetype prefix = 0;
    while (prefix < shorter && now[prefix] == mSnapshot[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The limit keeps the suffix from overlapping the prefix: "aa" changed to "aaa" gives prefix
    // 2, suffix 0 and one inserted "a".
    while (suffix < shorter - prefix
           && now[now.size() - 1 - suffix] == mSnapshot[mSnapshot.size() - 1 - suffix])
        ++suffix;
    const int start = int(prefix);
    const int end = int(mSnapshot.size() - suffix);
    const QString inserted = now.mid(prefix, now.size() - suffix - prefix);

    const QList<int> touched = TouchedItems(start, end);
    if (touched.isEmpty()) {
        mSnapshot = now;
        return;
    }
    // The document already holds the change, but it is written anew from the items and the old
    // snapshot, so the change isn't applied twice.
    ReplaceTouched(touched, end, inserted);
}

void TItemEditList::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Before the caret is read, because Sync may rebuild the text and move the caret.
    Sync();
    const QTextCursor caret = textCursor();
    const bool selected = caret.hasSelection();
    // The stretch a deleting key would remove, found the way the editor itself finds it.
    auto removeTo = [&](QTextCursor::MoveOperation move) {
        if (selected) {
            ApplyEdit(caret.selectionStart(), caret.selectionEnd(), QString());
            return;
        }
        QTextCursor reach = caret;
        reach.movePosition(move, QTextCursor::KeepAnchor);
        ApplyEdit(reach.selectionStart(), reach.selectionEnd(), QString());
    };
    auto replaceSelection = [&](const QString &text) {
        ApplyEdit(caret.selectionStart(), caret.selectionEnd(), text);
    };

    const bool commandModifiers = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (event->matches(QKeySequence::Cut)) {
        if (selected) {
            // Copied first, since the selection is gone after the edit. Cut with nothing selected
            // is accepted and does nothing.
            copy();
            replaceSelection(QString());
        }
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        removeTo(QTextCursor::PreviousCharacter);
    } else if (event->matches(QKeySequence::Delete)) {
        removeTo(QTextCursor::NextCharacter);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        removeTo(QTextCursor::PreviousWord);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        removeTo(QTextCursor::NextWord);
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        removeTo(QTextCursor::EndOfBlock);
    } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
        QTextCursor line = caret;
        line.movePosition(QTextCursor::StartOfBlock);
        // Stops at the end of the block, so the line is emptied but its paragraph break remains.
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        ApplyEdit(line.selectionStart(), line.selectionEnd(), QString());
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)) {
        replaceSelection(QStringLiteral("\n"));
    } else if (event->matches(QKeySequence::InsertLineSeparator)) {
        // A line separator stays within the paragraph, while the line feed above starts a new one.
        // typedTextOf turns both into line feeds for the owner.
        replaceSelection(QString(QChar::LineSeparator));
    } else if (!event->text().isEmpty() && event->text().front().isPrint() && !commandModifiers) {
        replaceSelection(event->text());
    } else {
        // Movement, selection, copying and pasting (which comes back through
        // insertFromMimeData) keep the editor's own handling.
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TItemEditList::inputMethodEvent(QInputMethodEvent *event)
{
    // An event that only updates the composition changes no text, so the editor handles it alone.
    if (isReadOnly() || (event->commitString().isEmpty() && event->replacementLength() == 0)) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    Sync();
    const QTextCursor caret = textCursor();
    int start = caret.selectionStart();
    int end = caret.selectionEnd();
    // A selection is replaced as a whole. Otherwise the range is relative to the caret: with the
    // caret at 10, start -2 and length 2 give 8 to 10.
    if (!caret.hasSelection()) {
        start = caret.position() + event->replacementStart();
        end = start + event->replacementLength();
    }
    ApplyEdit(start, end, event->commitString());
    // What is still being composed stays with the editor; it is not text yet.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

// Leaves out the end position, unlike ItemAtPos, so the spot just behind an item is not part of
// the link.
int TItemEditList::LinkItemAt(const QPoint &point) const
{
    const int position = Platform::characterAtPoint(this, point);
    for (int i = 0; i < mItems.size(); ++i) {
        if (mItems[i].StartPos <= position && position < mItems[i].EndPos)
            return i;
    }
    return -1;
}

void TItemEditList::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        WMRButtonDown(point);
    } else if (event->button() == Qt::LeftButton) {
        const int item = LinkItemAt(point);
        if (item >= 0 && OnClickItem)
            OnClickItem(item);
    }
    QTextEdit::mousePressEvent(event);
}

// Selects the item's text without its separator. A click beside the items sets the index to -1,
// and SelectedItem goes by the caret again.
void TItemEditList::WMRButtonDown(const QPoint &point)
{
    mRightClickedItem = ItemAtPoint(point);
    if (mRightClickedItem < 0)
        return;
    setFocus(Qt::MouseFocusReason);
    QTextCursor selection(document());
    selection.setPosition(mItems[mRightClickedItem].StartPos);
    selection.setPosition(mItems[mRightClickedItem].EndPos, QTextCursor::KeepAnchor);
    setTextCursor(selection);
}

void TItemEditList::mouseMoveEvent(QMouseEvent *event)
{
    const int item = LinkItemAt(event->position().toPoint());
    if (item >= 0)
        setToolTip(Platform::plainToolTip(mItems[item].Text));
    QTextEdit::mouseMoveEvent(event);
}

void TItemEditList::contextMenuEvent(QContextMenuEvent *event)
{
    // No menu of its own: the owner gives one (a custom context menu) when it wants one.
    // The editor's standard menu would edit the text past the items.
    event->ignore();
}

void TItemEditList::dropEvent(QDropEvent *event)
{
    // A drag within the control copies: moving would remove the dragged text outside the
    // one edit path.
    const auto *source = qobject_cast<QWidget *>(event->source());
    // A drag that starts in the text can name the viewport, a child of this control, as its
    // source.
    if (source && (source == this || isAncestorOf(source)))
        event->setDropAction(Qt::CopyAction);
    QTextEdit::dropEvent(event);
}

bool TItemEditList::canInsertFromMimeData(const QMimeData *source) const
{
    return Platform::hasPlainText(source);
}

// The text replaces the selection through ApplyEdit, so pasting into an item removes that item
// just as typing there does.
void TItemEditList::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !Platform::hasPlainText(source))
        return;
    const QTextCursor caret = textCursor();
    ApplyEdit(caret.selectionStart(), caret.selectionEnd(), Platform::plainTextOf(source));
}
