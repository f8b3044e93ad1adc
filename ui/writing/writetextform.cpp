// The write window's editing half: opening and pre-filling, the rows, the editors and the
// editing commands.
#include "ui/writing/writetextform.h"
#include "ui/main/windowprompts.h"
#include "ui/writing/writinghelpers.h"

#include "platform/gui/windowplacement.h"

#include "core/caches.h"
#include "core/cryptography.h"
#include "core/globals.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/textutils.h"
#include "core/usermessagequeue.h"
#include "core/utilities.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/gui/fonts.h"
#include "platform/gui/listview.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/mainform.h"
#include "ui/reading/readarticlecommands.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
using namespace WritingText;

// Makes an action that works by shortcut even when no menu or toolbar shows it, because it is also
// added to the owner itself. The owner is its parent and frees it. An empty shortcut or hint is
// simply not set.
QAction *makeAction(QWidget *owner, const QString &caption, const QKeySequence &shortcut = {},
                    const QString &hint = {})
{
    auto *action = new QAction(caption, owner);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // The shortcut fires while the focus is in the owner or one of its children, so with several
    // write windows open the keys reach the one being typed in.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    owner->addAction(action);
    return action;
}
} // namespace

// Used for opening and for pinning again. addSubWindow wraps the form in a frame that becomes its
// parent, which is how the pin action later tells a pinned form from a free one.
void PlaceInDocumentArea(TWriteTextForm *form, QMdiArea *area)
{
    QMdiSubWindow *sub = area->addSubWindow(form);
    // The frame goes with the window once it has freed itself.
    QObject::connect(form, &QObject::destroyed, sub, &QObject::deleteLater);
    sub->show();
}

// Builds the list, the subject line and the editor, then the actions. The queued rows and the
// initial subject are not used here; they wait for ApplyPending.
TWriteTextForm::TWriteTextForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("WriteTextForm"));
    setWindowTitle(tr("Write text"));
    // Closing frees the form, so a pointer to it must not be used after close() has been accepted.
    // The destructor then deals with a worker that is still there.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *splitter = new QSplitter(Qt::Vertical, central);
    ListView = new QTreeWidget(splitter);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(3);
    ListView->setHeaderLabels({tr("Type"), tr("#"), tr("Name")});
    // The design's 80 pixels cut the kinds' words: as wide as the widest kind, at least that.
    int kindWidth = 80;
    // Each word gets 24 pixels of room beyond its own width. A word 70 pixels wide asks for 94 and
    // widens the column; one 50 pixels wide asks for 74 and leaves it at 80.
    for (const char *kind : {KindRecipient, KindCarbonCopy, KindBlindCopy, KindFaq, KindComment, KindFootnote,
                             KindPresentation, KindMotd})
        kindWidth = std::max(kindWidth, ListView->fontMetrics().horizontalAdvance(QString::fromLatin1(kind)) + 24);
    ListView->setColumnWidth(0, kindWidth);
    ListView->setColumnWidth(1, 70);
    ListView->setColumnWidth(2, 400);
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSortingEnabled(true);
    ListView->sortByColumn(0, Qt::AscendingOrder);
    // Must follow setSortingEnabled, which makes the header clickable. With clicks off the user
    // can't choose another sort column, and the rows stay ordered by kind.
    ListView->header()->setSectionsClickable(false);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The form watches the list and the editor through eventFilter, which settles the keys that
    // both they and the window's actions want.
    ListView->installEventFilter(this);

    auto *lower = new QWidget(splitter);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto *subjectRow = new QHBoxLayout;
    auto *subjectLabel = new QLabel(tr("Subject:"), lower);
    SubjectEdit = new QLineEdit(lower);
    SubjectEdit->setObjectName(QStringLiteral("SubjectEdit"));
    subjectLabel->setBuddy(SubjectEdit);
    subjectRow->addWidget(subjectLabel);
    subjectRow->addWidget(SubjectEdit, 1);
    lowerLayout->addLayout(subjectRow);
    WriteTextEdit = new TLyskomTextEdit(lower);
    WriteTextEdit->setObjectName(QStringLiteral("WriteTextEdit"));
    WriteTextEdit->setAcceptRichText(false);
    WriteTextEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    WriteTextEdit->setTabChangesFocus(false);
    // Wrapping is off just until the editor first gets the focus; WriteTextEditEnter then sets it
    // from the configuration.
    WriteTextEdit->SetAutoWrap(false);
    WriteTextEdit->SetShowLine(false);
    WriteTextEdit->installEventFilter(this);
    lowerLayout->addWidget(WriteTextEdit, 1);
    splitter->addWidget(ListView);
    splitter->addWidget(lower);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    setCentralWidget(central);

    // Enter in the subject moves on to the body.
    connect(SubjectEdit, &QLineEdit::returnPressed, this, [this] { WriteTextEdit->setFocus(); });
    connect(WriteTextEdit, &QTextEdit::textChanged, this, &TWriteTextForm::ShowCaretPosition);
    connect(WriteTextEdit, &QTextEdit::cursorPositionChanged, this, &TWriteTextForm::ShowCaretPosition);
    connect(WriteTextEdit, &QTextEdit::selectionChanged, this, &TWriteTextForm::UpdateClipboardActions);

    // Has to come after the widgets: MakeActions adds actions to ListView, and its last step reads
    // the selection of WriteTextEdit.
    MakeActions();
    SubjectEdit->setFocus();
}

