/*
 * Shows one text as a form: header fields on top, the body below them, then panes for its comments
 * and for user messages. ShowText drives it: Clear empties the form, ShownText is set, header and
 * body are filled, and outside compact mode the marks, recipients and comment views follow before
 * LayoutHeader fits the rows. ShownText is 0 while nothing is shown, and hints, extra information
 * and decryption start from it. The menus share ConfTag, TextTag and SelectedURL, which are set
 * just before a menu opens and read when an item is chosen.
 */
#include "ui/reading/articleformviewform.h"

#include "core/caches.h"
#include "core/cryptography.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/prompts.h"
#include "core/textutils.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/fonts.h"
#include "platform/gui/richtext.h"
#include "ui/controls/itemeditlist.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/reading/articleviewform.h"
#include "ui/reading/finddialog.h"
#include "ui/reading/textlinks.h"
#include "ui/reading/viewcommands.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

QTextCharFormat bodyFormat()
{
    QTextCharFormat format;
    ApplyTomBodyFont(format);
    return format;
}

// The name stays in the code page of the server data; callers convert it with fromCp1252 before it
// reaches a widget.
QByteArray confName(int32_t conf)
{
    QByteArray name;
    GetConfNameOrUnknown(conf, name);
    return name;
}

QLineEdit *fieldEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

TItemEditList *itemList(QWidget *parent)
{
    auto *list = new TItemEditList(parent);
    list->setReadOnly(true);
    list->setFrameShape(QFrame::NoFrame);
    list->SetMaxItems(0);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A right click then arrives as customContextMenuRequested, which the constructor connects to
    // the conference or text number menu.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->document()->setUndoRedoEnabled(false);
    // The header's columns share the width; a list scrolls rather than widening the header.
    list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    list->setMinimumWidth(30);
    return list;
}

} // namespace

// The panes' 50 pixels were laid out for lines of 13 pixels; with this platform's larger
// fonts the same height would show a comment's header line alone, so the default keeps
// that proportion to the body font's lines.
int TArticleFormViewForm::DefaultPanelHeight()
{
    QFont font;
    ApplyBodyFont(font);
    // With a line spacing of 13 this gives 50, with 20 it gives round(76.9) = 77; smaller fonts
    // never go below 50.
    return qMax(50, qRound(50.0 * QFontMetrics(font).lineSpacing() / 13.0));
}

namespace {

// None when no height is stored: the default then.
std::optional<int> readHeight(const char *key)
{
    if (!RegistryConfiguration)
        return std::nullopt;
    bool ok = false;
    const int value = RegistryConfiguration->ReadString(key, QByteArray()).trimmed().toInt(&ok);
    // A value that does not parse as a whole number counts as none stored, whereas a stored 0 is
    // returned as 0 and not replaced by the default.
    return ok ? std::optional<int>(value) : std::nullopt;
}

int panelHeight(const std::optional<int> &height)
{
    // The default is worked out at each use instead of being put into the optional, so it follows
    // the body font until a height has been read or measured.
    return height ? *height : TArticleFormViewForm::DefaultPanelHeight();
}

} // namespace

