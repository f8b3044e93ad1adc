/*
 * Builds and runs the reading window: a conference list and a subject tree docked across the top,
 * the commented text below them, and the actions, menus and tool bars that drive them. A text to
 * be shown goes through ShowText, which sets the current text and the history and posts
 * WM_SHOWTEXT; WmShowText then fills the views. Selecting a conference row sets CurrentConf and
 * posts WM_CHANGECONFERENCE, whose handler sends the request. ConfRows and TextNodes map numbers
 * to items that the tree widgets own, so index and widget have to change together. CreateActions
 * must run before code that looks up an action by name.
 */
#include "ui/reading/readarticleform.h"

#include "ui/reading/articleviewform.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/controls/lyskomtextedit.h"

#include "core/activity.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/membershiploading.h"
#include "core/prompts.h"
#include "core/readorder.h"
#include "core/requests.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usermessagequeue.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/listview.h"
#include "platform/threads.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCollator>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Handed to SetActivity just before ShowText when the user picks a text in the subject tree, by
// menu or by double click.
constexpr int ActivityReread = 1;

QString toUi(const QByteArray &text)
{
    return Platform::fromCp1252(text);
}

QByteArray fromUi(const QString &text)
{
    return Platform::toCp1252(text);
}

// Gives the cell back in code page 1252, the form in which the core takes its strings, so numeric
// columns can go straight to StrToIntLax.
QByteArray cell(const QTreeWidgetItem *item, int column)
{
    return fromUi(item->text(column));
}

// A null item and a subject node, which stores 0, both give 0, so callers need one test for "no
// text here".
int32_t itemTextNo(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// The name comes back in code page 1252; pass it through toUi before it goes into a widget.
QByteArray confName(int32_t number)
{
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    return name;
}

} // namespace

// The order matters: widgets first, then the actions, then CommentedView in FormCreate, and the
// signals last, so that filling the controls cannot run a handler on a half-built window.
TReadArticleForm::TReadArticleForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ReadArticleForm"));
    setWindowTitle(QStringLiteral("Read"));

    ConfListView = new QTreeWidget;
    ConfListView->setObjectName(QStringLiteral("ConfListView"));
    ConfListView->setColumnCount(4);
    ConfListView->setHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Priority"),
                                   QStringLiteral("Unread")});
    // Alignment set on the header item covers the header alone; MakeConfRow sets it again for the
    // cells of a row.
    ConfListView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    ConfListView->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    ConfListView->setRootIsDecorated(false);
    // Qt then takes the height of one row for all of them. MakeConfRow switches this off for a
    // name with a line feed, and ClearConfList switches it on again.
    ConfListView->setUniformRowHeights(true);
    ConfListView->setItemsExpandable(false);
    ConfListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ConfListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ConfListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ConfListView->setColumnWidth(1, 300);
    ConfListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ConfListView->header()->setSectionsClickable(true);
    ConfListView->header()->setStretchLastSection(false);

    SubjectTreeView = new QTreeWidget;
    SubjectTreeView->setObjectName(QStringLiteral("SubjectTreeView"));
    SubjectTreeView->setHeaderHidden(true);
    SubjectTreeView->setIndentation(19);
    SubjectTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SubjectTreeView->setContextMenuPolicy(Qt::CustomContextMenu);

    // The list and the tree are docked across the top; either can be dragged out to stand
    // free and docked back there.
    auto dock = [this](QDockWidget *&widget, const char *name, const QString &title, QWidget *content) {
        // The parameter is a reference to the member pointer, so this assignment is what sets
        // ConfListDock or SubjectTreeDock.
        widget = new QDockWidget(title, this);
        // QMainWindow saves and restores docks by their object names; a renamed dock would lose
        // its stored place.
        widget->setObjectName(QLatin1String(name));
        widget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        widget->setAllowedAreas(Qt::TopDockWidgetArea);
        // The stored sizes decide, not the controls' preferred minimums, nor the buttons of
        // a standard title bar: a plain caption that can still be dragged and double-clicked.
        content->setMinimumSize(1, 1);
        auto *caption = new QLabel(title, widget);
        caption->setTextFormat(Qt::PlainText);
        caption->setMinimumWidth(1);
        // The ignored width keeps a long caption from setting a lower limit on how narrow the dock
        // can be dragged.
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        caption->setContentsMargins(4, 1, 4, 1);
        widget->setTitleBarWidget(caption);
        widget->setWidget(content);
        widget->setMinimumWidth(1);
    };
    dock(ConfListDock, "ConfListDock", QStringLiteral("Conferences"), ConfListView);
    dock(SubjectTreeDock, "SubjectTreeDock", QStringLiteral("Text tree"), SubjectTreeView);
    // Without nesting the top area holds one row of docks, which is what the horizontal split
    // below fills.
    setDockNestingEnabled(false);
    addDockWidget(Qt::TopDockWidgetArea, ConfListDock);
    splitDockWidget(ConfListDock, SubjectTreeDock, Qt::Horizontal);

    CommentedPanel = new QWidget;
    CommentedPanel->setObjectName(QStringLiteral("CommentedPanel"));
    CommentedPanel->setMinimumSize(1, 1);
    auto *commentedLayout = new QVBoxLayout(CommentedPanel);
    commentedLayout->setContentsMargins(0, 0, 0, 0);

    Splitter2 = new QSplitter(Qt::Vertical);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(CommentedPanel);
    // Two members name the same splitter: a change made through one is seen through the other.
    ConfTextSplitPanel = Splitter2;
    setCentralWidget(ConfTextSplitPanel);

    // At 100 ms ReadNext is called at most ten times a second while the timer runs;
    // DebugAutoReadAction starts and stops it.
    AutoReadTimer = new QTimer(this);
    AutoReadTimer->setInterval(100);
    connect(AutoReadTimer, &QTimer::timeout, this, [this] {
        // Not inside a Disconnect's or the close's own waits: the session is ending there.
        if (Platform::shutdownStarted() || !SessionWindowWorkAllowed(SessionGeneration())) {
            // The timer does not start itself again, so automatic reading stays off after a
            // disconnect until it is switched on anew.
            AutoReadTimer->stop();
            return;
        }
        ReadNext();
    });

    CreateActions();
    FormCreate();

    connect(ConfListView, &QTreeWidget::itemSelectionChanged, this, [this] { ConfSelectionChanged(); });
    connect(ConfListView->header(), &QHeaderView::sectionClicked, this, [this](int c) { ConfListColumnClick(c); });
    connect(ConfListView, &QTreeWidget::itemDoubleClicked, this, [this] { ConfListDoubleClick(); });
    connect(ConfListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // In Qt an item can be current without being selected, so both are tested before the
        // commands that act on a conference are enabled.
        const bool selected = ConfListView->currentItem() && ConfListView->currentItem()->isSelected();
        Action("SetPriority")->setEnabled(selected);
        Action("SendMessage")->setEnabled(selected);
        mConfPopupMenu->popup(ConfListView->viewport()->mapToGlobal(p));
    });
    connect(SubjectTreeView, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { SubjectTreeDoubleClick(item); });
    connect(SubjectTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // The menu's commands work on the current item, so the node under the pointer is made
        // current first. A click on empty space leaves the earlier node current.
        if (QTreeWidgetItem *item = SubjectTreeView->itemAt(p))
            SubjectTreeView->setCurrentItem(item);
        // Subject nodes carry 0 and have no text to read, so the entry is hidden for them, while
        // marking the tree as read stays available.
        Action("ReadTreeText")->setVisible(itemTextNo(SubjectTreeView->currentItem()) != 0);
        mSubjTreePopupMenu->popup(SubjectTreeView->viewport()->mapToGlobal(p));
    });

    // Set on the application object, the filter sees the events of other windows and controls too,
    // not just those of this form.
    qApp->installEventFilter(this);
    // Must come after FormCreate: CommentedView is used there without a null test, while MainView
    // may still be missing.
    SetConnected(false);
}