TWriteTextForm::~TWriteTextForm()
{
    // The caret position it showed goes with it.
    ReadWindowHost()->SetStatusPanel(1, QString());
    // After an ordinary close this returns at once, since closeEvent has already waited. It
    // matters when the form is deleted without being closed, or when that earlier wait ran out of
    // time.
    WaitForWorker();
    if (mWorker) {
        // Cancelled window-thread calls end the worker quickly; it touches nothing of ours.
        mWorker->Terminate();
        mWorker->wait(5000);
    }
}

// Creates the actions, connects them, and then places them in menus, toolbars and the list's
// popup. An action is one shared object, so enabling or checking it shows in each place that holds
// it.
void TWriteTextForm::MakeActions()
{
    SubmitTextAction = makeAction(this, tr("&Submit text"), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                  tr("Submit the text"));
    // The Enter key of the numeric keypad is a different key from Return in Qt, so Ctrl with it
    // needs an action of its own. It is in no menu or toolbar.
    SubmitText2Action = makeAction(this, QStringLiteral("SubmitText2Action"),
                                   QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter)));
    TrashTextAction = makeAction(this, tr("&Trash text"));
    AddRcptAction = makeAction(this, tr("Add &recipient"), QKeySequence(Qt::CTRL | Qt::Key_A),
                               tr("Adds a recipient to the text"));
    AddCCRcptAction = makeAction(this, tr("Add &CC recipient"), QKeySequence(Qt::CTRL | Qt::Key_O),
                                 tr("Adds a carbon copy recipient"));
    AddBCCRcptAction = makeAction(this, tr("Add &BCC recipient"), QKeySequence(Qt::CTRL | Qt::Key_B));
    // Ctrl+Q belongs to quoting; the FAQ entry is reached by its menu item and tool button.
    AddFAQAction = makeAction(this, tr("Add &FAQ action"));
    AddComToAction = makeAction(this, tr("Add as c&omment to..."), {},
                                tr("Lists this text as a comment to another text"));
    QuoteAction = makeAction(this, tr("&Quote commented text"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    ClipboardCopyAction = makeAction(this, tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
                                     tr("Copy selected text to the clipboard"));
    ClipboardCutAction = makeAction(this, tr("C&ut"), QKeySequence(Qt::CTRL | Qt::Key_X),
                                    tr("Cut out current selection and place it in the clipboard"));
    ClipboardPasteAction = makeAction(this, tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V),
                                      tr("Paste clipboard content at cursor position"));
    ClipboardQoutedPasteAction = makeAction(this, tr("&Qouted Paste"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V),
                                            tr("Paste clipboard content at cursor position"));
    ROT13Action = makeAction(this, tr("ROT&13"), QKeySequence(Qt::Key_F6), tr("ROT13 on selection"));
    PinWriteFormAction = makeAction(this, tr("P&in window"), {}, tr("Pins or unpins the window to the main window"));
    // Starts checked because a pinned window is the starting state. The handler below listens to
    // triggered, which setChecked does not emit, so nothing is moved here.
    PinWriteFormAction->setCheckable(true);
    PinWriteFormAction->setChecked(true);
    ReadConfirmationAction = makeAction(this, tr("R&equest read confirmation"),
                                        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C),
                                        tr("Request read confirmation by the readers"));
    NoCommentsAction = makeAction(this, tr("&No comments"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N),
                                  tr("Indicate that you don't want replies to this message"));
    PersonalCommentsAction = makeAction(this, tr("Only &personal comments"),
                                        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P),
                                        tr("Indicate that you only want private comments to this message"));
    for (QAction *a : {ReadConfirmationAction, NoCommentsAction, PersonalCommentsAction})
        a->setCheckable(true);

    connect(SubmitTextAction, &QAction::triggered, this, &TWriteTextForm::SubmitText);
    // Goes through SubmitTextAction instead of calling SubmitText directly: triggering a disabled
    // action does nothing, so the keypad key is blocked whenever the main submit action is.
    connect(SubmitText2Action, &QAction::triggered, SubmitTextAction, &QAction::trigger);
    connect(TrashTextAction, &QAction::triggered, this, &TWriteTextForm::TrashText);
    connect(AddRcptAction, &QAction::triggered, this,
            [this] { AddNameRow("Add recipient", 3, &TWriteTextForm::AddRecipientRow); });
    connect(AddCCRcptAction, &QAction::triggered, this,
            [this] { AddNameRow("Add carbon copy recipient", 3, &TWriteTextForm::AddCarbonCopyRow); });
    connect(AddBCCRcptAction, &QAction::triggered, this,
            [this] { AddNameRow("Add blind carbon copy recipient", 3, &TWriteTextForm::AddBlankCarbonCopyRow); });
    connect(AddFAQAction, &QAction::triggered, this,
            [this] { AddNameRow("Add text as FAQ for conference", 2, &TWriteTextForm::AddFAQRow); });
    connect(AddComToAction, &QAction::triggered, this, &TWriteTextForm::AskCommentTo);
    connect(QuoteAction, &QAction::triggered, this, &TWriteTextForm::QuoteCommented);
    connect(ClipboardCopyAction, &QAction::triggered, this, &TWriteTextForm::CopySelection);
    connect(ClipboardCutAction, &QAction::triggered, this, &TWriteTextForm::CutSelection);
    connect(ClipboardPasteAction, &QAction::triggered, this, &TWriteTextForm::PasteClipboard);
    connect(ClipboardQoutedPasteAction, &QAction::triggered, this, &TWriteTextForm::QuotedPaste);
    connect(ROT13Action, &QAction::triggered, this, &TWriteTextForm::Rot13Selection);
    // Moves the living form between a frame in the document area and a window of its own, keeping
    // its text and rows. Unpinning needs a frame as parent; pinning needs a document area and no
    // frame. In other cases nothing happens.
    connect(PinWriteFormAction, &QAction::triggered, this, [this](bool pinned) {
        QMdiArea *area = MainForm ? MainForm->MdiArea() : nullptr;
        auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
        if (!pinned && sub) {
            // The place on the screen is read first, while the frame still holds the form. It is
            // used after the change of parent.
            const QPoint at = sub->mapToGlobal(QPoint(0, 0));
            // The form has to leave the frame before the frame is deleted, or it would be deleted
            // along with it.
            sub->setWidget(nullptr);
            setParent(MainForm.data(), Qt::Window);
            sub->deleteLater();
            move(at);
            // Changing the parent hides a widget, so it must be shown again. That show event is
            // not spontaneous, so FormShow runs once more and reads the body font again.
            show();
            Platform::KeepOnScreen(this);
        } else if (pinned && area && !sub) {
            PlaceInDocumentArea(this, area);
        }
    });

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->setProperty("mergeGroup", 2);
    edit->addActions({ClipboardCopyAction, ClipboardCutAction, ClipboardPasteAction, ClipboardQoutedPasteAction});
    edit->addSeparator();
    edit->addAction(ROT13Action);
    QMenu *text = menuBar()->addMenu(tr("New te&xt"));
    text->setProperty("mergeGroup", 7);
    text->addActions({SubmitTextAction, TrashTextAction});
    text->addSeparator();
    text->addActions({AddRcptAction, AddCCRcptAction, AddBCCRcptAction, AddFAQAction, AddComToAction, QuoteAction});
    text->addSeparator();
    text->addActions({ReadConfirmationAction, NoCommentsAction, PersonalCommentsAction});

    PinBar = addToolBar(tr("Pin"));
    PinBar->addAction(PinWriteFormAction);
    TextBar = addToolBar(tr("Text"));
    TextBar->addActions({SubmitTextAction, TrashTextAction, AddRcptAction, AddCCRcptAction, AddBCCRcptAction,
                         AddFAQAction, AddComToAction, ReadConfirmationAction, NoCommentsAction,
                         PersonalCommentsAction});
    ClipboardBar = addToolBar(tr("Clipboard"));
    ClipboardBar->addActions({ClipboardCopyAction, ClipboardCutAction, ClipboardPasteAction});

    PopupMenu1 = new QMenu(this);
    CopyRowsAction = PopupMenu1->addAction(tr("&Copy"));
    CopyListAction = PopupMenu1->addAction(tr("Copy &list"));
    PopupMenu1->addSeparator();
    DeleteItemAction = PopupMenu1->addAction(tr("&Delete item"));
    CopyRowsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    CopyListAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    DeleteItemAction->setShortcut(QKeySequence(Qt::Key_Delete));
    // The same three actions serve the popup and the list's own keys. Ctrl+C is also the window's
    // copy shortcut, which would make the key ambiguous while the list has the focus; eventFilter
    // prevents that by claiming the key before shortcuts are matched.
    for (QAction *a : {CopyRowsAction, CopyListAction, DeleteItemAction}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        ListView->addAction(a);
    }
    connect(CopyRowsAction, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView, true); });
    connect(CopyListAction, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView, false); });
    connect(DeleteItemAction, &QAction::triggered, this, &TWriteTextForm::DeleteSelectedRow);
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListView->viewport()->mapToGlobal(at)); });
    // No signal has come yet to report the selection, so copy and cut get their first state here.
    UpdateClipboardActions();
}

