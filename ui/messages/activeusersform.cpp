/*
 * Lists the sessions that are logged on, filled by a worker thread and kept current by messages
 * about single sessions. A refresh asks the server for the sessions, hands the window the basic
 * rows, then looks up names and client facts and hands those over in batches. Rows are changed on
 * the window thread, which the worker reaches through CallOnWindowThread or PostToWindowThread.
 * Two counters sort out late results: mEpoch rises at each disconnect, so older results are
 * dropped, and mRowChanges numbers the session messages, so a reply cannot remove a login newer
 * than its request.
 */
#include "ui/messages/activeusersform.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/membershiploading.h"
#include "core/namelookup.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usercommands.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/standardicons.h"
#include "platform/gui/listview.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/messages/messagesform.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The header labels, DesignWidths and the numbered settings keys (0 to 8) all follow this count.
constexpr int ColumnCount = 9;
// The design widths; 50 is the list's default column width.
constexpr int DesignWidths[ColumnCount] = {50, 200, 200, 100, 50, 50, 150, 150, 50};
// Rows handed to the window thread at a time while names come in.
constexpr int NamesBatch = 50;

QString toUi(const QByteArray &text)
{
    return Platform::fromCp1252(text);
}

QByteArray fromUi(const QString &text)
{
    return Platform::toCp1252(text);
}

int compareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}


} // namespace

// FillRows asks for parentheses when UserActiveUsed is false. IdleTimerTimer later reads that
// choice back from the cell's first character, so the opening parenthesis must stay first.
QByteArray IdleText(int seconds, bool inParentheses)
{
    const QByteArray duration = DurationToStr(seconds);
    return inParentheses ? "(" + duration + ")" : duration;
}

// --- a row -------------------------------------------------------------------------------------

TActiveUserItem::TActiveUserItem(int32_t session, const int *sortColumn)
    : QTreeWidgetItem(UserType + 1), mSortColumn(sortColumn)
{
    for (int i = 0; i < ColumnCount; ++i)
        setText(i, QString());
    setText(0, QString::number(session));
}

int32_t TActiveUserItem::Session() const
{
    // The first column's text is the only place the session number is kept, so that cell must hold
    // nothing but the number.
    return StrToIntLax(fromUi(text(0)));
}

bool TActiveUserItem::operator<(const QTreeWidgetItem &other) const
{
    // The cast relies on AddRow being how rows enter the list, which makes each one a
    // TActiveUserItem.
    const auto &row = static_cast<const TActiveUserItem &>(other);
    // The column is read through a pointer into the form, so a header click changes the order of
    // all rows without touching them. Without the pointer rows compare by session.
    const int column = mSortColumn ? *mSortColumn : 0;
    int result = 0;
    switch (column) {
    case TActiveUsersForm::ColSession:
        // Compared as numbers: session 9 comes before 10, which text order would reverse.
        return Session() < row.Session();
    case TActiveUsersForm::ColUser:
        result = compareText(text(1), row.text(1));
        if (result == 0)
            return Session() < row.Session();
        return result < 0;
    case TActiveUsersForm::ColIdle:
        // The seconds are compared, not the formatted text, which may also begin with a
        // parenthesis. Equal times fall back to the user's name.
        if (IdleValue != row.IdleValue)
            return IdleValue < row.IdleValue;
        return compareText(text(1), row.text(1)) < 0;
    default:
        result = compareText(text(column), row.text(column));
        if (result == 0)
            return compareText(text(1), row.text(1)) < 0;
        return result < 0;
    }
}

// --- the worker ----------------------------------------------------------------------------------

TAsyncUpdateActiveUsersThread::TAsyncUpdateActiveUsersThread(TActiveUsersForm *form) : mForm(form) {}

TAsyncUpdateActiveUsersThread::~TAsyncUpdateActiveUsersThread()
{
    // The thread must have ended before its members go. This wait does not serve the window
    // thread's queue, so the form waits in its own way first, before it destroys the worker.
    Terminate();
    wait();
}

