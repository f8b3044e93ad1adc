/*
 * Builds the window that shows property rows above membership rows, and ties its lifetime to a
 * worker thread that fills it. A worker's data arrives through AddStatRows and AddMemberRow, and
 * header clicks re-sort the lower list through MemberItem and StatsMemberCompare. WatchWorker,
 * closeEvent and FreeIfDone share mWatched, mClosed and mFreeWhenClosed, so that a window marked
 * with FreeWhenClosed is deleted only when it is closed and its worker has finished, in whichever
 * order the two happen. WatchWorker has to be called before the worker starts.
 */
#include "ui/stats/statslists.h"

#include "core/lyskomconference.h"
#include "core/lyskomtext.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/listview.h"
#include "platform/threads.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QByteArray cp(const QString &text) { return Platform::toCp1252(text); }

// Lower-casing both sides first makes the order ignore case, whatever the locale's own rule for
// case is.
int compareTexts(const QString &a, const QString &b) { return QString::localeAwareCompare(a.toLower(), b.toLower()); }

// Sorted by the window's comparison, in its direction.
class MemberItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const QTreeWidget *tree = treeWidget();
        const int column = tree ? tree->sortColumn() : 0;
        // The direction travels as a property on the tree because an item knows only its tree, not
        // the form. Before the first header click the property is unset and reads as 0, which
        // counts as ascending.
        const int direction = tree ? tree->property("sortDirection").toInt() : 1;
        return StatsMemberCompare(*this, other, column) * (direction < 0 ? -1 : 1) < 0;
    }
};

} // namespace

QStringList StatsMemberRowTexts(const TStatsMemberRow &row)
{
    // Each word carries its own trailing space, so the flags can be joined in any combination: an
    // invited secret member gives "Invitation Secret ".
    QByteArray type;
    if (row.Invitation)
        type += "Invitation ";
    if (row.Passive)
        type += "Passive ";
    if (row.Secret)
        type += "Secret ";
    // The cells for adder and time depend on the number alone, so an AddedByName or AddedAt set
    // beside AddedBy 0 is not shown.
    const bool added = row.AddedBy != 0;
    return {QString::number(row.Number),
            Platform::fromCp1252(row.Name),
            QString::number(row.Priority),
            QString::number(row.Unread),
            QString::number(row.LastTextRead),
            added ? Platform::fromCp1252(row.AddedByName) : QString(),
            added ? Platform::fromCp1252(DumpDateTime(row.AddedAt)) : QString(),
            Platform::fromCp1252(type)};
}

// Columns 0 and 2 to 4 are compared as numbers parsed back from the cell text, so 9 sorts before
// 10, where a text comparison would put "10" first. The other columns compare their displayed
// text.
int StatsMemberCompare(const QTreeWidgetItem &a, const QTreeWidgetItem &b, int column)
{
    auto number = [](const QTreeWidgetItem &item, int c) { return StrToIntLax(cp(item.text(c))); };
    // A column of -1 lands here too and sorts by number. There is no tie-break on this path.
    if (column <= 0)
        return CompareNumbers(number(a, 0), number(b, 0));
    int result = 0;
    if (column >= 2 && column <= 4)
        result = CompareNumbers(number(a, column), number(b, column));
    else
        result = compareTexts(a.text(column), b.text(column));
    // Equal cells fall back to the name: two rows with priority 100 appear alphabetically. Column
    // 1 is left out because that comparison has just been made. The caller's direction turns the
    // tie-break round as well.
    if (result == 0 && column != 1)
        result = compareTexts(a.text(1), b.text(1));
    return result;
}