// The filter is taken off while the object is still whole, so no event can reach it while the
// child widgets are being destroyed.
TReadArticleForm::~TReadArticleForm()
{
    qApp->removeEventFilter(this);
}

// Makes the compact view for commented texts. MainView is not created here, which is why the other
// methods test it for null before using it.
void TReadArticleForm::FormCreate()
{
    CommentedView = new TArticleViewForm(CommentedPanel);
    CommentedView->SetCompact(true);
    CommentedPanel->layout()->addWidget(CommentedView);
    CommentedView->show();
}

void TReadArticleForm::closeEvent(QCloseEvent *e)
{
    // Closing only minimises: the window lives until the program ends.
    e->ignore();
    // When pinned, the window sits inside an MDI frame, and it is the frame that has to be
    // minimised; a free window minimises itself.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->showMinimized();
    else
        showMinimized();
}

bool TReadArticleForm::IsConnected() const
{
    return CommunicationConnected();
}

// The gate for commands that move the reading position. Callers test it before they touch
// HistoryIndex, because ShowText returns silently when the position is claimed elsewhere and the
// index would then point at a text that was not shown.
bool TReadArticleForm::PositionFree() const
{
    return BusyCount == 0 && !ReadStatus.IsClaimedElsewhere();
}

// The focus goes to the edit control inside the main view if there is one, otherwise to the view
// itself; with no main view the focus stays where it is.
void TReadArticleForm::FocusMainView()
{
    if (MainView)
        (MainView->MainEdit ? static_cast<QWidget *>(MainView->MainEdit) : MainView)->setFocus();
}

// A free window is active when its top-level window is. A pinned one must also be the active child
// of its MDI area, since the main window can be active with another child in front.
bool TReadArticleForm::IsActive() const
{
    if (!window()->isActiveWindow())
        return false;
    const auto *frame = qobject_cast<const QMdiSubWindow *>(parentWidget());
    return !frame || !frame->mdiArea() || frame->mdiArea()->activeSubWindow() == frame;
}

void TReadArticleForm::FocusWhenActivated()
{
    // After the activation is done: a box that closed, or the frame, puts its own focus
    // back first.
    QTimer::singleShot(0, this, [this] {
        // The activation may have passed to another window before the timer fires; setting the
        // focus then would pull it away from there.
        if (!IsActive())
            return;
        // The list and the tree pass their keys on to the view; anything else the frame
        // may have given the focus to (a header field, a tool bar) does not.
        const QWidget *focused = QApplication::focusWidget();
        if (focused != ConfListView && focused != SubjectTreeView)
            FocusMainView();
    });
}

// --- window messages -------------------------------------------------------------------

bool TReadArticleForm::event(QEvent *e)
{
    // Compared as an int because the WM_ numbers are not enumerators of QEvent::Type. The WM_
    // cases return true and end there, while WindowActivate still goes on to the base class.
    switch (int(e->type())) {
    case WM_UPDATECONFLIST:
        UpdateConferenceList();
        return true;
    case WM_CHANGECONFERENCE:
        WmChangeConference(int32_t(static_cast<Platform::WindowMessageEvent *>(e)->wParam()));
        return true;
    case WM_SHOWTEXT:
        WmShowText(int32_t(static_cast<Platform::WindowMessageEvent *>(e)->wParam()));
        return true;
    case WM_CONFIRMREAD:
        WmConfirmRead(int32_t(static_cast<Platform::WindowMessageEvent *>(e)->wParam()));
        return true;
    case QEvent::WindowActivate:
        FocusWhenActivated();
        return QMainWindow::event(e);
    default:
        return QMainWindow::event(e);
    }
}

// The connection is tested when the message is handled, not when it is posted, as it may have been
// lost in between.
void TReadArticleForm::WmChangeConference(int32_t conference)
{
    if (IsConnected())
        PostRequest(MakeRequest(2, QByteArray::number(conference)));
}

// --- showing a text --------------------------------------------------------------------

void TReadArticleForm::ShowText(int32_t textNo, bool addToHistory)
{
    // A claimed position drops the call whole: current text, history and views stay as they were.
    if (ReadStatus.IsClaimedElsewhere())
        return;
    // The current text changes at once, but ViewedText and the views follow when the posted
    // message is handled, so the two can differ for a moment. A number of 0 is also stored before
    // the message box appears.
    ReadStatus.SetCurrentText(textNo);
    if (textNo == 0) {
        Core::MessageBox("Ombrel", "No such text");
        return;
    }
    if (addToHistory) {
        // A new entry goes to the end and nothing is cut off, even after stepping back. With
        // history 5, 8, 9 and index 0, showing 12 gives 5, 8, 9, 12 and index 3.
        History.append(textNo);
        HistoryIndex = int32_t(History.size()) - 1;
    }
    PostShowText(textNo);
}

void TReadArticleForm::PostShowText(int32_t textNo)
{
    // The number travels with the message, so that each of two texts shown in a row is
    // shown, whatever is current when the message is handled.
    Platform::postWindowMessage(this, WM_SHOWTEXT, textNo);
}

// Leaves HistoryIndex alone and shows nothing, so the text becomes a later entry that ViewNextText
// can step to.
void TReadArticleForm::AddToHistory(int32_t textNo)
{
    History.append(textNo);
}