// Builds every widget once; showing another text only refills them. The link object acquired here
// is given back in the destructor. LayoutHeader runs last because it touches all the header lists
// and labels.
TArticleFormViewForm::TArticleFormViewForm(QWidget *parent)
    : TCustomArticleViewForm(parent)
    , mLinks(AcquireKomLinks())
{
    TopPanel = new QWidget(this);
    auto *grid = new QGridLayout(TopPanel);
    grid->setContentsMargins(2, 2, 3, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    auto label = [this](const QString &text) {
        auto *l = new QLabel(text, TopPanel);
        // Plain text keeps Qt from guessing that a translated caption is rich text.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    FromLabel = label(tr("By:"));
    FromItemList = itemList(TopPanel);
    DateLabel = label(tr("Date:"));
    DateEdit = fieldEdit(TopPanel);
    TextNrLabel = label(tr("Text nr:"));
    TextNrEditList = itemList(TopPanel);
    ToLabel = label(tr("Rcpt:"));
    ToItemList = itemList(TopPanel);
    // The only header list that may scroll, because LayoutHeader caps its height while long
    // recipient lists can need more.
    ToItemList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CCLabel = label(tr("CC:"));
    CCItemList = itemList(TopPanel);
    BCCLabel = label(tr("BCC:"));
    BCCItemList = itemList(TopPanel);
    // "S" opens the main window's "&Session" (Alt and a letter that two claim reaches neither).
    SubjectLabel = new QLabel(tr("Su&bject:"), TopPanel);
    SubjectEdit = fieldEdit(TopPanel);
    // Qt acts on the marked letter in a label only when the label has a buddy; Alt and that letter
    // then move the focus to the subject.
    SubjectLabel->setBuddy(SubjectEdit);
    MarksEdit = fieldEdit(TopPanel);
    MarksEdit->setMaximumWidth(40);
    ExtraInfoButton = new QToolButton(TopPanel);
    ExtraInfoButton->setText(QStringLiteral("i"));
    ExtraInfoButton->setAutoRaise(true);
    ExtraInfoButton->hide();

    grid->addWidget(FromLabel, 0, 0);
    grid->addWidget(FromItemList, 0, 1);
    grid->addWidget(DateLabel, 0, 2);
    grid->addWidget(DateEdit, 0, 3);
    grid->addWidget(TextNrLabel, 0, 4);
    grid->addWidget(TextNrEditList, 0, 5, 1, 3);
    grid->addWidget(ToLabel, 1, 0);
    grid->addWidget(ToItemList, 1, 1, 1, 7);
    grid->addWidget(CCLabel, 2, 0);
    grid->addWidget(CCItemList, 2, 1, 1, 7);
    grid->addWidget(BCCLabel, 3, 0);
    grid->addWidget(BCCItemList, 3, 1, 1, 7);
    grid->addWidget(SubjectLabel, 4, 0);
    grid->addWidget(SubjectEdit, 4, 1, 1, 5);
    grid->addWidget(ExtraInfoButton, 4, 6);
    grid->addWidget(MarksEdit, 4, 7);
    // Spare width goes to the author and text number columns, 2 to 1. The date column gets none,
    // since ShowDate fixes the width of its field.
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(5, 1);

    MainEdit = new TLyskomTextEdit(this);
    MainEdit->setReadOnly(true);
    MainEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keeps Qt's own edit menu away while the right button's events still reach the viewport,
    // where eventFilter opens the fitting menu on release.
    MainEdit->setContextMenuPolicy(Qt::PreventContextMenu);
    MainEdit->document()->setUndoRedoEnabled(false);
    // Mouse events go to the viewport and key presses to the edit itself, so the filter has to be
    // installed on both.
    MainEdit->viewport()->installEventFilter(this);
    // With tracking on, moves arrive without a button held, so the link object can follow the
    // pointer.
    MainEdit->viewport()->setMouseTracking(true);
    MainEdit->installEventFilter(this);
    mLinks->Attach(MainEdit);

    CommentsPanel = new QWidget(this);
    auto *comments = new QHBoxLayout(CommentsPanel);
    comments->setContentsMargins(0, 0, 0, 0);
    comments->setSpacing(0);
    CommentsPanel->hide();

    MessagePanel = new QWidget(this);
    auto *messageLayout = new QVBoxLayout(MessagePanel);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    MessageEdit = new TLyskomTextEdit(MessagePanel);
    MessageEdit->setReadOnly(true);
    MessageEdit->document()->setUndoRedoEnabled(false);
    // The message pane takes the tool tip colours of the palette, which sets it apart from the
    // text above.
    QPalette tip = MessageEdit->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    MessageEdit->setPalette(tip);
    messageLayout->addWidget(MessageEdit);
    MessagePanel->hide();

    BodySplitter = new QSplitter(Qt::Vertical, this);
    // Together with the minimum heights of 10 below, this stops a drag from closing a pane
    // completely.
    BodySplitter->setChildrenCollapsible(false);
    BodySplitter->addWidget(MainEdit);
    BodySplitter->addWidget(CommentsPanel);
    BodySplitter->addWidget(MessagePanel);
    // The body is the only part with a stretch factor, so it takes the change when the window is
    // resized and the panes keep their heights.
    BodySplitter->setStretchFactor(0, 1);
    CommentsPanel->setMinimumHeight(10);
    MessagePanel->setMinimumHeight(10);
    // Remembers what the user dragged. A hidden pane is left out, so its last height is still
    // there when it is shown again.
    connect(BodySplitter, &QSplitter::splitterMoved, this, [this] {
        if (CommentsPanel->isVisible())
            mCommentsHeight = CommentsPanel->height();
        if (MessagePanel->isVisible())
            mMessageHeight = MessagePanel->height();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TopPanel);
    layout->addWidget(BodySplitter, 1);

    // Menus: each item acts on the number taken when the menu opened.
    auto commands = [] { return ViewCommands(); };
    // The lambdas read the tag members when an item is triggered, not when the menu is built, so
    // one menu serves every conference. The view commands are fetched at that moment too.
    ConfPopupMenu = new QMenu(this);
    ConfPopupMenu->addAction(tr("C&opy conference number"), this, [this, commands] { commands()->CopyConfNumber(ConfTag); });
    ConfPopupMenu->addAction(tr("&Copy conference name"), this, [this, commands] { commands()->CopyConfName(ConfTag); });
    ConfPopupMenu->addAction(tr("View p&resentation"), this, [this, commands] { commands()->ViewPresentation(ConfTag); });
    ConfPopupMenu->addAction(tr("View FA&Q"), this, [this, commands] { commands()->ViewFAQ(ConfTag); });
    ConfPopupMenu->addAction(tr("Conference &statistics"), this, [this, commands] { commands()->ConfStat(ConfTag); });
    QAction *goTo = ConfPopupMenu->addAction(tr("&Go to"), this, [this, commands] { commands()->GoToConf(ConfTag); });
    ConfPopupMenu->setDefaultAction(goTo);
    ConfPopupMenu->addAction(tr("Conference &properties"), this, [this, commands] { commands()->ConfProperties(ConfTag); });

    TextNrPopupMenu = new QMenu(this);
    QAction *read = TextNrPopupMenu->addAction(tr("&Read text"), this, [this, commands] { commands()->ReadText(TextTag); });
    TextNrPopupMenu->setDefaultAction(read);
    TextNrPopupMenu->addAction(tr("&Mark text"), this, [this, commands] { commands()->MarkText(TextTag); });
    TextNrPopupMenu->addAction(tr("&Delete text"), this, [this, commands] { commands()->DeleteText(TextTag); });
    TextNrPopupMenu->addAction(tr("Text &properties"), this, [this, commands] { commands()->TextProperties(TextTag); });

    EditPopupMenu = new QMenu(this);
    EditPopupMenu->addAction(tr("&Copy"), this, [commands] { commands()->ClipboardCopy(); });
    EditPopupMenu->addSeparator();
    EditReadText = EditPopupMenu->addAction(tr("&Read text"), this, [this, commands] { commands()->ReadText(TextTag); });
    EditMarkText = EditPopupMenu->addAction(tr("&Mark text"), this, [this, commands] { commands()->MarkText(TextTag); });
    EditViewPresentation = EditPopupMenu->addAction(tr("View p&resentation"), this,
                                                    [this, commands] { commands()->ViewPresentation(ConfTag); });
    EditPopupMenu->addAction(tr("View FA&Q"), this, [this, commands] { commands()->ViewFAQ(ConfTag); });
    OpenURLSeparator = EditPopupMenu->addSeparator();
    // Opens SelectedURL directly rather than through a view command, so it has no entry in the
    // table below and its visibility alone decides whether it is offered.
    OpenURL1 = EditPopupMenu->addAction(tr("Open &URL"), this, [this] { OpenURL(SelectedURL); });
    OpenURL1->setStatusTip(tr("Open the selected URL with a web browser"));
    EditPopupMenu->addSeparator();
    EditDeleteText = EditPopupMenu->addAction(tr("&Delete text"), this, [this, commands] { commands()->DeleteText(TextTag); });
    EditTextProperties = EditPopupMenu->addAction(tr("Text &properties"), this,
                                                  [this, commands] { commands()->TextProperties(TextTag); });
    EditConfProperties = EditPopupMenu->addAction(tr("Conference &properties"), this,
                                                  [this, commands] { commands()->ConfProperties(ConfTag); });
    // Each item that runs a view command is enabled only while that command can run.
    const QList<QPair<QMenu *, QList<QPair<QString, const char *>>>> commandItems{
        {ConfPopupMenu,
         {{tr("C&opy conference number"), "CopyConfNumber"}, {tr("&Copy conference name"), "CopyConfName"},
          {tr("View p&resentation"), "ViewPresentation"}, {tr("View FA&Q"), "ViewFAQ"}, {tr("Conference &statistics"), "ConfStat"},
          {tr("&Go to"), "GoToConf"}, {tr("Conference &properties"), "ConfProperties"}}},
        {TextNrPopupMenu,
         {{tr("&Read text"), "ReadText"}, {tr("&Mark text"), "MarkText"}, {tr("&Delete text"), "DeleteText"},
          {tr("Text &properties"), "TextProperties"}}},
        {EditPopupMenu,
         {{tr("&Read text"), "ReadText"}, {tr("&Mark text"), "MarkText"}, {tr("View p&resentation"), "ViewPresentation"},
          {tr("View FA&Q"), "ViewFAQ"}, {tr("&Delete text"), "DeleteText"}, {tr("Text &properties"), "TextProperties"},
          {tr("Conference &properties"), "ConfProperties"}}}};
    // Items are matched by their full translated caption, the "&" included. A caption changed
    // above but not in the table matches nothing, and its item silently stays unbound.
    for (const auto &[menu, items] : commandItems) {
        for (QAction *item : menu->actions()) {
            for (const auto &[caption, command] : items) {
                if (item->text() == caption)
                    BindViewCommand(item, command);
            }
        }
    }

    ExtraInfoPopupMenu = new QMenu(this);
    connect(ExtraInfoButton, &QToolButton::clicked, this, &TArticleFormViewForm::ExtraInfoButtonClick);

    // The author is listed here as well, because its item carries a conference number like those
    // of the recipients.
    for (TItemEditList *list : {FromItemList, ToItemList, CCItemList, BCCItemList})
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint &point) { OpenConfMenu(list, point); });
    connect(TextNrEditList, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const int item = TextNrEditList->RightClickedItem();
        // Beside the number the tag becomes 0, so a number from an earlier opening is not used
        // again.
        TextTag = item >= 0 ? TextNrEditList->GetItemTag(item) : 0;
        TextNrPopupMenu->popup(TextNrEditList->mapToGlobal(point));
    });
    // Tool tip events arrive at the viewport. Only these two lists are filtered, as they are the
    // ones eventFilter gives hints for.
    for (TItemEditList *list : {ToItemList, CCItemList})
        list->viewport()->installEventFilter(this);

    FindDialog1 = new TFindDialog(this);
    connect(FindDialog1, &TFindDialog::Find, this, &TArticleFormViewForm::FindDialog1Find);

    SetEditColour(MainEdit, false);
    LayoutHeader();
}

