/*
 * Shows the user's marks in a sortable list and previews the selected text, keeping server fetches
 * for both on worker threads. The loading worker reads the marks, gathers texts, statuses and
 * names batch by batch, and posts finished rows to the window thread, where widgets are touched.
 * Each worker posts its end as its last act, and the window then joins and frees it. At most one
 * loader and one preview run at a time: mWorker and mPreview are non-null from start until that
 * end is handled.
 */
#include "ui/find/viewmarksform.h"

#include "core/caches.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/textutils.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/listview.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/mainform.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QByteArray cp(const QString &text) { return Platform::toCp1252(text); }

class MarkItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // sortItems sets the header's sort column before it compares, so the column read here is
        // the one being sorted. An item outside a tree is compared by column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return MarksListCompare(*this, other, column) < 0;
    }
};

} // namespace

int MarksListCompare(const QTreeWidgetItem &a, const QTreeWidgetItem &b, int column)
{
    // The number columns are parsed before comparing, so 9 sorts before 10; as text, "10" would
    // come first.
    if (column <= 1)
        return CompareNumbers(StrToIntLax(cp(a.text(column))), StrToIntLax(cp(b.text(column))));
    return a.text(column).compare(b.text(column), Qt::CaseInsensitive);
}

// --- the worker ------------------------------------------------------------------------------

TAsyncUpdateMarkedTextsThread::~TAsyncUpdateMarkedTextsThread()
{
    // The thread must have ended before this object's members go, since Execute uses mForm and
    // mRow until it returns.
    Terminate();
    WaitFor(-1);
}

void TAsyncUpdateMarkedTextsThread::Post(std::function<void(TViewMarksForm *)> work)
{
    // The work runs later on the window thread, so it holds a weak pointer to the form and nothing
    // of the worker itself. If the form has been destroyed by then, the work is dropped.
    QPointer<TViewMarksForm> form = mForm;
    Core::PostToWindowThread([form, work = std::move(work)] {
        if (form)
            work(form);
    });
}

void TAsyncUpdateMarkedTextsThread::Execute()
{
    Post([](TViewMarksForm *form) { form->SetWorking(true); });
    const ILKTransactionPtr transaction = GetMarksRequest();
    // A failed request gives an empty list: the loop below doesn't run, but WorkerDone is still
    // posted, so the window leaves its working state.
    const QList<TMarkEntry> marks = ExecuteRequest(transaction) ? ReadMarksReply(transaction) : QList<TMarkEntry>();
    // Every batch's statuses and bodies go out at once; each batch takes its own answers.
    TPostedAhead ahead;
    QList<int32_t> marked;
    for (const TMarkEntry &mark : marks)
        marked.append(mark.TextNo);
    PostTextsAndStatsAhead(ahead, marked);
    // With 250 marks and a BatchSize of 100, the batches start at 0, 100 and 200, and the last
    // holds 50. Termination is checked here and again before each mark, so a stopped worker may
    // leave a partial list.
    for (qsizetype first = 0; first < marks.size() && !Terminated(); first += BatchSize) {
        const QList<TMarkEntry> batch = marks.mid(first, BatchSize);
        QList<int32_t> texts;
        for (const TMarkEntry &mark : batch)
            texts.append(mark.TextNo);
        PrefetchTextsAndStats(texts);
        QList<int32_t> names;
        for (int32_t textNo : texts) {
            // This pass only gathers names, so it uses the statuses already held and passes over
            // the others; the row loop below asks for each status itself.
            const TextStatPtr status = HasTextStat(textNo) ? GetTextStat(textNo) : nullptr;
            if (!status)
                continue;
            names.append(status->mAuthor);
            status->ForEachMiscInfo<TMiscInfoRcpt>([&](TMiscInfoRcpt *item) { names.append(item->mConfNo); });
        }
        // Author and recipient names for the whole batch are requested together, before the rows
        // look them up one at a time.
        PrefetchConfNames(names);
        for (const TMarkEntry &mark : batch) {
            if (Terminated())
                break;
            // Starts from an empty row, so a text that can't be fetched shows a blank subject
            // instead of the one from the mark before.
            mRow = TMarkedTextRow();
            mRow.TextNo = mark.TextNo;
            mRow.MarkType = mark.Type;
            if (const TLyskomTextPtr text = GetText(mark.TextNo))
                mRow.Subject = text->Subject();
            const TextStatPtr status = GetTextStat(mark.TextNo);
            // Without a status there is no author and no recipient list, so the mark gets no row.
            if (!status)
                continue;
            GetConfNameOrUnknown(status->mAuthor, mRow.AuthorName);
            QList<int32_t> recipients;
            // Plain recipients only: carbon and blind copies are kinds of their own.
            status->ForEachMiscInfo<TMiscInfoRcpt>([&](TMiscInfoRcpt *item) { recipients.append(item->mConfNo); });
            // A text with two plain recipients gives two rows that differ only in the recipient
            // column; one with none gives no row.
            for (int32_t recipient : recipients) {
                GetConfNameOrUnknown(recipient, mRow.RecipientName);
                // The posted work needs its own copy, because mRow is overwritten for the next
                // recipient, possibly before the window has run it.
                const TMarkedTextRow row = mRow;
                Post([row](TViewMarksForm *form) { form->AddRow(row); });
            }
        }
    }
    // Must stay the last post: WorkerDone waits for this thread and deletes it, so nothing after
    // it may use the object.
    TAsyncUpdateMarkedTextsThread *self = this;
    Post([self](TViewMarksForm *form) { form->WorkerDone(self); });
}