TStatisticsListsForm::TStatisticsListsForm(QWidget *parent, const QString &nameHeading) : QWidget(parent, Qt::Window)
{
    auto *layout = new QVBoxLayout(this);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    StatListView = new QTreeWidget(Splitter1);
    StatListView->setObjectName(QStringLiteral("StatListView"));
    StatListView->setRootIsDecorated(false);
    StatListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StatListView->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    StatListView->setColumnWidth(0, 150);
    StatListView->setColumnWidth(1, 250);
    MemberList = new QTreeWidget(Splitter1);
    MemberList->setRootIsDecorated(false);
    MemberList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MemberList->setHeaderLabels({QStringLiteral("#"), nameHeading, QStringLiteral("Prio"), QStringLiteral("Unread texts"),
                                 QStringLiteral("Last text read"), QStringLiteral("Added by"), QStringLiteral("Added at"),
                                 QStringLiteral("Membership type")});
    MemberList->setColumnWidth(1, 200);
    // Sorting is driven by the sectionClicked handler below, and a header sends that signal only
    // while its sections are clickable. Qt's own automatic sorting stays off, so new rows keep
    // their order of arrival.
    MemberList->header()->setSectionsClickable(true);
    Splitter1->setSizes({150, 350});
    layout->addWidget(Splitter1, 1);
    StatusBar1 = new QStatusBar(this);
    layout->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    Copy1 = PopupMenu1->addAction(QStringLiteral("&Copy"));
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Copylist1 = PopupMenu1->addAction(QStringLiteral("Copy &list"));
    Copylist1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    for (QTreeWidget *list : {StatListView, MemberList}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives in the coordinates of the list's viewport, not of the list with its
        // header, so the viewport has to do the mapping.
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint &at) { PopupMenu1->popup(list->viewport()->mapToGlobal(at)); });
    }
    for (QAction *action : {Copy1, Copylist1}) {
        // The shortcuts work only while the focus is in this window or its children. An action's
        // shortcut is also dead until the action belongs to a widget, hence addAction on the form
        // besides the menu.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
    connect(Copylist1, &QAction::triggered, this, [this] { Copylist1Click(); });
    connect(MemberList->header(), &QHeaderView::sectionClicked, this, [this](int column) { MemberListColumnClick(column); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(604, 565);
}

void TStatisticsListsForm::WatchWorker(Platform::Thread *worker)
{
    mWatched = worker;
    mClosed = false;
    // The form is the connection's context, so the call runs on the form's thread although the
    // worker finishes on another one, and it is dropped if the form has gone.
    connect(worker, &QThread::finished, this, [this] { FreeIfDone(); });
}

void TStatisticsListsForm::FreeWhenClosed()
{
    mFreeWhenClosed = true;
}

bool TStatisticsListsForm::StopAndJoin(int boundMs)
{
    // No worker counts as ended. Otherwise the result is that of the bounded wait, and false means
    // the worker may still be using its data.
    if (!mWatched)
        return true;
    mWatched->Terminate();
    return Platform::waitLocally(mWatched, boundMs);
}

void TStatisticsListsForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Without FreeWhenClosed a close only hides the window: the worker keeps running and the rows
    // stay for the next show.
    if (!mFreeWhenClosed)
        return;
    mClosed = true;
    if (mWatched)
        mWatched->Terminate();
    FreeIfDone();
}

void TStatisticsListsForm::FreeIfDone()
{
    // Called both on close and when the worker ends; the later of the two finds every condition
    // true. deleteLater is needed because the callers are still inside one of the form's own
    // handlers.
    if (mFreeWhenClosed && mClosed && (!mWatched || mWatched->isFinished()))
        deleteLater();
}

void TStatisticsListsForm::AddStatRows(const TStatRows &rows)
{
    for (const auto &[label, value] : rows) {
        auto *item = new QTreeWidgetItem(StatListView);
        item->setText(0, Platform::fromCp1252(label));
        item->setText(1, Platform::fromCp1252(value));
    }
}

void TStatisticsListsForm::AddMemberRow(const TStatsMemberRow &row)
{
    auto *item = new MemberItem(MemberList);
    const QStringList texts = StatsMemberRowTexts(row);
    for (int i = 0; i < texts.size(); ++i)
        item->setText(i, texts[i]);
}

void TStatisticsListsForm::MemberListColumnClick(int column)
{
    // SortColumn starts at 2 and SortDirection at 1, so a first click on "Prio" gives direction
    // -1, while a first click on column 3 sets column 3 and keeps direction 1.
    if (column == SortColumn)
        SortDirection = -SortDirection;
    else
        SortColumn = column;
    MemberList->setProperty("sortDirection", SortDirection);
    // The order passed to Qt stays ascending because MemberItem applies the direction itself;
    // passing a descending order too would reverse it twice.
    MemberList->sortItems(SortColumn, Qt::AscendingOrder);
}

void TStatisticsListsForm::Copy1Click()
{
    // One menu and one pair of shortcuts serve both lists, so the focus decides which list is
    // copied. With the focus elsewhere nothing happens, and the check is also what makes the cast
    // valid.
    QWidget *focus = QApplication::focusWidget();
    if (focus == StatListView || focus == MemberList)
        CopyListViewToClipboard(static_cast<QTreeWidget *>(focus), true);
}

void TStatisticsListsForm::Copylist1Click()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == StatListView || focus == MemberList)
        CopyListViewToClipboard(static_cast<QTreeWidget *>(focus), false);
}
