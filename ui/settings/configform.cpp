/*
 * Builds a tabbed dialog over the settings held in Configuration and moves their values between
 * that object and the controls. The constructor makes the controls and two tables, mChecks and
 * mEdits, which tie each box or level edit to its storage key, so filling and saving can loop over
 * them. Being shown leads to FormShow, which loads from the server and then fills the controls.
 * The two lists act as working copies: their rows hold the stored bytes in item data beside the
 * decoded text, and their buttons change rows alone. ApplyButtonClick carries everything back to
 * Configuration before SaveToServer sends it.
 */
#include "ui/settings/configform.h"

#include "core/activity.h"
#include "core/globals.h"
#include "core/keybindings.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "platform/cp1252.h"
#include "ui/main/mainform.h"
#include "ui/settings/settingswindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The same role numbers serve both lists without a clash, because no row belongs to both. In
// either list column 0 holds the first value and column 1 the second, so a reader must ask for the
// right column as well as the right role.
constexpr int KeysRole = Qt::UserRole;
constexpr int CommandKeyRole = Qt::UserRole + 1;
constexpr int ActivityRole = Qt::UserRole;
constexpr int MessageRole = Qt::UserRole + 1;

// The stored check-box states and Qt's.
Qt::CheckState ToCheckState(int state)
{
    // A stored number that is neither checked nor grayed counts as unchecked, so an unexpected
    // value still gives a usable box.
    switch (state) {
    case cbChecked:
        return Qt::Checked;
    case cbGrayed:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

int FromCheckState(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}

// Makes a flat, read-only table of rows with one row selectable at a time. The last column
// stretches to fill the list, so its entry in widths is just a starting value: with {120, 200},
// column 0 gets 120 and column 1 takes what remains.
QTreeWidget *MakeReportList(QWidget *parent, const QStringList &captions, const QList<int> &widths)
{
    auto *list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels(captions);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(true);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    // The selection stays visible while another control has the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    return list;
}

// The description of the first command of the table with this key; empty when none has it.
QString DescriptionOf(const QByteArray &commandKey)
{
    for (const LyskomUserCommands &command : LyskomUserCommandTable) {
        if (commandKey == command.Key)
            return Platform::fromCp1252(command.Description);
    }
    // Callers show this as a blank command cell; it is not treated as an error.
    return QString();
}

// The lists use single selection, so the first selected item is the whole selection; null means
// that nothing is selected.
QTreeWidgetItem *SelectedRow(QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

// Sets up controls, connections and tables but reads no settings, since Configuration is assigned
// after construction. The order in which the pages are added matters: the Alerts page must stay at
// index 0, which FormShow and ApplyButtonClick select by number.
TConfigForm::TConfigForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFixedSize(440, 392);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1, 1);

    auto makeCheck = [](QWidget *parent, const QString &caption) {
        auto *box = new QCheckBox(caption, parent);
        return box;
    };

    // Alerts.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(6, 6, 6, 6);
        pageLayout->setSpacing(4);
        // The last four parameters are references to pointers, so each call fills in the dialog's
        // own members for one group. The level edit sits in row 2 beside the priority box it
        // belongs to.
        auto group = [&](const QString &title, const QString &all, const QString &personal, const QString &priority,
                         QCheckBox *&allBox, QCheckBox *&personalBox, QCheckBox *&priorityBox, QLineEdit *&level) {
            auto *box = new QGroupBox(title, page);
            auto *grid = new QGridLayout(box);
            grid->setContentsMargins(8, 2, 8, 4);
            grid->setVerticalSpacing(0);
            allBox = makeCheck(box, all);
            personalBox = makeCheck(box, personal);
            priorityBox = makeCheck(box, priority);
            level = new QLineEdit(box);
            level->setFixedWidth(60);
            grid->addWidget(allBox, 0, 0);
            grid->addWidget(personalBox, 1, 0);
            grid->addWidget(priorityBox, 2, 0);
            grid->addWidget(level, 2, 1);
            grid->setColumnStretch(0, 1);
            pageLayout->addWidget(box);
        };
        group(QStringLiteral("&Sound"), QStringLiteral("&All messages received"),
              QStringLiteral("&Personal messages received"), QStringLiteral("P&riority text available"),
              SoundAllMsgCheckBox, SoundPersMsgCheckBox, SoundPriTextCheckBox, SoundPriorityEdit);
        group(QStringLiteral("Task bar &tray icon"), QStringLiteral("A&ll messages received"),
              QStringLiteral("P&ersonal messages received"), QStringLiteral("Pri&ority text available"),
              TrayAllMsgCheckBox, TrayPersMsgCheckBox, TrayPriTextCheckBox, TrayPriorityEdit);
        group(QStringLiteral("&Focus"), QStringLiteral("All messages r&eceived"),
              QStringLiteral("Per&sonal messages received"), QStringLiteral("Priorit&y text available"),
              FocusAllMsgCheckBox, FocusPersMsgCheckBox, FocusPriTextCheckBox, FocusPriorityEdit);
        SoundPriorityEdit->setObjectName(QStringLiteral("SoundPriorityEdit"));
        TrayPriorityEdit->setObjectName(QStringLiteral("TrayPriorityEdit"));
        FocusPriorityEdit->setObjectName(QStringLiteral("FocusPriorityEdit"));
        pageLayout->addStretch(1);
        PageControl1->addTab(page, QStringLiteral("Alerts"));
    }

    // Activity messages.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(6, 6, 6, 6);
        auto *events = new QGroupBox(QStringLiteral("&Event types"), page);
        auto *eventsLayout = new QVBoxLayout(events);
        ListView1 = MakeReportList(events, {QStringLiteral("Event"), QStringLiteral("Message")}, {120, 200});
        ListView1->setObjectName(QStringLiteral("ListView1"));
        eventsLayout->addWidget(ListView1);
        pageLayout->addWidget(events, 1);
        auto *message = new QGroupBox(QStringLiteral("&Message"), page);
        auto *messageLayout = new QHBoxLayout(message);
        MessageEdit = new QLineEdit(message);
        MessageEdit->setObjectName(QStringLiteral("MessageEdit"));
        SetButton = new QPushButton(QStringLiteral("&Set"), message);
        // Stays off until an event is selected, because the button writes to the selected row;
        // ActivitySelectionChanged switches it.
        SetButton->setEnabled(false);
        messageLayout->addWidget(MessageEdit, 1);
        messageLayout->addWidget(SetButton);
        pageLayout->addWidget(message);
        PageControl1->addTab(page, QStringLiteral("Activity msg"));
        connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TConfigForm::ActivitySelectionChanged);
        connect(SetButton, &QPushButton::clicked, this, &TConfigForm::SetButtonClick);
    }

    // Keyboard.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(6, 6, 6, 6);
        auto *shortcuts = new QGroupBox(QStringLiteral("&Shortcuts"), page);
        auto *grid = new QGridLayout(shortcuts);
        // Shows the decoded key sequence and the command's description, while the bytes that get
        // saved travel in the item data set by AddKeyRow.
        KeyMapListView = MakeReportList(shortcuts, {QStringLiteral("Key seq"), QStringLiteral("Command")}, {150, 200});
        KeyMapListView->setObjectName(QStringLiteral("KeyMapListView"));
        grid->addWidget(KeyMapListView, 0, 0, 1, 3);
        NewKeymapEdit = new QLineEdit(shortcuts);
        NewKeymapEdit->setObjectName(QStringLiteral("NewKeymapEdit"));
        NewKeymapEdit->setFixedWidth(80);
        KeyboardCmdComboBox = new QComboBox(shortcuts);
        KeyboardCmdComboBox->setObjectName(QStringLiteral("KeyboardCmdComboBox"));
        // The text must be one of the listed descriptions, since AddButtonClick finds the command
        // by comparing descriptions.
        KeyboardCmdComboBox->setEditable(false);
        KeyboardCmdComboBox->setMaxVisibleItems(15);
        grid->addWidget(NewKeymapEdit, 1, 0);
        grid->addWidget(KeyboardCmdComboBox, 1, 1, 1, 2);
        auto *buttons = new QHBoxLayout;
        AddButton = new QPushButton(QStringLiteral("&Add"), shortcuts);
        RemoveButton = new QPushButton(QStringLiteral("&Remove"), shortcuts);
        RemoveButton->setEnabled(false);
        DefaultButton = new QPushButton(QStringLiteral("Default"), shortcuts);
        buttons->addWidget(AddButton);
        buttons->addWidget(RemoveButton);
        buttons->addStretch(1);
        buttons->addWidget(DefaultButton);
        grid->addLayout(buttons, 2, 0, 1, 3);
        grid->setColumnStretch(2, 1);
        pageLayout->addWidget(shortcuts);
        PageControl1->addTab(page, QStringLiteral("Keyboard"));
        connect(KeyMapListView, &QTreeWidget::itemSelectionChanged, this, &TConfigForm::KeyMapSelectionChanged);
        connect(AddButton, &QPushButton::clicked, this, &TConfigForm::AddButtonClick);
        connect(RemoveButton, &QPushButton::clicked, this, &TConfigForm::RemoveButtonClick);
        connect(DefaultButton, &QPushButton::clicked, this, &TConfigForm::DefaultButtonClick);
    }

    // Filter.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(10, 10, 10, 10);
        FilterAddedTextsCheckBox = makeCheck(page, QStringLiteral("&Skip read texts added to new conferences"));
        pageLayout->addWidget(FilterAddedTextsCheckBox);
        pageLayout->addStretch(1);
        PageControl1->addTab(page, QStringLiteral("Filter"));
    }

    // Misc.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        // The longest caption needs nearly the whole width of the page.
        pageLayout->setContentsMargins(8, 6, 0, 6);
        pageLayout->setSpacing(2);
        // Boxes appear on the page in the order of these calls; their place in mChecks is
        // independent of it.
        auto add = [&](const QString &caption) {
            QCheckBox *box = makeCheck(page, caption);
            pageLayout->addWidget(box);
            return box;
        };
        AutomaticLineWrapCheckBox = add(QStringLiteral("Automatic line &wrap to 72 columns (Writing)"));
        ReformatTextsCheckBox = add(QStringLiteral("Re&format read texts by removing line brakes inside a paragraph"));
        MarkReadTextsCheckBox = add(QStringLiteral("Report &read texts to the server"));
        ShowCommentedTextCheckBox = add(QStringLiteral("Show commen&ted text"));
        ShowSubjTreeCheckBox = add(QStringLiteral("&Show subject tree"));
        AlignTextsToTopCheckBox = add(QStringLiteral("&Align texts to window top"));
        IndicateThreadLeaveMembershipCheckBox =
            add(QStringLiteral("In&dicate that thread move to non membership conference"));
        MinimizeMainWinToTrayCheckBox = add(QStringLiteral("Minimize main window to t&ray"));
        AutoInactiveMsgCheckBox = add(QStringLiteral("Automaticly activate &inactivity message"));
        ThreadIntoNonMemberConfCheckBox = add(QStringLiteral("F&ollow threads into non member confefences"));
        // Hidden and disabled, yet still listed in mChecks, so the stored value is read into the
        // box and written back rather than lost when the dialog is applied.
        ThreadIntoNonMemberConfCheckBox->setEnabled(false);
        ThreadIntoNonMemberConfCheckBox->setVisible(false);
        pageLayout->addStretch(1);
        PageControl1->addTab(page, QStringLiteral("Misc"));
    }

    // Cancel is already connected to reject() by this call; Ok and Apply are left for the dialog
    // to connect, as they have to save first.
    Ui::Settings::AddOkCancelApply(this, layout, OkButton, CancelButton, ApplyButton);
    connect(OkButton, &QPushButton::clicked, this, &TConfigForm::OkButtonClick);
    // The result is dropped: Apply leaves the dialog open whether or not the settings were stored.
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });

    // A key not stored shows what its readers use without it, so that confirming the dialog
    // unchanged changes nothing; keys that nothing else reads show the dialog's own default.
    mChecks = {
        {SoundAllMsgCheckBox, "SoundAllMsg", false},
        {SoundPersMsgCheckBox, "SoundPersMsg", false},
        {SoundPriTextCheckBox, "SoundPriText", false},
        {TrayAllMsgCheckBox, "TrayAllMsg", false},
        {TrayPersMsgCheckBox, "TrayPersMsg", false},
        {TrayPriTextCheckBox, "TrayPriText", false},
        {FocusAllMsgCheckBox, "FocusAllMsg", false},
        {FocusPersMsgCheckBox, "FocusPersMsg", false},
        {FocusPriTextCheckBox, "FocusPriText", true},
        {FilterAddedTextsCheckBox, "FilterAddedTexts", true},
        {AutomaticLineWrapCheckBox, "AutomaticLineWrap", true},
        {ReformatTextsCheckBox, "ReformatTexts", false},
        {MarkReadTextsCheckBox, "MarkReadTexts", true},
        {ShowCommentedTextCheckBox, "ShowCommentedText", true},
        {ShowSubjTreeCheckBox, "ShowSubjTree", true},
        {AlignTextsToTopCheckBox, "AlignTextsToTop", true},
        {IndicateThreadLeaveMembershipCheckBox, "IndicateThreadLeaveMembership", true},
        {ThreadIntoNonMemberConfCheckBox, "ThreadIntoNonMemberConf", false},
        {MinimizeMainWinToTrayCheckBox, "MinimizeMainWinToTray", false},
        {AutoInactiveMsgCheckBox, "AutoInactiveMsg", false},
    };
    // The levels are kept as text, defaults included. ApplyButtonClick encodes them into a list of
    // the same order and pairs the two by index.
    mEdits = {
        {SoundPriorityEdit, "SoundPriTextLvl", "255"},
        {TrayPriorityEdit, "TrayPriTextLvl", "255"},
        {FocusPriorityEdit, "FocusPriTextLvl", "250"},
    };
    // Derives each object name from the storage key, so "SoundAllMsg" gives "SoundAllMsgCheckBox",
    // the same as the member's name.
    for (const CheckSetting &setting : mChecks)
        setting.box->setObjectName(QString::fromLatin1(setting.key) + QStringLiteral("CheckBox"));
}