// The edit is a child widget and outlives this body, so the link object is detached from it first
// and only then released.
TArticleFormViewForm::~TArticleFormViewForm()
{
    mLinks->Attach(nullptr);
    ReleaseKomLinks(mLinks);
}

// Overwrites both remembered heights, also with none when nothing usable is stored, and applies
// them to the panes at once.
void TArticleFormViewForm::LoadLayout()
{
    mCommentsHeight = readHeight("FormVCommentSplitSize");
    mMessageHeight = readHeight("FormVMessageSplitSize");
    UpdatePanels();
}

void TArticleFormViewForm::SaveLayout()
{
    // A hidden panel has no height of its own; the last one it had is kept.
    if (CommentsPanel->isVisible())
        mCommentsHeight = CommentsPanel->height();
    if (MessagePanel->isVisible())
        mMessageHeight = MessagePanel->height();
    // Heights of 20 or less are replaced, so a pane dragged almost shut comes back readable: 12
    // becomes 30, while 21 is kept. This changes the members even when there is no configuration
    // to write to.
    if (panelHeight(mCommentsHeight) <= 20)
        mCommentsHeight = 30;
    if (panelHeight(mMessageHeight) <= 20)
        mMessageHeight = 30;
    if (!RegistryConfiguration)
        return;
    RegistryConfiguration->WriteString("FormVCommentSplitSize", QByteArray::number(panelHeight(mCommentsHeight)));
    RegistryConfiguration->WriteString("FormVMessageSplitSize", QByteArray::number(panelHeight(mMessageHeight)));
}