void TAsyncUpdateActiveUsersThread::RequestName(int32_t session, int32_t person)
{
    // The entry and the flag change under one lock, and NamePending clears both under the same
    // lock, so a request cannot slip in between and be forgotten. Nothing is looked up here, so
    // the window thread returns at once.
    std::lock_guard<std::mutex> guard(mPendingLock);
    mPendingNames.append({session, person});
    mHasPending = true;
}

void TAsyncUpdateActiveUsersThread::NamePending()
{
    QList<QPair<int32_t, int32_t>> pending;
    {
        std::lock_guard<std::mutex> guard(mPendingLock);
        // The whole queue is taken in one step and the lock released before the slow lookups. A
        // login that arrives meanwhile sets the flag again and is served on the next pass.
        pending.swap(mPendingNames);
        mHasPending = false;
    }
    // The epoch travels with each posted name, so ShowPersonName can drop it if the connection has
    // ended since.
    const int epoch = mForm->Epoch();
    // The names of every login waiting are asked for together; each row then takes its own
    // from the cache (one that failed is asked again on its own).
    QList<int32_t> people;
    for (const auto &entry : std::as_const(pending))
        people.append(entry.second);
    PrefetchConfNames(people);
    for (const auto &[session, person] : pending) {
        if (Terminated())
            return;
        QByteArray name;
        GetConfNameOrUnknown(person, name);
        TActiveUsersForm *form = mForm;
        // Posted rather than called, so the worker goes on without waiting. The guarded pointer
        // turns null if the form is deleted before the posted call runs.
        Core::PostToWindowThread([form = QPointer<TActiveUsersForm>(form), session, person, name, epoch] {
            if (form)
                form->ShowPersonName(session, person, name, epoch);
        });
    }
}

void TAsyncUpdateActiveUsersThread::Execute()
{
    while (!Terminated()) {
        // 300 ms between looks at the flag; names asked for after a login go at once.
        for (int i = 0; i < 30 && !Terminated() && !mRefresh && !mHasPending; ++i)
            QThread::msleep(10);
        if (Terminated())
            break;
        if (mHasPending) {
            // A failed lookup must not end the thread. The names taken from the queue are dropped,
            // and their rows keep showing numbers.
            try {
                NamePending();
            } catch (...) {
            }
        }
        // The flag is cleared before the refresh starts, so a request made during it causes
        // another pass. Several requests made before this point become one refresh.
        if (!mRefresh.exchange(false))
            continue;
        try {
            Refresh();
        } catch (...) {
            // The refresh is dropped; the loop goes on.
        }
        // Counts refreshes that failed as well as those that succeeded.
        ++mDone;
    }
    mSessions.Clear();
}

void TAsyncUpdateActiveUsersThread::Refresh()
{
    const quint64 generation = SessionGeneration();
    const int epoch = mForm->Epoch();
    // This must be read before the request goes out: a message that arrives while the reply is
    // under way then has a higher number, and its row survives in FillRows.
    const quint64 changesBefore = mForm->RowChanges();
    ILKTransactionPtr transaction;
    // A failed request leaves the list as it was.
    if (!ExecuteRequest(83, Core::WhoIsOnDynamicArguments(true, false, 0), &transaction))
        return;
    if (!ReadSessions(transaction) || Terminated())
        return;
    if (!FillRows(generation, epoch, changesBefore))
        return;
    ResolveNames(generation, epoch);
}

bool TAsyncUpdateActiveUsersThread::ReadSessions(const ILKTransactionPtr &transaction)
{
    // Rebuilt for each reply; FillRows and ResolveNames both read this list afterwards, on the
    // worker.
    mSessions.Clear();
    for (const DynamicSessionInfo &info : ReadDynamicSessions(GetReplyRoot(transaction))) {
        const int index = mSessions.Add(info.Session);
        if (index >= 0)
            mSessions.SetValue(index, std::make_shared<DynamicSessionInfo>(info));
    }
    return true;
}

bool TAsyncUpdateActiveUsersThread::FillRows(quint64 generation, int epoch, quint64 changesBefore)
{
    QList<std::shared_ptr<DynamicSessionInfo>> sessions;
    for (int i = 0; i < mSessions.Count(); ++i)
        sessions.append(mSessions.Values(i));
    // Stays false when the call does not run, so a lost session and an outdated epoch both stop
    // the refresh before names are looked up.
    bool current = false;
    if (!Core::CallOnWindowThread([&] { current = mForm->FillRows(sessions, epoch, changesBefore); }, generation))
        return false;
    return current;
}