// Does the visible part of ShowText and works from its argument, not from the current text, which
// a later ShowText may already have changed.
void TReadArticleForm::WmShowText(int32_t textNo)
{
    // AddToSubjectTree looks at the last number here to tell whether a node that arrives late
    // belongs to the text on screen.
    ShownTexts.append(textNo);
    ViewedText = textNo;
    if (MainView)
        MainView->ShowText(textNo);
    // The tree names the text shown, or none: not the one shown before.
    if (TextNodes.Value(textNo)) {
        SelectTextNode(textNo);
    } else {
        // Clearing the current item matters as well as the selection: AddToSubjectTree selects a
        // late node only while the tree has no current item.
        SubjectTreeView->clearSelection();
        SubjectTreeView->setCurrentItem(nullptr);
    }
    Action("ReadPreviousAction")->setEnabled(IsCommentOrFootnote(textNo));
    Action("MarkCommentsReadAction")->setEnabled(HasCommentsOrFootnotes(textNo));
    if (ServerConfiguration && ServerConfiguration->ReadBool("ShowCommentedText", true)) {
        const TextStatPtr stat = GetTextStat(textNo);
        if (!stat)
            return;
        CommentedView->Clear();
        // The links are gathered by kind first, so commented texts come before texts with
        // footnotes, whatever their order in the status. A footnote link to 7 followed by a
        // comment link to 5 shows 5, then 7.
        QList<int32_t> commented;
        QList<int32_t> footnoted;
        stat->ForEachMiscInfo<TMiscInfoCommTo>([&](TMiscInfoCommTo *m) { commented.append(m->mTextNo); });
        stat->ForEachMiscInfo<TMiscInfoFootTo>([&](TMiscInfoFootTo *m) { footnoted.append(m->mTextNo); });
        for (int32_t n : commented)
            ShowLinkedText(n);
        for (int32_t n : footnoted)
            ShowLinkedText(n);
    }
    AskReadConfirmation(textNo);
    const QWidgetList forms = QApplication::topLevelWidgets();
    // Posted rather than called, so the windows react after this handler has returned.
    for (qsizetype i = forms.size() - 1; i >= 0; --i)
        Platform::postWindowMessage(forms[i], WM_CURRENTTEXTCHANGED, textNo);
    // Pinned in the MDI area, this form is not among the top-level widgets, so it is sent its own
    // copy; a free one has had it from the loop.
    if (!isWindow())
        Platform::postWindowMessage(this, WM_CURRENTTEXTCHANGED, textNo);
}

void TReadArticleForm::ShowLinkedText(int32_t textNo)
{
    CommentedView->ShowText(textNo);
}

// --- the conference list ---------------------------------------------------------------

QTreeWidgetItem *TReadArticleForm::MakeConfRow(int32_t conference, int32_t priority, int32_t unread)
{
    const QString name = toUi(confName(conference));
    // Rows of one height are laid out without measuring each; a name with a line feed
    // makes its row taller, so such a list measures every row as before.
    if (name.contains(QLatin1Char('\n')))
        ConfListView->setUniformRowHeights(false);
    auto *item = new QTreeWidgetItem(
        {QString::number(conference), name, QString::number(priority), QString::number(unread)});
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // The row is entered in ConfRows before it is in the widget, so the caller has to insert it.
    // With a negative index there is no place to store the pointer, and the row is returned
    // without being indexed.
    const int index = ConfRows.Add(conference);
    if (index >= 0)
        ConfRows.SetValue(index, item);
    return item;
}

// Signals are blocked so that the insertion cannot run ConfSelectionChanged, which would ask the
// server to change conference. The earlier blocking state is put back, so a caller that already
// blocks them keeps them blocked.
QTreeWidgetItem *TReadArticleForm::AddConfRow(int32_t conference, int32_t priority, int32_t unread)
{
    QTreeWidgetItem *item = MakeConfRow(conference, priority, unread);
    const bool blocked = ConfListView->blockSignals(true);
    ConfListView->addTopLevelItem(item);
    ConfListView->blockSignals(blocked);
    return item;
}

// The index entry goes before the row, so ConfRows does not hold a pointer to a deleted item, even
// while the deletion runs. Deleting a QTreeWidgetItem also takes it out of its widget. A
// conference with no row is ignored.
void TReadArticleForm::RemoveConfRow(int32_t conference)
{
    int index = 0;
    if (!ConfRows.Find(conference, index))
        return;
    QTreeWidgetItem *item = ConfRows.Values(index);
    ConfRows.Delete(index);
    delete item;
}

// The index is emptied before the widget deletes the rows it points to. With signals blocked,
// CurrentConf keeps its value although the selected row disappears.
void TReadArticleForm::ClearConfList()
{
    ConfRows.Clear();
    const bool blocked = ConfListView->blockSignals(true);
    ConfListView->clear();
    ConfListView->blockSignals(blocked);
    ConfListView->setUniformRowHeights(true);
}

// Brings the rows in line with the memberships: the walk removes, updates or prepares rows, then
// the new ones are inserted together, the unread total is computed, the list is sorted if it grew,
// and a row is selected if none is.
void TReadArticleForm::UpdateConferenceList()
{
    if (QTreeWidgetItem *selected = ConfListView->currentItem(); selected && selected->isSelected())
        ConfListView->scrollToItem(selected);
    QList<int32_t> confs;
    ListMembershipConfs(confs);
    // New rows are gathered and go into the list together after the walk, in walk order.
    QList<QTreeWidgetItem *> added;
    QTreeWidgetItem *scrollTo = nullptr;
    const bool showAll = mShowEntireMembership->isChecked();
    // Only a removed row can take the selection away during the walk.
    bool noSelection = ConfListView->selectedItems().isEmpty();
    auto removeRow = [&](int32_t conf) {
        RemoveConfRow(conf);
        if (!noSelection)
            noSelection = ConfListView->selectedItems().isEmpty();
    };
    // The index advances at the foot of the loop instead of here: after removeAt(i) the next
    // conference already stands at i and would be skipped.
    for (int i = 0; i < confs.size();) {
        const int32_t conf = confs[i];
        const TLyskomMembershipPtr membership = GetMembership(conf);
        if (!membership) {
            removeRow(conf);
            confs.removeAt(i);
            continue;
        }
        // A deletion that has not been dealt with yet: the row goes, and so does the stored
        // membership. The local pointer keeps the object usable up to the end of this block.
        if (membership->mbDirty && membership->mbDeleted) {
            removeRow(conf);
            membership->mbDirty = false;
            RemoveMembership(conf);
            confs.removeAt(i);
            continue;
        }
        int index = 0;
        const bool hasRow = ConfRows.Find(conf, index);
        const int32_t priority = membership->mPriority;
        // Counted once per row: the count that decides the row is the one it shows.
        std::optional<int32_t> unreadCount;
        // Counting is also put off until needed: a deleted membership, or one of priority 0 that
        // is neither current nor shown by the "entire membership" setting, is not counted at all.
        auto unread = [&] {
            if (!unreadCount)
                unreadCount = membership->UnreadCount();
            return *unreadCount;
        };
        // The current conference stays listed even with nothing unread. Otherwise priority 100
        // with 3 unread is shown, priority 100 with 0 unread is hidden, and priority 0 with 5
        // unread is hidden, unless the entire membership is asked for.
        const bool show =
            !membership->mbDeleted && (conf == CurrentConf || showAll || (priority >= 1 && unread() != 0));
        if (!show) {
            if (hasRow)
                removeRow(conf);
        } else {
            QTreeWidgetItem *item = nullptr;
            if (hasRow) {
                item = ConfRows.Values(index);
                const QString priorityText = QString::number(priority);
                const QString unreadText = QString::number(unread());
                // Writing a cell makes the view update it, so unchanged values are left alone.
                if (item->text(2) != priorityText)
                    item->setText(2, priorityText);
                if (item->text(3) != unreadText)
                    item->setText(3, unreadText);
            } else {
                item = MakeConfRow(conf, priority, unread());
                added.append(item);
            }
            membership->mbDirty = false;
            // Each scroll would lay out every row again; only the last one can be seen.
            if (noSelection)
                scrollTo = item;
        }
        ++i;
    }
    // Signals are blocked for the same reason as in AddConfRow: inserting rows must not count as
    // choosing a conference.
    if (!added.isEmpty()) {
        const bool blocked = ConfListView->blockSignals(true);
        ConfListView->addTopLevelItems(added);
        ConfListView->blockSignals(blocked);
    }
    if (scrollTo)
        ConfListView->scrollToItem(scrollTo);
    Action("ReadNextAction")->setEnabled(ConfListView->topLevelItemCount() > 0);
    // The total is read back from the cells, so it agrees with what the list shows and leaves out
    // hidden conferences. Rows with 3, 0 and 12 give "15 Unread".
    int sum = 0;
    for (int i = 0; i < ConfListView->topLevelItemCount(); ++i)
        sum += StrToIntLax(cell(ConfListView->topLevelItem(i), 3));
    ConfListView->headerItem()->setText(3, QStringLiteral("%1 Unread").arg(sum));
    // A changed count or priority in an existing row does not sort the list here; that row keeps
    // its place until rows are added or the user sorts.
    if (!added.isEmpty())
        SortConferenceList();
    // Signals are live here on purpose of the selection: ConfSelectionChanged runs and makes the
    // first row's conference current. It comes after the sort, so the row chosen is the first in
    // the order the user sees.
    if (ConfListView->selectedItems().isEmpty() && ConfListView->topLevelItemCount() > 0)
        ConfListView->setCurrentItem(ConfListView->topLevelItem(0));
    if (QTreeWidgetItem *selected = ConfListView->currentItem())
        ConfListView->scrollToItem(selected);
}