// Shares the splitter's height between the body and the panes that are shown. With a height of
// 400, comments at 77 and no message the sizes are 323, 77 and 0. Call it after every change in a
// pane's visibility.
void TArticleFormViewForm::UpdatePanels()
{
    QList<int> sizes = BodySplitter->sizes();
    const int total = BodySplitter->height();
    // Visibility is asked relative to this form. isVisible would be false for both panes while the
    // form itself is not yet on screen, and they would get no height.
    const int comments = CommentsPanel->isVisibleTo(this) ? panelHeight(mCommentsHeight) : 0;
    const int message = MessagePanel->isVisibleTo(this) ? panelHeight(mMessageHeight) : 0;
    // When the panes want more than there is, the body still asks for 10 and the splitter adjusts
    // the sizes to fit.
    sizes = {qMax(10, total - comments - message), comments, message};
    BodySplitter->setSizes(sizes);
}

void TArticleFormViewForm::SetConnected(bool connected)
{
    SetEditColour(MainEdit, connected);
}

void TArticleFormViewForm::Rot13Text()
{
    // Works on what the editor shows, so footnotes and other text added below the body are
    // converted with it. The text goes through bytes because Rot13 changes a byte array in place.
    QByteArray text = Platform::toCp1252(MainEdit->toPlainText());
    Rot13(text);
    MainEdit->setPlainText(Platform::fromCp1252(text));
    QTextCursor all(MainEdit->document());
    all.select(QTextCursor::Document);
    // Setting plain text drops the character formats, so the body font is put back over the whole
    // document.
    all.setCharFormat(bodyFormat());
}

void TArticleFormViewForm::GetPlainText(QString &text)
{
    text = MainEdit->toPlainText();
}

void TArticleFormViewForm::ShowFindDialog()
{
    OpenFindDialog(MainEdit);
}

void TArticleFormViewForm::Clear()
{
    // Reset first: with 0 here, the hint and extra information methods return empty results for
    // the emptied form.
    ShownText = 0;
    for (TItemEditList *list : {FromItemList, TextNrEditList, ToItemList, CCItemList, BCCItemList})
        list->Clear();
    DateEdit->clear();
    SubjectEdit->clear();
    MarksEdit->clear();
    MainEdit->clear();
    mLinks->Clear();
    SelectedURL.clear();
    ConfTag = 0;
    TextTag = 0;
    ExtraInfoButton->hide();
    // A user message still on display goes away together with the text.
    MessagePanel->hide();
    for (QWidget *view : CommentsPanel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // deleteLater leaves the views in the layout until the event loop runs again. Hiding them
        // now takes them off the screen and makes CommentViews pass over them.
        view->hide();
        view->deleteLater();
    }
    CommentsPanel->hide();
    LayoutHeader();
}

bool TArticleFormViewForm::PageDown()
{
    // Qt counts the closing paragraph separator as a character, so one less is the last cursor
    // position: "abc" counts 4 and ends at 3, an empty document ends at 0.
    return PageDownEdit(MainEdit, MainEdit->document()->characterCount() - 1);
}