// --- queues and rows ------------------------------------------------------------------

void TWriteTextForm::AddRecipient(int32_t conference) { RecipientQueue.append(conference); }
// These calls just note a number, so they can be made before the window is shown and without a
// lookup. The rows appear when ApplyPending empties the queues.
void TWriteTextForm::AddCommentTo(int32_t textNo) { CommentQueue.append(textNo); }
void TWriteTextForm::AddFootnoteTo(int32_t textNo) { FootnoteQueue.append(textNo); }
void TWriteTextForm::AddPresentationFor(int32_t conference) { PresentationQueue.append(conference); }
void TWriteTextForm::AddMotdFor(int32_t conference) { MotdQueue.append(conference); }

// Turns what was queued into rows and text, then starts the worker. Each queue is emptied as it is
// read, so a later call adds just what has been queued since. RecipientQueue is not emptied here;
// the worker is given the form itself.
void TWriteTextForm::ApplyPending()
{
    while (!CommentQueue.isEmpty()) {
        IsComment = true;
        AddCommentRow(CommentQueue.takeFirst());
    }
    while (!FootnoteQueue.isEmpty())
        AddFootnoteRow(FootnoteQueue.takeFirst());
    while (!PresentationQueue.isEmpty()) {
        const int32_t n = PresentationQueue.takeFirst();
        AddPresentationRow(n);
        // A presentation also brings in the conference's present text for editing, while a message
        // of the day gets a row and nothing more.
        LoadPresentation(n);
    }
    while (!MotdQueue.isEmpty())
        AddMotdRow(MotdQueue.takeFirst());
    // Comes after the presentations on purpose: a subject given by the caller replaces the one
    // LoadPresentation has set.
    if (!InitialSubject.isEmpty()) {
        QByteArray subject = InitialSubject;
        // The subject is a single line, so line ends are removed, not turned into spaces:
        // "Price\r\nlist" becomes "Pricelist".
        subject.replace('\r', QByteArray()).replace('\n', QByteArray());
        SubjectEdit->setText(Platform::fromCp1252(subject));
        // Cleared so that a later call does not overwrite what the user has since typed in the
        // subject.
        InitialSubject.clear();
        if (FocusBody)
            WriteTextEdit->setFocus();
    }
    FocusBody = false;

    // An earlier worker is waited for before its object is destroyed, so this form never has two
    // of them running.
    if (mWorker) {
        mWorker->wait();
        mWorker.reset();
    }
    // Set before the start. If it were set afterwards, a quick worker could be done first, and the
    // flag would then stay true with nobody left to clear it. EnableActions comes after it because
    // it depends on the flag.
    ThreadRunning = true;
    EnableActions(true); // Submit stays off while the worker runs
    mWorker = std::make_unique<TAddRcptThread>(this);
    mWorker->start();
}

