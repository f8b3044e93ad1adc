/*
 * Shows the conferences in Matches as rows, narrows them by a typed substring and leaves the
 * picked number in ChosenNumber. The first showing starts a worker on its own copy of Matches;
 * UpdateList() then builds the rows and fills in the statistics of conferences that are cached.
 * The worker loads one conference after another and posts each number back to the window thread,
 * where FillStatistics() finds the row through RowOfNumber. Rows and that map are touched by the
 * window thread alone. Matches has to be set before the dialog is first shown, or the worker gets
 * nothing to load.
 */
#include "ui/logon/choosenameform.h"

#include "core/caches.h"
#include "core/lyskomconference.h"
#include "core/mainwindowhost.h"
#include "core/readingwindow.h"
#include "core/utilities.h"

#include "platform/cp1252.h"
#include "platform/gui/listview.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order is that of the header labels set in the constructor. NameItem sorts the columns from
// MemberCountColumn on as numbers, so a new text column belongs before it.
enum Column { NameColumn, LastTextColumn, CreatedColumn, MemberCountColumn, TextCountColumn, NumberColumn };

QIcon legendIcon(int image)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents; without this the corners around the shape could show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(image == 0 ? QColor(0, 128, 0) : QColor(160, 0, 0));
    painter.setPen(Qt::NoPen);
    if (image == 0)
        painter.drawEllipse(3, 3, 10, 10);
    else
        painter.drawRect(3, 3, 10, 10);
    return QIcon(pixmap);
}

class NameItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // The tree's sort column comes from its header, which sortItems() sets before it compares;
        // an item outside a tree compares by its name column.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QString a = text(column), b = other.text(column);
        // Numbers as text would sort wrongly: "10" comes before "9" as a string, but 9 < 10 is
        // what the user expects.
        if (column >= MemberCountColumn)
            return StrToIntLax(Platform::toCp1252(a)) < StrToIntLax(Platform::toCp1252(b));
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    }
};

QString shortDate(const QDateTime &time)
{
    // An invalid time gives an empty cell.
    return time.isValid() ? QLocale::system().toString(time.date(), QLocale::ShortFormat) : QString();
}

} // namespace

TConfStatGatherThread::~TConfStatGatherThread()
{
    // The stop is requested before the wait; otherwise the wait would last until the whole work
    // list is done.
    Terminate();
    WaitFor(-1);
}

void TConfStatGatherThread::Execute()
{
    // The stop request is looked at between conferences only, so a load under way is finished
    // first.
    while (!WorkList.isEmpty() && !Terminated()) {
        const int32_t number = WorkList.first().conf_no;
        // Atomic, so that another thread can read which conference is being loaded.
        Current = number;
        if (const TLyskomConferencePtr conference = GetConference(number))
            conference->LoadFull();
        // Handed over without waiting; a dialog that is gone by then gets nothing.
        QPointer<TChooseNameForm> form = Form;
        // The number and the guarded pointer are captured by value, as the lambda may run after
        // this pass of the loop, or the thread itself, has ended. The pointer is tested on the
        // window thread.
        Core::PostToWindowThread([form, number] {
            if (form)
                form->FillStatistics(number);
        });
        WorkList.removeFirst();
    }
}

TChooseNameForm::TChooseNameForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Select name"));
    resize(394, 413);
    auto *layout = new QVBoxLayout(this);

    auto *matching = new QGroupBox(QStringLiteral("&Matching names"), this);
    auto *matchingLayout = new QVBoxLayout(matching);
    ConfListView = new QTreeWidget(matching);
    ConfListView->setObjectName(QStringLiteral("ConfListView"));
    ConfListView->setRootIsDecorated(false);
    ConfListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ConfListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ConfListView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Last text"), QStringLiteral("Created"),
                                   QStringLiteral("Member count"), QStringLiteral("Text count"),
                                   QStringLiteral("Conf number")});
    ConfListView->setColumnWidth(NameColumn, 200);
    ConfListView->setColumnWidth(LastTextColumn, 100);
    ConfListView->setColumnWidth(CreatedColumn, 100);
    ConfListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ConfListView->header()->setSectionsClickable(true);
    ConfListView->header()->setSortIndicatorShown(true);
    matchingLayout->addWidget(ConfListView);
    layout->addWidget(matching, 1);

    auto *filter = new QGroupBox(QStringLiteral("&Filter"), this);
    auto *filterLayout = new QHBoxLayout(filter);
    FilterEdit = new QLineEdit(filter);
    auto *substring = new QLabel(QStringLiteral("&Substring:"), filter);
    substring->setBuddy(FilterEdit);
    filterLayout->addWidget(substring);
    filterLayout->addWidget(FilterEdit);
    layout->addWidget(filter);

    auto *bottom = new QHBoxLayout;
    Legend = new QListWidget(this);
    Legend->setFrameShape(QFrame::NoFrame);
    Legend->setFocusPolicy(Qt::NoFocus);
    Legend->addItem(new QListWidgetItem(legendIcon(0), QStringLiteral("Member")));
    Legend->addItem(new QListWidgetItem(legendIcon(1), QStringLiteral("Closed")));
    Legend->setFixedHeight(44);
    bottom->addWidget(Legend, 1);
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    PresentationButton = new QPushButton(QStringLiteral("Presentation"), this);
    bottom->addWidget(OkButton);
    bottom->addWidget(CancelButton);
    bottom->addWidget(PresentationButton);
    layout->addLayout(bottom);

    PopupMenu = new QMenu(this);
    QAction *copy = PopupMenu->addAction(QStringLiteral("&Copy"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    QAction *copyList = PopupMenu->addAction(QStringLiteral("&Copy list"));
    copyList->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    ConfListView->addAction(copy);
    ConfListView->addAction(copyList);
    // With the widget context the shortcuts work while the list has the focus, so Ctrl+C in the
    // filter field still copies the text there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    copyList->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopyListViewToClipboard(ConfListView, true); });
    connect(copyList, &QAction::triggered, this, [this] { CopyListViewToClipboard(ConfListView, false); });
    // A scroll area reports the position in viewport coordinates, hence the mapping through
    // viewport() and not through the list itself.
    connect(ConfListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu->popup(ConfListView->viewport()->mapToGlobal(at)); });

    connect(FilterEdit, &QLineEdit::textChanged, this, [this] { UpdateList(); });
    // The choice is taken before accept(), so ChosenNumber is ready when the dialog returns. With
    // no row selected the dialog is still accepted, with 0.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        TakeChoice();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ConfListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        TakeChoice();
        accept();
    });
    // This sets ChosenNumber too and leaves the dialog open. A later Cancel does not reset it, so
    // a caller has to go by the dialog's result before it uses the number.
    connect(PresentationButton, &QPushButton::clicked, this, [this] {
        TakeChoice();
        if (ChosenNumber > 0)
            Core::MainWindowHost()->ShowPresentation(ChosenNumber);
        else
            QApplication::beep();
    });
    connect(ConfListView->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
}