// Replaces whatever is shown by the given text. A missing text is reported in a message box; a
// text without status information just leaves the form empty.
void TArticleFormViewForm::ShowText(int32_t textNo)
{
    const TLyskomTextPtr text = GetText(textNo);
    const TextStatPtr stat = text ? GetTextStat(textNo) : nullptr;
    // What cannot be shown leaves nothing of the previous text behind: its body would be
    // read as this one's.
    Clear();
    if (!text) {
        Core::MessageBox("Ombrel", "No such text");
        return;
    }
    if (!stat)
        return;
    // Has to be set before FillBody, which looks up footnotes and notes by this number.
    ShownText = textNo;
    // The fonts come before any measuring: ShowDate derives a width and LayoutHeader the row
    // heights from them.
    QFont headerFont = font();
    ApplyHeaderFont(headerFont);
    for (QWidget *w : std::initializer_list<QWidget *>{FromItemList, FromLabel, DateLabel, DateEdit, TextNrEditList,
                                                       ToItemList, CCItemList, BCCItemList, SubjectEdit, MarksEdit,
                                                       SubjectLabel, TextNrLabel, ToLabel, CCLabel, BCCLabel})
        w->setFont(headerFont);

    ShowAuthor(*stat);
    SubjectEdit->setText(Platform::fromCp1252(text->Subject()));
    // Setting the text leaves the cursor at its end; moving it back shows the beginning of a long
    // subject.
    SubjectEdit->setCursorPosition(0);
    TextNrEditList->AddItem(QString::number(textNo), textNo, stat->AuxItemCount() > 0);

    // Painting stays off until all is filled, which avoids flicker. Any return added between here
    // and the matching call below would leave the body unpainted.
    MainEdit->viewport()->setUpdatesEnabled(false);
    QByteArray body = text->Body();
    FillBody(body);

    if (!Compact()) {
        // A count of 0 leaves the field blank instead of showing a zero.
        MarksEdit->setText(stat->mMarkCount >= 1 ? QString::number(stat->mMarkCount) : QString());
        ExtraInfoButton->setVisible(stat->AuxItemCount() > 0);
        ShowRecipients(*stat);
        ShowComments(*stat);
    }
    ShowDate(*stat);
    // Here the colour depends on the text, whereas SetConnected chooses it by the connection.
    SetEditColour(MainEdit, SentToMemberConf(textNo));
    // Runs after the recipients are in, because the height of the recipient list and the presence
    // of the CC and BCC rows depend on their content.
    LayoutHeader();
    // Inserting can leave the view further down; a fresh cursor stands at position 0, so reading
    // starts at the top.
    QTextCursor start(MainEdit->document());
    MainEdit->setTextCursor(start);
    MainEdit->setReadOnly(true);
    MainEdit->viewport()->setUpdatesEnabled(true);
    MainEdit->viewport()->update();
    MainEdit->ensureCursorVisible();
}

// Writes the given body, then the footnotes of the shown text and, outside compact mode, the notes
// kept in its items with tag 2. The body is a parameter so that DecryptBody can show a decrypted
// one with the same additions. The edit is left writable, and both callers make it read-only
// again.
void TArticleFormViewForm::FillBody(const QByteArray &body)
{
    MainEdit->setReadOnly(false);
    MainEdit->clear();
    mLinks->Attach(MainEdit);
    const QTextCharFormat format = bodyFormat();
    QTextCursor range(MainEdit->document());
    range.setCharFormat(format);
    // Normalizing changes the bytes in place, so it is done on a copy and the caller's body stays
    // as it was.
    QByteArray shown = body;
    NormalizeViewText(shown, ViewCommands()->ReformatText());
    mLinks->InsertWithLinks(range, shown, format);

    const TextStatPtr stat = GetTextStat(ShownText);
    if (!stat)
        return;
    QList<int32_t> footnotes;
    // The numbers are gathered first, so no footnote is fetched while the list is still being
    // walked.
    stat->ForEachMiscInfo<TMiscInfoFootIn>([&](TMiscInfoFootIn *item) { footnotes.append(item->mTextNo); });
    for (int32_t footnote : footnotes) {
        const TLyskomTextPtr text = GetText(footnote);
        // A footnote that cannot be fetched is left out and the others still appear.
        if (!text)
            continue;
        QByteArray footBody = text->Body();
        NormalizeViewText(footBody, ViewCommands()->ReformatText());
        // The footnote's number goes before its text: for 1234 the added part starts with "#1234",
        // followed by a line break.
        mLinks->InsertWithLinks(range, "#" + QByteArray::number(footnote) + "\r" + footBody, format);
    }
    if (Compact())
        return;
    QByteArray replies;
    for (int32_t i = 0; i < stat->AuxItemCount(); ++i) {
        const TAuxItem *item = stat->AuxItem(i);
        if (!item || item->Tag != 2)
            continue;
        // Creator 17 gives a line of the form [17] name, time "data". All of them are collected
        // and inserted in one go after the last footnote.
        replies += "\r[" + QByteArray::number(item->Creator) + "] " + confName(item->Creator) + ", "
                   + FormatDateTimeC(item->CreatedAt) + " \"" + item->Data + "\"\r";
    }
    mLinks->InsertWithLinks(range, replies, format);
}

// The first item with tag 16 supplies the displayed name; without one it is the name of the
// author's number. The list item is tagged with the author's number in both cases, so the menu
// acts on that author whatever name is displayed.
void TArticleFormViewForm::ShowAuthor(const TextStatType &stat)
{
    QByteArray name;
    bool found = false;
    for (int32_t i = 0; i < stat.AuxItemCount() && !found; ++i) {
        const TAuxItem *item = stat.AuxItem(i);
        if (item && item->Tag == 16) {
            name = item->Data;
            found = true;
        }
    }
    if (!found)
        name = confName(stat.mAuthor);
    FromItemList->AddItem(Platform::fromCp1252(name), stat.mAuthor);
}

