/*
 * Shows and edits what is attached to one text: its recipients, its links to other texts and its
 * aux items, beside a page of read-only statistics. TextNo must be set before the window is shown,
 * because showing runs Refresh, which fetches the text's status and fills the pages from it, or
 * closes the window when there is none. A successful edit request ends in Changed, which drops the
 * cached status and refreshes, so rows are not patched by hand. Commands that ask a question first
 * copy TextNo and guard themselves with a QPointer, since the window can be freed meanwhile.
 */
#include "ui/writing/textrcpteditform.h"

#include "core/caches.h"
#include "core/lyskomconference.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/writing/namepicker.h"
#include "ui/writing/writinghelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// The order here is the order in the tag box. The number travels with each entry as item data, so
// nothing depends on an entry's position.
const std::array<AuxItemName, 32> AuxItemNames = {{
    {"content-type", 1},        {"fast-reply", 2},         {"cross-reference", 3},  {"no-comments", 4},
    {"personal-comment", 5},    {"request-confirmation", 6}, {"read-confirm", 7},   {"redirect", 8},
    {"x-face", 9},              {"alternate-name", 10},    {"pgp-signature", 11},   {"pgp-public-key", 12},
    {"e-mail-address", 13},     {"faq-text", 14},          {"creating-software", 15}, {"mx-author", 16},
    {"mx-from", 17},            {"mx-reply-to", 18},       {"mx-to", 19},           {"mx-cc", 20},
    {"mx-date", 21},            {"mx-message-id", 22},     {"mx-in-reply-to", 23},  {"mx-misc", 24},
    {"mx-allow-filter", 25},    {"mx-reject-forward", 26}, {"notify-comments", 27}, {"faq-for-conf", 28},
    {"recommended-conf", 29},   {"allowed-content-type", 30}, {"canonical-name", 31}, {"mx-list-name", 32},
}};