// The list itself is the record of the text's links: kind, number and name are stored as the texts
// of columns 0, 1 and 2 and read back by RowKind, RowNumber and RowName. A number already listed
// gets a second row.
void TWriteTextForm::AddRow(const QByteArray &kind, int32_t number, const QByteArray &name)
{
    auto *item = new QTreeWidgetItem;
    item->setText(1, Platform::fromCp1252(IntToStrWidth(number, 0)));
    item->setText(2, Platform::fromCp1252(name));
    item->setText(0, Platform::fromCp1252(kind));
    ListView->addTopLevelItem(item);
    // The new row takes its place by kind, so a row's index can change with each addition. Don't
    // keep an index across a call that adds or deletes a row.
    ListView->sortItems(0, Qt::AscendingOrder);
}

void TWriteTextForm::AddRecipientRow(int32_t conference) { AddRow(KindRecipient, conference, WritingText::NameOf(conference)); }
void TWriteTextForm::AddCarbonCopyRow(int32_t conference) { AddRow(KindCarbonCopy, conference, WritingText::NameOf(conference)); }
void TWriteTextForm::AddBlankCarbonCopyRow(int32_t conference) { AddRow(KindBlindCopy, conference, WritingText::NameOf(conference)); }
void TWriteTextForm::AddFAQRow(int32_t conference) { AddRow(KindFaq, conference, WritingText::NameOf(conference)); }
void TWriteTextForm::AddPresentationRow(int32_t conference) { AddRow(KindPresentation, conference, WritingText::NameOf(conference)); }
void TWriteTextForm::AddMotdRow(int32_t conference) { AddRow(KindMotd, conference, WritingText::NameOf(conference)); }
void TWriteTextForm::AddFootnoteRow(int32_t textNo) { AddRow(KindFootnote, textNo, QByteArray()); }