void TArticleFormViewForm::ShowRecipients(const TextStatType &stat)
{
    stat.ForEachMiscInfo<TMiscInfoNormal>([this](TMiscInfoNormal *item) {
        // BCC is tested first, so an item that passes both casts lands in the BCC list; what
        // passes neither is an ordinary recipient.
        TItemEditList *list = dynamic_cast<TMiscInfoBCC *>(item) ? BCCItemList
                              : dynamic_cast<TMiscInfoCC *>(item) ? CCItemList
                                                                  : ToItemList;
        // The last argument is true when a sender is recorded, the same condition under which
        // RecipientHint has something to say.
        list->AddItem(Platform::fromCp1252(confName(item->mConfNo)), item->mConfNo, item->mSender != 0);
    });
}

void TArticleFormViewForm::ShowComments(const TextStatType &stat)
{
    QList<int32_t> comments;
    stat.ForEachMiscInfo<TMiscInfoCommIn>([&](TMiscInfoCommIn *item) { comments.append(item->mTextNo); });
    // Without comments the pane is hidden, and UpdatePanels at the end then gives its height back
    // to the body.
    CommentsPanel->setVisible(!comments.isEmpty());
    auto *layout = static_cast<QHBoxLayout *>(CommentsPanel->layout());
    for (int32_t comment : comments) {
        auto *view = new TArticleViewForm(CommentsPanel);
        // Set before the text is shown, because the mode is consulted while a view fills itself;
        // in this class it leaves out marks, recipients and comments.
        view->SetCompact(true);
        view->Clear();
        view->SetConnected(true);
        view->ShowText(comment);
        // The views share the panel's width equally.
        layout->addWidget(view, 1);
        view->show();
    }
    UpdatePanels();
}

// Returns the views in layout order, which is the order of the comment links in the text. isHidden
// is true only for views hidden themselves, so the result does not depend on whether this form is
// on screen.
QList<TCustomArticleViewForm *> TArticleFormViewForm::CommentViews() const
{
    QList<TCustomArticleViewForm *> views;
    auto *layout = CommentsPanel->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto *view = qobject_cast<TCustomArticleViewForm *>(layout->itemAt(i)->widget()))
            if (!view->isHidden())
                views.append(view);
    return views;
}

// An item with tag 21 replaces the creation time. The loop runs to the end, so the last such item
// counts, unlike the author's name, where the first one does.
void TArticleFormViewForm::ShowDate(const TextStatType &stat)
{
    QByteArray date;
    bool found = false;
    for (int32_t i = 0; i < stat.AuxItemCount(); ++i) {
        const TAuxItem *item = stat.AuxItem(i);
        if (item && item->Tag == 21) {
            date = item->Data;
            found = true;
        }
    }
    if (!found)
        date = FormatDateTimeC(stat.mCreationTime);
    DateEdit->setText(Platform::fromCp1252(date));
    DateEdit->setCursorPosition(0);
    // Beyond the text's width the field keeps its own margins.
    const QMargins margins = DateEdit->textMargins();
    // The width follows the text, so the neighbouring columns get the rest: an advance of 110 with
    // no margins gives 124. It is fixed anew for each text.
    DateEdit->setFixedWidth(QFontMetrics(DateEdit->font()).horizontalAdvance(DateEdit->text()) + 10 + margins.left()
                            + margins.right() + 4);
}

// Fits the header to its current font and content. It has to run again after either changes, and
// after a resize, since the recipient list depends on the form's height.
void TArticleFormViewForm::LayoutHeader()
{
    // A font height of 17 gives rows of 20 and lists of 22.
    const int rowHeight = qAbs(QFontMetrics(FromItemList->font()).height()) + 3;
    for (TItemEditList *list : {FromItemList, TextNrEditList, CCItemList, BCCItemList})
        list->setFixedHeight(rowHeight + 2);
    // The recipient list grows with its content up to a third of the view.
    const int content = int(ToItemList->document()->size().height()) + 4;
    // With rows of 20 in a view 300 high the limits are 22 and 100: content of 60 is shown whole,
    // content of 180 gets 100 and scrolls. In a view 45 high a third is only 15, so the inner qMax
    // keeps the upper limit from falling below the lower one.
    ToItemList->setFixedHeight(qBound(rowHeight + 2, content, qMax(rowHeight + 2, height() / 3)));
    // The label and its list go together, so an empty row takes no space in the grid.
    const bool cc = !CCItemList->toPlainText().isEmpty();
    CCLabel->setVisible(cc);
    CCItemList->setVisible(cc);
    const bool bcc = !BCCItemList->toPlainText().isEmpty();
    BCCLabel->setVisible(bcc);
    BCCItemList->setVisible(bcc);
    ExtraInfoButton->setFixedSize(rowHeight, rowHeight);
}