void TAsyncUpdateActiveUsersThread::ResolveNames(quint64 generation, int epoch)
{
    QList<std::shared_ptr<DynamicSessionInfo>> sessions;
    for (int i = 0; i < mSessions.Count(); ++i)
        sessions.append(mSessions.Values(i));
    // Every name and every session's facts asked for together; the rows then take them in
    // session order from the caches.
    QList<int32_t> numbers, sessionNumbers;
    // User and conference numbers share one lookup, since both kinds of name come from the same
    // cache.
    for (const auto &info : sessions) {
        numbers.append(info->Person);
        numbers.append(info->WorkingConference);
        sessionNumbers.append(info->Session);
    }
    // The sessions' facts need only the reply above: they go out behind the names.
    PrefetchConfNames(numbers, [&] {
        if (!Terminated())
            PrefetchStaticSessionInfo(sessionNumbers);
    });
    if (Terminated())
        return;

    QList<TActiveUserNames> batch;
    // Hands over what has been gathered and empties the batch whether or not the window took it.
    // False tells the loop to stop: the session has ended or the epoch has changed.
    const auto handOver = [&] {
        bool current = false;
        const bool ran = Core::CallOnWindowThread([&] { current = mForm->ShowNames(batch, epoch); }, generation);
        batch.clear();
        return ran && current;
    };
    for (const auto &info : sessions) {
        if (Terminated())
            return;
        TActiveUserNames names;
        names.Session = info->Session;
        names.Person = info->Person;
        names.Conference = info->WorkingConference;
        GetConfNameOrUnknown(info->Person, names.PersonName);
        GetConfNameOrUnknown(info->WorkingConference, names.ConferenceName);
        names.WhatAmIDoing = info->WhatAmIDoing;
        // This may come back null; ShowNames then leaves that session's row as it is.
        names.Info = GetStaticSessionInfo(info->Session);
        batch.append(names);
        // With 120 sessions, two batches of 50 go out here and the last 20 after the loop. Batches
        // let names appear early without a switch to the window thread for each row.
        if (batch.size() >= NamesBatch && !handOver())
            return;
    }
    if (!batch.isEmpty())
        handOver();
}

// --- the window ----------------------------------------------------------------------------------