namespace {

constexpr char ProgramName[] = "Ombrel";
// The two ends of the FAQ relation: an item with tag 14 is put on the conference and holds the
// text number, while one with tag 28 sits on the text and holds the conference number.
constexpr int32_t FaqTextTag = 14;
constexpr int32_t FaqForConfTag = 28;
// The recipients list remembers a "FAQ for" row's aux number here.
constexpr int AuxNoRole = Qt::UserRole + 1;
// And the kind of each row of the texts list: the request that removes it.
constexpr int RemoveRequestRole = Qt::UserRole + 2;

QString toUi(const QByteArray &text)
{
    return Platform::fromCp1252(text);
}

QByteArray nameOf(int32_t number)
{
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    return name;
}

QByteArray numberedName(int32_t number)
{
    // Number 7 named Inbox gives "[7] Inbox".
    return '[' + QByteArray::number(number) + "] " + nameOf(number);
}

// A decimal number, or the fallback when the text is none.
int32_t numberOr(const QString &text, int32_t fallback)
{
    // Blanks around the number are accepted, so " 42 " gives 42. An empty text, "12x" and a number
    // too large for an int all give the fallback.
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The window's questions: Yes and No, no icon, Yes the default.
bool ask(const QByteArray &question)
{
    // Any answer other than Yes counts as no.
    return Core::MessageBox(ProgramName, question, Core::PromptButtons::YesNo, Core::PromptIcon::None,
                            Core::PromptResult::Yes)
           == Core::PromptResult::Yes;
}

QTreeWidget *makeList(QWidget *parent, const QStringList &columns)
{
    auto *list = new QTreeWidget(parent);
    list->setColumnCount(columns.size());
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    // Makes the list emit customContextMenuRequested, which the constructor connects to the popup
    // menus.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

QTreeWidgetItem *addRow(QTreeWidget *list, const QList<QByteArray> &cells)
{
    // Giving the list as parent appends the row and hands it over, so the list's clear also frees
    // it. Row pointers must not be kept across a refresh.
    auto *item = new QTreeWidgetItem(list);
    for (int i = 0; i < cells.size(); ++i)
        item->setText(i, toUi(cells[i]));
    return item;
}

// A read-only statistics field with its label.
QLineEdit *addStat(QFormLayout *form, const QString &label)
{
    auto *edit = new QLineEdit;
    edit->setReadOnly(true);
    auto *caption = new QLabel(label);
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

} // namespace

TTextRcptEditForm::TTextRcptEditForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TextRcptEditForm"));
    // Closing destroys the object. Code that may run the event loop, for instance by asking a
    // question, has to check that the window still exists before touching a member.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Text properties"));
    auto *layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    layout->addWidget(PageControl);

    // Recipients.
    auto *rcptPage = new QWidget;
    auto *rcptLayout = new QVBoxLayout(rcptPage);
    ConfFrame = new TFrame1(rcptPage);
    ConfFrame->GroupBox1->setTitle(tr("&Conference"));
    ConfFrame->BrowseButton->hide();
    ConfFrame->SetConfTypes(ctUsers | ctConferences);
    rcptLayout->addWidget(ConfFrame);
    auto *rcptLabel = new QLabel(tr("&Recipients"), rcptPage);
    rcptLayout->addWidget(rcptLabel);
    auto *rcptRow = new QHBoxLayout;
    RcptListView = makeList(rcptPage, {QString(), tr("#"), tr("Name")});
    RcptListView->setObjectName(QStringLiteral("RcptListView"));
    rcptLabel->setBuddy(RcptListView);
    rcptRow->addWidget(RcptListView, 1);
    auto *rcptButtons = new QVBoxLayout;
    RcptButton = new QPushButton(tr("&Rcpt"), rcptPage);
    CCButton = new QPushButton(tr("&CC"), rcptPage);
    BCCButton = new QPushButton(tr("&BCC"), rcptPage);
    FAQButton = new QPushButton(tr("&FAQ"), rcptPage);
    for (QPushButton *b : {RcptButton, CCButton, BCCButton, FAQButton}) {
        // Buttons in a QDialog are auto-default: one that gets the focus would take Enter over
        // from Close.
        b->setAutoDefault(false);
        rcptButtons->addWidget(b);
    }
    rcptButtons->addStretch(1);
    rcptRow->addLayout(rcptButtons);
    rcptLayout->addLayout(rcptRow);
    PageControl->addTab(rcptPage, tr("Recipient&s"));
    connect(RcptButton, &QPushButton::clicked, this, [this] { AddRecipientClick(Core::RecipientRcpt); });
    connect(CCButton, &QPushButton::clicked, this, [this] { AddRecipientClick(Core::RecipientCc); });
    connect(BCCButton, &QPushButton::clicked, this, [this] { AddRecipientClick(Core::RecipientBcc); });
    connect(FAQButton, &QPushButton::clicked, this, &TTextRcptEditForm::FAQButtonClick);
    connect(ConfFrame->NameEditList, &QTextEdit::textChanged, this, &TTextRcptEditForm::UpdateButtons);
    RcptPopupMenu = new QMenu(this);
    RemoveRcptAction = RcptPopupMenu->addAction(tr("&Remove"), this, &TTextRcptEditForm::RemoveRecipientClick);
    RemoveRcptAction->setShortcut(QKeySequence(Qt::Key_Delete));
    // Delete is the shortcut of three actions in this window. Limiting each to its own list lets
    // the focus decide which one runs; with a window-wide context they would be ambiguous.
    RemoveRcptAction->setShortcutContext(Qt::WidgetShortcut);
    // The action is made by the menu; adding it to the list as well is what lets the shortcut work
    // while the list has the focus.
    RcptListView->addAction(RemoveRcptAction);

    // Texts.
    auto *textsPage = new QWidget;
    auto *textsLayout = new QVBoxLayout(textsPage);
    auto *textRow = new QHBoxLayout;
    auto *textLabel = new QLabel(tr("&Text nr:"), textsPage);
    TextEdit = new QLineEdit(textsPage);
    TextEdit->setObjectName(QStringLiteral("TextEdit"));
    textLabel->setBuddy(TextEdit);
    textRow->addWidget(textLabel);
    textRow->addWidget(TextEdit, 1);
    textsLayout->addLayout(textRow);
    auto *comLabel = new QLabel(tr("Co&mment to"), textsPage);
    textsLayout->addWidget(comLabel);
    auto *comRow = new QHBoxLayout;
    ComListView = makeList(textsPage, {QString(), tr("Text #"), tr("By")});
    ComListView->setObjectName(QStringLiteral("ComListView"));
    comLabel->setBuddy(ComListView);
    comRow->addWidget(ComListView, 1);
    auto *comButtons = new QVBoxLayout;
    CommentButton = new QPushButton(tr("&Comment"), textsPage);
    FootnoteButton = new QPushButton(tr("&Footnote"), textsPage);
    for (QPushButton *b : {CommentButton, FootnoteButton}) {
        b->setAutoDefault(false);
        comButtons->addWidget(b);
    }
    comButtons->addStretch(1);
    comRow->addLayout(comButtons);
    textsLayout->addLayout(comRow);
    PageControl->addTab(textsPage, tr("Te&xts"));
    connect(CommentButton, &QPushButton::clicked, this, &TTextRcptEditForm::CommentButtonClick);
    connect(FootnoteButton, &QPushButton::clicked, this, &TTextRcptEditForm::FootnoteButtonClick);
    connect(TextEdit, &QLineEdit::textChanged, this, &TTextRcptEditForm::UpdateButtons);
    ComPopupMenu = new QMenu(this);
    RemoveComAction = ComPopupMenu->addAction(tr("&Remove"), this, &TTextRcptEditForm::RemoveLinkClick);
    RemoveComAction->setShortcut(QKeySequence(Qt::Key_Delete));
    RemoveComAction->setShortcutContext(Qt::WidgetShortcut);
    ComListView->addAction(RemoveComAction);

    // Aux items.
    auto *auxPage = new QWidget;
    auto *auxLayout = new QVBoxLayout(auxPage);
    AuxItemsListView = makeList(auxPage, {tr("Id"), tr("Tag"), tr("Creator"), tr("Data")});
    AuxItemsListView->setObjectName(QStringLiteral("AuxItemsListView"));
    auxLayout->addWidget(AuxItemsListView, 1);
    auto *auxFields = new QGridLayout;
    TagComboBox = new QComboBox(auxPage);
    TagComboBox->setEditable(true);
    // The user may type a tag number that is not in the list; pressing Enter must not add it as a
    // new entry.
    TagComboBox->setInsertPolicy(QComboBox::NoInsert);
    TagComboBox->setObjectName(QStringLiteral("TagComboBox"));
    FlagsEdit = new QLineEdit(QStringLiteral("00000000"), auxPage);
    FlagsEdit->setObjectName(QStringLiteral("FlagsEdit"));
    // One character for each of the eight entries in the flags menu.
    FlagsEdit->setMaxLength(8);
    FlagsEdit->installEventFilter(this);
    FlagsEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    InheritEdit = new QLineEdit(QStringLiteral("0"), auxPage);
    InheritEdit->setObjectName(QStringLiteral("InheritEdit"));
    DataEdit = new QLineEdit(auxPage);
    DataEdit->setObjectName(QStringLiteral("DataEdit"));
    const QList<QPair<QString, QWidget *>> fields{{tr("&Tag:"), TagComboBox},
                                                  {tr("&Flags"), FlagsEdit},
                                                  {tr("&Inherit lim"), InheritEdit},
                                                  {tr("&Data"), DataEdit}};
    for (int i = 0; i < fields.size(); ++i) {
        auto *label = new QLabel(fields[i].first, auxPage);
        label->setBuddy(fields[i].second);
        auxFields->addWidget(label, 0, i);
        auxFields->addWidget(fields[i].second, 1, i);
    }
    TagComboBox->setMinimumWidth(160);
    // Nine digits and a little more, so that eight fit with room for the frame.
    FlagsEdit->setFixedWidth(FlagsEdit->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 12);
    InheritEdit->setFixedWidth(FlagsEdit->width());
    auxFields->setColumnStretch(3, 1);
    AddAuxButton = new QPushButton(tr("&Add"), auxPage);
    AddAuxButton->setAutoDefault(false);
    auxFields->addWidget(AddAuxButton, 1, 4);
    auxLayout->addLayout(auxFields);
    PageControl->addTab(auxPage, tr("Aux &info"));
    connect(AddAuxButton, &QPushButton::clicked, this, &TTextRcptEditForm::AddAuxClick);
    // The box writes its own text after the choice; the posted message comes after that.
    connect(TagComboBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Platform::postWindowMessage(this, WM_TAGSELECTED, index); });
    FlagsPopupMenu = new QMenu(this);
    const char *const flagCaptions[8] = {"&Deleted",    "&Inherit",     "&Secret",      "&Hide creator",
                                         "&Dont garb",  "Reserved &2",  "Reserved &3",  "Reserved &4"};
    for (int i = 0; i < 8; ++i) {
        FlagActions[i] = FlagsPopupMenu->addAction(QString::fromLatin1(flagCaptions[i]));
        FlagActions[i]->setCheckable(true);
        // Connected to triggered and not to toggled: setChecked in FlagsPopupOpened does not emit
        // triggered, so ticking the entries to match the field does not write back into it.
        connect(FlagActions[i], &QAction::triggered, this, &TTextRcptEditForm::FlagEntryClick);
    }
    connect(FlagsPopupMenu, &QMenu::aboutToShow, this, &TTextRcptEditForm::FlagsPopupOpened);
    connect(FlagsEdit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { FlagsPopupMenu->popup(FlagsEdit->mapToGlobal(at)); });
    AuxPopupMenu = new QMenu(this);
    DeleteAuxAction = AuxPopupMenu->addAction(tr("&Delete"), this, &TTextRcptEditForm::DeleteAuxClick);
    DeleteAuxAction->setShortcut(QKeySequence(Qt::Key_Delete));
    DeleteAuxAction->setShortcutContext(Qt::WidgetShortcut);
    AuxItemsListView->addAction(DeleteAuxAction);

    // Statistics.
    auto *statsPage = new QWidget;
    auto *statsLayout = new QFormLayout(statsPage);
    CreationTimeEdit = addStat(statsLayout, tr("&Creation time:"));
    AuthorEdit = addStat(statsLayout, tr("&Author:"));
    LinesEdit = addStat(statsLayout, tr("&Lines"));
    CharsEdit = addStat(statsLayout, tr("Cha&rs:"));
    MarksEdit = addStat(statsLayout, tr("&Marks:"));
    PageControl->addTab(statsPage, tr("&Stats"));

    // Around the pages.
    auto *bottom = new QHBoxLayout;
    LockCheckBox = new QCheckBox(tr("&Lock text number"), this);
    // Ticked from the start, so the window stays with its text until the user lets it follow the
    // current one.
    LockCheckBox->setChecked(true);
    bottom->addWidget(LockCheckBox);
    bottom->addStretch(1);
    ViewTextButton = new QPushButton(tr("&View text"), this);
    ViewTextButton->setAutoDefault(false);
    CloseButton = new QPushButton(tr("Close"), this);
    CloseButton->setDefault(true);
    bottom->addWidget(ViewTextButton);
    bottom->addWidget(CloseButton);
    layout->addLayout(bottom);
    connect(ViewTextButton, &QPushButton::clicked, this, &TTextRcptEditForm::ViewTextClick);
    // The dialog's Esc runs reject, which closes (and frees) it as Close does.
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    // The context menus; "&Remove" and "&Delete" only where a row allows them.
    for (auto [list, menu] : {std::pair{RcptListView, RcptPopupMenu}, std::pair{ComListView, ComPopupMenu},
                              std::pair{AuxItemsListView, AuxPopupMenu}}) {
        // The copies in the capture list are needed because a structured binding cannot be
        // captured by its plain name in C++17.
        connect(list, &QWidget::customContextMenuRequested, this, [this, list = list, menu = menu](const QPoint &at) {
            UpdateButtons();
            // A scroll area reports the position in coordinates of its viewport, not of the whole
            // widget with its header.
            menu->popup(list->viewport()->mapToGlobal(at));
        });
        // Keeps the actions' enabled state in step with the selection, which matters for the
        // Delete key since it opens no menu first.
        connect(list, &QTreeWidget::itemSelectionChanged, this, &TTextRcptEditForm::UpdateButtons);
    }
    resize(560, 400);
    // The fields and lists are still empty, so this starts with the add buttons and the remove
    // actions disabled.
    UpdateButtons();
}

void TTextRcptEditForm::UpdateButtons()
{
    const bool named = !ConfFrame->GetText().isEmpty();
    for (QPushButton *b : {RcptButton, CCButton, BCCButton, FAQButton})
        b->setEnabled(named);
    const bool numbered = !TextEdit->text().isEmpty();
    CommentButton->setEnabled(numbered);
    FootnoteButton->setEnabled(numbered);
    // The link and recipient rows must carry a usable number, as the requests that remove them
    // need it. An aux row is enough by being current.
    RemoveRcptAction->setEnabled(SelectedNumber(RcptListView) > 0);
    RemoveComAction->setEnabled(SelectedNumber(ComListView) > 0);
    DeleteAuxAction->setEnabled(AuxItemsListView->currentItem() != nullptr);
}

int32_t TTextRcptEditForm::SelectedNumber(QTreeWidget *list)
{
    // Used for the recipients and texts lists, which both keep their number in column 1. An item
    // can be current without being selected, and that counts as no choice. No row, no number and a
    // number below 1 all come back as 0, so callers test for a value above 0.
    const QTreeWidgetItem *item = list->currentItem();
    if (!item || !item->isSelected())
        return 0;
    const int32_t number = numberOr(item->text(1), 0);
    return number > 0 ? number : 0;
}

// --- filling ---------------------------------------------------------------------------------

bool TTextRcptEditForm::Refresh()
{
    // Each name once: a refresh replaces the entries. The typed text stays.
    const QString typed = TagComboBox->currentText();
    TagComboBox->clear();
    // WMTagSelected reads the tag back from the item data.
    for (const AuxItemName &entry : AuxItemNames)
        TagComboBox->addItem(QString::fromLatin1(entry.Name), entry.Tag);
    TagComboBox->setEditText(typed);

    const TextStatPtr status = TextNo > 0 ? GetTextStat(TextNo) : TextStatPtr();
    if (!status) {
        // Queued, because closing frees the window and Refresh may be running inside showEvent or
        // a command. The callers can return first; the false result tells FormShow to do nothing
        // more.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return false;
    }
    // FillLinks has to come before FillAuxItems: it clears the recipients list, to which
    // FillAuxItems then adds the FAQ rows. The other way round those rows would be lost.
    FillLinks(status);
    FillAuxItems(status);
    FillStats(status);
    UpdateButtons();
    return true;
}

void TTextRcptEditForm::FillLinks(const TextStatPtr &status)
{
    setWindowTitle(toUi("Text properties for text " + QByteArray::number(TextNo) + " by "
                        + numberedName(status->mAuthor)));
    RcptListView->clear();
    ComListView->clear();
    // The linked texts' authors are needed; their statuses are asked for together.
    QList<int32_t> linked;
    // Collects only the texts that this one comments or is a footnote to, the same two kinds that
    // get a row below.
    status->ForEachMiscInfo<TMiscInfoGText>([&](TMiscInfoGText *m) {
        if (dynamic_cast<TMiscInfoCommTo *>(m) || dynamic_cast<TMiscInfoFootTo *>(m))
            linked.append(m->mTextNo);
    });
    PrefetchTextStats(linked);
    for (int32_t i = 0; i < status->MiscInfoCount(); ++i) {
        const TMiscInfo *item = status->MiscInfo(i);
        const char *kind = nullptr;
        if (dynamic_cast<const TMiscInfoBCC *>(item))
            kind = WritingText::KindBlindCopy;
        else if (dynamic_cast<const TMiscInfoCC *>(item))
            kind = WritingText::KindCarbonCopy;
        else if (dynamic_cast<const TMiscInfoRcpt *>(item))
            kind = WritingText::KindRecipient;
        // Set only for the three recipient kinds, which share the base TMiscInfoNormal, so the
        // cast is valid. The number goes in column 1, where SelectedNumber looks for it.
        if (kind) {
            const int32_t conf = static_cast<const TMiscInfoNormal *>(item)->mConfNo;
            addRow(RcptListView, {kind, QByteArray::number(conf), nameOf(conf)});
            continue;
        }
        int request = 0;
        if (dynamic_cast<const TMiscInfoCommTo *>(item)) {
            kind = WritingText::KindComment;
            // Kept on the row because comments and footnotes are removed by different requests: 33
            // for a comment, 38 for a footnote. RemoveLinkClick reads it back.
            request = 33;
        } else if (dynamic_cast<const TMiscInfoFootTo *>(item)) {
            kind = WritingText::KindFootnote;
            request = 38;
        } else {
            // An entry that is neither a recipient nor one of these links gets no row.
            continue;
        }
        const int32_t linkedNo = static_cast<const TMiscInfoGText *>(item)->mTextNo;
        const TextStatPtr linkedStatus = GetTextStat(linkedNo);
        // The row names the linked text's author, which only its status can tell, so without one
        // there is no row.
        if (!linkedStatus)
            continue;
        QTreeWidgetItem *row = addRow(ComListView, {kind, QByteArray::number(linkedNo), nameOf(linkedStatus->mAuthor)});
        row->setData(0, RemoveRequestRole, request);
    }
}

void TTextRcptEditForm::FillAuxItems(const TextStatPtr &status)
{
    AuxItemsListView->clear();
    for (int32_t i = 0; i < status->AuxItemCount(); ++i) {
        const TAuxItem *aux = status->AuxItem(i);
        addRow(AuxItemsListView, {QByteArray::number(aux->AuxNo), QByteArray::number(aux->Tag),
                                  numberedName(aux->Creator), aux->Data});
        // A FAQ item appears twice, here and among the recipients. Item 5 with tag 28 and data
        // "1234" adds a recipients row with number 1234 and that conference's name, and the row
        // remembers 5, the number needed to delete it.
        if (aux->Tag != FaqForConfTag)
            continue;
        const int32_t conf = numberOr(toUi(aux->Data), 0);
        QTreeWidgetItem *row = addRow(RcptListView, {WritingText::KindFaq, aux->Data, nameOf(conf)});
        row->setData(0, AuxNoRole, aux->AuxNo);
    }
}

void TTextRcptEditForm::FillStats(const TextStatPtr &status)
{
    // Everything here comes from the status at hand and the author's name, so the text itself is
    // not fetched for this page.
    CreationTimeEdit->setText(toUi(DumpDateTime(status->mCreationTime)));
    AuthorEdit->setText(toUi(numberedName(status->mAuthor)));
    LinesEdit->setText(QString::number(status->mLineCount));
    CharsEdit->setText(QString::number(status->mCharCount));
    MarksEdit->setText(QString::number(status->mMarkCount));
}

void TTextRcptEditForm::FormShow()
{
    // On failure the window is already due to close, so page and focus are left alone.
    if (!Refresh())
        return;
    // The page comes first, since the name field that then gets the focus lies on it.
    PageControl->setCurrentIndex(0);
    ConfFrame->SetConfTypes(ctUsers | ctConferences);
    ConfFrame->NameEditList->setFocus();
}

void TTextRcptEditForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show made by the program refills the window. A restore by the window system would
    // otherwise throw the user back to the first page.
    if (!event->spontaneous())
        FormShow();
}