void TArticleFormViewForm::resizeEvent(QResizeEvent *event)
{
    TCustomArticleViewForm::resizeEvent(event);
    // After the base class has handled the event, both the third of the height and the wrapping of
    // the recipients may have changed.
    LayoutHeader();
}

// Turns the items of the shown text into readable lines, in the order they are stored. The status
// is fetched again by number at each call, so nothing has to be kept up to date between clicks.
QStringList TArticleFormViewForm::ExtraInfoLines() const
{
    QStringList lines;
    if (ShownText == 0)
        return lines;
    const TextStatPtr stat = GetTextStat(ShownText);
    if (!stat)
        return lines;
    for (int32_t i = 0; i < stat->AuxItemCount(); ++i) {
        const TAuxItem *item = stat->AuxItem(i);
        if (!item)
            continue;
        QByteArray line;
        switch (item->Tag) {
        case 1:
            line = "Content type: " + item->Data;
            break;
        case 4:
            line = "No comments requested";
            break;
        case 5:
            line = "Personal comments requested";
            break;
        case 6:
            line = "Read confirmation requested";
            break;
        case 7:
            line = "Read confirmation by [" + QByteArray::number(item->Creator) + "] " + confName(item->Creator)
                   + " at " + FormatDateTimeC(item->CreatedAt);
            break;
        case 15:
            line = "Creating client: " + item->Data;
            break;
        // Inside the switch this continues the surrounding loop, so an unlisted tag adds no line,
        // not even a blank one.
        default:
            continue;
        }
        lines.append(Platform::fromCp1252(line));
    }
    return lines;
}

void TArticleFormViewForm::ExtraInfoButtonClick()
{
    if (ShownText == 0 || !GetTextStat(ShownText))
        return;
    // Rebuilt at each click, so the lines of the previous text do not remain. The entries have no
    // handler and only inform.
    ExtraInfoPopupMenu->clear();
    for (const QString &line : ExtraInfoLines())
        // Server text: "&" is no mnemonic there.
        ExtraInfoPopupMenu->addAction(QString(line).replace(u'&', QLatin1String("&&")));
    ExtraInfoPopupMenu->popup(ExtraInfoButton->mapToGlobal(QPoint(0, ExtraInfoButton->height())));
}

// Tells who added the recipient under the pointer, and when. The result is empty beside the items,
// when no text is shown, and for recipients without a recorded sender.
QString TArticleFormViewForm::RecipientHint(TItemEditList *list, const QPoint &viewportPoint) const
{
    const int index = list->ItemAtPoint(viewportPoint);
    if (index < 0 || ShownText == 0)
        return QString();
    const TextStatPtr stat = GetTextStat(ShownText);
    if (!stat)
        return QString();
    const int32_t conf = list->GetItemTag(index);
    QByteArray hint;
    stat->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *item) {
        if (item->mConfNo != conf || item->mSender == 0)
            return;
        // The same conference may occur more than once with a sender; its entries are then put
        // below each other. The breaks are carriage returns here, and eventFilter turns them into
        // line feeds for the tool tip.
        if (!hint.isEmpty())
            hint += '\r';
        hint += "Added by [" + QByteArray::number(item->mSender) + "] " + confName(item->mSender) + "\rat "
                + FormatDateTimeC(item->mSentAt);
    });
    return Platform::fromCp1252(hint);
}

void TArticleFormViewForm::ShowUserMessage(const QByteArray &text, int32_t sender, int32_t recipient,
                                           const QDateTime &time)
{
    // Only builds and posts the message; the pane itself is filled in WMShowUserMessage.
    PostUserMessage(BuildUserMessage(text, sender, recipient, time));
}

void TArticleFormViewForm::WMShowUserMessage(const ALyskomUserMessage *message)
{
    if (!message)
        return;
    QByteArray line = FormatDateTimeC(message->Time) + " " + message->SenderName;
    // The recipient is named only when it is not the user: "time sender to group: text" against
    // "time sender: text".
    if (message->Recipient != MyPersonNo)
        line += " to " + message->RecipientName;
    line += ": " + message->Text;
    // Each message replaces the one before it, so the pane holds no more than one.
    MessageEdit->clear();
    QTextCharFormat format;
    ApplyTomMessageFont(format);
    QTextCursor cursor(MessageEdit->document());
    cursor.insertText(Platform::fromCp1252(line), format);
    MessagePanel->show();
    MessageEdit->setReadOnly(true);
    // After the pane has been shown, as a hidden one would be given no height.
    UpdatePanels();
}

void TArticleFormViewForm::OpenConfMenu(TItemEditList *list, const QPoint &point)
{
    // The item under the pointer; beside the items the menu's commands ask for a number.
    const int item = list->RightClickedItem();
    ConfTag = item >= 0 ? list->GetItemTag(item) : 0;
    ConfPopupMenu->popup(list->mapToGlobal(point));
}

// Clears the menu down to what needs no link or selection. The callers then show again the items
// that fit, so no item stays visible from an earlier opening.
void TArticleFormViewForm::HideBodyLinkItems()
{
    for (QAction *item : {EditReadText, EditMarkText, EditViewPresentation, EditDeleteText, EditTextProperties,
                          EditConfProperties, OpenURL1, OpenURLSeparator})
        item->setVisible(false);
}