TActiveUsersForm::TActiveUsersForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ActiveUsersForm"));
    setWindowTitle(QStringLiteral("Active users"));
    resize(640, 300);

    const auto makeAction = [this](const QString &caption, const QKeySequence &key) {
        auto *action = new QAction(caption, this);
        if (!key.isEmpty())
            action->setShortcut(key);
        // The key works only while the focus is in this window or its children, so F5 in another
        // document does not refresh this list. That context needs the action to be added to the
        // window itself, which addAction does.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    RefreshActiveAction = makeAction(QStringLiteral("&Refresh all"), QKeySequence(Qt::Key_F5));
    RefreshActiveAction->setObjectName(QStringLiteral("RefreshActiveAction"));
    RefreshActiveAction->setIcon(Platform::standardIcon(QStyle::SP_BrowserReload));
    InstantUpdateActiveAction = makeAction(QStringLiteral("&Instant update"), QKeySequence(Qt::Key_F7));
    InstantUpdateActiveAction->setObjectName(QStringLiteral("InstantUpdateActiveAction"));
    InstantUpdateActiveAction->setCheckable(true);
    InstantUpdateActiveAction->setIcon(Platform::standardIcon(QStyle::SP_MediaPlay));
    PinActiveUsersAction = makeAction(QStringLiteral("Pin"), {});
    PinActiveUsersAction->setObjectName(QStringLiteral("PinActiveUsersAction"));
    PinActiveUsersAction->setCheckable(true);
    // setChecked does not emit triggered, so this only sets the mark and pins nothing.
    PinActiveUsersAction->setChecked(true);
    PinActiveUsersAction->setIcon(Platform::standardIcon(QStyle::SP_TitleBarNormalButton));
    connect(RefreshActiveAction, &QAction::triggered, this, [this] { RefreshActiveActionExecute(); });
    connect(InstantUpdateActiveAction, &QAction::triggered, this, [this] { InstantUpdateActiveActionExecute(); });
    connect(PinActiveUsersAction, &QAction::triggered, this, [this] { PinActiveUsersActionExecute(); });

    QMenu *menu = menuBar()->addMenu(QStringLiteral("&User list"));
    // Beside the main window's own, where the reading window's "&Actions" go.
    menu->setProperty("mergeGroup", 50);
    menu->addActions({RefreshActiveAction, InstantUpdateActiveAction});
    ToolBar1 = addToolBar(QStringLiteral("User list"));
    ToolBar1->addActions({PinActiveUsersAction, RefreshActiveAction, InstantUpdateActiveAction});

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    ListView = new QTreeWidget(central);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(ColumnCount);
    ListView->setHeaderLabels({QStringLiteral("Session"), QStringLiteral("User"), QStringLiteral("Conference"),
                               QStringLiteral("Activity"), QStringLiteral("Idle"), QStringLiteral("Client"),
                               QStringLiteral("Account"), QStringLiteral("Host"), QStringLiteral("Ident")});
    for (int i = 0; i < ColumnCount; ++i)
        ListView->setColumnWidth(i, DesignWidths[i]);
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting by the widget itself would move rows after each changed cell while they are being
    // filled. The form calls SortRows once the cells are set.
    ListView->setSortingEnabled(false);
    ListView->header()->setSectionsClickable(true);
    ListView->header()->setStretchLastSection(false);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListViewColumnClick(column); });
    layout->addWidget(ListView, 1);
    auto *countRow = new QHBoxLayout;
    countRow->setContentsMargins(6, 2, 6, 4);
    countRow->addWidget(new QLabel(QStringLiteral("Number of users:"), central));
    NrUsersEdit = new QLineEdit(central);
    NrUsersEdit->setObjectName(QStringLiteral("NrUsersEdit"));
    NrUsersEdit->setReadOnly(true);
    NrUsersEdit->setMaximumWidth(80);
    countRow->addWidget(NrUsersEdit);
    countRow->addStretch(1);
    layout->addLayout(countRow);
    setCentralWidget(central);

    PopupMenu1 = new QMenu(this);
    SendMessage1 = PopupMenu1->addAction(QStringLiteral("&Send message"));
    ViewUserPresentation1 = PopupMenu1->addAction(QStringLiteral("&View user presentation"));
    JoinConference1 = PopupMenu1->addAction(QStringLiteral("&Join conference"));
    ConferencePresentation1 = PopupMenu1->addAction(QStringLiteral("&Conference presentation"));
    PopupMenu1->addSeparator();
    // "&Conference presentation" has the "C".
    Copy1 = makeAction(QStringLiteral("Co&py"), QKeySequence(Qt::CTRL | Qt::Key_C));
    CopyList1 = makeAction(QStringLiteral("Copy &list"), QKeySequence(Qt::CTRL | Qt::Key_L));
    PopupMenu1->addActions({Copy1, CopyList1});
    connect(SendMessage1, &QAction::triggered, this, [this] { SendMessage1Click(); });
    connect(ViewUserPresentation1, &QAction::triggered, this, [this] { ViewUserPresentation1Click(); });
    connect(JoinConference1, &QAction::triggered, this, [this] { JoinConference1Click(); });
    connect(ConferencePresentation1, &QAction::triggered, this, [this] { ConferencePresentation1Click(); });
    connect(Copy1, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView, true); });
    connect(CopyList1, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView, false); });
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The entries are enabled or greyed just before the menu shows, from the selection and
        // connection of that moment.
        PopupMenu1Popup();
        PopupMenu1->popup(ListView->viewport()->mapToGlobal(at));
    });

    Ui::ClaimShortcuts({ListView, NrUsersEdit}, {RefreshActiveAction, InstantUpdateActiveAction, Copy1, CopyList1});

    IdleTimer = new QTimer(this);
    IdleTimer->setObjectName(QStringLiteral("IdleTimer"));
    // One minute, matching the 60 seconds that IdleTimerTimer adds; the two must change together.
    IdleTimer->setInterval(60000);
    connect(IdleTimer, &QTimer::timeout, this, [this] { IdleTimerTimer(); });
    IdleTimer->start();

    UpdateCount();
    SetConnected(CommunicationConnected());
    // Started only after the list and the count field exist, because the worker reads the form's
    // counters and calls back into its rows.
    mWorker = std::make_unique<TAsyncUpdateActiveUsersThread>(this);
    mWorker->start();
    // Inside the main window the list fills itself after each log-on.
    if (auto *main = qobject_cast<TMainForm *>(parent)) {
        connect(main, &TMainForm::connectedChanged, this, [this](bool connected) {
            if (connected)
                LoggedOn();
        });
    }
}