// --- the window ------------------------------------------------------------------------------

TViewMarksForm::TViewMarksForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ViewMarksForm"));
    setWindowTitle(QStringLiteral("Marked texts"));
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QHBoxLayout;
    AttachButton = new QToolButton(this);
    AttachButton->setText(QStringLiteral("Attach"));
    AttachButton->setToolTip(QStringLiteral("Attach/Detach"));
    WorkingLabel = new QLabel(this);
    WorkingLabel->setTextFormat(Qt::PlainText);
    panel->addWidget(AttachButton);
    panel->addWidget(WorkingLabel, 1);
    layout->addLayout(panel);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    ListView1 = new QTreeWidget(splitter);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setHeaderLabels({QStringLiteral("Text #"), QStringLiteral("Mark type"), QStringLiteral("Subject"),
                                QStringLiteral("Author"), QStringLiteral("Receipient")});
    ListView1->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ListView1->header()->setSectionsClickable(true);
    RichEdit1 = new TLyskomTextEdit(splitter);
    RichEdit1->setReadOnly(true);
    RichEdit1->SetAutoWrap(false);
    RichEdit1->SetShowLine(false);
    layout->addWidget(splitter, 1);

    PopupMenu1 = new QMenu(this);
    View1 = PopupMenu1->addAction(QStringLiteral("&View"));
    Delete1 = PopupMenu1->addAction(QStringLiteral("&Delete"));
    Changetype1 = PopupMenu1->addAction(QStringLiteral("Change &type"));
    PopupMenu1->addSeparator();
    Copy1 = PopupMenu1->addAction(QStringLiteral("&Copy"));
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Copylist1 = PopupMenu1->addAction(QStringLiteral("&Copy list"));
    Copylist1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    for (QAction *action : {Copy1, Copylist1}) {
        // The shortcuts act only while the list itself has the focus, which leaves Ctrl+C in the
        // preview to the text control. For that the actions must belong to the list as well as to
        // the menu.
        action->setShortcutContext(Qt::WidgetShortcut);
        ListView1->addAction(action);
    }
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
    connect(View1, &QAction::triggered, this, [this] { View1Click(); });
    connect(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
    connect(Changetype1, &QAction::triggered, this, [this] { Changetype1Click(); });
    connect(Copy1, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView1, true); });
    connect(Copylist1, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView1, false); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { View1Click(); });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1Change(); });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListView1ColumnClick(column); });
    connect(AttachButton, &QToolButton::clicked, this, [this] { AttachButtonClick(); });
    resize(640, 480);
}

TViewMarksForm::~TViewMarksForm()
{
    // Deleting a worker stops and joins it, so this may wait for a load in progress. A running
    // preview is joined the same way when mPreview is destroyed after this body.
    qDeleteAll(mFinished);
    delete mWorker;
}

void TViewMarksForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // only a show made by the program reloads the list.
    if (!event->spontaneous())
        RefreshMarks();
}

bool TViewMarksForm::Attached() const { return qobject_cast<QMdiSubWindow *>(parentWidget()) != nullptr; }

void TViewMarksForm::closeEvent(QCloseEvent *event)
{
    // When attached, the parent is the MDI frame. Ignoring the event keeps the form alive inside
    // it, and the frame is minimised instead.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        event->ignore();
        sub->showMinimized();
        return;
    }
    QWidget::closeEvent(event);
}

void TViewMarksForm::HideWindow()
{
    // Hiding only the form would leave its empty frame visible in the MDI area.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->hide();
    else
        hide();
}

void TViewMarksForm::StopWorker()
{
    // Only asks the worker to stop. mWorker stays set until WorkerDone runs, so Loading() remains
    // true meanwhile.
    if (mWorker)
        mWorker->Terminate();
}

void TViewMarksForm::RefreshMarks()
{
    // While a load is running the call does nothing; the rows already listed stay and no second
    // worker is started.
    if (mWorker)
        return;
    ListView1->clear();
    mWorker = new TAsyncUpdateMarkedTextsThread(this);
    mWorker->start();
}

QTreeWidgetItem *TViewMarksForm::Selected() const
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TViewMarksForm::View1Click()
{
    QTreeWidgetItem *item = Selected();
    // Column 0 holds the text number as AddRow wrote it. No selection gives 0, which the check
    // below turns away.
    const int32_t textNo = item ? StrToIntLax(cp(item->text(0))) : 0;
    if (textNo <= 0)
        return;
    Core::ReadingWindow()->ShowText(textNo, true);
    if (QWidget *reading = ReadArticleForm.data()) {
        reading->activateWindow();
        reading->setFocus();
    }
}

void TViewMarksForm::Delete1Click()
{
    QTreeWidgetItem *item = Selected();
    if (!item)
        return;
    // The row goes only when the unmark request succeeded, so a failure leaves the list as it was.
    if (ExecuteRequest(UnmarkTextRequest(StrToIntLax(cp(item->text(0))))))
        delete item;
}

void TViewMarksForm::Changetype1Click()
{
    QTreeWidgetItem *item = Selected();
    if (!item)
        return;
    const int32_t textNo = StrToIntLax(cp(item->text(0)));
    const std::optional<QByteArray> answer = Core::InputBox("Change mark type", "New mark type (0-255)");
    if (!answer)
        return;
    bool ok = false;
    // Blanks around the number are accepted; an empty answer, "12a", -1 or 256 ends the command
    // with nothing sent.
    const int type = answer->trimmed().toInt(&ok, 10);
    if (!ok || type < 0 || type > 255)
        return;
    if (ExecuteRequest(MarkTextRequest(textNo, type)))
        RefreshMarks();
}

void TViewMarksForm::AttachButtonClick()
{
    QMdiArea *area = MainForm ? MainForm->MdiArea() : nullptr;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // Back to a window of its own; the empty frame goes.
        sub->setWidget(nullptr);
        // The form must be out of the frame before the frame is deleted, or it would be destroyed
        // as its child. setParent also hides the widget, hence the show() below, which makes
        // showEvent reload the marks.
        setParent(MainForm.data(), Qt::Window);
        sub->deleteLater();
        show();
    } else if (area) {
        QMdiSubWindow *sub = area->addSubWindow(this);
        // The frame follows the form: when the form is destroyed while attached, its frame is
        // deleted too.
        connect(this, &QObject::destroyed, sub, &QObject::deleteLater);
        sub->show();
        show();
    }
}

TMarkPreviewThread::~TMarkPreviewThread()
{
    Terminate();
    WaitFor(-1);
}

void TMarkPreviewThread::Execute()
{
    const TLyskomTextPtr text = GetText(mTextNo);
    const QByteArray body = text ? ReformatParagraphs(text->Body()) : QByteArray();
    QPointer<TViewMarksForm> form = mForm;
    // The posted work carries its values by copy, because PreviewFetched destroys this thread
    // object while that work is still running.
    const int32_t textNo = mTextNo;
    const bool found = text != nullptr;
    Core::PostToWindowThread([form, textNo, found, body] {
        if (form)
            form->PreviewFetched(textNo, found, body);
    });
}