// Chooses the menu for a right click in the body: a link under the pointer decides first, and
// without one the selection is examined by PrepareEditMenu.
void TArticleFormViewForm::MainEditMouseUp(const QPoint &viewportPoint)
{
    const QPoint global = MainEdit->viewport()->mapToGlobal(viewportPoint);
    const int position = Platform::characterAtPoint(MainEdit, viewportPoint);
    // A link's own menu, also with a selection elsewhere; nothing of an earlier opening is
    // kept.
    ConfTag = 0;
    TextTag = 0;
    SelectedURL.clear();
    const TKomLink *link = mLinks->FindLinkAt(position);
    if (!link) {
        PrepareEditMenu(global);
        return;
    }
    switch (link->Kind) {
    case klText:
        TextTag = link->Number;
        TextNrPopupMenu->popup(global);
        break;
    case klConference:
        ConfTag = link->Number;
        ConfPopupMenu->popup(global);
        break;
    // Every kind other than text and conference is treated as an address, so a kind added later
    // ends up here unless it gets its own case.
    default:
        SelectedURL = link->URL;
        HideBodyLinkItems();
        OpenURL1->setVisible(true);
        OpenURLSeparator->setVisible(true);
        EditPopupMenu->popup(global);
        break;
    }
}

// Opens the edit menu for the current selection. If ClassifyLink reports a text with number 1234,
// the text items appear and TextTag becomes 1234, while the conference and address items stay
// hidden.
void TArticleFormViewForm::PrepareEditMenu(const QPoint &globalPoint)
{
    bool isText = false;
    bool isConference = false;
    bool isAddress = false;
    QByteArray address;
    int32_t confNo = 0;
    int32_t textNo = 0;
    // With nothing selected the classification is skipped; all flags stay false and both numbers
    // 0, so the tags are cleared below.
    const QString selected = MainEdit->textCursor().selectedText();
    if (!selected.isEmpty())
        ClassifyLink(Platform::toCp1252(selected), isText, isConference, isAddress, address, confNo, textNo);
    HideBodyLinkItems();
    for (QAction *item : {EditReadText, EditMarkText, EditDeleteText, EditTextProperties})
        item->setVisible(isText);
    EditViewPresentation->setVisible(isConference);
    EditConfProperties->setVisible(isConference);
    OpenURL1->setVisible(isAddress);
    OpenURLSeparator->setVisible(isAddress);
    // Otherwise the address keeps the empty value that MainEditMouseUp gave it.
    if (isAddress)
        SelectedURL = Platform::fromCp1252(address);
    ConfTag = confNo;
    TextTag = textNo;
    EditPopupMenu->popup(globalPoint);
}

void TArticleFormViewForm::DecryptBody()
{
    // The text's own body: the footnotes and fast replies shown below it are no cipher text.
    const TLyskomTextPtr text = ShownText ? GetText(ShownText) : nullptr;
    if (!text)
        return;
    // The editor is touched only after decryption has succeeded. An ECryptographyError leaves the
    // text as it was displayed and shows the error's message.
    try {
        // The body is stored as hexadecimal digits, so it is turned into bytes before it can be
        // decrypted in place.
        QByteArray body = HexToStr(text->Body());
        tCryptography cryptography;
        cryptography.Decrypt(body);
        // Filling anew also brings back the footnotes and notes below the body, which were never
        // part of the decrypted bytes.
        FillBody(body);
        MainEdit->setReadOnly(true);
    } catch (const ECryptographyError &error) {
        Core::MessageBox("Ombrel", error.message(), Core::PromptButtons::Ok, Core::PromptIcon::Error);
    }
}

// Takes over F11 in the body, the right button's release there and the tool tips of the recipient
// lists. Returning true ends the handling of an event; everything else goes on to the base class.
bool TArticleFormViewForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MainEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F11) {
            DecryptBody();
            return true;
        }
    } else if (watched == MainEdit->viewport()) {
        // The link object sees every event of the viewport before the right button is looked at,
        // and its handling does not stop the event.
        mLinks->HandleMouse(event);
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton) {
                MainEditMouseUp(mouse->position().toPoint());
                // Consumed, so the edit does not handle the release as well after the menu has
                // been opened.
                return true;
            }
        }
    } else if (event->type() == QEvent::ToolTip) {
        for (TItemEditList *list : {ToItemList, CCItemList}) {
            if (watched != list->viewport())
                continue;
            auto *help = static_cast<QHelpEvent *>(event);
            const QString hint = RecipientHint(list, help->pos());
            // An empty hint hides the tip, so the one of a neighbouring recipient does not linger
            // when the pointer moves on.
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), Platform::plainToolTip(QString(hint).replace(u'\r', u'\n')),
                                   list, QRect(), 20000);
            return true;
        }
    }
    return TCustomArticleViewForm::eventFilter(watched, event);
}

void TArticleFormViewForm::FindDialog1Find()
{
    // The dialog's fields are read at each search, so changes made while it is open count from the
    // next one.
    FindInEdit(MainEdit, FindDialog1->FindText(), FindDialog1->WholeWord(), FindDialog1->MatchCase(),
               FindDialog1->Down());
}
