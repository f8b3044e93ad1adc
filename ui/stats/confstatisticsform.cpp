/*
 * Fills a window with one conference's properties and members from a worker thread, so that the
 * window stays usable while the server answers. FormShow starts the worker, whose Run fetches the
 * conference, posts its property rows, then fetches the member list and posts a row for each
 * member it can read. Requests are sent ahead in bulk and their answers collected afterwards, in
 * member order. The worker never touches the form directly: Post carries each change to the window
 * thread. Stopping is cooperative, with Terminated tested between steps.
 */
#include "ui/stats/confstatisticsform.h"

#include "core/caches.h"
#include "core/lyskommembership.h"
#include "core/readingwindow.h"
#include "platform/cp1252.h"

#include <QDeadlineTimer>
#include <QShowEvent>
#include <QTreeWidget>

namespace ConfStatistics {

// The thread has to end here and not in the base destructor: Execute uses this class's members,
// and they are already gone when the base part is destroyed. Terminate comes first so that the
// wait lasts no longer than the current step.
TWorkerThread::~TWorkerThread()
{
    Terminate();
    WaitFor(-1);
}

void TWorkerThread::Post(std::function<void(TConfStatisticsForm *)> work)
{
    // The pointer is copied on the worker but tested on the window thread, where the form is also
    // destroyed, so the form cannot vanish between the test and the call. The copy also keeps the
    // work independent of this worker object, which may be gone by then.
    QPointer<TConfStatisticsForm> form = mForm;
    Core::PostToWindowThread([form, work = std::move(work)] {
        if (form)
            work(form);
    });
}

bool TWorkerThread::GetConfStat()
{
    mTransaction = Core::GetConfStatRequest(mConfNo);
    return ExecuteRequest(mTransaction);
}

bool TWorkerThread::GetConfStatOld()
{
    // The request stays in mTransaction because the caller reads the reply from there, whichever
    // of the two variants succeeded.
    mTransaction = GetConfStatOldRequest(mConfNo);
    return ExecuteRequest(mTransaction);
}

bool TWorkerThread::GetMembers()
{
    // By number and arguments, so that a request posted ahead is taken.
    const ILKTransactionPtr request = GetMembersRequest(mConfNo, 0, 30000);
    // mTransaction receives the transaction that carries the answer, which can be the one posted
    // ahead instead of the request made here. The arguments 0 and 30000 must equal those in Run,
    // or the posted one will not match.
    return ExecuteRequest(request->GetRequest(), request->GetArguments(), &mTransaction);
}

bool TWorkerThread::GetMembersOld()
{
    mTransaction = GetMembersOldRequest(mConfNo, 0, 30000);
    return ExecuteRequest(mTransaction);
}

void TWorkerThread::AddStat(const QByteArray &label, const QByteArray &value)
{
    PendingLabels.append(Platform::fromCp1252(label));
    PendingValues.append(Platform::fromCp1252(value));
}

void TWorkerThread::BuildStatRows()
{
    // mNode and the three names must be filled before this runs. The helper named joins a number
    // and its name: creator 42 with the name Luser becomes "[42] Luser".
    const ILKCollectionPtr &r = mNode;
    auto number = [&](const QByteArray &field) { return QByteArray::number(GetNodeInt(r, field)); };
    auto named = [&](const QByteArray &field, const QByteArray &name) { return "[" + number(field) + "] " + name; };
    AddStat("Name", GetNodeText(r, "name"));
    const QPair<const char *, const char *> types[] = {
        {"type.rd_prot", "Closed. Invitation required."},
        {"type.original", "No comments allowed"},
        {"type.secret", "secret"},
        {"type.letterbox", "Letterbox"},
        {"type.allow_anonymous", "Anonymous texts allowed"},
        {"type.forbid_secret", "Secret members cannot be added"},
    };
    // Every flag that is set gives its own "Type" row, so a conference can have several such rows
    // or none.
    for (const auto &[field, text] : types)
        if (GetNodeFlag(r, field))
            AddStat("Type", text);
    AddStat("Creation time", DumpDateTime(DecodeLyskomTime(GetNodeValue(r, "creation_time"))));
    AddStat("Last text", DumpDateTime(DecodeLyskomTime(GetNodeValue(r, "last_written"))));
    AddStat("Created by", named("creator", mCreatorName));
    AddStat("Presentation", number("presentation"));
    AddStat("Supervisor", named("supervisor", mSupervisorName));
    AddStat("Super conference", named("super_conf", mSuperConfName));
    AddStat("Permitted submitters", number("permitted_submitters"));
    AddStat("Message of the day", number("msg_of_day"));
    AddStat("Days to keep articles", number("nice"));
    // A reply may lack this field, as well as expire and aux_items below. Testing for it leaves
    // the row out instead of showing a 0 the server never sent.
    if (NodeHasField(r, "keep_commented"))
        AddStat("Days to keep commented articles", number("keep_commented"));
    AddStat("Number of members", number("no_of_members"));
    AddStat("First local text number", number("first_local_no"));
    AddStat("Number of texts", number("no_of_texts"));
    if (NodeHasField(r, "expire"))
        AddStat("Expire in days", number("expire"));
    if (NodeHasField(r, "aux_items")) {
        const ILKCollectionPtr items = GetNodeChild(r, "aux_items");
        const int count = GetNodeCount(items);
        for (int i = 0; i < count; ++i) {
            const ILKCollectionPtr item = GetNodeItemNode(items, i);
            const int32_t creator = GetNodeInt(item, "creator");
            QByteArray creatorName;
            GetConfNameOrUnknown(creator, creatorName);
            // The flags as their bits in the protocol's order.
            QByteArray flags;
            for (const char *flag : {"flags.deleted", "flags.inherit", "flags.secret", "flags.hide_creator",
                                     "flags.dont_garb"})
                flags += GetNodeFlag(item, flag) ? '1' : '0';
            AddStat("Aux item", "#" + QByteArray::number(GetNodeInt(item, "aux_no")) + " Tag: "
                                    + QByteArray::number(GetNodeInt(item, "tag")) + " Creator ["
                                    + QByteArray::number(creator) + "] " + creatorName + " Flags: " + flags
                                    + " Inherit limit: " + QByteArray::number(GetNodeInt(item, "inherit_limit"))
                                    + " \"" + GetNodeText(item, "data") + "\"");
        }
    }
}

void TWorkerThread::Execute()
{
    Run();
    // Run returns early on a failed request or when stopped, and this follows in all those cases.
    // Filled therefore means that no more rows will come, not that all of them were obtained.
    Post([](TConfStatisticsForm *form) { form->Filled = true; });
}

void TWorkerThread::Run()
{
    // The older request is sent only when the newer one fails. If both fail, the window keeps its
    // first title and gets no rows.
    if (!GetConfStat() && !GetConfStatOld())
        return;
    mNode = GetReplyNode(mTransaction, "result");
    // The member list goes out at once, and every name the property rows show in one batch.
    TPostedAhead ahead;
    {
        const ILKTransactionPtr members = GetMembersRequest(mConfNo, 0, 30000);
        ahead.Post(members->GetRequest(), members->GetArguments());
    }
    // These are the numbers whose names are looked up one at a time below and in BuildStatRows.
    // Fetching them together first saves a round trip for each.
    QList<int32_t> shown{mConfNo, GetNodeInt(mNode, "creator"), GetNodeInt(mNode, "super_conf"),
                         GetNodeInt(mNode, "supervisor")};
    const ILKCollectionPtr aux = GetNodeChild(mNode, "aux_items");
    for (int i = 0; i < GetNodeCount(aux); ++i)
        shown.append(GetNodeInt(GetNodeItemNode(aux, i), "creator"));
    PrefetchConfNames(shown);
    QByteArray name;
    GetConfNameOrUnknown(mConfNo, name);
    mCaption = "Statistics for [" + QByteArray::number(mConfNo) + "] " + name;
    Post([caption = mCaption](TConfStatisticsForm *form) { form->setWindowTitle(Platform::fromCp1252(caption)); });
    // The names have to be in place before BuildStatRows, which puts them straight into its rows.
    GetConfNameOrUnknown(GetNodeInt(mNode, "creator"), mCreatorName);
    GetConfNameOrUnknown(GetNodeInt(mNode, "super_conf"), mSuperConfName);
    GetConfNameOrUnknown(GetNodeInt(mNode, "supervisor"), mSupervisorName);
    PendingLabels.clear();
    PendingValues.clear();
    BuildStatRows();
    TStatRows rows;
    for (qsizetype i = 0; i < PendingLabels.size(); ++i)
        rows.append({Platform::toCp1252(PendingLabels[i]), Platform::toCp1252(PendingValues[i])});
    PendingLabels.clear();
    PendingValues.clear();
    // The lambda holds its own copy of the rows, as it runs later on another thread while this one
    // moves on.
    Post([rows](TConfStatisticsForm *form) { form->AddStatRows(rows); });
    mNode.reset();
    if (Terminated())
        return;

    QList<TMemberEntry> members;
    if (GetMembers())
        members = ReadMembersReply(mTransaction, false);
    else if (GetMembersOld())
        members = ReadMembersReply(mTransaction, true);
    else
        return;
    mTransaction.reset();
    // Every member's read state and every name go out at once; the rows follow in batches.
    QList<int32_t> names;
    QList<ILKTransactionPtr> queries;
    for (const TMemberEntry &member : std::as_const(members)) {
        names.append(member.Member);
        names.append(member.AddedBy);
        ILKTransactionPtr query = Core::QueryReadTextsOldRequest(member.Member, mConfNo);
        // The lock is taken before posting because AddMembers waits for its release. Taken
        // afterwards, it could come later than the answer.
        query->Lock();
        if (!PostRequest(query))
            query.reset();
        // A query that could not be sent is appended as null, not skipped, so that queries[i]
        // still belongs to members[i] when both lists are cut into batches.
        queries.append(query);
    }
    // The rows' unread counts need the conference's highest local number: both its levels
    // go out with the queries, and the loads below take their answers.
    TPostedAhead levels;
    if (!members.isEmpty())
        PostConferenceLevelsAhead(levels, {mConfNo});
    PrefetchConfNames(names);
    // With 250 members the batches start at 0, 100 and 200, and mid shortens the last one to 50. A
    // stop is noticed between batches as well as between members.
    for (qsizetype first = 0; first < members.size() && !Terminated(); first += BatchSize)
        AddMembers(members.mid(first, BatchSize), queries.mid(first, BatchSize));
}

void TWorkerThread::AddMembers(const QList<TMemberEntry> &members, const QList<ILKTransactionPtr> &queries)
{
    // One deadline covers the whole batch. Time spent waiting for one member is taken from the
    // rest, and once it has run out the remaining queries are given a wait of 0, so a silent
    // server cannot cost a full timeout for each member.
    const QDeadlineTimer deadline(Tervax::DefaultExecuteTimeoutMs);
    for (qsizetype i = 0; i < members.size(); ++i) {
        const ILKTransactionPtr &query = queries[i];
        // A member whose read state cannot be had gets no row.
        if (!query || !query->WaitUnlock(int(deadline.remainingTime())) || query->Failed())
            continue;
        if (Terminated())
            return;
        const TMemberEntry &member = members[i];
        TLyskomMembership membership;
        membership.LoadFromCollection(GetReplyNode(query, "result"));
        // The conference is loaded before UnreadCount is called below, as the count needs its
        // highest local number.
        if (const TLyskomConferencePtr conference = GetConference(membership.mConfNo)) {
            conference->LoadFull();
            conference->LoadBasic();
        }
        TStatsMemberRow row;
        row.Number = member.Member;
        GetConfNameOrUnknown(member.Member, row.Name);
        row.Priority = membership.mPriority;
        membership.mHasUnread = true;
        row.Unread = membership.UnreadCount();
        row.LastTextRead = membership.iHighAllReadLMark;
        row.AddedBy = member.AddedBy;
        // 0 means that nobody is recorded as having added the member. The name then stays empty
        // instead of being looked up.
        if (row.AddedBy != 0)
            GetConfNameOrUnknown(row.AddedBy, row.AddedByName);
        row.AddedAt = member.AddedAt;
        row.Invitation = membership.mInvitation;
        row.Passive = membership.mPassive;
        row.Secret = membership.mSecret;
        Post([row](TConfStatisticsForm *form) { form->AddMemberRow(row); });
    }
}

} // namespace ConfStatistics

