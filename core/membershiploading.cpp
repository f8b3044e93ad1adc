#include "core/membershiploading.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/requests.h"
#include "core/sortedlist.h"
#include "core/subjecttreeasyncthread.h"
#include "platform/threads.h"

#include <QElapsedTimer>
#include <QThread>

#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Core {

namespace {
std::mutex scannerLock;
SubjectTreeAsyncThread *registeredScanner = nullptr;
} // namespace

QByteArray AcceptAsyncArguments(const QList<int32_t> &numbers)
{
    QByteArray text = QByteArray::number(numbers.size()) + " {";
    for (const int32_t n : numbers)
        text += ' ' + QByteArray::number(n);
    return text + " }";
}

QList<int32_t> UnreadConferencesInQueueOrder()
{
    QList<int32_t> conferences;
    ListMembershipConfs(conferences);
    // Keyed by the priority as three digits; the highest key first and, among equal keys,
    // ascending conference numbers (the order of the list, kept by the stable sort).
    QList<QPair<QByteArray, int32_t>> keyed;
    keyed.reserve(conferences.size());
    for (const int32_t conference : conferences) {
        const TLyskomMembershipPtr membership = GetMembership(conference);
        if (!membership || !membership->mHasUnread)
            continue;
        int32_t priority;
        {
            TLockableGuard lock(*membership);
            priority = membership->mPriority;
        }
        keyed.append({QByteArray::number(priority).rightJustified(3, '0'), conference});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<int32_t> order;
    order.reserve(keyed.size());
    for (const auto &entry : keyed)
        order.append(entry.second);
    return order;
}

void RegisterSubjectScanner(SubjectTreeAsyncThread *scanner)
{
    std::lock_guard<std::mutex> locker(scannerLock);
    registeredScanner = scanner;
}

bool WithSubjectScanner(const std::function<void(SubjectTreeAsyncThread &)> &work)
{
    std::lock_guard<std::mutex> locker(scannerLock);
    if (!registeredScanner)
        return false;
    work(*registeredScanner);
    return true;
}

bool PauseSubjectScanner()
{
    if (!WithSubjectScanner([](SubjectTreeAsyncThread &scanner) { scanner.BeginPause(false); }))
        return false;
    const int bound = Platform::isWindowThread() ? ServerWaitRemainingMs(WindowWaitBoundMs) : ServerWaitRemainingMs(-1);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool idle = true;
        WithSubjectScanner([&](SubjectTreeAsyncThread &scanner) { idle = scanner.WaitUntilIdle(0); });
        if (idle || (bound >= 0 && clock.elapsed() >= bound))
            break;
        QThread::msleep(5);
    }
    ChargeServerWait(clock.elapsed());
    return true;
}

} // namespace Core

void AcceptAsync(const QList<int32_t> &numbers)
{
    ExecuteRequest(80, Core::AcceptAsyncArguments(numbers));
}

ILKTransactionPtr PostAcceptAsync(const QList<int32_t> &numbers)
{
    ILKTransactionPtr transaction = MakeRequest(80, Core::AcceptAsyncArguments(numbers));
    transaction->Lock();
    return PostRequest(transaction) ? transaction : nullptr;
}

namespace {
QList<int32_t> unreadConferencesOf(const ILKTransactionPtr &unreadConfs)
{
    const ILKCollectionPtr result = GetReplyNode(unreadConfs, "result");
    QList<int32_t> conferences;
    const int count = GetNodeCount(result);
    conferences.reserve(count);
    for (int i = 0; i < count; ++i)
        conferences.append(VariantToInt(GetNodeItem(result, i)));
    return conferences;
}
} // namespace

void PostUnreadStatusesAhead(TPostedAhead &ahead, int32_t person, const QList<int32_t> &alsoFull)
{
    const ILKTransactionPtr unreadConfs = ahead.Peek(52, QByteArray::number(person));
    if (!unreadConfs || !unreadConfs->WaitUnlock(Tervax::DefaultExecuteTimeoutMs) || unreadConfs->Failed())
        return;
    // The order PrefetchConferenceLevels asks in: each conference's full level before its
    // basic one, a level once.
    QSet<int32_t> asked;
    for (const int32_t conference : unreadConferencesOf(unreadConfs)) {
        if (asked.contains(conference))
            continue;
        asked.insert(conference);
        ahead.Post(50, QByteArray::number(conference));
        ahead.Post(78, QByteArray::number(conference));
    }
    for (const int32_t conference : alsoFull) {
        if (!asked.contains(conference))
            ahead.Post(50, QByteArray::number(conference));
        asked.insert(conference);
    }
}

void RefreshMemberships(const QList<int32_t> &alsoFull)
{
    // A new log-on may begin while this waits for the server: what arrives for the old
    // session is dropped, and its failures are not reported into the new one.
    const quint64 generation = SessionGeneration();
    const auto ended = [generation] { return generation != SessionGeneration(); };
    const int32_t person = MyPersonNo;
    ILKCollectionPtr list;
    if (FetchMembershipList(list, person) != 0) {
        if (ended())
            return;
        throw LyskomException("Failed to fetch the membership list");
    }
    const int count = GetNodeCount(list);
    std::vector<TLyskomMembershipPtr> memberships;
    memberships.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const ILKCollectionPtr node = GetNodeItemNode(list, i);
        if (!node)
            continue;
        auto membership = std::make_shared<TLyskomMembership>();
        membership->LoadFromCollection(node);
        memberships.push_back(std::move(membership));
    }
    // The table is kept in conference order: entered in that order, each one is appended
    // instead of moving the ones after it (a later duplicate still replaces an earlier one).
    const auto byConference = [](const TLyskomMembershipPtr &a, const TLyskomMembershipPtr &b) {
        return a->mConfNo < b->mConfNo;
    };
    std::stable_sort(memberships.begin(), memberships.end(), byConference);
    for (const TLyskomMembershipPtr &membership : memberships) {
        if (!PutMembershipOf(generation, membership))
            return;
    }

    ILKTransactionPtr transaction;
    if (!ExecuteRequest(52, QByteArray::number(person), &transaction) || ended())
        return;
    QList<int32_t> unread;
    for (const int32_t conference : unreadConferencesOf(transaction)) {
        const TLyskomMembershipPtr membership = GetMembership(conference);
        if (!membership)
            continue;
        membership->mHasUnread = true;
        unread.append(conference);
    }
    // The statuses are independent: post them all together (both levels, and the full
    // status of the conferences the caller needs next), then the per-conference loads below
    // find them loaded (a load that failed is tried once more there).
    PrefetchConferenceLevels(unread, alsoFull, {});
    for (const int32_t conference : unread) {
        if (ended())
            return;
        const TLyskomConferencePtr object = GetConference(conference);
        if (!object)
            continue;
        object->LoadFull();
        object->LoadBasic();
    }
}

void QueueUnreadConferences()
{
    const QList<int32_t> order = Core::UnreadConferencesInQueueOrder();
    if (order.isEmpty())
        return;
    Core::WithSubjectScanner([&](SubjectTreeAsyncThread &scanner) { scanner.QueueConferences(order); });
}