bool TTextRcptEditForm::event(QEvent *event)
{
    const int type = int(event->type());
    if (type == WM_CURRENTTEXTCHANGED || type == WM_TAGSELECTED) {
        // Both messages are posted as WindowMessageEvent, with the text number or the index of the
        // chosen tag in wParam.
        const auto *message = static_cast<Platform::WindowMessageEvent *>(event);
        if (type == WM_CURRENTTEXTCHANGED)
            WMCurrentTextChanged(int32_t(message->wParam()));
        else
            WMTagSelected(int(message->wParam()));
        return true;
    }
    return QDialog::event(event);
}

void TTextRcptEditForm::WMCurrentTextChanged(int32_t textNo)
{
    // While locked the message is dropped, not remembered: unticking the box later does not jump
    // to the text that was announced meanwhile.
    if (LockCheckBox->isChecked())
        return;
    TextNo = textNo;
    Refresh();
}

void TTextRcptEditForm::WMTagSelected(int index)
{
    // The message arrives some time after the choice, and an editable box can also report no
    // index, so the range is checked before the item data is read.
    if (index < 0 || index >= TagComboBox->count())
        return;
    // Choosing "fast-reply" thus leaves "2" in the box. AddAuxClick reads the box as a number, and
    // the name itself would give it tag 0.
    TagComboBox->setEditText(QString::number(TagComboBox->itemData(index).toInt()));
}