TConfStatisticsForm::TConfStatisticsForm(QWidget *owner, int32_t conference)
    : TStatisticsListsForm(owner, QStringLiteral("Name")), ConfNo(conference)
{
    setObjectName(QStringLiteral("ConfStatisticsForm"));
    setWindowTitle(QStringLiteral("ConfStatisticsForm"));
    // Both names refer to one widget, which the base class created.
    MembersListView = MemberList;
    MembersListView->setObjectName(QStringLiteral("MembersListView"));
}

TConfStatisticsForm *TConfStatisticsForm::CreateForConference(int32_t conference, QWidget *owner)
{
    return new TConfStatisticsForm(owner, conference);
}

// mWorker is destroyed before the base class part, and that joins the thread. Work still queued
// for the window finds its QPointer null and does nothing.
TConfStatisticsForm::~TConfStatisticsForm() = default;

void TConfStatisticsForm::showEvent(QShowEvent *event)
{
    TStatisticsListsForm::showEvent(event);
    // An existing worker means the lists are filled or being filled, so hiding and showing the
    // window again does not start a second one.
    if (!event->spontaneous() && !mWorker)
        FormShow();
}

void TConfStatisticsForm::StopWorker()
{
    // This asks for the stop without waiting, so the window thread is not held up. mWorker stays
    // set, which also keeps a later show event from starting over.
    if (mWorker)
        mWorker->Terminate();
}

void TConfStatisticsForm::FormShow()
{
    mWorker = std::make_unique<ConfStatistics::TWorkerThread>(this, ConfNo);
    // The sort order and the watch are set before the thread starts, so the first rows cannot
    // arrive ahead of them.
    SortColumn = 2;
    SortDirection = 1;
    WatchWorker(mWorker.get());
    mWorker->start();
}
