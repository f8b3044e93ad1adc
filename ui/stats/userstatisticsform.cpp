/*
 * Fills the person window from a worker thread: first the title and property rows, then one row
 * per membership. Showing the form starts the worker, whose Run makes the requests and prepares
 * finished rows, and Post carries each result to the window thread as a closure, so the worker
 * never touches a widget itself. Requests are sent ahead in groups, so that the row loop mostly
 * finds its answers already under way. The form owns the worker, and destroying the form stops and
 * joins it.
 */
#include "ui/stats/userstatisticsform.h"

#include "core/caches.h"
#include "core/lyskommembership.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/textutils.h"
#include "platform/cp1252.h"

#include <QShowEvent>
#include <QTreeWidget>

// Counters become plain decimal text. Privileges and the flag appear only when set, so the number
// of rows differs from person to person.
TStatRows PersonStatRows(const ILKCollectionPtr &result)
{
    TStatRows rows;
    auto add = [&](const QByteArray &label, const QByteArray &value) { rows.append({label, value}); };
    auto number = [&](const QByteArray &field) { return QByteArray::number(GetNodeInt(result, field)); };
    add("Username", GetNodeText(result, "username"));
    const QPair<const char *, const char *> privileges[] = {
        {"privileges.wheel", "Wheel"},
        {"privileges.admin", "Admin"},
        {"privileges.statistic", "Statistic"},
        {"privileges.create_pers", "Create person"},
        {"privileges.create_conf", "Create conference"},
        {"privileges.change_name", "Change name"},
    };
    for (const auto &[field, text] : privileges)
        if (GetNodeFlag(result, field))
            add("Privilege", text);
    if (GetNodeFlag(result, "flags.unread_is_secret"))
        add("Flag", "Unread is secret");
    add("Last login", DumpDateTime(DecodeLyskomTime(GetNodeValue(result, "last_login"))));
    add("User area", number("user_area"));
    // The cast reads the field as unsigned, so a value that arrives as -1 counts as 4294967295
    // seconds rather than as a negative duration.
    add("Total time present", FormatDurationYDHMS(quint32(GetNodeInt(result, "total_time_present"))));
    add("Number of sessions", number("sessions"));
    add("Number of created lines", number("created_lines"));
    add("Number of created bytes", number("created_bytes"));
    add("Number of read_texts", number("read_texts"));
    add("Number of text fetches", number("no_of_text_fetches"));
    add("Number of created persons", number("created_persons"));
    add("Number of created conferences", number("created_confs"));
    add("First created local no", number("first_created_local_no"));
    add("Number of created texts", number("no_of_created_texts"));
    add("Number of marks", number("no_of_marks"));
    add("Number of conference memberships", number("no_of_confs"));
    return rows;
}