void TActiveUsersForm::LoggedOn()
{
    mWorker->RequestRefresh();
}

void TActiveUsersForm::RowChanged(int32_t session)
{
    // The counter rises before it is stored, so a later message gets a higher number than any
    // earlier one. FillRows compares these numbers with the count taken before its request.
    mRowChange.insert(session, ++mRowChanges);
}

// Puts in the name looked up for a login. It applies only while the row still belongs to the same
// person and shows the bare number that WMNewSession wrote, so a name from a refresh is not
// overwritten.
void TActiveUsersForm::ShowPersonName(int32_t session, int32_t person, const QByteArray &name, int epoch)
{
    if (epoch != mEpoch)
        return;
    TActiveUserItem *row = FindRow(session);
    // The row may have been filled anew meanwhile.
    if (!row || row->Person != person || row->text(ColUser) != QString::number(person))
        return;
    row->setText(ColUser, toUi(name));
    SortRows();
}

TActiveUsersForm::~TActiveUsersForm()
{
    mWorker->Terminate();
    // The worker may be handing rows over: the local wait lets that finish.
    if (!Platform::waitLocally(mWorker.get(), 5000))
        qWarning("Ombrel: the active-users worker did not stop in time");
    // If the timed wait gave up, the worker's destructor still waits here without a limit. The
    // rows and counters the worker uses must outlive it.
    mWorker.reset();
}

TActiveUserItem *TActiveUsersForm::FindRow(int32_t session) const
{
    return mRows.value(session, nullptr);
}

TActiveUserItem *TActiveUsersForm::AddRow(int32_t session)
{
    // The list owns the row and mRows only points to it. Callers check FindRow first: adding a
    // session twice would leave the older row in the list with nothing pointing to it.
    auto *row = new TActiveUserItem(session, &mSortColumn);
    ListView->addTopLevelItem(row);
    mRows.insert(session, row);
    return row;
}

void TActiveUsersForm::RemoveRow(int32_t session)
{
    // Deleting an item also takes it out of the tree. For an unknown session take() gives null,
    // and the delete does nothing.
    delete mRows.take(session);
    mRowChange.remove(session);
}

void TActiveUsersForm::SortRows()
{
    // The items compare themselves through operator<, which reads mSortColumn on its own, so the
    // column must be set before this call.
    ListView->sortItems(mSortColumn, Qt::AscendingOrder);
}

void TActiveUsersForm::UpdateCount()
{
    NrUsersEdit->setText(QString::number(ListView->topLevelItemCount()));
}