// The name column shows the author of the commented text. When the text has no status the row is
// still added, with that column empty.
void TWriteTextForm::AddCommentRow(int32_t textNo)
{
    QByteArray author;
    if (const TextStatPtr stat = GetTextStat(textNo))
        author = WritingText::NameOf(stat->mAuthor);
    AddRow(KindComment, textNo, author);
}

int TWriteTextForm::RowCount() const { return ListView->topLevelItemCount(); }

// Like the two readers below, this accepts an index outside the list: topLevelItem then gives
// null, and the answer is empty text, or 0 for the number.
QByteArray TWriteTextForm::RowKind(int row) const
{
    const QTreeWidgetItem *item = ListView->topLevelItem(row);
    return item ? Platform::toCp1252(item->text(0)) : QByteArray();
}

int32_t TWriteTextForm::RowNumber(int row) const
{
    const QTreeWidgetItem *item = ListView->topLevelItem(row);
    return item ? StrToIntLax(Platform::toCp1252(item->text(1))) : 0;
}

QByteArray TWriteTextForm::RowName(int row) const
{
    const QTreeWidgetItem *item = ListView->topLevelItem(row);
    return item ? Platform::toCp1252(item->text(2)) : QByteArray();
}

// There are three outcomes. A presentation that can be read fills both subject and body. One that
// has a number but can't be read gives the conference's name as subject, plus the template for a
// letterbox. With no presentation, a letterbox gets the template and the subject is left alone.
void TWriteTextForm::LoadPresentation(int32_t conference)
{
    if (conference <= 0)
        return;
    const TLyskomConferencePtr conf = GetConference(conference);
    if (!conf)
        return;
    const int32_t presentation = conf->Presentation();
    if (presentation != 0) {
        if (const TLyskomTextPtr text = GetText(presentation)) {
            SubjectEdit->setText(Platform::fromCp1252(text->Subject()));
            // Inserted at the caret, so text already in the editor stays, except a selection,
            // which it replaces. The template, by contrast, replaces the whole body.
            WriteTextEdit->textCursor().insertText(Platform::fromCp1252(text->Body()));
            return;
        }
        SubjectEdit->setText(Platform::fromCp1252(conf->Name()));
        if (conf->IsLetterbox())
            SetPresentationTemplate();
        return;
    }
    if (conf->IsLetterbox())
        SetPresentationTemplate();
}