// Takes the rows out, sorts them by keys read beforehand and puts them back. The items themselves
// survive, so the pointers in ConfRows stay valid, and blocked signals keep CurrentConf unchanged.
void TReadArticleForm::SortConferenceList()
{
    QTreeWidgetItem *current = ConfListView->currentItem();
    const bool currentSelected = current && current->isSelected();
    const bool blocked = ConfListView->blockSignals(true);
    // All rows out and back in one step each, their keys read once.
    const QList<QTreeWidgetItem *> items = ConfListView->invisibleRootItem()->takeChildren();
    const int column = SortColumn;
    const bool reversed = SortReversed;
    struct Row {
        QTreeWidgetItem *item;
        qint64 number;
        QString name;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(items.size()));
    for (QTreeWidgetItem *item : items) {
        // One key is filled for each row, the name for column 1 and the number for columns 0, 2
        // and 3. For another column all rows compare equal and keep their order.
        if (column == 1)
            rows.push_back({item, 0, item->text(1)});
        else if (column >= 0 && column <= 3)
            rows.push_back({item, StrToIntLax(cell(item, column)), {}});
        else
            rows.push_back({item, 0, {}});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto compare = [&](const Row &a, const Row &b) {
        // In 64 bits the difference of two 32-bit numbers cannot overflow and turn its sign.
        qint64 result = 0;
        switch (column) {
        case 0:
        case 3:
            result = a.number - b.number;
            break;
        case 1:
            result = collator.compare(a.name, b.name);
            break;
        case 2:
            // Priority runs the other way from the rest, highest first: for a = 10 and b = 200 the
            // result is 190, so 200 comes before 10.
            result = b.number - a.number;
            break;
        }
        // Negating the comparison, instead of turning the finished list round, lets equal rows
        // keep their order in both directions.
        return reversed ? -result : result;
    };
    // Stable, so an earlier sort survives among equals: by name and then by priority leaves the
    // names in order within each priority.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) { return compare(a, b) < 0; });
    QList<QTreeWidgetItem *> sorted;
    sorted.reserve(qsizetype(rows.size()));
    for (const Row &row : rows)
        sorted.append(row.item);
    ConfListView->addTopLevelItems(sorted);
    if (current) {
        // The current item was lost when the rows were taken out. setCurrentItem also selects it,
        // so the next line puts back an unselected state if that is what it had.
        ConfListView->setCurrentItem(current);
        current->setSelected(currentSelected);
    }
    ConfListView->blockSignals(blocked);
}

// A second click on a column turns the order round; the first click on another one starts in that
// column's own direction, which for Priority is highest first.
void TReadArticleForm::ConfListColumnClick(int column)
{
    if (column == SortColumn) {
        SortReversed = !SortReversed;
    } else {
        SortColumn = column;
        SortReversed = false;
    }
    SortConferenceList();
}

void TReadArticleForm::ConfSelectionChanged()
{
    QTreeWidgetItem *item = ConfListView->currentItem();
    // When the selection is merely cleared, CurrentConf keeps its value: the conference stays
    // current until another row is selected or ForgetConference drops it.
    if (item && item->isSelected()) {
        bool ok = false;
        const int32_t number = item->text(0).toInt(&ok);
        CurrentConf = ok ? number : 0;
    }
    if (CurrentConf == 0)
        return;
    if (ServerConfiguration && ServerConfiguration->ReadCheckBoxState("ShowSubjTree", cbChecked) == cbChecked) {
        // A copy for the lambda to capture, so the scanner's code does not read the member.
        const int32_t conf = CurrentConf;
        Core::WithSubjectScanner([conf](SubjectTreeAsyncThread &scanner) {
            // Both fields are set before Restart, so the new run begins with this conference and
            // not the one before.
            scanner.RequestedConf = conf;
            scanner.ViewedConf = conf;
            scanner.Restart();
        });
    }
    Platform::postWindowMessage(this, WM_CHANGECONFERENCE, CurrentConf);
}

// An existing row is simply selected. A member conference that the list hides gets a row of its
// own first; a conference the user is not a member of is ignored.
void TReadArticleForm::GoToConference(int32_t conference)
{
    int index = 0;
    if (ConfRows.Find(conference, index)) {
        ConfListView->setCurrentItem(ConfRows.Values(index));
        return;
    }
    const TLyskomMembershipPtr membership = GetMembership(conference);
    if (!membership)
        return;
    membership->mHasUnread = true;
    {
        // The count needs the conference loaded; the user's command waits for that within its bound.
        const Core::TServerWaitBound bound;
        // The braces limit the bound to this load; it has ended before the row is built.
        if (const TLyskomConferencePtr object = GetConference(conference))
            object->LoadFull();
    }
    QTreeWidgetItem *item = AddConfRow(conference, membership->mPriority, membership->UnreadCount());
    // Selecting the row runs ConfSelectionChanged, which makes this the current conference. That
    // also keeps the row in the list, since UpdateConferenceList would otherwise remove one with
    // nothing unread.
    ConfListView->setCurrentItem(item);
}

// Does nothing for a conference that is not current. CurrentConf goes to 0 first and signals are
// blocked, so losing the selection posts no WM_CHANGECONFERENCE for the conference being left.
void TReadArticleForm::ForgetConference(int32_t conference)
{
    if (conference != CurrentConf)
        return;
    CurrentConf = 0;
    const bool blocked = ConfListView->blockSignals(true);
    ConfListView->clearSelection();
    ConfListView->setCurrentItem(nullptr);
    ConfListView->blockSignals(blocked);
}

// Rows come in display order, so the result depends on the present sorting; the cells are in code
// page 1252.
QList<QList<QByteArray>> TReadArticleForm::ConferenceRows() const
{
    QList<QList<QByteArray>> rows;
    for (int i = 0; i < ConfListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ConfListView->topLevelItem(i);
        rows.append({cell(item, 0), cell(item, 1), cell(item, 2), cell(item, 3)});
    }
    return rows;
}

QList<QByteArray> TReadArticleForm::ConferenceItemCaptions() const
{
    QList<QByteArray> captions;
    for (int i = 0; i < ConfListView->topLevelItemCount(); ++i)
        captions.append(cell(ConfListView->topLevelItem(i), 0));
    return captions;
}

// The position changes with sorting. A row that is current but not selected counts as no selection
// and gives -1.
int TReadArticleForm::SelectedConferenceItem() const
{
    QTreeWidgetItem *item = ConfListView->currentItem();
    return item && item->isSelected() ? ConfListView->indexOfTopLevelItem(item) : -1;
}

// Qt returns null for an index out of range, which is then ignored. A valid index has the same
// effect as a click, including the change of conference.
void TReadArticleForm::SelectConferenceItem(int index)
{
    if (QTreeWidgetItem *item = ConfListView->topLevelItem(index))
        ConfListView->setCurrentItem(item);
}

QByteArray TReadArticleForm::UnreadColumnCaption() const
{
    return fromUi(ConfListView->headerItem()->text(3));
}

void TReadArticleForm::SetPriority()
{
    if (CurrentConf == 0)
        return;
    const std::optional<QByteArray> answer = Core::InputBox("Change conference priority", "New priority?");
    if (!answer)
        return;
    // Characters other than digits are dropped, so "1a0" becomes 10 and "-5" becomes 5. An answer
    // without digits, or a number too large for an int, fails the conversion and is reported.
    QByteArray digits;
    for (char c : *answer) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    bool ok = false;
    const int32_t priority = digits.toInt(&ok);
    if (!ok) {
        QueueUserMessage("!Not a valid number");
        return;
    }
    // The row and the stored membership take the new value before the request goes out, so the
    // list shows it without waiting for a later update.
    if (QTreeWidgetItem *item = ConfListView->currentItem())
        item->setText(2, QString::number(priority));
    if (const TLyskomMembershipPtr membership = GetMembership(CurrentConf))
        membership->mPriority = priority;
    // The parameters are conference, person, priority and a fixed 0, parted by spaces: conference
    // 6, person 42 and priority 100 give "6 42 100 0".
    ExecuteRequest(14, QByteArray::number(CurrentConf) + ' ' + QByteArray::number(MyPersonNo.load()) + ' '
                           + QByteArray::number(priority) + " 0");
    SortConferenceList();
}

// The list is updated after ReadNext so that it takes in changes made there, and the focus moves
// last, from the list to the text.
void TReadArticleForm::ConfListDoubleClick()
{
    ReadNext();
    UpdateConferenceList();
    FocusMainView();
}

// --- the subject tree ------------------------------------------------------------------

void TReadArticleForm::AddToSubjectTree(int32_t textNo, const TextStatPtr &status, const TLyskomTextPtr &text)
{
    // The author comes from the status and the subject from the text, so with either missing there
    // is nothing to build a node from.
    if (!status || !text)
        return;
    const QString author = toUi(confName(status->mAuthor));
    auto enter = [&](QTreeWidgetItem *node) {
        const int index = TextNodes.Add(textNo);
        if (index >= 0)
            TextNodes.SetValue(index, node);
    };
    auto makeNode = [&](QTreeWidgetItem *parent) {
        auto *node = new QTreeWidgetItem(parent, {author});
        node->setData(0, Qt::UserRole, textNo);
        return node;
    };
    bool added = false;
    // Each comment or footnote link to a text already in the tree gives the new text a node below
    // it, so one text can have several. If 30 comments 10 and 20 and both are there, it appears
    // under each; if neither is, it goes under its subject.
    for (int32_t i = 0;; ++i) {
        TMiscInfo *info = status->MiscInfo(i);
        if (!info)
            break;
        auto *link = dynamic_cast<TMiscInfoGText *>(info);
        if (!link || !(dynamic_cast<TMiscInfoCommTo *>(info) || dynamic_cast<TMiscInfoFootTo *>(info)))
            continue;
        const std::optional<QTreeWidgetItem *> parent = TextNodes.Value(link->mTextNo);
        if (!parent)
            continue;
        // A text linked to itself ends the walk; its node would otherwise hang below itself.
        if (link->mTextNo == textNo)
            break;
        enter(makeNode(*parent));
        added = true;
    }
    // A node that comes after its text was shown is selected as if it had been there.
    auto selectIfShown = [&] {
        // The tree has no current item when WmShowText found no node for the text. A node the user
        // has picked since then is left as it is.
        if (!ShownTexts.isEmpty() && ShownTexts.last() == textNo && !SubjectTreeView->currentItem())
            SelectTextNode(textNo);
    };
    if (added) {
        selectIfShown();
        return;
    }
    QByteArray subject = text->Subject();
    // The cut caption is 57 characters and three dots, 60 in all; a subject of exactly 60 is kept
    // whole.
    if (subject.size() > 60)
        subject = subject.left(57) + "...";
    const QString caption = toUi(subject);
    QTreeWidgetItem *subjectNode = nullptr;
    // Texts are grouped by the caption as displayed, so long subjects that agree in their first 57
    // characters share one node.
    for (int i = 0; i < SubjectTreeView->topLevelItemCount(); ++i) {
        if (SubjectTreeView->topLevelItem(i)->text(0) == caption) {
            subjectNode = SubjectTreeView->topLevelItem(i);
            break;
        }
    }
    if (!subjectNode) {
        subjectNode = new QTreeWidgetItem({caption});
        // The 0 marks a subject node: itemTextNo returns it, and reading the node does nothing.
        subjectNode->setData(0, Qt::UserRole, 0);
        SubjectTreeView->addTopLevelItem(subjectNode);
    }
    enter(makeNode(subjectNode));
    selectIfShown();
}

void TReadArticleForm::SelectTextNode(int32_t textNo)
{
    const std::optional<QTreeWidgetItem *> node = TextNodes.Value(textNo);
    if (!node)
        return;
    // This marks the node without showing the text: the form reacts to double clicks and the menu
    // in the tree, not to its selection, so WmShowText can call this without starting another
    // round.
    SubjectTreeView->setCurrentItem(*node);
    (*node)->setExpanded(true);
    SubjectTreeView->scrollToItem(*node);
}

// The widget deletes its nodes, so the index must be emptied along with it; an entry left behind
// would make SelectTextNode use a deleted node.
void TReadArticleForm::ClearSubjectTree()
{
    SubjectTreeView->clear();
    TextNodes.Clear();
}

// Lists the tree depth first, two spaces for each level, with the number after nodes that have a
// text. Subject "Hello" with text 12 by Anna below it gives "Hello" and "  Anna #12".
QList<QByteArray> TReadArticleForm::SubjectTreeLines() const
{
    QList<QByteArray> lines;
    // A std::function, because the lambda has to call itself through a name it can capture.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        QByteArray line = QByteArray(depth * 2, ' ') + fromUi(item->text(0));
        if (const int32_t n = itemTextNo(item))
            line += " #" + QByteArray::number(n);
        lines.append(line);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < SubjectTreeView->topLevelItemCount(); ++i)
        walk(SubjectTreeView->topLevelItem(i), 0);
    return lines;
}

