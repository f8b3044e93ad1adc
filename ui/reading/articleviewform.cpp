/*
 * Appends texts and user messages to one growing log in a read-only edit, and offers a menu for
 * what the user right-clicks in it. Clear lays down the padding that InsertionPoint,
 * CaretBeforePadding and PageDown count back from, so it has to run before the first text.
 * ShowText has AppendText write the text and its links, then scrolls and places the caret. Right
 * clicks come in through the event filter and set mMenuText, mMenuConf and mMenuURL, which the
 * menu's actions read when triggered. mTopLine remembers the aligned line so that showing or
 * resizing the view can restore it.
 */
#include "ui/reading/articleviewform.h"

#include "core/caches.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/textutils.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/fonts.h"
#include "platform/gui/richtext.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/reading/finddialog.h"
#include "ui/reading/textlinks.h"
#include "ui/reading/viewcommands.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

QTextCharFormat headerFormat(bool bold)
{
    QTextCharFormat format;
    ApplyTomHeaderFont(format);
    // The weight is set after the font, so that applying the font cannot overwrite it.
    if (bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

QTextCharFormat bodyFormat(bool bold)
{
    QTextCharFormat format;
    ApplyTomBodyFont(format);
    if (bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

// Writes cp1252 bytes at the cursor and leaves it behind them, so successive calls build a line
// from left to right. A "\r" in the text starts a new paragraph.
void insert(QTextCursor &range, const QByteArray &text, const QTextCharFormat &format)
{
    // insertText replaces a selection, so one left on the cursor would cost log text.
    range.clearSelection();
    range.insertText(Platform::fromCp1252(text), format);
}

QByteArray confName(int32_t conf)
{
    QByteArray name;
    GetConfNameOrUnknown(conf, name);
    return name;
}

// The data of the first aux item with the tag; false when there is none.
bool firstAuxData(const TextStatType &stat, int32_t tag, QByteArray &data)
{
    for (int32_t i = 0; i < stat.AuxItemCount(); ++i) {
        const TAuxItem *item = stat.AuxItem(i);
        if (item && item->Tag == tag) {
            data = item->Data;
            return true;
        }
    }
    // data is untouched here, so a caller has to supply its own value when the result is false.
    return false;
}

// Spells out 1 to 3 and writes other counts in digits: 2 gives "two", 4 gives "4".
QByteArray markWord(int32_t n)
{
    switch (n) {
    case 1:
        return "one";
    case 2:
        return "two";
    case 3:
        return "three";
    default:
        return QByteArray::number(n);
    }
}

} // namespace

TArticleViewForm::TArticleViewForm(QWidget *parent)
    : TCustomArticleViewForm(parent)
    , mLinks(AcquireKomLinks())
{
    MainEdit = new TLyskomTextEdit(this);
    MainEdit->setReadOnly(true);
    MainEdit->SetAutoWrap(false);
    MainEdit->SetShowLine(false);
    // A bar that is always there keeps the text width the same however long the log grows.
    MainEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The edit's own context menu is suppressed; RightButtonUp opens PopupMenu1 instead.
    MainEdit->setContextMenuPolicy(Qt::PreventContextMenu);
    // Otherwise the document would record each append for undo.
    MainEdit->document()->setUndoRedoEnabled(false);
    // Mouse events of a scrolling edit go to its viewport, so the filter sits there and not on the
    // edit. Tracking also delivers moves made with no button down.
    MainEdit->viewport()->installEventFilter(this);
    MainEdit->viewport()->setMouseTracking(true);
    SetEditColour(MainEdit, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MainEdit);
    mLinks->Attach(MainEdit);
    // actionTriggered comes from the user's scrolling and not from setValue, so the form's own
    // scrolling leaves mTopLine alone.
    connect(MainEdit->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { mTopLine = -1; });

    PopupMenu1 = new QMenu(this);
    CopyItem = PopupMenu1->addAction(tr("&Copy"), this, [] { ViewCommands()->ClipboardCopy(); });
    PopupMenu1->addSeparator();
    NoSuchTextItem = PopupMenu1->addAction(tr("No such text of conference"));
    NoSuchTextItem->setEnabled(false);
    NoSuchTextItem->setVisible(false);
    // The actions capture this, not a number, so each reads the target that was set for the latest
    // opening of the menu.
    ReadTextItem = PopupMenu1->addAction(tr("&Read text"), this, [this] { ViewCommands()->ReadText(mMenuText); });
    MarkTextItem = PopupMenu1->addAction(tr("&Mark text"), this, [this] { ViewCommands()->MarkText(mMenuText); });
    ViewPresentationItem = PopupMenu1->addAction(tr("View p&resentation"), this,
                                                 [this] { ViewCommands()->ViewPresentation(mMenuConf); });
    ViewFAQItem = PopupMenu1->addAction(tr("View FA&Q"), this, [this] { ViewCommands()->ViewFAQ(mMenuConf); });
    OpenURLItem = PopupMenu1->addAction(tr("Open &URL"), this, [this] { OpenURL(mMenuURL); });
    PopupMenu1->addSeparator();
    DeleteTextItem =
        PopupMenu1->addAction(tr("&Delete text"), this, [this] { ViewCommands()->DeleteText(mMenuText); });
    N7 = PopupMenu1->addSeparator();
    TextPropertiesItem =
        PopupMenu1->addAction(tr("Text &properties"), this, [this] { ViewCommands()->TextProperties(mMenuText); });
    ConfPropertiesItem = PopupMenu1->addAction(tr("Conference &properties"), this,
                                               [this] { ViewCommands()->ConfProperties(mMenuConf); });
    const QList<QPair<QAction *, const char *>> commandItems{
        {ReadTextItem, "ReadText"}, {MarkTextItem, "MarkText"}, {ViewPresentationItem, "ViewPresentation"},
        {ViewFAQItem, "ViewFAQ"}, {DeleteTextItem, "DeleteText"}, {TextPropertiesItem, "TextProperties"},
        {ConfPropertiesItem, "ConfProperties"}};
    for (const auto &[item, command] : commandItems)
        BindViewCommand(item, command);

    FindDialog1 = new TFindDialog(this);
    connect(FindDialog1, &TFindDialog::Find, this, &TArticleViewForm::FindDialog1Find);
}

TArticleViewForm::~TArticleViewForm()
{
    // The links let go of the edit before they are given back, because the edit is a child widget
    // and is destroyed only after this body has run.
    mLinks->Attach(nullptr);
    ReleaseKomLinks(mLinks);
}

void TArticleViewForm::SetConnected(bool connected)
{
    SetEditColour(MainEdit, connected);
}

void TArticleViewForm::Rot13Text()
{
    // Works on the whole log, not just the latest text, and on single cp1252 bytes.
    QByteArray text = Platform::toCp1252(MainEdit->toPlainText());
    Rot13(text);
    MainEdit->setPlainText(Platform::fromCp1252(text));
}

void TArticleViewForm::GetPlainText(QString &text)
{
    // The result includes the empty padding lines at the end.
    text = MainEdit->toPlainText();
}

void TArticleViewForm::ShowFindDialog()
{
    OpenFindDialog(MainEdit);
}

// Empties the log and lays down fresh padding. The 120 breaks make 121 empty paragraphs, so the
// first text goes in at position 0.
void TArticleViewForm::Clear()
{
    MainEdit->clear();
    QTextCursor cursor(MainEdit->document());
    cursor.insertText(QString(PaddingLines, QChar(u'\r')), bodyFormat(false));
    // The recorded links and the menu targets refer to text that is now gone.
    mLinks->Clear();
    mMenuText = 0;
    mMenuConf = 0;
    mMenuURL.clear();
    mTopLine = -1;
}

bool TArticleViewForm::PageDown()
{
    mTopLine = -1;
    // The end is the first padding line.
    const QTextDocument *doc = MainEdit->document();
    // An edit that has not been padded has too few blocks; the number is then negative, the block
    // invalid and the answer false.
    const QTextBlock padding = doc->findBlockByNumber(doc->blockCount() - (PaddingLines + 1));
    return padding.isValid() && PageDownEdit(MainEdit, padding.position());
}

QTextCursor TArticleViewForm::InsertionPoint() const
{
    QTextCursor cursor(MainEdit->document());
    // characterCount includes the final paragraph mark, hence the extra 1: a log of 500 characters
    // counts 621, and 621 - 121 gives 500, the start of the first padding line. Without padding
    // the position is held at 0.
    cursor.setPosition(qMax(0, MainEdit->document()->characterCount() - (PaddingLines + 1)));
    return cursor;
}

void TArticleViewForm::CaretBeforePadding()
{
    const QTextDocument *doc = MainEdit->document();
    // The same count in blocks: 40 log lines make 161 blocks, and 161 - 121 gives block 40, the
    // first padding line.
    const QTextBlock block = doc->findBlockByNumber(qMax(0, doc->blockCount() - (PaddingLines + 1)));
    QTextCursor cursor(MainEdit->document());
    cursor.setPosition(block.position());
    MainEdit->setTextCursor(cursor);
}

// Writes one text at the insertion point, from header line to footer. The compact form, used for
// footnotes too, leaves out recipients, marks, subject, footnotes, comments and remarks. It does
// no scrolling; ShowText does that around the call.
void TArticleViewForm::AppendText(int32_t t, bool compact)
{
    MainEdit->setReadOnly(false);
    QTextCursor range = InsertionPoint();

    const TLyskomTextPtr text = GetText(t);
    // Without the text itself, its link alone is written on a line of its own.
    if (!text) {
        mLinks->InsertTextLink(range, t, QByteArray(), bodyFormat(false));
        insert(range, "\r", bodyFormat(false));
        MainEdit->setReadOnly(true);
        return;
    }
    const TextStatPtr stat = GetTextStat(t);
    if (!stat) {
        // In compact form a missing status is passed over silently, so a footnote that cannot be
        // shown does not interrupt the text it belongs to.
        if (!compact)
            Core::MessageBox("Ombrel", "No such text");
        MainEdit->setReadOnly(true);
        return;
    }

    // The header line.
    const QTextCharFormat headerBold = headerFormat(true);
    mLinks->InsertTextLink(range, t, QByteArray(), headerBold);
    QByteArray date;
    // An aux item with tag 21 replaces the creation time, and one with tag 16 the author's name.
    // The conference link in brackets still uses mAuthor.
    if (!firstAuxData(*stat, 21, date))
        date = FormatDateTimeC(stat->mCreationTime);
    QByteArray authorName;
    if (!firstAuxData(*stat, 16, authorName))
        authorName = confName(stat->mAuthor);
    // The star tells the reader that the text has aux items.
    insert(range, QByteArray(" ") + (stat->AuxItemCount() > 0 ? "* " : "") + date + ", By [", headerBold);
    mLinks->InsertConfLink(range, stat->mAuthor, QByteArray(), headerBold);
    insert(range, "] " + authorName + "\r", headerBold);

    const QTextCharFormat header = headerFormat(false);
    const QTextCharFormat body = bodyFormat(false);
    if (!compact) {
        // MiscInfo has no count here; a null item ends the list.
        for (int32_t i = 0;; ++i) {
            TMiscInfo *item = stat->MiscInfo(i);
            if (!item)
                break;
            if (auto *recipient = dynamic_cast<TMiscInfoNormal *>(item)) {
                // The outer cast accepts copy and blind-copy recipients as well, so what fails
                // both inner casts is an ordinary recipient.
                const char *label = dynamic_cast<TMiscInfoBCC *>(item)  ? "Blank Carbon Copy: ["
                                    : dynamic_cast<TMiscInfoCC *>(item) ? "Carbon Copy: ["
                                                                        : "Recipient: [";
                insert(range, label, header);
                mLinks->InsertConfLink(range, recipient->mConfNo, QByteArray(), header);
                insert(range, "] " + confName(recipient->mConfNo) + " (" + QByteArray::number(recipient->mLocalNo) + ")",
                       header);
                // The sender and time are added only where a sender is recorded for this
                // recipient.
                if (recipient->mSender > 0) {
                    insert(range, ", sent by [", header);
                    mLinks->InsertConfLink(range, recipient->mSender, QByteArray(), header);
                    insert(range, "] " + confName(recipient->mSender) + " at " + FormatDateTimeC(recipient->mSentAt),
                           header);
                }
                insert(range, "\r", header);
            } else if (dynamic_cast<TMiscInfoCommTo *>(item) || dynamic_cast<TMiscInfoFootTo *>(item)) {
                const int32_t linked = static_cast<TMiscInfoGText *>(item)->mTextNo;
                const TextStatPtr linkedStat = GetTextStat(linked);
                // The line names the author of the linked text, so without that text's status the
                // whole line is left out.
                if (!linkedStat)
                    continue;
                insert(range, dynamic_cast<TMiscInfoCommTo *>(item) ? "Comment to: " : "Footnote to: ", header);
                mLinks->InsertTextLink(range, linked, QByteArray(), header);
                insert(range, " by [", header);
                mLinks->InsertConfLink(range, linkedStat->mAuthor, QByteArray(), header);
                insert(range, "] " + confName(linkedStat->mAuthor) + "\r", header);
            }
        }
        const int32_t marks = stat->mMarkCount;
        // One mark gives "Marked by one person", four give "Marked by 4 persons".
        if (marks > 0)
            insert(range, "Marked by " + markWord(marks) + " person" + (marks > 1 ? "s" : "") + "\r", header);
        insert(range, "Subject: " + TLyskomText(*text).Subject() + "\r\r", bodyFormat(true));
    }

    // The text is normalized in a local variable before the links are inserted, so the positions
    // recorded for them match what the log holds.
    QByteArray bodyText = text->Body();
    NormalizeViewText(bodyText, ViewCommands()->ReformatText());
    mLinks->InsertWithLinks(range, bodyText, body);

    insert(range, "--- ", body);
    mLinks->InsertTextLink(range, t, QByteArray(), body);
    insert(range, " ---\r", body);

    if (!compact) {
        QList<int32_t> footnotes;
        QList<int32_t> comments;
        // Both lists are collected first: footnotes are written in full below the footer, comments
        // only as links on one line.
        stat->ForEachMiscInfo<TMiscInfoFootIn>([&](TMiscInfoFootIn *item) { footnotes.append(item->mTextNo); });
        stat->ForEachMiscInfo<TMiscInfoCommIn>([&](TMiscInfoCommIn *item) { comments.append(item->mTextNo); });
        // A compact call appends no footnotes of its own, so the recursion stops after one level
        // even if footnotes refer to each other.
        for (int32_t footnote : footnotes)
            AppendText(footnote, true);
        // Each nested call has written at the insertion point and made the edit read-only again,
        // so both the cursor and the state are renewed before going on.
        MainEdit->setReadOnly(false);
        range = InsertionPoint();
        for (qsizetype i = 0; i < comments.size(); ++i) {
            insert(range, i == 0 ? "Comments in: " : ", ", body);
            QTextCharFormat format = body;
            // Struck out are the comments for which SentToMemberConf is false.
            if (!SentToMemberConf(comments[i]))
                format.setFontStrikeOut(true);
            mLinks->InsertTextLink(range, comments[i], QByteArray(), format);
        }
        if (!comments.isEmpty())
            insert(range, "\r", body);
        for (int32_t i = 0; i < stat->AuxItemCount(); ++i) {
            const TAuxItem *item = stat->AuxItem(i);
            // Items with tag 2 are the remarks, each on one line with its creator, time and quoted
            // data.
            if (!item || item->Tag != 2)
                continue;
            insert(range,
                   "[" + QByteArray::number(item->Creator) + "] " + confName(item->Creator) + ", "
                       + FormatDateTimeC(item->CreatedAt) + " \"" + item->Data + "\"\r",
                   body);
        }
    }
    insert(range, "\r", body);
    // Comes after the footnotes, whose own calls set the colour too, so the main text decides the
    // background of the whole log.
    SetEditColour(MainEdit, SentToMemberConf(t));
    MainEdit->setReadOnly(true);
}

void TArticleViewForm::ShowText(int32_t textNo)
{
    QWidget *viewport = MainEdit->viewport();
    // Painting is held back while text is added and the view moves twice, so the user sees only
    // the final position.
    viewport->setUpdatesEnabled(false);
    CaretBeforePadding();
    // The first padding line now is the first line of the new text afterwards: with 40 lines in
    // the log, the text starts at block 40.
    const int line = MainEdit->textCursor().blockNumber();
    AppendText(textNo, Compact());
    QScrollBar *bar = MainEdit->verticalScrollBar();
    // The caret is now behind the new text, so ensureCursorVisible below brings the text's end
    // into view.
    CaretBeforePadding();
    const QTextBlock first = MainEdit->document()->findBlockByNumber(line);
    // Aligning is the default when the setting is absent. Without a server configuration the view
    // only scrolls as far as the end.
    if (ServerConfiguration && ServerConfiguration->ReadBool("AlignTextsToTop", true)) {
        ScrollLineToTop(line);
        mTopLine = line;
    } else {
        MainEdit->ensureCursorVisible();
        mTopLine = -1;
    }
    // Moving the caret to the new text's first line keeps the scrolled position.
    const int scrolled = bar->value();
    QTextCursor cursor(MainEdit->document());
    cursor.setPosition(first.position());
    MainEdit->setTextCursor(cursor);
    // setTextCursor scrolls to show the caret, so the saved value is put back.
    bar->setValue(scrolled);
    viewport->setUpdatesEnabled(true);
    viewport->update();
}

// The bar counts in document pixels: a line whose top is at 504, with a margin of 4, gives 500.
// The padding below the log makes room to scroll even the last line this far.
void TArticleViewForm::ScrollLineToTop(int line)
{
    const QTextBlock block = MainEdit->document()->findBlockByNumber(line);
    const QRectF rect = MainEdit->document()->documentLayout()->blockBoundingRect(block);
    // The document's margin stays visible above the line.
    MainEdit->verticalScrollBar()->setValue(qMax(0, int(rect.top() - MainEdit->document()->documentMargin())));
}

void TArticleViewForm::showEvent(QShowEvent *event)
{
    TCustomArticleViewForm::showEvent(event);
    KeepTopLine();
}

void TArticleViewForm::resizeEvent(QResizeEvent *event)
{
    TCustomArticleViewForm::resizeEvent(event);
    KeepTopLine();
}

void TArticleViewForm::KeepTopLine()
{
    if (mTopLine < 0)
        return;
    // The layout may still be pending during a show or resize event, so the scrolling waits for
    // the event loop. With this as context, the call is dropped if the form is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because the user may have scrolled, or Clear may have run, since the
            // call was queued.
            if (mTopLine >= 0)
                ScrollLineToTop(mTopLine);
        },
        Qt::QueuedConnection);
}

void TArticleViewForm::ShowUserMessage(const QByteArray &text, int32_t sender, int32_t recipient,
                                       const QDateTime &time)
{
    // The message is posted, not written here; WMShowUserMessage adds it to the log when the event
    // arrives.
    PostUserMessage(BuildUserMessage(text, sender, recipient, time));
}

// Writes the message at the insertion point, below the latest text, and leaves the scroll position
// and caret to themselves. Its head reads like "From [5] Name to [0] Everyone".
void TArticleViewForm::WMShowUserMessage(const ALyskomUserMessage *message)
{
    if (!message)
        return;
    QTextCursor range = InsertionPoint();
    insert(range, " \r", bodyFormat(false));
    QTextCharFormat format;
    ApplyTomMessageFont(format);
    insert(range,
           QByteArray(67, '=') + "\r" + "Message at " + FormatDateTimeC(message->Time) + "\r" + "From ["
               + QByteArray::number(message->Sender) + "] " + message->SenderName + " to ["
               + QByteArray::number(message->Recipient) + "] " + message->RecipientName + "\r" + message->Text
               + "\r\r",
           format);
}

// Callers start from this state and then show the items that suit the target.
void TArticleViewForm::HideLinkItems()
{
    for (QAction *item : {NoSuchTextItem, ReadTextItem, MarkTextItem, ViewPresentationItem, OpenURLItem,
                          DeleteTextItem, N7, TextPropertiesItem, ConfPropertiesItem})
        item->setVisible(false);
}

void TArticleViewForm::OpenPopup(const QPoint &globalPoint)
{
    // popup returns without waiting for a choice, which is why the targets are kept in members and
    // not in locals.
    PopupMenu1->popup(globalPoint);
}

// A recorded link under the pointer decides the menu by its kind; anything else is judged by its
// words in UpdatePopupForSelection.
void TArticleViewForm::RightButtonUp(const QPoint &viewportPoint)
{
    const QPoint global = MainEdit->viewport()->mapToGlobal(viewportPoint);
    // Each opening acts on what this click is on: nothing of an earlier one is kept.
    mMenuText = 0;
    mMenuConf = 0;
    mMenuURL.clear();
    const int position = Platform::characterAtPoint(MainEdit, viewportPoint);
    if (const TKomLink *link = mLinks->FindLinkAt(position)) {
        // Selecting the whole link shows the user what the menu will act on, and lets Copy take
        // it.
        QTextCursor cursor(MainEdit->document());
        cursor.setPosition(link->StartPos);
        cursor.setPosition(link->EndPos, QTextCursor::KeepAnchor);
        MainEdit->setTextCursor(cursor);
        HideLinkItems();
        switch (link->Kind) {
        case klAddress:
            mMenuURL = link->URL;
            OpenURLItem->setVisible(true);
            break;
        case klText:
            mMenuText = link->Number;
            for (QAction *item : {ReadTextItem, DeleteTextItem, MarkTextItem, N7, TextPropertiesItem})
                item->setVisible(true);
            break;
        // Kinds other than address and text carry a conference number.
        default:
            mMenuConf = link->Number;
            ViewPresentationItem->setVisible(true);
            ConfPropertiesItem->setVisible(true);
            break;
        }
        OpenPopup(global);
        return;
    }
    // A selection counts where the click falls inside it; elsewhere the word clicked on.
    const QTextCursor selection = MainEdit->textCursor();
    // The end is exclusive: with 10 to 15 selected, a click at 14 keeps the selection and one at
    // 15 selects the word there.
    if (!selection.hasSelection() || position < selection.selectionStart() || position >= selection.selectionEnd())
        MainEdit->SelectWord(position);
    UpdatePopupForSelection(global);
}

// Classifies the selected text and sets items and targets from the result. Text and conference
// items follow separate flags, so both groups appear if the selection can be read as either.
void TArticleViewForm::UpdatePopupForSelection(const QPoint &globalPoint)
{
    bool isText = false;
    bool isConference = false;
    bool isAddress = false;
    QByteArray address;
    int32_t confNo = 0;
    int32_t textNo = 0;
    ClassifyLink(Platform::toCp1252(MainEdit->textCursor().selectedText()), isText, isConference, isAddress, address,
                 confNo, textNo);
    HideLinkItems();
    ViewPresentationItem->setVisible(isConference);
    ConfPropertiesItem->setVisible(isConference);
    for (QAction *item : {ReadTextItem, DeleteTextItem, MarkTextItem, N7, TextPropertiesItem})
        item->setVisible(isText);
    OpenURLItem->setVisible(isAddress);
    NoSuchTextItem->setVisible(!isConference && !isText);
    mMenuConf = confNo;
    mMenuText = textNo;
    mMenuURL = Platform::fromCp1252(address);
    OpenPopup(globalPoint);
}

bool TArticleViewForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != MainEdit->viewport())
        return TCustomArticleViewForm::eventFilter(watched, event);
    // The links see each viewport event first, including the right release that is consumed below.
    mLinks->HandleMouse(event);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            RightButtonUp(mouse->position().toPoint());
            // Consumed, so the edit does not act on the release as well.
            return true;
        }
    }
    return TCustomArticleViewForm::eventFilter(watched, event);
}

// Runs on the dialog's Find signal, with the options as they stand in the dialog at that moment.
void TArticleViewForm::FindDialog1Find()
{
    FindInEdit(MainEdit, FindDialog1->FindText(), FindDialog1->WholeWord(), FindDialog1->MatchCase(),
               FindDialog1->Down());
}