void TWriteTextForm::SetPresentationTemplate()
{
    // The strings are Windows-1252 bytes, decoded below; \xD6 is the capital O with diaeresis. The
    // escape ends there because the next letter, v, is not a hexadecimal digit.
    static const char *const labels[] = {"Namn", "Adress", "Email", "Hemsida", "Telefonnr", "Fax", "\xD6vrigt"};
    QByteArray text;
    for (const char *label : labels) {
        if (!text.isEmpty())
            text += "\r\n";
        // Padding to ten characters lines up the colons in a fixed-width font: "Namn" gets six
        // spaces and "Telefonnr" one, so each colon stands in the eleventh column.
        text += QByteArray(label).leftJustified(10, ' ') + ": ";
    }
    // The editor keeps its own line ends; the CR LF pairs become one line break each.
    WriteTextEdit->setPlainText(Platform::fromCp1252(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Shared by the commands that ask for a name and add one row: the caller passes the member
// function that adds its kind. A result of 0 or below counts as no choice and adds nothing.
void TWriteTextForm::AddNameRow(const QByteArray &caption, int kinds, void (TWriteTextForm::*add)(int32_t))
{
    const int32_t chosen = Core::WriteWindowOpener()->GetNameDialog(caption, QByteArray(), kinds);
    if (chosen > 0)
        (this->*add)(chosen);
}

void TWriteTextForm::AskCommentTo()
{
    std::optional<QByteArray> answer = Core::InputBox("Add comment to text", "What text is this a comment to?");
    // No answer at all ends the command quietly. An empty answer goes on, fails the conversion to
    // a number and gets the message.
    if (!answer)
        return;
    QByteArray text = *answer;
    TrimCharSet(text);
    bool ok = false;
    int number = text.toInt(&ok);
    if (!ok)
        number = -1;
    if (number == -1) {
        QueueUserMessage("!Not a valid text number");
        return;
    }
    AddCommentRow(number);
}

// --- editing commands -------------------------------------------------------------------

void TWriteTextForm::QuoteCommented()
{
    // Collects the bodies of the texts listed as commented or footnoted, in list order, and
    // inserts them quoted at the caret. A text that can't be read is left out without a message.
    QByteArray quote;
    for (int row = 0; row < RowCount(); ++row) {
        const QByteArray kind = RowKind(row);
        if (kind != KindFootnote && kind != KindComment)
            continue;
        if (const TLyskomTextPtr text = GetText(RowNumber(row)))
            quote += "\r\n" + text->Body();
    }
    // The marks are added while the text is still bytes with CR LF line ends, which is why the
    // line feed is the separator. The pairs are reduced to the editor's single line feed
    // afterwards.
    PrefixLines(quote, "> ", '\n');
    QString shown = Platform::fromCp1252(quote);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    WriteTextEdit->textCursor().insertText(shown);
}

void TWriteTextForm::QuotedPaste()
{
    QString clip = QApplication::clipboard()->text();
    clip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Prefixed character by character so that nothing of the clipboard is lost on the way.
    QString quoted = QStringLiteral("> ");
    for (int i = 0; i < clip.size(); ++i) {
        quoted += clip[i];
        // A line feed at the very end starts no new line to mark: "a\nb\n" becomes "> a\n> b\n".
        // An empty clipboard still gives the single mark set above.
        if (clip[i] == QLatin1Char('\n') && i + 1 < clip.size())
            quoted += QStringLiteral("> ");
    }
    WriteTextEdit->textCursor().insertText(quoted);
}

void TWriteTextForm::CopySelection()
{
    // The target is whichever of the three widgets has the focus; with the focus elsewhere nothing
    // is copied. Cut and paste choose the same way but leave the list out.
    QWidget *focus = QApplication::focusWidget();
    if (focus == WriteTextEdit) {
        WriteTextEdit->copy();
    } else if (focus == SubjectEdit) {
        SubjectEdit->copy();
    } else if (focus == ListView) {
        // The current row may be unselected, so both are checked. The copied line is kind, number
        // and name with single spaces between them.
        if (QTreeWidgetItem *item = ListView->currentItem(); item && item->isSelected())
            QApplication::clipboard()->setText(item->text(0) + QLatin1Char(' ') + item->text(1) + QLatin1Char(' ')
                                               + item->text(2));
    }
}

void TWriteTextForm::CutSelection()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == WriteTextEdit)
        WriteTextEdit->cut();
    else if (focus == SubjectEdit)
        SubjectEdit->cut();
}

void TWriteTextForm::PasteClipboard()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == WriteTextEdit)
        WriteTextEdit->paste();
    else if (focus == SubjectEdit)
        SubjectEdit->paste();
}