// Unlike a double click, this shows the text without calling MarkTextRead on it. Subject nodes and
// an empty tree give 0 and are ignored.
void TReadArticleForm::ReadSubjectNode()
{
    const int32_t textNo = itemTextNo(SubjectTreeView->currentItem());
    if (textNo <= 0 || !PositionFree())
        return;
    SetActivity(ActivityReread);
    ShowText(textNo, true);
    FocusMainView();
}

// A text node passes its own number to MarkTreeRead. A subject node has none, so each text
// directly below it is passed instead.
void TReadArticleForm::MarkSubjectTreeRead()
{
    QTreeWidgetItem *item = SubjectTreeView->currentItem();
    if (!item)
        return;
    if (const int32_t textNo = itemTextNo(item); textNo > 0) {
        MarkTreeRead(textNo);
    } else if (!item->parent()) {
        for (int i = 0; i < item->childCount(); ++i) {
            if (const int32_t n = itemTextNo(item->child(i)); n > 0)
                MarkTreeRead(n);
        }
    }
    FocusMainView();
}

// ShowText posts its message first, so the text is handled ahead of the WM_CHANGECONFERENCE posted
// here for the same window.
void TReadArticleForm::SubjectTreeDoubleClick(QTreeWidgetItem *item)
{
    const int32_t textNo = itemTextNo(item);
    if (textNo == 0 || !PositionFree())
        return;
    SetActivity(ActivityReread);
    ShowText(textNo, true);
    MarkTextRead(textNo, true);
    Platform::postWindowMessage(this, WM_CHANGECONFERENCE, CurrentConf);
    FocusMainView();
}