// This runs while the dialog is being shown, so under exec() the loading in FormShow happens
// before the dialog's own event loop starts.
void TConfigForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Not when the window system only shows it again (after a minimise).
    if (!event->spontaneous())
        FormShow();
}

bool TConfigForm::LoadFromServer()
{
    // A local copy keeps the load and the check on saving about the same person, even if the
    // global changes during the wait. Number 0 means there is no one to load for.
    const int person = MyPersonNo;
    if (!Configuration || person == 0)
        return false;
    // Override cursors stack, so this call needs exactly one restore. Nothing between the two
    // returns early.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TUserAreaLoad loaded;
    {
        // The load waits on the server within the window's bound.
        const Core::TServerWaitBound bound;
        loaded = Configuration->LoadUserAreaOfPerson(person);
    }
    QApplication::restoreOverrideCursor();
    // No user area yet is no failure: the first save creates it. One that is not in the
    // format counts as unread: it is never written over.
    return loaded != TUserAreaLoad::Failed && Configuration->CanSaveUserArea(person);
}

void TConfigForm::SessionEnded()
{
    // Set before the test below, so FormShow sees it when the wait returns. It is never cleared:
    // this dialog object serves one session, and showing it again would just close it.
    mSessionEnded = true;
    // Never from inside FormShow: a dialog hidden before its loop starts would hold exec()
    // with nothing to close it. FormShow closes it itself once it is done.
    if (!mShowing)
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

// Fills every page anew. The load comes first because the controls are read from Configuration
// afterwards. After a failed load the user is told and the controls are still filled, from
// whatever Configuration holds; without a Configuration nothing is touched.
void TConfigForm::FormShow()
{
    if (!Configuration)
        return;
    // Covers the message box as well as the load, since the session can end during either.
    // SessionEnded then sets its flag and leaves the closing to the code below.
    mShowing = true;
    const bool loaded = LoadFromServer();
    if (!loaded && !mSessionEnded)
        Core::MessageBox("Ombrel", "Failed to get configuration from the server", Core::PromptButtons::Ok);
    mShowing = false;
    if (mSessionEnded) {
        // The session ended while the dialog was being filled: nothing of it can be saved.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }

    // A stored grayed state makes Qt turn the box tristate, so it is shown as it was and goes back
    // unchanged through FromCheckState.
    for (const CheckSetting &setting : mChecks)
        setting.box->setCheckState(
            ToCheckState(Configuration->ReadCheckBoxState(setting.key, setting.checked ? cbChecked : cbUnchecked)));
    for (const EditSetting &setting : mEdits)
        setting.edit->setText(Platform::fromCp1252(Configuration->ReadString(setting.key, setting.defaultText)));

    ListView1->clear();
    for (int i = 0; i < LyskomActivityCount; ++i) {
        const LyskomActivities &activity = LyskomActivityTable[i];
        // An empty message counts as not set and is replaced by the event's standard text, except
        // for "override", where empty is kept. So clearing another event's message and applying
        // stores an empty string, and the next showing lists the standard text again.
        QByteArray message = Configuration->ReadString(QByteArray("Activity-") + activity.Key, QByteArray());
        if (message.isEmpty() && qstrcmp(activity.Key, "override") != 0)
            message = activity.Text;
        auto *row = new QTreeWidgetItem(ListView1);
        row->setText(0, Platform::fromCp1252(activity.Text));
        row->setText(1, Platform::fromCp1252(message));
        // The index into LyskomActivityTable, from which ApplyButtonClick rebuilds the storage
        // key; the visible texts play no part in that.
        row->setData(0, ActivityRole, i);
        row->setData(1, MessageRole, message);
    }
    // The event names in full where the font is wider than the column.
    ListView1->resizeColumnToContents(0);
    // 120 is the least width: contents needing 90 leave the column at 120, contents needing 150
    // widen it to 150.
    ListView1->setColumnWidth(0, qMax(120, ListView1->columnWidth(0)));

    KeyboardCmdComboBox->clear();
    QStringList descriptions;
    for (const LyskomUserCommands &command : LyskomUserCommandTable)
        descriptions.append(Platform::fromCp1252(command.Description));
    // Sorting breaks the link between combo index and table index, so a chosen entry has to be
    // looked up by its text, as AddButtonClick does.
    std::stable_sort(descriptions.begin(), descriptions.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    KeyboardCmdComboBox->addItems(descriptions);
    // No command is preselected, and AddButtonClick does nothing until one is picked.
    KeyboardCmdComboBox->setCurrentIndex(-1);
    KeyMapListView->clear();
    // The bindings are copied out while the list is locked and the rows are made after the unlock,
    // so the lock is not held during the slower work on the widgets.
    QList<QPair<QByteArray, QByteArray>> pairs;
    Configuration->mKeymapping.Lock();
    for (int i = 0; i < Configuration->mKeymapping.Count(); ++i) {
        const auto &item = static_cast<const TSortedStringStringItem &>(*Configuration->mKeymapping.Get(i));
        pairs.append({item.mKey, item.mValue});
    }
    Configuration->mKeymapping.Unlock();
    for (const auto &pair : pairs)
        AddKeyRow(pair.first, pair.second);

    PageControl1->setCurrentIndex(0);
    // The rebuilt list has no selected row for the button to act on.
    RemoveButton->setEnabled(false);
}

QByteArray TConfigForm::RowKeySequence(const QTreeWidgetItem *row)
{
    // A null row gives an empty array, which cannot be told apart from a row whose key sequence is
    // empty.
    return row ? row->data(0, KeysRole).toByteArray() : QByteArray();
}

QByteArray TConfigForm::RowCommandKey(const QTreeWidgetItem *row)
{
    return row ? row->data(1, CommandKeyRole).toByteArray() : QByteArray();
}

// Finds the place by a linear scan that stops at the first row with a greater sequence. With rows
// a, b, b, c, a new b passes the first three and goes in at position 3, before c. An empty list
// gives position 0, and a sequence greater than all others goes to the end. Equal rows are not
// merged here; ApplyButtonClick does that.
QTreeWidgetItem *TConfigForm::AddKeyRow(const QByteArray &keys, const QByteArray &commandKey)
{
    // Byte order, as the binding list keeps them; a new row goes after equal ones, so the
    // row added last is also listed last.
    int position = 0;
    while (position < KeyMapListView->topLevelItemCount()) {
        const QByteArray other = RowKeySequence(KeyMapListView->topLevelItem(position));
        if (TSortedStringStringItem(keys, {}).CompareTo(TSortedStringStringItem(other, {})) < 0)
            break;
        ++position;
    }
    // Made without a parent, because giving the list to the constructor would append the row at
    // the end at once. The list owns the row from the insertion on.
    auto *row = new QTreeWidgetItem;
    row->setText(0, Platform::fromCp1252(keys));
    row->setText(1, DescriptionOf(commandKey));
    row->setData(0, KeysRole, keys);
    // Keeps the command key even when the table has no description for it, so a binding to an
    // unknown command shows a blank cell but is saved as it was.
    row->setData(1, CommandKeyRole, commandKey);
    KeyMapListView->insertTopLevelItem(position, row);
    return row;
}

void TConfigForm::ActivitySelectionChanged()
{
    QTreeWidgetItem *row = SelectedRow(ListView1);
    SetButton->setEnabled(row != nullptr);
    // With no row selected the edit keeps its text; with one, it takes the row's pending message,
    // which may not have been applied yet.
    if (row)
        MessageEdit->setText(Platform::fromCp1252(row->data(1, MessageRole).toByteArray()));
}

// Changes the selected row and nothing else; the message reaches Configuration when the dialog is
// applied, and Cancel drops it.
void TConfigForm::SetButtonClick()
{
    QTreeWidgetItem *row = SelectedRow(ListView1);
    if (!row)
        return;
    QByteArray message;
    // On failure the user has been told which characters are the trouble, and the row keeps its
    // former message.
    if (!Ui::Settings::EncodeOrComplain(MessageEdit->text(), message))
        return;
    // Decoded back from the encoded bytes instead of copied from the edit, so the row shows what
    // will be stored.
    row->setText(1, Platform::fromCp1252(message));
    row->setData(1, MessageRole, message);
}

// Copies the selected binding into the edit and the combo box, as a starting point for a changed
// one. The binding itself stays until it is removed.
void TConfigForm::KeyMapSelectionChanged()
{
    QTreeWidgetItem *row = SelectedRow(KeyMapListView);
    RemoveButton->setEnabled(row != nullptr);
    if (!row)
        return;
    NewKeymapEdit->setText(row->text(0));
    // A description that is not in the combo box gives -1, which clears the choice, so Add then
    // does nothing until a command is picked.
    KeyboardCmdComboBox->setCurrentIndex(KeyboardCmdComboBox->findText(row->text(1), Qt::MatchExactly));
}

void TConfigForm::AddButtonClick()
{
    const QString description = KeyboardCmdComboBox->currentText();
    if (KeyboardCmdComboBox->currentIndex() < 0)
        return;
    const LyskomUserCommands *chosen = nullptr;
    // The first command with this description wins if several share it, which matches the search
    // order of DescriptionOf.
    for (const LyskomUserCommands &command : LyskomUserCommandTable) {
        if (Platform::fromCp1252(command.Description) == description) {
            chosen = &command;
            break;
        }
    }
    if (!chosen)
        return;
    QByteArray keys;
    if (!Ui::Settings::EncodeOrComplain(NewKeymapEdit->text(), keys))
        return;
    // Does not replace a row that has the same keys: both stay listed, and the newer one, standing
    // below, takes effect when applied.
    AddKeyRow(keys, chosen->Key);
}

void TConfigForm::RemoveButtonClick()
{
    // Deleting an item also takes it out of its list, and deleting null does nothing, so no check
    // for a selection is needed.
    delete SelectedRow(KeyMapListView);
    // Asked again instead of set to false, because the list may have moved the selection to a
    // neighbouring row.
    RemoveButton->setEnabled(SelectedRow(KeyMapListView) != nullptr);
}

// Replaces the rows alone. The stored bindings stay as they are until the dialog is applied, so
// Cancel still undoes this.
void TConfigForm::DefaultButtonClick()
{
    if (Core::MessageBox("Set default mappings", "This will remove all your custom settings. Ary you sure?",
                         Core::PromptButtons::YesNo, Core::PromptIcon::Question)
        != Core::PromptResult::Yes)
        return;
    KeyMapListView->clear();
    for (const LyskomKeyboardShortcut &shortcut : DefaultKeyboardShortcuts)
        AddKeyRow(shortcut.Keys, UserCommandKey(shortcut.CommandId));
    RemoveButton->setEnabled(false);
}

// Works in two phases: first the steps that can refuse, then the writes. True means that the
// settings are stored in memory; it says nothing about the save on the server, whose failures
// SaveToServer reports itself.
bool TConfigForm::ApplyButtonClick()
{
    if (!Configuration)
        return false;
    // The levels are stored as typed, but only what can be sent.
    QList<QByteArray> levels;
    // All levels are encoded before the first write. If the third one held an unsendable
    // character, writing as the loop goes would already have stored the first two.
    for (const EditSetting &setting : mEdits) {
        QByteArray level;
        if (!Ui::Settings::EncodeOrComplain(setting.edit->text(), level)) {
            // The level edits are on the Alerts page; without switching to it the focus would go
            // to an edit the user cannot see.
            PageControl1->setCurrentIndex(0);
            setting.edit->setFocus();
            return false;
        }
        levels.append(level);
    }

    // Alerts, then the activity messages, the key bindings, the filter and the rest.
    for (int i = 0; i < 9; ++i)
        Configuration->WriteCheckBoxState(mChecks[i].key, FromCheckState(mChecks[i].box->checkState()));
    for (int i = 0; i < mEdits.size(); ++i)
        Configuration->WriteString(mEdits[i].key, levels[i]);

    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ListView1->topLevelItem(i);
        const int activity = row->data(0, ActivityRole).toInt();
        // The number indexes the table in the next statement, so a row without a valid one is
        // passed over.
        if (activity < 0 || activity >= LyskomActivityCount)
            continue;
        // Must build the same key as FormShow does, or the message would not be found at the next
        // showing.
        Configuration->WriteString(QByteArray("Activity-") + LyskomActivityTable[activity].Key,
                                   row->data(1, MessageRole).toByteArray());
    }

    TSortedList &bindings = Configuration->mKeymapping;
    // Clearing and refilling happen under one lock, so another user of the list that takes the
    // lock never meets it half filled.
    bindings.Lock();
    bindings.Clear();
    for (int i = 0; i < KeyMapListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = KeyMapListView->topLevelItem(i);
        const QByteArray keys = RowKeySequence(row);
        const QByteArray command = RowCommandKey(row);
        int index = 0;
        // Merges rows with equal keys, the last one winning. With rows "g" to A and then "g" to B,
        // the first is added and the second finds it and changes its value to B. As AddKeyRow puts
        // new rows after equal ones, the latest addition wins.
        if (bindings.Find(TSortedStringStringItem(keys, {}), index))
            static_cast<TSortedStringStringItem &>(*bindings.Get(index)).mValue = command;
        else
            bindings.Add(std::make_shared<TSortedStringStringItem>(keys, command));
    }
    bindings.Unlock();
    Configuration->SaveKeymapping();

    // Entries 0 to 8 are the nine alert boxes written above, and entry 9 is FilterAddedTexts.
    // Together the two loops cover the table, so a box appended to mChecks is saved without a
    // change here.
    for (int i = 9; i < mChecks.size(); ++i)
        Configuration->WriteCheckBoxState(mChecks[i].key, FromCheckState(mChecks[i].box->checkState()));

    // The windows take the new settings before the server is contacted, so they follow them even
    // when the save fails.
    Ui::Settings::ApplyWindowSettings(ReadArticleForm.data());
    Ui::Settings::ApplyWindowSettings(MainForm.data());
    Ui::Settings::ApplyWindowSettings(MessagesForm.data());

    SaveToServer();
    return true;
}

// After a refusal the dialog stays open, with the focus on the level that has to be corrected.
void TConfigForm::OkButtonClick()
{
    if (ApplyButtonClick())
        accept();
}

void TConfigForm::SaveToServer()
{
    if (!Configuration)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ILKTransactionPtr failed;
    TUserAreaSave saved;
    {
        // The save waits on the server within the window's bound.
        const Core::TServerWaitBound bound;
        // The transaction in failed is used for the report in the two cases where creating or
        // setting failed; the other outcomes do not need it.
        saved = Configuration->SaveUserArea(MyPersonNo, &failed);
    }
    QApplication::restoreOverrideCursor();
    switch (saved) {
    case TUserAreaSave::Saved:
        break;
    case TUserAreaSave::CreateFailed:
    case TUserAreaSave::SetFailed:
        ReportLyskomError(failed, QByteArray(), '!');
        break;
    case TUserAreaSave::NotRead:
        // Writing now would replace settings on the server that were never read.
        QueueUserMessage("!The settings were not saved on the server: the configuration stored there could not be "
                         "read");
        break;
    }
}