bool TActiveUsersForm::event(QEvent *event)
{
    // The cast to int allows the program's own message numbers as cases beside Qt's event types.
    // Those messages end here, while an activation also goes on to the base class.
    switch (int(event->type())) {
    case WM_NEWSESSION:
        if (auto *info = static_cast<Platform::WindowMessageEvent *>(event)->payload<StaticSessionInfoType>())
            WMNewSession(*info);
        return true;
    case WM_SERVERCONNECTED:
        SetConnected(true);
        return true;
    case WM_SERVERDISCONNECTED:
        SetConnected(false);
        return true;
    case QEvent::WindowActivate:
        FormActivate();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void TActiveUsersForm::FormActivate()
{
    const bool connected = CommunicationConnected();
    RefreshActiveAction->setEnabled(connected);
    InstantUpdateActiveAction->setEnabled(connected);
}

void TActiveUsersForm::PostNewSession(const StaticSessionInfoType &info)
{
    auto event = std::make_unique<Platform::WindowMessageEvent>(WM_NEWSESSION);
    // The event owns a copy of the facts, so the caller's object may go as soon as this returns.
    // The row itself is changed later, when event() receives the message.
    event->setPayload(std::make_unique<StaticSessionInfoType>(info));
    Platform::postWindowMessage(QPointer<QObject>(this), std::move(event));
}

void TActiveUsersForm::WMNewSession(const StaticSessionInfoType &info)
{
    try {
        // A session number that still has a row reuses it, so the list does not show the session
        // twice.
        TActiveUserItem *row = FindRow(info.Session);
        if (!row)
            row = AddRow(info.Session);
        // The name is fetched by the worker (a name lookup may ask the server): the number
        // stands until then, so that a login never waits on the server here.
        const QByteArray name = QByteArray::number(info.Person);
        // The answer comes back as posted work on this thread, so ShowPersonName finds the number
        // already in the cell.
        mWorker->RequestName(info.Session, info.Person);
        // Marks the row as newer than a refresh already under way, whose reply may not list this
        // session.
        RowChanged(info.Session);
        row->Person = info.Person;
        // The conference is not known yet; 0 makes SelectedNumber fall back to the text in the
        // cell.
        row->Conference = 0;
        row->setText(ColUser, toUi(name));
        row->setText(ColConference, QString());
        row->setText(ColActivity, QString());
        row->setText(ColIdle, QString());
        row->setText(ColClient, toUi(ClientVersionText(info)));
        row->setText(ColAccount, toUi(info.UserName));
        row->setText(ColHost, toUi(info.HostName));
        row->setText(ColIdent, toUi(info.IdentUser));
        SortRows();
        UpdateCount();
    } catch (...) {
    }
}

void TActiveUsersForm::RemoveSession(int32_t session)
{
    if (!FindRow(session))
        return;
    RemoveRow(session);
    UpdateCount();
}

void TActiveUsersForm::UpdateSessionActivity(const Core::StringWhoInfoType &info)
{
    TActiveUserItem *row = FindRow(info.Session);
    if (!row) {
        // The message brings the user's name as text, so a new row needs no lookup. A row that
        // already exists keeps the name it shows.
        row = AddRow(info.Session);
        row->setText(ColUser, toUi(info.PersonName));
    }
    RowChanged(info.Session);
    row->setText(ColConference, toUi(info.ConferenceName));
    row->setText(ColActivity, toUi(info.WhatAmIDoing));
    row->setText(ColIdle, QString());
    // Activity restarts the idle time. The cell stays blank until the next timer tick, which shows
    // 60 seconds, without parentheses because the blank text has none.
    row->IdleValue = 0;
    SortRows();
    UpdateCount();
}

void TActiveUsersForm::SetConnected(bool connected)
{
    QPalette palette = ListView->palette();
    // Colours come from the style's own palette, because the list's palette may still hold the
    // grey set by an earlier disconnect.
    const QPalette system = style() ? style()->standardPalette() : QPalette();
    if (!connected) {
        // Results of a refresh still on its way belong to the ended connection.
        ++mEpoch;
        // clear() deletes the row items, so the pointers in mRows must be dropped straight after
        // it.
        ListView->clear();
        mRows.clear();
        mRowChange.clear();
        UpdateCount();
    }
    palette.setColor(QPalette::Base, connected ? system.color(QPalette::Base) : system.color(QPalette::Window));
    ListView->setPalette(palette);
    RefreshActiveAction->setEnabled(connected);
    InstantUpdateActiveAction->setEnabled(connected);
}

void TActiveUsersForm::ApplySettings()
{
    if (!RegistryConfiguration)
        return;
    // The key ends in the column's index, as in SaveSettings, so moving a column in the code would
    // give it another one's stored width.
    for (int i = 0; i < ColumnCount; ++i) {
        bool ok = false;
        const int width =
            RegistryConfiguration->ReadString("WhoIsOnListCol" + QByteArray::number(i), "-1").trimmed().toInt(&ok);
        // -1, anything negative and anything unreadable keep the width the column has.
        if (ok && width >= 0)
            ListView->setColumnWidth(i, width);
    }
}

void TActiveUsersForm::SaveSettings()
{
    if (!RegistryConfiguration)
        return;
    for (int i = 0; i < ColumnCount; ++i)
        RegistryConfiguration->WriteString("WhoIsOnListCol" + QByteArray::number(i),
                                           QByteArray::number(ListView->columnWidth(i)));
}

void TActiveUsersForm::RefreshActiveActionExecute()
{
    mWorker->RequestRefresh();
}

void TActiveUsersForm::InstantUpdateActiveActionExecute()
{
    // The action's check mark has flipped already.
    QList<int32_t> messages = AcceptedAsyncMessages();
    // AcceptAsync is given a whole list each time, so unchecking the action sends the basic list
    // without the extra number.
    if (InstantUpdateActiveAction->isChecked())
        messages.append(6);
    AcceptAsync(messages);
}

void TActiveUsersForm::IdleTimerTimer()
{
    for (TActiveUserItem *row : std::as_const(mRows)) {
        row->IdleValue += 60;
        // The old text is examined before it is replaced, which carries the parentheses over from
        // minute to minute. A row at 120 seconds goes to 180 in the same style.
        row->setText(ColIdle, toUi(IdleText(row->IdleValue, row->text(ColIdle).startsWith(u'('))));
    }
    // Idle time plays no part in the order of the other columns, not even between equal rows, so
    // they need no new sort.
    if (mSortColumn == ColIdle)
        SortRows();
}

void TActiveUsersForm::ListViewColumnClick(int column)
{
    // A second click on the same column does not reverse it; the order is ascending each time.
    mSortColumn = column;
    SortRows();
}

// Brings the list in line with one server reply: listed sessions are added or updated, then those
// that have ended are removed. False means the connection ended after the refresh began, and
// nothing has been changed.
bool TActiveUsersForm::FillRows(const QList<std::shared_ptr<DynamicSessionInfo>> &sessions, int epoch,
                                quint64 changesBefore)
{
    if (epoch != mEpoch)
        return false;
    // Painting is held back until the rows are filled and sorted, so the list does not flicker
    // through the half-done states.
    ListView->setUpdatesEnabled(false);
    QSet<int32_t> listed;
    for (const auto &info : sessions) {
        listed.insert(info->Session);
        TActiveUserItem *row = FindRow(info->Session);
        if (!row)
            row = AddRow(info->Session);
        row->Person = info->Person;
        row->Conference = info->WorkingConference;
        row->setText(ColUser, toUi(info->PersonText));
        row->setText(ColConference, toUi(info->WorkingConferenceText));
        row->setText(ColActivity, toUi(info->WhatAmIDoing));
        row->IdleValue = info->IdleTime;
        row->setText(ColIdle, toUi(IdleText(info->IdleTime, !info->UserActiveUsed)));
    }
    // A session the server no longer lists has ended, unless a message about it came
    // after the request was sent (a login the reply could not know of).
    const QList<int32_t> shown = mRows.keys();
    // Suppose the count was 7 when the request went out and session 42 logged in during the wait,
    // getting 8. The reply lacks 42, but 8 is above 7, so its row stays. A session last changed at
    // 5, or with no recorded change (0), is removed. The loop walks a copy of the keys because
    // RemoveRow alters mRows.
    for (int32_t session : shown) {
        if (!listed.contains(session) && mRowChange.value(session, 0) <= changesBefore)
            RemoveRow(session);
    }
    SortRows();
    ListView->setUpdatesEnabled(true);
    UpdateCount();
    return true;
}

bool TActiveUsersForm::ShowNames(const QList<TActiveUserNames> &rows, int epoch)
{
    if (epoch != mEpoch)
        return false;
    ListView->setUpdatesEnabled(false);
    for (const TActiveUserNames &names : rows) {
        // Without the session's facts the whole entry is passed over, names included, and the row
        // keeps what FillRows gave it.
        if (!names.Info)
            continue;
        TActiveUserItem *row = FindRow(names.Session);
        if (!row) {
            row = AddRow(names.Session);
            row->IdleValue = 0;
        }
        row->Person = names.Person;
        row->Conference = names.Conference;
        row->setText(ColUser, toUi(names.PersonName));
        row->setText(ColConference, toUi(names.ConferenceName));
        row->setText(ColActivity, toUi(names.WhatAmIDoing));
        row->setText(ColClient, toUi(ClientVersionText(*names.Info)));
        row->setText(ColAccount, toUi(names.Info->UserName));
        row->setText(ColHost, toUi(names.Info->HostName));
        row->setText(ColIdent, toUi(names.Info->IdentUser));
    }
    SortRows();
    ListView->setUpdatesEnabled(true);
    UpdateCount();
    return true;
}

TActiveUserItem *TActiveUsersForm::SelectedRow() const
{
    // Several rows may be selected for copying; the commands for a single user act on the first in
    // this list.
    const QList<QTreeWidgetItem *> selected = ListView->selectedItems();
    if (!selected.isEmpty())
        return static_cast<TActiveUserItem *>(selected.first());
    return nullptr;
}

void TActiveUsersForm::PopupMenu1Popup()
{
    const bool row = SelectedRow() != nullptr;
    // Each entry needs its own means: two commands must be registered, and joining needs a
    // connection. "Copy list" stays enabled because it does not depend on a selection.
    const bool presentations = Ui::HasCommand(Ui::Commands::ViewPresentation);
    SendMessage1->setEnabled(row && Ui::HasCommand(Ui::Commands::SendMessage));
    ViewUserPresentation1->setEnabled(row && presentations);
    JoinConference1->setEnabled(row && CommunicationConnected());
    ConferencePresentation1->setEnabled(row && presentations);
    Copy1->setEnabled(row);
}

void TActiveUsersForm::SendMessage1Click()
{
    if (!SelectedRow())
        return;
    Ui::RunCommand(Ui::Commands::SendMessage, 0);
}

namespace {

void readingWindowToFront()
{
    Ui::BringWindowToFront(ReadArticleForm.data());
}

} // namespace

// Gives the number of the selected row's user or conference, or 0 with no selection; the callers
// do nothing below 1.
int32_t TActiveUsersForm::SelectedNumber(bool conference) const
{
    TActiveUserItem *row = SelectedRow();
    if (!row)
        return 0;
    // The row's own number when it has one; otherwise the shown name looked up.
    const int32_t known = conference ? row->Conference : row->Person;
    if (known > 0)
        return known;
    return LookupName(fromUi(row->text(conference ? ColConference : ColUser)), conference ? ctConferences : ctUsers);
}

void TActiveUsersForm::ViewUserPresentation1Click()
{
    const int32_t person = SelectedNumber(false);
    if (person < 1)
        return;
    Ui::RunCommand(Ui::Commands::ViewPresentation, person);
    readingWindowToFront();
}

void TActiveUsersForm::JoinConference1Click()
{
    const int32_t conference = SelectedNumber(true);
    if (conference < 1)
        return;
    JoinConference(conference, 0);
    // Posted rather than called, so the conference list is updated from the event loop after this
    // click has been handled.
    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); });
}

void TActiveUsersForm::ConferencePresentation1Click()
{
    const int32_t conference = SelectedNumber(true);
    if (conference < 1)
        return;
    Ui::RunCommand(Ui::Commands::ViewPresentation, conference);
    readingWindowToFront();
}

void TActiveUsersForm::PinActiveUsersActionExecute()
{
    // Without a main window the area is passed as null.
    Ui::PinToDocumentArea(this, MainForm ? MainForm->MdiArea() : nullptr, PinActiveUsersAction->isChecked());
}

void TActiveUsersForm::closeEvent(QCloseEvent *event)
{
    // Closing minimises; the window lives as long as the program.
    event->ignore();
    // In the document area the frame around this window is what must be minimised; standing alone,
    // the window minimises itself.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->showMinimized();
    else
        showMinimized();
}