void TWriteTextForm::Rot13Selection()
{
    QTextCursor cursor = WriteTextEdit->textCursor();
    if (!cursor.hasSelection())
        return;
    QString unencodable;
    // Qt gives paragraph breaks in a selection as U+2029, which Windows-1252 lacks. Without this
    // step a selection over several lines would be refused as unencodable.
    const QString selected = cursor.selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
    QByteArray bytes = Platform::toCp1252(selected, &unencodable);
    // Stops before anything is replaced, so characters that Windows-1252 can't hold are reported
    // and the selection stays as it was.
    if (!unencodable.isEmpty()) {
        Ui::ShowUnsendable(unencodable);
        return;
    }
    Rot13(bytes);
    QString result = Platform::fromCp1252(bytes);
    cursor.insertText(result.replace(QChar(0x2029), QLatin1Char('\n')));
}

// Replaces the body with a hexadecimal dump of its encrypted form. The editor is not changed until
// the encryption has succeeded, so an unencodable character or an error leaves the text as typed.
// DecryptBody goes the other way.
void TWriteTextForm::EncryptBody()
{
    QString unencodable;
    // The text is encrypted with CR LF line ends, and DecryptBody turns the pairs back into line
    // feeds. Change both together.
    QByteArray body = Platform::toCp1252(WriteTextEdit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")),
                                         &unencodable);
    if (!unencodable.isEmpty()) {
        Ui::ShowUnsendable(unencodable);
        return;
    }
    try {
        tCryptography crypto;
        crypto.Encrypt(body);
    } catch (const ECryptographyError &error) {
        Core::MessageBox("Ombrel", error.message(), Core::PromptButtons::Ok, Core::PromptIcon::Error);
        return;
    }
    QString dump = Platform::fromCp1252(StrToHexDump(body));
    // setPlainText clears the undo history, so Undo does not bring the readable text back; that
    // takes DecryptBody.
    WriteTextEdit->setPlainText(dump.replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void TWriteTextForm::DecryptBody()
{
    // Takes the whole editor content as hexadecimal digits, not just the selection. If decryption
    // fails, the message is shown and the dump stays in place.
    QByteArray body = HexToStr(Platform::toCp1252(WriteTextEdit->toPlainText()));
    try {
        tCryptography crypto;
        crypto.Decrypt(body);
    } catch (const ECryptographyError &error) {
        Core::MessageBox("Ombrel", error.message(), Core::PromptButtons::Ok, Core::PromptIcon::Error);
        return;
    }
    QString text = Platform::fromCp1252(body);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    WriteTextEdit->setPlainText(text);
}

void TWriteTextForm::DeleteSelectedRow()
{
    QTreeWidgetItem *item = ListView->currentItem();
    if (!item || !item->isSelected())
        return;
    if (Core::MessageBox("Ombrel", "Really delete this entry?", Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
        != Core::PromptResult::Yes)
        return;
    // Deleting a tree item also takes it out of the list, so no separate removal is needed.
    delete item;
}

// Shows the start of the selection, or the caret when nothing is selected. Both numbers count from
// zero, so the third character of the second line gives 1:2. A line here is a paragraph: a long
// one wrapped on the screen counts once.
void TWriteTextForm::ShowCaretPosition()
{
    const QTextCursor cursor = WriteTextEdit->textCursor();
    QTextCursor start(WriteTextEdit->document());
    start.setPosition(cursor.selectionStart());
    const int line = start.blockNumber();
    const int column = start.positionInBlock();
    ReadWindowHost()->SetStatusPanel(1, QStringLiteral("%1:%2").arg(line).arg(column));
}

void TWriteTextForm::UpdateClipboardActions()
{
    const bool selected = WriteTextEdit->textCursor().hasSelection();
    ClipboardCopyAction->setEnabled(selected);
    ClipboardCutAction->setEnabled(selected);
}

// Runs each time the editor gets the focus, so a changed wrap setting takes effect at the next
// visit. Without a server configuration wrapping is on.
void TWriteTextForm::WriteTextEditEnter()
{
    const int state = ServerConfiguration ? ServerConfiguration->ReadCheckBoxState("AutomaticLineWrap", 1) : 1;
    WriteTextEdit->SetAutoWrap(state != 0);
    // New text takes the editor's own colour and font again, whatever the format at the caret was.
    // With a selection Qt applies the format to the selected text as well.
    QTextCharFormat format = WriteTextEdit->currentCharFormat();
    format.setForeground(WriteTextEdit->palette().color(QPalette::Text));
    format.setFontFamilies({WriteTextEdit->font().family()});
    format.setFontPointSize(WriteTextEdit->font().pointSizeF());
    format.setFontFixedPitch(WriteTextEdit->font().fixedPitch());
    WriteTextEdit->setCurrentCharFormat(format);
}

void TWriteTextForm::FormShow()
{
    WriteTextEdit->setAcceptRichText(false);
    QFont font = WriteTextEdit->font();
    const QByteArray fontText = ServerConfiguration ? ServerConfiguration->ReadString("BodyFont", "Courier New;10;$80000008;")
                                                    : QByteArray("Courier New;10;$80000008;");
    TextToFont(font, fontText);
    WriteTextEdit->setFont(font);
    EnableActions(true);
}

void TWriteTextForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A spontaneous show event comes from the window system, for example on restoring a minimized
    // window, and needs no new setup.
    if (!event->spontaneous())
        FormShow();
}

// Either a subject or a body counts as unsent text; rows in the list alone do not, so a window
// with just recipients closes without a question.
bool TWriteTextForm::HasUnsentText() const
{
    return !mSubmitted && (!SubjectEdit->text().isEmpty() || !WriteTextEdit->document()->isEmpty());
}

void TWriteTextForm::TrashText()
{
    if (Core::MessageBox("Ombrel", "Really trash this text?", Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
        != Core::PromptResult::Yes)
        return;
    // Set before close(), since closeEvent would otherwise put the same question a second time.
    mCloseConfirmed = true;
    close();
}

void TWriteTextForm::WaitForWorker()
{
    // Waits up to 120000 ms, two minutes, for the flag to be cleared, and returns in either case.
    // A caller can't assume that the worker has ended.
    if (ThreadRunning)
        Platform::waitLocallyUntil([this] { return !ThreadRunning; }, 120000);
}

void TWriteTextForm::closeEvent(QCloseEvent *event)
{
    // Text that was written and not sent is lost only when the user says so.
    if (!mCloseConfirmed && HasUnsentText()
        && Core::MessageBox("Ombrel", "Really trash this text?", Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
               != Core::PromptResult::Yes) {
        event->ignore();
        return;
    }
    // Also set when there was nothing to ask about, so another close request arriving from here on
    // brings up no question.
    mCloseConfirmed = true;
    WaitForWorker();
    event->accept();
}

bool TWriteTextForm::event(QEvent *event)
{
    // Lets other code ask for the trash command by sending an event. The question is put as usual,
    // so the user can still refuse.
    if (event->type() == QEvent::Type(WM_ASKTRASHTEXT)) {
        TrashText();
        return true;
    }
    return QMainWindow::event(event);
}

bool TWriteTextForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == WriteTextEdit) {
        if (event->type() == QEvent::FocusIn) {
            WriteTextEditEnter();
        } else if (event->type() == QEvent::ShortcutOverride) {
            // Ctrl+A adds a recipient here rather than selecting all.
            auto *key = static_cast<QKeyEvent *>(event);
            // Qt first offers a key to the focused widget as a ShortcutOverride. Ignoring it and
            // returning true keeps the editor from claiming Ctrl+A for itself, so the key goes on
            // to AddRcptAction.
            if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
                event->ignore();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // F11 has no action or menu entry; it is caught here and works while the editor has
            // the focus. With Shift it decrypts, otherwise it encrypts.
            if (key->key() == Qt::Key_F11) {
                if (key->modifiers() & Qt::ShiftModifier)
                    DecryptBody();
                else
                    EncryptBody();
                return true;
            }
            if (key->key() == Qt::Key_Backtab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return true; // acted on at the release
        } else if (event->type() == QEvent::KeyRelease) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Backtab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                QTextCursor cursor = WriteTextEdit->textCursor();
                const int end = cursor.selectionEnd();
                cursor.setPosition(qMax(0, cursor.selectionStart() - 1));
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                SubjectEdit->setFocus();
                return true;
            }
        }
    } else if (watched == ListView && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        // The list's own keys win over the window's while it has the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must match exactly, so Ctrl+Shift+C still reaches the read-confirmation
        // action.
        const bool del = key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier;
        const bool copy = key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier;
        const bool copyList = key->key() == Qt::Key_L && key->modifiers() == Qt::ControlModifier;
        if (del || copy || copyList) {
            // The same key passes here twice. Accepting the override makes Qt deliver it as an
            // ordinary key press instead of a shortcut, and the work is done on that second pass.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
            } else if (del) {
                DeleteSelectedRow();
            } else {
                // The flag is true for Ctrl+C and false for Ctrl+L, the same values the popup's
                // two copy actions pass.
                CopyListViewToClipboard(ListView, copy);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