// --- state changes ---------------------------------------------------------------------

void TReadArticleForm::ResetReading()
{
    ClearSubjectTree();
    if (MainView)
        MainView->Clear();
    ViewedText = 0;
    History.clear();
    // With no entries there is no valid index. The next text added through ShowText moves it to 0.
    HistoryIndex = -1;
    ClearConfList();
}

// Empties just the views; the history, the tree and the list remain, so the user can still step
// back to a text.
void TReadArticleForm::ClearViews()
{
    CommentedView->Clear();
    if (MainView)
        MainView->Clear();
    ViewedText = 0;
}

// Without a connection the list and the tree take the window's background colour instead of the
// usual base colour. This changes their look and does not disable them.
void TReadArticleForm::SetConnected(bool connected)
{
    for (QTreeWidget *view : {ConfListView, SubjectTreeView}) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, connected ? QApplication::palette().color(QPalette::Base)
                                                   : QApplication::palette().color(QPalette::Window));
        view->setPalette(palette);
    }
    CommentedView->SetConnected(connected);
    if (MainView)
        MainView->SetConnected(connected);
}

// Does not nest: while one command is busy a second gets false and must give up without calling
// EndBusy. Every true needs one EndBusy, or the commands that ask PositionFree stay blocked.
bool TReadArticleForm::BeginBusy()
{
    if (BusyCount > 0)
        return false;
    BusyCount = 1;
    ReadWindowHost()->SetStatusPanel(2, QStringLiteral("Working..."));
    return true;
}

// The panel is cleared only on the step from 1 to 0. A call without a matching BeginBusy leaves
// the count at 0 and the panel alone.
void TReadArticleForm::EndBusy()
{
    const int32_t was = BusyCount;
    if (BusyCount > 0)
        --BusyCount;
    if (was == 1)
        ReadWindowHost()->SetStatusPanel(2, QString());
}

// --- history ---------------------------------------------------------------------------

void TReadArticleForm::ShowHistoryEntry()
{
    // Passing false keeps the history as it is; stepping through it would otherwise append the
    // text again and jump to the end. HistoryIndex must be a valid index here, which the callers
    // see to.
    ShowText(History[HistoryIndex], false);
}

// At the first entry, that entry is shown again. An index of -1 with entries present, possible
// after AddToHistory, goes to 0; an empty history shows nothing.
void TReadArticleForm::ViewPrevText()
{
    if (!PositionFree())
        return;
    if (HistoryIndex > 0)
        --HistoryIndex;
    else if (!History.isEmpty())
        HistoryIndex = 0;
    else
        return;
    ShowHistoryEntry();
}

void TReadArticleForm::ViewNextText()
{
    if (!PositionFree())
        return;
    // The size is signed, so for an empty history this compares -1 with -1, the index stays at -1
    // and nothing is shown. At the last entry, that entry is shown again.
    if (HistoryIndex < History.size() - 1)
        ++HistoryIndex;
    else
        HistoryIndex = int32_t(History.size()) - 1;
    if (HistoryIndex >= 0)
        ShowHistoryEntry();
}

// Returns positions in History, not text numbers, nearest first and at most six: from index 4 it
// gives 3, 2, 1, 0.
QList<int32_t> TReadArticleForm::PrevMenuEntries() const
{
    QList<int32_t> entries;
    for (int32_t i = HistoryIndex - 1; i >= 0 && entries.size() < 6; --i)
        entries.append(i);
    return entries;
}

// The forward counterpart: with 12 entries and index 4 it gives 5, 6, 7, 8, 9, 10.
QList<int32_t> TReadArticleForm::NextMenuEntries() const
{
    QList<int32_t> entries;
    for (int32_t i = HistoryIndex + 1; i < History.size() && entries.size() < 6; ++i)
        entries.append(i);
    return entries;
}

// The range is tested again because the history can be cleared between the filling of the menu and
// the click.
void TReadArticleForm::HistoryItemClick(int32_t historyIndex)
{
    if (historyIndex < 0 || historyIndex >= History.size() || !PositionFree())
        return;
    HistoryIndex = historyIndex;
    ShowHistoryEntry();
}

// --- the connect drop-down -------------------------------------------------------------

QList<QByteArray> TReadArticleForm::ConnectMenuCaptions() const
{
    QList<QByteArray> captions;
    TLyskomRegistryConfiguration configuration;
    const QList<QByteArray> names = configuration.ConfigurationNames();
    for (const QByteArray &name : names) {
        // One configuration object is moved from profile to profile, so the reads below refer to
        // the profile set here.
        configuration.SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(name));
        if (configuration.ReadString("User", QByteArray()).isEmpty())
            continue;
        // Choosing a caption logs on without further questions, so a profile needs both a user
        // name and a saved password to be offered.
        if (configuration.ReadString("SavePwd", "0") == "1")
            captions.append(name);
    }
    return captions;
}

// The profile is stored before the flag is set, so whatever acts on the flag finds the right
// profile.
void TReadArticleForm::ConnectItemClick(const QByteArray &caption)
{
    AutoLogonProfile = toUi(caption);
    AutoLogon = true;
    ReadWindowHost()->AutoLogonRequested();
}

// --- actions and menus -----------------------------------------------------------------