namespace UserStatistics {

// The join has to happen here and not in the base class: by the time a base destructor runs,
// mForm, mResult and the Execute override that the thread uses would already be destroyed.
TWorkerThread::~TWorkerThread()
{
    Terminate();
    WaitFor(-1);
}

void TWorkerThread::Post(std::function<void(TUserStatisticsForm *)> work)
{
    // The closure gets its own copy of the guarded pointer, so it needs nothing from the thread
    // object when it runs. The pointer is tested on the window thread, just before use; a test on
    // the worker could be outdated by then, and work for a form that has gone is dropped.
    QPointer<TUserStatisticsForm> form = mForm;
    Core::PostToWindowThread([form, work = std::move(work)] {
        if (form)
            work(form);
    });
}

void TWorkerThread::Execute()
{
    Run();
    // Posted after every way out of Run, including a failed request or an early stop. Filled
    // therefore means that no more rows will come, not that all memberships were loaded.
    Post([](TUserStatisticsForm *form) { form->Filled = true; });
}

void TWorkerThread::Run()
{
    const ILKTransactionPtr transaction = GetPersonStatRequest(mPersNo);
    if (!ExecuteRequest(transaction)) {
        // Without the person's status there is nothing to show, so the window closes, and frees
        // itself if it was marked with FreeWhenClosed.
        Post([](TUserStatisticsForm *form) { form->close(); });
        return;
    }
    // The membership list goes out with the name lookup; the fetch below takes its answer.
    TPostedAhead ahead;
    ahead.Post(99, MembershipListArguments(mPersNo));
    QByteArray name;
    GetConfNameOrUnknown(mPersNo, name);
    mCaption = "Statistics for [" + QByteArray::number(mPersNo) + "] " + name;
    // The caption is captured by value because mCaption belongs to the worker, which may have
    // ended before the window thread gets to it.
    Post([caption = mCaption](TUserStatisticsForm *form) { form->setWindowTitle(Platform::fromCp1252(caption)); });
    mResult = GetReplyNode(transaction, "result");
    Post([rows = PersonStatRows(mResult)](TUserStatisticsForm *form) { form->AddStatRows(rows); });

    ILKCollectionPtr list;
    // A failed list leaves the title and property rows in place with no membership rows.
    if (FetchMembershipList(list, mPersNo) != 0)
        return;
    const int count = GetNodeCount(list);
    // Every batch's conference levels go out at once; each batch takes its own answers.
    QList<int32_t> all;
    for (int i = 0; i < count; ++i)
        all.append(GetNodeInt(GetNodeItemNode(list, i), "conference"));
    PostConferenceLevelsAhead(ahead, all);
    // With 250 memberships and a BatchSize of 100 the passes cover 0 to 99, 100 to 199 and 200 to
    // 249. A stop request is noticed between batches here and between rows below.
    for (int first = 0; first < count && !Terminated(); first += BatchSize) {
        const int end = std::min(count, first + BatchSize);
        // The batch's memberships, then its conferences (both levels) and names together.
        std::vector<std::unique_ptr<TLyskomMembership>> memberships;
        QList<int32_t> conferences;
        QList<int32_t> names;
        for (int i = first; i < end; ++i) {
            auto membership = std::make_unique<TLyskomMembership>();
            membership->LoadFromCollection(GetNodeItemNode(list, i));
            conferences.append(membership->mConfNo);
            names.append(membership->mConfNo);
            names.append(membership->mAddedBy);
            memberships.push_back(std::move(membership));
        }
        // The adders' names go out before the levels are awaited; the conferences' names
        // come with their basic levels, and one that failed is asked again after them.
        QList<int32_t> adders;
        // An adder who is also one of the batch's conferences is skipped, since that name comes
        // with the conference's basic level.
        for (const auto &membership : memberships)
            if (!conferences.contains(membership->mAddedBy))
                adders.append(membership->mAddedBy);
        PrefetchConfNames(adders);
        PrefetchConferenceLevels(conferences, {}, {});
        PrefetchConfNames(names);
        for (const auto &membership : memberships) {
            if (Terminated())
                return;
            // A conference that cannot be had still gets its row: the name lookup below has a
            // substitute for unknown names, and the remaining cells come from the membership.
            if (const TLyskomConferencePtr conference = GetConference(membership->mConfNo)) {
                conference->LoadFull();
                conference->LoadBasic();
            }
            TStatsMemberRow row;
            row.Number = membership->mConfNo;
            GetConfNameOrUnknown(membership->mConfNo, row.Name);
            row.Priority = membership->mPriority;
            membership->mHasUnread = true;
            row.Unread = membership->UnreadCount();
            row.LastTextRead = membership->iHighAllReadLMark;
            row.AddedBy = membership->mAddedBy;
            if (row.AddedBy != 0)
                GetConfNameOrUnknown(row.AddedBy, row.AddedByName);
            row.AddedAt = membership->mAddedAt;
            row.Invitation = membership->mInvitation;
            row.Passive = membership->mPassive;
            row.Secret = membership->mSecret;
            // The row is copied into the closure because the local one is gone at the end of this
            // pass. Rows are posted one by one in the list's order, so the window fills while
            // later batches are still loading.
            Post([row](TUserStatisticsForm *form) { form->AddMemberRow(row); });
        }
    }
}

} // namespace UserStatistics

TUserStatisticsForm::TUserStatisticsForm(QWidget *owner, int32_t person)
    : TStatisticsListsForm(owner, QString()), PersNo(person)
{
    setObjectName(QStringLiteral("UserStatisticsForm"));
    setWindowTitle(QStringLiteral("UserStatisticsForm"));
    // A second name for the base class's list, not a second widget.
    MembershipListView = MemberList;
    MembershipListView->setObjectName(QStringLiteral("MembershipListView"));
}

TUserStatisticsForm *TUserStatisticsForm::CreateForPerson(int32_t person, QWidget *owner)
{
    return new TUserStatisticsForm(owner, person);
}

// Destroying mWorker here waits for the thread while the base class and its two lists still exist,
// because members go before the base part.
TUserStatisticsForm::~TUserStatisticsForm() = default;

void TUserStatisticsForm::showEvent(QShowEvent *event)
{
    TStatisticsListsForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and must not start a load. The mWorker test keeps a hidden and reshown window from
    // fetching again and adding every row twice.
    if (!event->spontaneous() && !mWorker)
        FormShow();
}

void TUserStatisticsForm::StopWorker()
{
    // Only a request to stop, with no waiting. It may come before the first show, when there is no
    // worker yet.
    if (mWorker)
        mWorker->Terminate();
}

void TUserStatisticsForm::FormShow()
{
    mWorker = std::make_unique<UserStatistics::TWorkerThread>(this, PersNo);
    SortColumn = 2;
    SortDirection = 1;
    // Connected before start(), so that even a worker that ends at once cannot finish unnoticed.
    WatchWorker(mWorker.get());
    mWorker->start();
}