TChooseNameForm::~TChooseNameForm()
{
    // Not waited for: its current request may wait on a server that does not answer. It
    // stops at its next step; what it hands over finds the dialog gone.
    Platform::retireWorker(GatherThread);
    GatherThread = nullptr;
}

void TChooseNameForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the dialog again keeps the first worker; its list is not renewed.
    if (!GatherThread) {
        GatherThread = new TConfStatGatherThread;
        // The list and the form are set before start(), since Execute() reads both without a lock.
        GatherThread->WorkList = Matches;
        GatherThread->Form = this;
        GatherThread->start();
    }
    UpdateList();
}

void TChooseNameForm::UpdateList()
{
    // clear() deletes the rows, so the pointers to them go first.
    RowOfNumber.clear();
    ConfListView->clear();
    ChosenNumber = 0;
    // Both sides are turned to upper case, which makes the match ignore case: "kom" finds
    // "LysKOM". An empty filter keeps every match.
    const QString filter = FilterEdit->text().toUpper();
    for (const ConfZInfoType &match : Matches) {
        const QString name = Platform::fromCp1252(match.name);
        if (!filter.isEmpty() && !name.toUpper().contains(filter))
            continue;
        auto *row = new NameItem(ConfListView);
        row->setText(NameColumn, name);
        row->setText(NumberColumn, QString::number(match.conf_no));
        // A number that occurs twice gets two rows, but the map keeps the first, and that is the
        // row the statistics go to. The entry must exist before FillStatistics() is called below.
        if (!RowOfNumber.contains(match.conf_no))
            RowOfNumber.insert(match.conf_no, row);
        // Membership wins over the closed mark: a closed conference one is a member of shows the
        // green circle.
        if (GetMembership(match.conf_no))
            row->setIcon(NameColumn, legendIcon(0));
        else if (match.rd_prot)
            row->setIcon(NameColumn, legendIcon(1));
        // The worker passes each conference once, so rows rebuilt after a change of the filter get
        // their statistics back here.
        if (IsConferenceCached(match.conf_no))
            FillStatistics(match.conf_no);
    }
    // The first row becomes current and selected, so Ok has a choice right away.
    if (ConfListView->topLevelItemCount() > 0)
        ConfListView->setCurrentItem(ConfListView->topLevelItem(0));
}

void TChooseNameForm::FillStatistics(int32_t number)
{
    // A number that the filter has hidden has no row; its result is dropped, and the row is filled
    // from the cache once it is shown again.
    QTreeWidgetItem *row = RowOfNumber.value(number);
    if (!row)
        return;
    const TLyskomConferencePtr conference = GetConference(number);
    if (!conference)
        return;
    // Only what is loaded already: the window thread does not wait for the server here.
    TLockableGuard guard(*conference);
    if (!conference->bFullLoaded)
        return;
    row->setText(LastTextColumn, shortDate(conference->mLastWritten));
    row->setText(CreatedColumn, shortDate(conference->mCreationTime));
    row->setText(MemberCountColumn, QString::number(conference->mMemberCount));
    row->setText(TextCountColumn, QString::number(conference->mTextCount));
}

void TChooseNameForm::TakeChoice()
{
    QTreeWidgetItem *row = ConfListView->currentItem();
    // A tree can have a current row that is not selected, so both are asked. The number is read
    // back from the cell that UpdateList() wrote.
    ChosenNumber = row && row->isSelected() ? row->text(NumberColumn).toInt() : 0;
}

void TChooseNameForm::SortBy(int column)
{
    // A second click on a column turns its order round; another column starts ascending.
    // SortColumn starts at 0, so the very first click on the name column sorts descending.
    if (column == SortColumn)
        SortDescending = !SortDescending;
    else {
        SortColumn = column;
        SortDescending = false;
    }
    Sort();
}

void TChooseNameForm::Sort()
{
    ConfListView->sortItems(SortColumn, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