bool TTextRcptEditForm::eventFilter(QObject *watched, QEvent *event)
{
    // The flags field takes "0", "1" and backspace; keys that type nothing else still work.
    if (watched == FlagsEdit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (!text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("1")
            && key->key() != Qt::Key_Backspace)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TTextRcptEditForm::FlagsPopupOpened()
{
    const QString flags = FlagsEdit->text();
    // The leftmost character belongs to the first menu entry, so "10000000" ticks only that one.
    // The field may hold fewer than eight characters, hence the second bound.
    for (int i = 0; i < 8 && i < flags.size(); ++i)
        FlagActions[i]->setChecked(flags[i] == u'1');
}

void TTextRcptEditForm::FlagEntryClick()
{
    // The entry has already changed its state when this runs. The field is rebuilt from all eight
    // entries, so it comes out eight characters long: from "00000000", ticking the second entry
    // gives "01000000".
    QString flags;
    for (QAction *entry : FlagActions)
        flags += entry->isChecked() ? u'1' : u'0';
    FlagsEdit->setText(flags);
}

// --- the commands ----------------------------------------------------------------------------

void TTextRcptEditForm::Changed(int32_t changedText)
{
    // The cached status has to go before Refresh, which would otherwise show the old one again.
    // The window may have moved on while the request ran: after a change to text 100 with 200 now
    // shown, both are dropped and 200 is drawn again.
    InvalidateTextStat(changedText);
    if (changedText != TextNo)
        InvalidateTextStat(TextNo);
    Refresh();
}

// The text the user acted on is taken before anything that may wait for the user, so that
// a switch to another text meanwhile cannot send the request for the wrong one.
void TTextRcptEditForm::AddRecipientClick(int32_t type)
{
    const int32_t text = TextNo;
    // Turns null when the window is destroyed while GetConfNo waits.
    QPointer<TTextRcptEditForm> self(this);
    const int32_t conf = ConfFrame->GetConfNo();
    // The pointer is tested before any further member is used. A number of 0 or less means that no
    // conference was settled on, and nothing is sent.
    if (!self || conf <= 0)
        return;
    // Only success refreshes; after a failure the lists still match the last status fetched.
    if (ExecuteRequest(30, Core::AddRecipientArguments(text, conf, type)))
        Changed(text);
}

void TTextRcptEditForm::FAQButtonClick()
{
    const int32_t text = TextNo;
    QPointer<TTextRcptEditForm> self(this);
    const int32_t conf = ConfFrame->GetConfNo();
    if (!self || conf <= 0)
        return;
    // Unlike a recipient, a FAQ is recorded on the conference: request 93 adds an item there whose
    // data is this text's number. The list is still refreshed from the text, whose own tag 28
    // items make the FAQ rows.
    Core::AuxItemInput faq;
    faq.Tag = FaqTextTag;
    faq.Data = QByteArray::number(text);
    // Receives the failed request's transaction, from which ReportLyskomError builds its report.
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(93, Core::ModifyConfInfoArguments(conf, {}, {faq}), &transaction)) {
        ReportLyskomError(transaction, "A error occured while adding text as FAQ.", '!');
        return;
    }
    Changed(text);
}

void TTextRcptEditForm::RemoveRecipientClick()
{
    const int32_t number = SelectedNumber(RcptListView);
    if (number <= 0)
        return;
    const int32_t text = TextNo;
    // Everything needed from the row is read before the question. A refresh while it is open
    // clears the list and frees the row, so the pointer must not be used afterwards.
    const QTreeWidgetItem *row = RcptListView->currentItem();
    const bool faqRow = row->text(0) == QLatin1String(WritingText::KindFaq);
    const int32_t auxNo = row->data(0, AuxNoRole).toInt();
    QPointer<TTextRcptEditForm> self(this);
    // A FAQ row stands for an aux item of the text and is deleted by its aux number with request
    // 92. A real recipient is removed by its conference number with request 31.
    if (faqRow) {
        if (!ask("Really delete FAQ flag?") || !self)
            return;
        ILKTransactionPtr transaction;
        if (!ExecuteRequest(92, Core::ModifyTextInfoArguments(text, {auxNo}, {}), &transaction)) {
            ReportLyskomError(transaction, "A error occured while deleting FAQ flag.", '!');
            return;
        }
        Changed(text);
        return;
    }
    if (!ask("Really delete recipient?") || !self)
        return;
    if (ExecuteRequest(31, Core::SubRecipientArguments(text, number)))
        Changed(text);
}

void TTextRcptEditForm::AddLink(int request)
{
    // Empty text, "12x", 0 and negative numbers all end up at 0 or below and are turned away with
    // a message before any request is made.
    const int32_t other = numberOr(TextEdit->text(), 0);
    if (other <= 0) {
        QueueUserMessage("!Invalid text number");
        return;
    }
    // 32 adds a comment link and 37 a footnote link, the two values the buttons pass. The
    // arguments must match the request, so a further kind of link needs its own case here.
    const QByteArray arguments = request == 32 ? Core::AddCommentArguments(TextNo, other)
                                               : Core::AddFootnoteArguments(TextNo, other);
    const int32_t text = TextNo;
    if (ExecuteRequest(request, arguments)) {
        // The other text's status changed too: it gained a comment or a footnote.
        InvalidateTextStat(other);
        Changed(text);
    }
}

void TTextRcptEditForm::CommentButtonClick()
{
    AddLink(32);
}

void TTextRcptEditForm::FootnoteButtonClick()
{
    AddLink(37);
}

void TTextRcptEditForm::RemoveLinkClick()
{
    const int32_t other = SelectedNumber(ComListView);
    if (other <= 0)
        return;
    const int32_t text = TextNo;
    // Read before the question for the same reason as in RemoveRecipientClick: the row may be gone
    // by the time it is answered.
    const int request = ComListView->currentItem()->data(0, RemoveRequestRole).toInt();
    QPointer<TTextRcptEditForm> self(this);
    if (!ask("Really delete text assocciation?") || !self)
        return;
    // Anything but 38 is treated as a comment, in the arguments and in the request number alike,
    // so the two cannot disagree. A row without a stored request would give 0 and be handled as
    // 33.
    const QByteArray arguments =
        request == 38 ? Core::SubFootnoteArguments(text, other) : Core::SubCommentArguments(text, other);
    if (ExecuteRequest(request == 38 ? 38 : 33, arguments)) {
        // The other text has lost a comment or footnote, so its cached status is outdated too.
        InvalidateTextStat(other);
        Changed(text);
    }
}

void TTextRcptEditForm::AddAuxClick()
{
    Core::AuxItemInput item;
    // Text that is no number gives tag 0, and for the inherit limit below it gives 1.
    item.Tag = numberOr(TagComboBox->currentText(), 0);
    // The flags go out as the typed row of "0" and "1" characters, not as a number.
    item.Flags = Platform::toCp1252(FlagsEdit->text());
    item.InheritLimit = numberOr(InheritEdit->text(), 1);
    QString unencodable;
    item.Data = Platform::toCp1252(DataEdit->text(), &unencodable);
    // The data must fit the Windows-1252 character set. If a character has no place in it, the
    // user is told which and nothing is sent.
    if (!unencodable.isEmpty()) {
        QueueUserMessage('!' + WritingText::UnsendableMessage(unencodable));
        return;
    }
    ILKTransactionPtr transaction;
    // Request 92 takes the aux numbers to delete and then the items to add; here the first list is
    // empty, in DeleteAuxClick the second.
    if (!ExecuteRequest(92, Core::ModifyTextInfoArguments(TextNo, {}, {item}), &transaction)) {
        ReportLyskomError(transaction, "A error occured while adding Aux attributes to text.", '!');
        return;
    }
    Changed(TextNo);
}

void TTextRcptEditForm::DeleteAuxClick()
{
    const QTreeWidgetItem *row = AuxItemsListView->currentItem();
    if (!row)
        return;
    const int32_t text = TextNo;
    // Column 0 holds the item's own number, column 1 its tag. Several items can share a tag, so
    // the number is what identifies the one to delete.
    const int32_t auxNo = numberOr(row->text(0), -1);
    QPointer<TTextRcptEditForm> self(this);
    if (!ask("Really delete Aux item?") || !self)
        return;
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(92, Core::ModifyTextInfoArguments(text, {auxNo}, {}), &transaction)) {
        ReportLyskomError(transaction, "A error occured while deleting Aux item.", '!');
        return;
    }
    Changed(text);
}

void TTextRcptEditForm::ViewTextClick()
{
    // Opens the text this window is about, not the number typed on the texts page, and leaves the
    // window open.
    Core::ReadingWindow()->ShowText(TextNo, true);
}