QAction *TReadArticleForm::Action(const char *name) const
{
    // Finds an action by its object name among this form's direct children. An unknown name gives
    // null, and callers use the result without a test, so names here and in make must agree to the
    // letter.
    return findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

QList<QMenu *> TReadArticleForm::MergedMenus() const
{
    return {mEditMenu, mViewMenu, mActionsMenu};
}

// The actions are made first because the menus and tool bars below collect them by name.
void TReadArticleForm::CreateActions()
{
    auto make = [this](const char *name, const QString &caption, const QKeySequence &shortcut, const QString &hint,
                       auto handler) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            // Scoped to this window, so no key of another window is ambiguous with it.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        if (!hint.isEmpty())
            action->setToolTip(hint);
        // A shortcut limited to a widget and its children works only if the action has been added
        // to that widget, so being in a menu would not be enough.
        addAction(action);
        connect(action, &QAction::triggered, this, [handler] {
            // A failing menu or tool-bar command is reported and leaves the connection.
            try {
                // Qt does not support exceptions thrown out of a slot through its event loop, so
                // they have to be caught at this point.
                handler();
            } catch (const std::exception &e) {
                Core::MessageBox("Ombrel", e.what(), Core::PromptButtons::Ok, Core::PromptIcon::Error);
            }
        });
        return action;
    };
    QAction *pin = make("PinReadFormAction", QStringLiteral("&Pin read window"), {},
                        QStringLiteral("Pin or unpin read window from main window"), [this] { PinReadForm(); });
    pin->setCheckable(true);
    pin->setChecked(true);
    make("ReadNextAction", QStringLiteral("&Read next text"), QKeySequence(Qt::ALT | Qt::Key_Down),
         QStringLiteral("Read next"), [this] { ReadNext(); });
    make("ReadPreviousAction", QStringLiteral("Read &commented text"), QKeySequence(Qt::ALT | Qt::Key_Up),
         QStringLiteral("Read commented text"), [this] { ReadCommented(); });
    make("FindRootText1", QStringLiteral("Read r&oot text"), {}, {}, [this] {
        if (!BeginBusy())
            return;
        FindRoot();
        EndBusy();
    });
    make("Readglobaltextnr1", QStringLiteral("Read global text &no..."), {}, {}, [this] { ReadGlobalTextNo(); });
    make("MarkCommentsReadAction", QStringLiteral("&Skip over comments"), {}, {}, [this] { MarkCommentsRead(); });
    make("CommentsUnreadAction", QStringLiteral("Read comments &again"), {}, {}, [this] { CommentsUnread(); });
    make("WriteNewTextAction", QStringLiteral("&Write new text"), {}, QStringLiteral("Write text"),
         [this] { WriteNewText(); });
    make("WriteLetterAction", QStringLiteral("Write personal &letter"), {}, QStringLiteral("Write personal letter"),
         [this] { WriteLetter(); });
    make("FollowUpTextAction", QStringLiteral("Write a co&mment to current text"), {}, QStringLiteral("Follow up"),
         [this] { WriteComment(false); });
    make("PrivateReplyToTextAction", QStringLiteral("&Private reply to text"), {}, QStringLiteral("Private reply"),
         [this] { PrivateReply(); });
    make("AddFootnoteAction", QStringLiteral("A&dd footnote"), {}, QStringLiteral("Write footnote"),
         [this] { WriteComment(true); });
    make("Joinconference1", QStringLiteral("&Join conference..."), {}, {}, [this] { JoinConference(); });
    make("LeaveconferenceL1", QStringLiteral("L&eave conference..."), {}, {}, [this] { LeaveConference(); });
    make("SetUnreadAction", QStringLiteral("Set number of &unread texts..."), {}, {}, [this] { SetUnread(); });
    make("DeferedReadingAction", QStringLiteral("Pos&tpone reading..."), {}, {}, [this] { DeferedReading(); });
    make("ClipboardCopyAction", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
         QStringLiteral("Copy to clipboard"), [this] { ClipboardCopy(); });
    make("Find1", QStringLiteral("&Find"), QKeySequence(Qt::CTRL | Qt::Key_F), {}, [this] {
        if (MainView)
            MainView->ShowFindDialog();
    });
    make("ROT13Action", QStringLiteral("ROT&13"), QKeySequence(Qt::Key_F6), QStringLiteral("ROT13"), [this] {
        if (MainView)
            MainView->Rot13Text();
    });
    QAction *reformat = make("ReformatTextAction", QStringLiteral("&Reformat text"), QKeySequence(Qt::Key_F7),
                             QStringLiteral("Reformat texts"), [this] { ReformatText(); });
    reformat->setCheckable(true);
    make("SaveTextToDiskAction", QStringLiteral("&Save text..."), QKeySequence(Qt::CTRL | Qt::Key_S),
         QStringLiteral("Save text to file"), [this] { SaveTextToDisk(); });
    QAction *tree = make("ShowCommentTreeAction", QStringLiteral("Text &tree"), {}, {},
                         [this] { ShowSubjectTree(Action("ShowCommentTreeAction")->isChecked()); });
    tree->setCheckable(true);
    QAction *commented = make("ShowCommentedTextAction", QStringLiteral("&Commented text"), {}, {},
                              [this] { ShowCommentedPanel(Action("ShowCommentedTextAction")->isChecked()); });
    commented->setCheckable(true);
    make("ViewPrevTextAction", QStringLiteral("View &previous text"), QKeySequence(Qt::ALT | Qt::Key_Left),
         QStringLiteral("Backward"), [this] { ViewPrevText(); });
    make("ViewNextTextAction", QStringLiteral("View &next text"), QKeySequence(Qt::ALT | Qt::Key_Right),
         QStringLiteral("Forward"), [this] { ViewNextText(); });
    QAction *debug = make("DebugAutoReadAction", QStringLiteral("DebugAutoReadAction"), {}, {}, [this] {
        // Goes by the timer's real state, not by the check mark, because the timer also stops
        // itself when the session ends.
        if (AutoReadTimer->isActive())
            AutoReadTimer->stop();
        else
            AutoReadTimer->start();
    });
    debug->setCheckable(true);
    // The check mark of a checkable action has flipped when it triggers: the view commands
    // read the new mark, which is the opposite of the one the user saw.

    // The list's and the tree's pop-up menus.
    make("SetPriority", QStringLiteral("&Set priority"), {}, {}, [this] { SetPriority(); });
    make("SendMessage", QStringLiteral("Send &message"), {}, {}, [this] {
        // Without a current conference there is no recipient to pass on, so the command is not
        // run; the neighbouring entries follow the same rule.
        if (CurrentConf)
            ReadWindowHost()->RunCommand("SendMessage", CurrentConf);
    });
    make("ConfViewFAQ", QStringLiteral("View &FAQ"), {}, {}, [this] {
        if (CurrentConf)
            ReadWindowHost()->RunCommand("ViewConferenceFAQ", CurrentConf);
    });
    make("ConfViewPresentation", QStringLiteral("&View presentation"), {}, {}, [this] {
        if (CurrentConf)
            ReadWindowHost()->RunCommand("ViewPresentation", CurrentConf);
    });
    make("ConfCopyList", QStringLiteral("Copy &list"), QKeySequence(Qt::CTRL | Qt::Key_L), {},
         [this] { CopyListViewToClipboard(ConfListView, false); });
    make("ConfUnsubscribe", QStringLiteral("U&nsubscribe"), {}, {}, [this] {
        if (CurrentConf)
            ReadWindowHost()->RunCommand("LeaveConferenceDialog", CurrentConf);
    });
    // Kept in a member because UpdateConferenceList reads its check mark on each run; triggering
    // it just runs that update with the new mark.
    mShowEntireMembership = make("ShowEntireMembership", QStringLiteral("Show &entire membership"), {}, {}, [this] {
        UpdateConferenceList();
    });
    mShowEntireMembership->setCheckable(true);
    make("ConfProperties", QStringLiteral("Conference &properties"), {}, {}, [this] {
        ReadWindowHost()->ConferenceProperties(CurrentConf);
    });
    make("ReadTreeText", QStringLiteral("&Read text"), {}, {}, [this] { ReadSubjectNode(); });
    make("MarkTreeRead", QStringLiteral("&Mark tree as read"), {}, {}, [this] { MarkSubjectTreeRead(); });

    mEditMenu = new QMenu(QStringLiteral("&Edit"), this);
    mEditMenu->setProperty("mergeGroup", 2);
    for (const char *name : {"ClipboardCopyAction", "Find1", "ROT13Action", "ReformatTextAction", "SaveTextToDiskAction"})
        mEditMenu->addAction(Action(name));
    mViewMenu = new QMenu(QStringLiteral("&View"), this);
    mViewMenu->setProperty("mergeGroup", 3);
    mViewMenu->addAction(tree);
    mViewMenu->addAction(commented);
    mActionsMenu = new QMenu(QStringLiteral("&Actions"), this);
    mActionsMenu->setProperty("mergeGroup", 50);
    for (const char *name : {"ReadNextAction", "ReadPreviousAction", "FindRootText1", "Readglobaltextnr1",
                             "MarkCommentsReadAction", "CommentsUnreadAction", "WriteNewTextAction",
                             "WriteLetterAction", "FollowUpTextAction", "PrivateReplyToTextAction",
                             "AddFootnoteAction", "Joinconference1", "LeaveconferenceL1", "SetUnreadAction",
                             "DeferedReadingAction"})
        mActionsMenu->addAction(Action(name));
    mActionsMenu->setEnabled(false);
    menuBar()->addMenu(mEditMenu);
    menuBar()->addMenu(mViewMenu);
    menuBar()->addMenu(mActionsMenu);

    mConfPopupMenu = new QMenu(this);
    for (const char *name : {"SetPriority", "SetUnreadAction", "SendMessage", "ConfViewFAQ", "ConfViewPresentation",
                             "ClipboardCopyAction", "ConfCopyList", "ConfUnsubscribe", "ShowEntireMembership",
                             "ConfProperties"})
        mConfPopupMenu->addAction(Action(name));
    mSubjTreePopupMenu = new QMenu(this);
    mSubjTreePopupMenu->addAction(Action("ReadTreeText"));
    mSubjTreePopupMenu->addAction(Action("MarkTreeRead"));

    // The tool bars: the area across the top takes tool bars only.
    ControlBar1 = addToolBar(QStringLiteral("ControlBar1"));
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ControlBar1->addAction(pin);
    auto *connectBar = addToolBar(QStringLiteral("Connect"));
    connectBar->setObjectName(QStringLiteral("ConnectToolBar"));
    mConnectPopupMenu = new QMenu(this);
    auto *connectAction = new QAction(QStringLiteral("Connect"), this);
    connect(connectAction, &QAction::triggered, this, [] { ReadWindowHost()->Connect(); });
    connectAction->setMenu(mConnectPopupMenu);
    connect(mConnectPopupMenu, &QMenu::aboutToShow, this, [this] {
        // Rebuilt each time it opens, so profiles that were added, removed or changed show up
        // without a restart.
        mConnectPopupMenu->clear();
        for (const QByteArray &caption : ConnectMenuCaptions()) {
            // Qt takes a single & as the mark of a shortcut letter, so it is doubled: "R&D" is
            // passed as "R&&D" and displayed as "R&D". The click handler captures the caption as
            // it was, which is the name the profile is found by.
            QAction *item = mConnectPopupMenu->addAction(toUi(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
            connect(item, &QAction::triggered, this, [this, caption] { ConnectItemClick(caption); });
        }
    });
    connectBar->addAction(connectAction);
    auto *disconnectAction = new QAction(QStringLiteral("Disconnect"), this);
    connect(disconnectAction, &QAction::triggered, this, [] { ReadWindowHost()->Disconnect(); });
    connectBar->addAction(disconnectAction);

    auto *navigation = addToolBar(QStringLiteral("Navigation"));
    navigation->setObjectName(QStringLiteral("NavigationToolBar"));
    auto historyMenu = [this](QMenu *menu, bool back) {
        // Filled on opening, so the entries match the history and the position of that moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, back] {
            menu->clear();
            for (int32_t index : back ? PrevMenuEntries() : NextMenuEntries()) {
                const int32_t textNo = History[index];
                QString caption = QString::number(textNo);
                QString hint;
                const TextStatPtr stat = GetTextStat(textNo);
                const TLyskomTextPtr text = GetText(textNo);
                // If the status or the text cannot be had, the entry shows just the number and can
                // still be chosen.
                if (stat && text) {
                    // The author and the subject are filled in by one arg call, so a "%3" inside
                    // an author's name is not taken for the place of the subject.
                    caption = QStringLiteral("%1 %2 %3").arg(textNo).arg(toUi(confName(stat->mAuthor)),
                                                                        toUi(text->Subject()));
                    hint = toUi(text->Subject());
                }
                QAction *item = menu->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
                item->setToolTip(hint);
                // The position is captured, not the text number, so a text that occurs twice in
                // the history leads back to the right place.
                connect(item, &QAction::triggered, this, [this, index] { HistoryItemClick(index); });
            }
        });
    };
    mPrevPopupMenu = new QMenu(this);
    mNextPopupMenu = new QMenu(this);
    historyMenu(mPrevPopupMenu, true);
    historyMenu(mNextPopupMenu, false);
    Action("ViewPrevTextAction")->setMenu(mPrevPopupMenu);
    Action("ViewNextTextAction")->setMenu(mNextPopupMenu);
    for (const char *name : {"ViewPrevTextAction", "ViewNextTextAction", "ReadNextAction", "ReadPreviousAction",
                             "WriteNewTextAction", "WriteLetterAction", "AddFootnoteAction", "FollowUpTextAction",
                             "PrivateReplyToTextAction"})
        navigation->addAction(Action(name));
    auto *editBar = addToolBar(QStringLiteral("Edit"));
    editBar->setObjectName(QStringLiteral("EditToolBar"));
    for (const char *name : {"SaveTextToDiskAction", "ClipboardCopyAction", "ReformatTextAction"})
        editBar->addAction(Action(name));
    DebugToolBar = addToolBar(QStringLiteral("DebugToolBar"));
    DebugToolBar->setObjectName(QStringLiteral("DebugToolBar"));
    DebugToolBar->addAction(debug);
    DebugToolBar->hide();
    // Must follow the last addToolBar, as it covers the bars that exist at this moment. FormCreate
    // runs later, so the controls it makes are not affected.
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setAllowedAreas(Qt::TopToolBarArea);
}