void TViewMarksForm::ListView1Change()
{
    QTreeWidgetItem *item = Selected();
    if (!item)
        return;
    // The body comes from a worker; a selection made meanwhile is fetched next.
    mPreviewWanted = StrToIntLax(cp(item->text(0)));
    // Only the latest choice is kept. If 10 is being fetched while the user selects 20 and then
    // 30, mPreviewWanted ends at 30 and 20 is never fetched.
    if (!mPreview)
        StartPreview(mPreviewWanted);
}

void TViewMarksForm::StartPreview(int32_t textNo)
{
    mPreview = std::make_unique<TMarkPreviewThread>(this, textNo);
    mPreview->start();
}

void TViewMarksForm::PreviewFetched(int32_t textNo, bool found, const QByteArray &body)
{
    // Posted as the worker's last act: it ends at once.
    mPreview.reset();
    // The selection may have moved during the fetch, so the body is shown only if its text is
    // still selected. If 10 arrives while 30 is selected, 10 is discarded and 30 is started. A
    // failed fetch leaves the old preview in place and isn't repeated, since shown then equals
    // textNo.
    QTreeWidgetItem *item = Selected();
    const int32_t shown = item ? StrToIntLax(cp(item->text(0))) : 0;
    if (found && textNo == shown)
        RichEdit1->setPlainText(Platform::fromCp1252(body));
    if (shown > 0 && mPreviewWanted == shown && shown != textNo)
        StartPreview(shown);
}

void TViewMarksForm::ListView1ColumnClick(int column)
{
    // A second click on the same column reverses the order, and another column starts ascending.
    // As mSortColumn begins at 0, the very first click on column 0 sorts descending.
    if (column == mSortColumn) {
        mSortDescending = !mSortDescending;
    } else {
        mSortColumn = column;
        mSortDescending = false;
    }
    ListView1->sortItems(mSortColumn, mSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TViewMarksForm::AddRow(const TMarkedTextRow &row)
{
    // The item is appended at the end. Automatic sorting isn't switched on, so rows arriving after
    // a header click stay unsorted until the next click.
    auto *item = new MarkItem(ListView1);
    item->setText(0, QString::number(row.TextNo));
    item->setText(1, QString::number(row.MarkType));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(2, Platform::fromCp1252(row.Subject));
    item->setText(3, Platform::fromCp1252(row.AuthorName));
    item->setText(4, Platform::fromCp1252(row.RecipientName));
}

void TViewMarksForm::SetWorking(bool working)
{
    WorkingLabel->setText(working ? QStringLiteral("Working") : QString());
}

void TViewMarksForm::WorkerDone(TAsyncUpdateMarkedTextsThread *worker)
{
    SetWorking(false);
    // Clearing mWorker lets RefreshMarks start a new load and is what StopAndJoin waits for.
    if (worker == mWorker)
        mWorker = nullptr;
    mFinished.append(worker);
    FreeFinished();
}

bool TViewMarksForm::StopAndJoin(int boundMs)
{
    if (mWorker)
        mWorker->Terminate();
    if (mPreview)
        mPreview->Terminate();
    // Both hand their end over as their last act.
    Platform::waitLocallyUntil([this] { return !mWorker && !mPreview; }, boundMs);
    // The pointers are cleared by WorkerDone and PreviewFetched, which run on this thread during
    // the local wait. On a timeout the result is false and the remaining workers still belong to
    // the window.
    return !mWorker && !mPreview;
}

void TViewMarksForm::FreeFinished()
{
    // The list is emptied before any waiting, so a nested call finds nothing and no worker is
    // deleted twice.
    const QList<TAsyncUpdateMarkedTextsThread *> finished = std::exchange(mFinished, {});
    for (TAsyncUpdateMarkedTextsThread *worker : finished) {
        // The worker may still be returning from Execute after posting its end, so its thread is
        // joined before the object is deleted.
        worker->WaitFor(-1);
        delete worker;
    }
}
