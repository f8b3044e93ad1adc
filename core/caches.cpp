/*
 * Holds the client's shared tables of names, text statuses, text bodies, memberships and
 * conferences, each under its own lock. A single lookup of a status or body locks the number,
 * looks in the table and asks the server on a miss; the prefetches post many requests first and
 * store the replies as they are awaited. Replies are stored with the session generation read
 * before asking, compared under the table lock, so that an answer from an ended session is not
 * kept. A new session empties the tables through a reset hook.
 */
#include "core/caches.h"

#include "core/globals.h"
#include "core/markasread.h"
#include "core/requests.h"
#include "core/sessioninfo.h"
#include "core/synchronisation.h"

#include <QDeadlineTimer>
#include <QSet>

#include <algorithm>
#include <mutex>

// A remembered refusal found in a table counts as a hit too, since it also spares a request.
TCacheStats TextStatCacheStats;
TCacheStats TextCacheStats;
TCacheStats NameCacheStats;
// Chooses between status requests 90 and 26 for all threads. GetTextStat turns it off when the
// server answers 90 with code 2 or 3; start-up, a new session and ClearAllCaches turn it on again.
std::atomic<bool> UseNewTextStat{true};

namespace {

// Made once and never destroyed, so that no thread still running at exit meets a
// destroyed table.
struct Tables {
    std::recursive_mutex NameCacheLock;
    TSortedList NameCache{false};
    std::recursive_mutex TextStatCacheLock;
    TSortedList TextStatCache{false};
    // Locks one text number, not the table: a second thread asking for the same text waits and
    // then finds the first one's result, while other numbers go on. Where both are needed, the
    // number lock is taken before the table lock; the opposite order could deadlock.
    TIntegerResourceLock TextStatLocks;
    // Must be recursive: GetText and PrefetchTextsAndStats hold it while StoreText takes it again.
    std::recursive_mutex TextCacheLock;
    TSortedIntegerMap<TextCacheType> TextCache{false};
    TIntegerResourceLock TextLocks;
    std::recursive_mutex MembershipLock;
    TSortedIntegerMap<TLyskomMembershipPtr> MembershipTable{false};
    std::recursive_mutex ConferenceLock;
    TSortedIntegerMap<TLyskomConferencePtr> ConferenceTable{false};
    TIntegerResourceLock ConferenceLocks;
};

Tables &tables()
{
    static Tables *const instance = new Tables;
    return *instance;
}

using Locker = std::lock_guard<std::recursive_mutex>;

bool errorNumber(const ILKTransactionPtr &transaction, int &code)
{
    const QByteArray text = VariantToText(GetReplyValue(transaction, "error_no"));
    bool ok = false;
    // Text that is not a decimal number, the empty one included, gives false and a code of 0.
    // Callers treat that as no answer from the server, not as a refusal.
    code = text.toInt(&ok);
    return ok;
}

// Stores under the table lock unless a new session generation started meanwhile; a clear
// for the new generation takes the same lock, so nothing of the old one stays behind.
bool storeTextStatFor(quint64 generation, int32_t textNo, const TextStatPtr &status, bool onlyIfAbsent)
{
    Tables &t = tables();
    Locker guard(t.TextStatCacheLock);
    if (generation != SessionGeneration())
        return false;
    const TTextStatEntry probe(textNo, nullptr);
    int index = 0;
    if (t.TextStatCache.Find(probe, index)) {
        // The prefetches pass onlyIfAbsent, so a status that another thread stored while they
        // waited is kept and their own reply is dropped. GetTextStat and StoreTextStat replace
        // what is there.
        if (onlyIfAbsent)
            return false;
        t.TextStatCache.Delete(index);
    }
    // A null status is a valid entry: it remembers that the server refused the number, and
    // GetTextStat then returns null without asking again.
    t.TextStatCache.Add(std::make_shared<TTextStatEntry>(textNo, status));
    return true;
}

// The read-mark queue and the session information reset themselves.
void resetForNewSession()
{
    ClearNameCache();
    ClearTextStatCache();
    ClearTextCache();
    ClearMemberships();
    ClearConferences();
    // The next session may be with a server that does know request 90, so the fallback must not
    // outlive the session that found it necessary.
    UseNewTextStat = true;
}

void buildCaches()
{
    // Called for its side effect: the tables are made at this start-up stage and not at the first
    // lookup.
    tables();
    UseNewTextStat = true;
    for (TCacheStats *stats : {&TextStatCacheStats, &TextCacheStats, &NameCacheStats}) {
        stats->Hits = 0;
        stats->Misses = 0;
    }
}

// Runs during static initialisation. The && chain stops at the first registration that returns
// false, so the later ones are then not attempted.
[[maybe_unused]] const bool registered = RegisterCoreInitializer(CoreInitStage::Caches, &buildCaches)
                        && RegisterCoreFinalizer(&ClearAllCaches) && AddSessionResetHook(&resetForNewSession);

} // namespace

// Decides whether a failure may be remembered. Code 14 gives true; 6 and 45 give false, since the
// same request can succeed later, and so does a transaction without an error number, such as one
// that timed out.
bool IsDefiniteServerError(const ILKTransactionPtr &transaction)
{
    int code = 0;
    if (!errorNumber(transaction, code))
        return false;
    constexpr int LoginFirst = 6;
    constexpr int TemporaryFailure = 45;
    return code > 0 && code != LoginFirst && code != TemporaryFailure;
}

// --- names -------------------------------------------------------------------------------

int TNameFromNumberEntry::CompareTo(const ISortedListItem &Other) const
{
    // Only the number counts, so a probe with an empty name finds the stored entry. An item of
    // another type makes the cast throw std::bad_cast.
    return CompareNumbers(mNumber, dynamic_cast<const TNameFromNumberEntry &>(Other).mNumber);
}

// Asks the library's cache and does not look in NameCache. The result goes through a local, so the
// caller's name is unchanged when this throws: for number 0, without a cache, or when the cache
// reports an error.
void GetConfName(int32_t number, QByteArray &name)
{
    if (number == 0)
        throw NoSuchConferenceException();
    const ILKCachePtr cache = GetCache();
    QByteArray found;
    if (!cache || cache->GetConfName(found, number) != 0)
        throw NoSuchConferenceException();
    name = found;
}

void GetConfNameOrUnknown(int32_t number, QByteArray &name)
{
    // The placeholder replaces the name for any std::exception, so list and window code can call
    // this without a handler of its own.
    try {
        GetConfName(number, name);
    } catch (const std::exception &) {
        name = "*Unknown*";
    }
}

void SetCachedName(int32_t number, const QByteArray &name)
{
    if (number == 0)
        return;
    Tables &t = tables();
    Locker guard(t.NameCacheLock);
    // The old entry is removed first so that a number keeps one name; both steps are under one
    // lock, so no reader finds the number missing in between.
    t.NameCache.Remove(TNameFromNumberEntry(number, QByteArray()));
    t.NameCache.Add(std::make_shared<TNameFromNumberEntry>(number, name));
}

int32_t FindCachedName(int32_t number)
{
    if (number == 0)
        return -1;
    Tables &t = tables();
    Locker guard(t.NameCacheLock);
    int index = 0;
    // The index is a position that later changes can move: with 5 and 9 stored in rising order, 9
    // is at 1, and adding 7 moves it to 2. Use it at once, or only to test for presence.
    return t.NameCache.Find(TNameFromNumberEntry(number, QByteArray()), index) ? index : -1;
}

QByteArray CachedName(int32_t index)
{
    Tables &t = tables();
    Locker guard(t.NameCacheLock);
    // The table may have shrunk since the index was obtained, so the range is checked here under
    // the lock. An empty result can also be a stored empty name.
    if (index < 0 || index >= t.NameCache.Count())
        return QByteArray();
    return static_cast<const TNameFromNumberEntry &>(*t.NameCache.Get(index)).mName;
}

void ClearNameCache()
{
    Tables &t = tables();
    Locker guard(t.NameCacheLock);
    t.NameCache.Clear();
}

void PrefetchConfNames(const QList<int32_t> &numbers)
{
    PrefetchConfNames(numbers, {});
}

void PrefetchConfNames(const QList<int32_t> &numbers, const std::function<void()> &meanwhile)
{
    QList<int> wanted;
    for (const int32_t number : numbers)
        if (number > 0 && FindCachedName(number) < 0)
            wanted.append(int(number));
    const auto batch = std::dynamic_pointer_cast<ILKCachePrefetch>(GetCache());
    // With nothing to fetch, or a cache that cannot prefetch, the caller's work still has to be
    // done, so it runs here directly.
    if (wanted.isEmpty() || !batch) {
        if (meanwhile)
            meanwhile();
        return;
    }
    batch->PrefetchNamesWhile(wanted, meanwhile);
}

// --- text status -------------------------------------------------------------------------

int TTextStatEntry::CompareTo(const ISortedListItem &Other) const
{
    return CompareNumbers(mTextNo, dynamic_cast<const TTextStatEntry &>(Other).mTextNo);
}

TextStatPtr GetTextStat(int32_t textNo)
{
    if (textNo == 0)
        return nullptr;
    Tables &t = tables();
    // Held until the function returns, across the server request, so that threads wanting the same
    // status send one request between them.
    TIntegerResourceGuard numberGuard(t.TextStatLocks, textNo);
    {
        // This scope ends before the request is sent; holding the table lock during the wait would
        // block lookups of every other text.
        Locker guard(t.TextStatCacheLock);
        int index = 0;
        if (t.TextStatCache.Find(TTextStatEntry(textNo, nullptr), index)) {
            ++TextStatCacheStats.Hits;
            return static_cast<const TTextStatEntry &>(*t.TextStatCache.Get(index)).mStatus;
        }
    }
    ++TextStatCacheStats.Misses;

    // Read before the request goes out. Read after the reply, it could already be the new
    // session's number and let an old status in.
    const quint64 generation = SessionGeneration();
    const QByteArray argument = QByteArray::number(textNo);
    ILKTransactionPtr transaction;
    bool ok = false;
    if (UseNewTextStat) {
        ok = ExecuteRequest(90, argument, &transaction);
        if (!ok) {
            int code = 0;
            // No error number means no verdict from the server, so nothing is stored and the next
            // call asks again.
            if (!errorNumber(transaction, code))
                return nullptr;
            // Codes 2 and 3 lead on to request 26 below. If the session changed meanwhile, the
            // else branch is taken: the old server's answer must not switch the new session over,
            // and storeTextStatFor refuses the store.
            if ((code == 2 || code == 3) && generation == SessionGeneration()) {
                UseNewTextStat = false;
            } else {
                if (IsDefiniteServerError(transaction))
                    storeTextStatFor(generation, textNo, nullptr, false);
                return nullptr;
            }
        }
    }
    // Reached with ok false in two ways: request 90 was skipped because the flag is off, or it has
    // just been turned down. Both continue with request 26 for the same number.
    if (!ok) {
        if (!ExecuteRequest(26, argument, &transaction)) {
            if (IsDefiniteServerError(transaction))
                storeTextStatFor(generation, textNo, nullptr, false);
            return nullptr;
        }
    }
    auto status = std::make_shared<TextStatType>();
    DecodeTextStat(*status, GetReplyNode(transaction, "result"));
    // A refused store means that the session ended during the request; the status is then withheld
    // from the caller as well.
    if (!storeTextStatFor(generation, textNo, status, false))
        return nullptr;
    return status;
}

bool HasTextStat(int32_t textNo)
{
    Tables &t = tables();
    Locker guard(t.TextStatCacheLock);
    int index = 0;
    // Also true for a remembered refusal, so the prefetches do not ask for such a text again.
    return t.TextStatCache.Find(TTextStatEntry(textNo, nullptr), index);
}

void StoreTextStat(int32_t textNo, const TextStatPtr &status)
{
    // Takes the generation of this moment, so the check only catches a session change during the
    // call. The caller answers for the status belonging to the current session; it replaces an
    // existing entry.
    storeTextStatFor(SessionGeneration(), textNo, status, false);
}

void InvalidateTextStat(int32_t textNo)
{
    Tables &t = tables();
    Locker guard(t.TextStatCacheLock);
    // Removes a remembered refusal as well as a status, so the next GetTextStat goes to the server
    // either way.
    t.TextStatCache.Remove(TTextStatEntry(textNo, nullptr));
}

void ClearTextStatCache()
{
    Tables &t = tables();
    Locker guard(t.TextStatCacheLock);
    t.TextStatCache.Clear();
}

namespace {
// The request's transaction posted ahead on this thread, or else one posted now; null when it
// could not be posted.
ILKTransactionPtr postedAheadOrNow(int request, const QByteArray &arguments)
{
    // A transaction posted ahead is returned as it is; locking or posting it again here would be
    // wrong, as it is already under way. The callers await both kinds alike.
    if (ILKTransactionPtr ahead = TakePostedAhead(request, arguments))
        return ahead;
    ILKTransactionPtr transaction = MakeRequest(request, arguments);
    transaction->Lock();
    return PostRequest(transaction) ? transaction : ILKTransactionPtr();
}
} // namespace

void PrefetchTextStats(const QList<int32_t> &textNos)
{
    const quint64 generation = SessionGeneration();
    // Read once for the whole batch: another thread may turn the flag off meanwhile, and the
    // errors below must be judged by the request that was really sent.
    const bool useNew = UseNewTextStat;
    QList<QPair<int32_t, ILKTransactionPtr>> posted;
    for (int32_t textNo : textNos) {
        if (textNo == 0 || HasTextStat(textNo))
            continue;
        if (ILKTransactionPtr transaction = postedAheadOrNow(useNew ? 90 : 26, QByteArray::number(textNo)))
            posted.append({textNo, transaction});
    }
    QList<int32_t> retry;
    // One bound for all: they were sent together.
    const Core::TServerWait deadline(Tervax::DefaultExecuteTimeoutMs);
    for (const auto &[textNo, transaction] : posted) {
        if (!transaction->WaitUnlock(int(deadline.remainingTime())) || transaction->Failed()) {
            int code = 0;
            // Checked before the definite errors, because codes 2 and 3 count as definite too and
            // would otherwise be stored as refusals of the text, though it is the request that was
            // turned down.
            if (useNew && errorNumber(transaction, code) && (code == 2 || code == 3))
                retry.append(textNo);
            else if (IsDefiniteServerError(transaction))
                storeTextStatFor(generation, textNo, nullptr, true);
            continue;
        }
        auto status = std::make_shared<TextStatType>();
        DecodeTextStat(*status, GetReplyNode(transaction, "result"));
        // The result is not needed: false means that a status is already there or that the session
        // has ended, and in both cases this reply is to be dropped.
        storeTextStatFor(generation, textNo, status, true);
    }
    // The server has no get-text-stat: GetTextStat switches over on the first of these.
    for (int32_t textNo : retry)
        GetTextStat(textNo);
}

void PrefetchTextsAndStats(const QList<int32_t> &textNos)
{
    const quint64 generation = SessionGeneration();
    const bool useNew = UseNewTextStat;
    struct Posted {
        int32_t textNo;
        ILKTransactionPtr status; // null when cached already
        ILKTransactionPtr body;   // null when cached already
    };
    QList<Posted> posted;
    QSet<int32_t> seen;
    for (const int32_t textNo : textNos) {
        // A repeated number is posted once. With 4, 4, 9 and nothing cached, four requests go out:
        // status and body of 4, then status and body of 9.
        if (textNo <= 0 || seen.contains(textNo))
            continue;
        seen.insert(textNo);
        Posted p{textNo, nullptr, nullptr};
        const QByteArray number = QByteArray::number(textNo);
        if (!HasTextStat(textNo))
            p.status = postedAheadOrNow(useNew ? 90 : 26, number);
        if (FindCachedText(textNo) < 0)
            p.body = postedAheadOrNow(25, number + " 0 1000000");
        // A text whose status and body are both cached adds nothing to wait for.
        if (p.status || p.body)
            posted.append(p);
    }
    QList<int32_t> retry;
    const Core::TServerWait deadline(Tervax::DefaultExecuteTimeoutMs);
    for (const Posted &p : std::as_const(posted)) {
        if (p.status) {
            // The waits follow the posting order, status before body, and all draw on the same
            // deadline, so a slow early reply shortens the time left for the later ones.
            if (!p.status->WaitUnlock(int(deadline.remainingTime())) || p.status->Failed()) {
                int code = 0;
                if (useNew && errorNumber(p.status, code) && (code == 2 || code == 3))
                    retry.append(p.textNo);
                else if (IsDefiniteServerError(p.status))
                    storeTextStatFor(generation, p.textNo, nullptr, true);
            } else {
                auto status = std::make_shared<TextStatType>();
                DecodeTextStat(*status, GetReplyNode(p.status, "result"));
                storeTextStatFor(generation, p.textNo, status, true);
            }
        }
        if (p.body) {
            const bool answered = p.body->WaitUnlock(int(deadline.remainingTime()));
            const bool ok = answered && !p.body->Failed();
            // Only a definite answer is remembered as absent; anything else is asked again.
            if (!ok && !IsDefiniteServerError(p.body))
                continue;
            auto text = std::make_shared<TLyskomText>(p.textNo, QByteArray());
            if (ok)
                text->mText = VariantToText(GetReplyValue(p.body, "result"));
            Tables &t = tables();
            // Held over both the check and the store. ClearTextCache takes the same lock, so the
            // body is either stored before the clear and removed by it, or refused here.
            Locker guard(t.TextCacheLock);
            if (generation == SessionGeneration())
                StoreText(text, !ok);
        }
    }
    // Done last and one at a time, so the batch's own replies are not held up. For three numbers
    // the first call sends 90 and then 26, the other two only 26: four requests.
    for (const int32_t textNo : std::as_const(retry))
        GetTextStat(textNo);
}

void PostTextStatsAhead(TPostedAhead &ahead, const QList<int32_t> &textNos)
{
    // If the flag changes before the prefetch runs, the prefetch looks for the other request
    // number, does not find this one and posts its own.
    const int statusRequest = UseNewTextStat ? 90 : 26;
    for (const int32_t textNo : textNos)
        if (textNo != 0 && !HasTextStat(textNo))
            ahead.Post(statusRequest, QByteArray::number(textNo));
}

void PostTextsAndStatsAhead(TPostedAhead &ahead, const QList<int32_t> &textNos)
{
    const int statusRequest = UseNewTextStat ? 90 : 26;
    QSet<int32_t> seen;
    for (const int32_t textNo : textNos) {
        if (textNo <= 0 || seen.contains(textNo))
            continue;
        seen.insert(textNo);
        const QByteArray number = QByteArray::number(textNo);
        if (!HasTextStat(textNo))
            ahead.Post(statusRequest, number);
        // Request number and argument text must stay the same as in PrefetchTextsAndStats, which
        // looks up the posted transaction by these two; a difference would send the request twice.
        if (FindCachedText(textNo) < 0)
            ahead.Post(25, number + " 0 1000000");
    }
}

void PrefetchTextMaps(const QList<QPair<int32_t, int32_t>> &conferenceAndLocal)
{
    // Without a cache that can prefetch nothing happens here; the maps are then left to be fetched
    // when they are needed.
    if (const auto batch = std::dynamic_pointer_cast<ILKCachePrefetch>(GetCache())) {
        QList<QPair<int, int>> wanted;
        wanted.reserve(conferenceAndLocal.size());
        for (const auto &[conference, local] : conferenceAndLocal)
            wanted.append({int(conference), int(local)});
        batch->PrefetchBlocks(wanted);
    }
}

// --- text bodies -------------------------------------------------------------------------

TLyskomTextPtr GetText(int32_t textNo)
{
    if (textNo == 0)
        return nullptr;
    Tables &t = tables();
    TIntegerResourceGuard numberGuard(t.TextLocks, textNo);
    TLyskomTextPtr text;
    // A remembered refusal is found as well: the index is then 0 or more while text is null, and
    // that null is returned without a request.
    if (FindCachedText(textNo, text) >= 0) {
        ++TextCacheStats.Hits;
        return text;
    }
    ++TextCacheStats.Misses;
    const quint64 generation = SessionGeneration();
    text = std::make_shared<TLyskomText>(textNo, QByteArray());
    ILKTransactionPtr transaction;
    const bool ok = ExecuteRequest(25, QByteArray::number(textNo) + " 0 1000000", &transaction);
    // After a time-out or a lost connection nothing is stored, so a later call tries again.
    if (!ok && !IsDefiniteServerError(transaction))
        return nullptr;
    if (ok)
        text->mText = VariantToText(GetReplyValue(transaction, "result"));
    {
        Locker guard(t.TextCacheLock);
        if (generation != SessionGeneration())
            return nullptr;
        // A refusal is stored with the empty text and the failed mark. The caller gets null now,
        // and later calls get null from the table.
        StoreText(text, !ok);
    }
    return ok ? text : nullptr;
}

void RemoveCachedText(int32_t textNo)
{
    Tables &t = tables();
    Locker guard(t.TextCacheLock);
    t.TextCache.Remove(textNo);
}

void ClearTextCache()
{
    Tables &t = tables();
    Locker guard(t.TextCacheLock);
    t.TextCache.Clear();
}

int32_t FindCachedText(int32_t textNo)
{
    TLyskomTextPtr ignored;
    return FindCachedText(textNo, ignored);
}

int32_t FindCachedText(int32_t textNo, TLyskomTextPtr &text)
{
    Tables &t = tables();
    Locker guard(t.TextCacheLock);
    int index = 0;
    if (!t.TextCache.Find(textNo, index))
        return -1;
    const TextCacheType entry = t.TextCache.Values(index);
    // The index tells whether there is an entry, the text whether it is usable: -1 leaves text
    // untouched, while a failed entry gives its index and a null text.
    text = entry.mFailed ? nullptr : entry.mText;
    return index;
}

void StoreText(const TLyskomTextPtr &text, bool failed)
{
    if (!text)
        return;
    Tables &t = tables();
    Locker guard(t.TextCacheLock);
    const int index = t.TextCache.Add(text->mTextNo);
    if (index >= 0)
        t.TextCache.SetValue(index, TextCacheType{text, failed});
}

// --- memberships ---------------------------------------------------------------------------

TLyskomMembershipPtr GetMembership(int32_t conference)
{
    if (conference == 0)
        return nullptr;
    Tables &t = tables();
    Locker guard(t.MembershipLock);
    // Looks in the table only and asks no server; null stands for a conference without a stored
    // membership.
    return t.MembershipTable.Value(conference).value_or(nullptr);
}

void PutMembership(const TLyskomMembershipPtr &membership)
{
    // For memberships of the present session. Code that waited for a reply should use
    // PutMembershipOf with the generation it read before asking.
    PutMembershipOf(SessionGeneration(), membership);
}

bool PutMembershipOf(quint64 generation, const TLyskomMembershipPtr &membership)
{
    // There is nothing to store, but the session has not ended either, and false is kept for that
    // case.
    if (!membership)
        return true;
    Tables &t = tables();
    // The clear of a new generation takes the same lock, so nothing of an older one stays.
    Locker guard(t.MembershipLock);
    if (generation != SessionGeneration())
        return false;
    int index = 0;
    if (!t.MembershipTable.Find(membership->mConfNo, index))
        index = t.MembershipTable.Add(membership->mConfNo);
    // The pointer is replaced, not the object's contents: code still holding the earlier
    // membership keeps the old values until it asks again.
    t.MembershipTable.SetValue(index, membership);
    return true;
}

void RemoveMembership(int32_t conference)
{
    Tables &t = tables();
    Locker guard(t.MembershipLock);
    t.MembershipTable.Remove(conference);
}

void ListMembershipConfs(QList<int32_t> &list)
{
    Tables &t = tables();
    Locker guard(t.MembershipLock);
    // Appends to the caller's list without emptying it first.
    for (int i = 0; i < t.MembershipTable.Count(); ++i)
        list.append(t.MembershipTable.Keys(i));
}

void ClearMemberships()
{
    Tables &t = tables();
    Locker guard(t.MembershipLock);
    t.MembershipTable.Clear();
}

// --- conferences -------------------------------------------------------------------------

TLyskomConferencePtr GetConference(int32_t number)
{
    if (number == 0)
        return nullptr;
    Tables &t = tables();
    // Spans the lookup and the insertion, so two threads asking for a new number get the same
    // object. That matters because the loaded levels and their lock live in the object.
    TIntegerResourceGuard numberGuard(t.ConferenceLocks, number);
    {
        Locker guard(t.ConferenceLock);
        if (auto stored = t.ConferenceTable.Value(number))
            return *stored;
    }
    // A new conference is made without asking the server, so a non-null result does not show that
    // the number exists; its levels are loaded separately.
    auto conference = std::make_shared<TLyskomConference>(number);
    Locker guard(t.ConferenceLock);
    const int index = t.ConferenceTable.Add(number);
    if (index >= 0)
        t.ConferenceTable.SetValue(index, conference);
    return conference;
}

bool IsConferenceCached(int32_t number)
{
    if (number == 0)
        return false;
    Tables &t = tables();
    // Waits for a GetConference of the same number that is still under way, so its new entry is
    // seen.
    TIntegerResourceGuard numberGuard(t.ConferenceLocks, number);
    Locker guard(t.ConferenceLock);
    int index = 0;
    return t.ConferenceTable.Find(number, index);
}

void RemoveConference(int32_t number)
{
    Tables &t = tables();
    TIntegerResourceGuard numberGuard(t.ConferenceLocks, number);
    Locker guard(t.ConferenceLock);
    t.ConferenceTable.Remove(number);
}

void ClearConferences()
{
    Tables &t = tables();
    Locker guard(t.ConferenceLock);
    t.ConferenceTable.Clear();
}

std::vector<TLyskomConferencePtr> CachedConferences()
{
    Tables &t = tables();
    Locker guard(t.ConferenceLock);
    // A copy of the pointers, so that callers can walk the conferences without the table lock; the
    // objects stay alive even if the table is cleared meanwhile.
    std::vector<TLyskomConferencePtr> all;
    all.reserve(size_t(t.ConferenceTable.Count()));
    for (int i = 0; i < t.ConferenceTable.Count(); ++i)
        all.push_back(t.ConferenceTable.Values(i));
    return all;
}

void PrefetchConferences(const QList<int32_t> &numbers, bool full)
{
    if (full)
        PrefetchConferenceLevels({}, numbers, {});
    else
        PrefetchConferenceLevels({}, {}, numbers);
}

namespace {
// Whether the conference has its full and its basic level, read under its lock.
std::pair<bool, bool> LoadedLevels(TLyskomConference &conference)
{
    // A snapshot: a level may be loaded as soon as the lock is released, so whoever applies a
    // reply must check the flag again.
    TLockableGuard guard(conference);
    return {conference.bFullLoaded, conference.bULoaded};
}
} // namespace

void PrefetchConferenceLevels(const QList<int32_t> &both, const QList<int32_t> &fullOnly,
                              const QList<int32_t> &basicOnly)
{
    const quint64 generation = SessionGeneration();
    struct Posted {
        TLyskomConferencePtr conference;
        ILKTransactionPtr transaction;
        bool full;
    };
    QList<Posted> posted;
    QList<QPair<int32_t, int>> wanted; // 3 both levels, 2 full, 1 basic
    QSet<QPair<int32_t, bool>> asked;
    for (const int32_t number : both)
        wanted.append({number, 3});
    for (const int32_t number : fullOnly)
        wanted.append({number, 2});
    for (const int32_t number : basicOnly)
        wanted.append({number, 1});
    for (const auto &[number, levels] : wanted) {
        // The level number is a pair of bits: 3 sets both, 2 only full, 1 only basic.
        const bool full = levels & 2;
        const bool basic = levels & 1;
        const TLyskomConferencePtr conference = GetConference(number);
        if (!conference)
            continue;
        const auto [fullLoaded, basicLoaded] = LoadedLevels(*conference);
        // Each conference's full level before its basic one, as the loads ask for them;
        // a level asked for twice goes out once.
        for (const bool level : {true, false}) {
            if ((level && (!full || fullLoaded)) || (!level && (!basic || basicLoaded)))
                continue;
            // Catches overlap between the lists: with 7 in both and in fullOnly, its second full
            // request is skipped, even though the level is not loaded yet.
            if (asked.contains({number, level}))
                continue;
            asked.insert({number, level});
            const int request = level ? 50 : 78;
            if (ILKTransactionPtr ahead = TakePostedAhead(request, QByteArray::number(number))) {
                posted.append({conference, ahead, level});
                continue;
            }
            ILKTransactionPtr transaction = MakeRequest(request, QByteArray::number(number));
            transaction->Lock();
            if (PostRequest(transaction))
                posted.append({conference, transaction, level});
        }
    }
    const Core::TServerWait deadline(Tervax::DefaultExecuteTimeoutMs);
    // The basic status holds the name: the library's name cache keeps it, so that showing
    // the conferences asks for no name again.
    const auto names = std::dynamic_pointer_cast<ILKCachePrefetch>(GetCache());
    for (const Posted &p : std::as_const(posted)) {
        // A failed or late reply leaves the level unloaded and is not remembered, so the next load
        // asks again; the other replies are still used.
        if (!p.transaction->WaitUnlock(int(deadline.remainingTime())) || p.transaction->Failed())
            continue;
        // The replies still to come belong to the same ended session, so the whole batch is given
        // up.
        if (generation != SessionGeneration())
            return;
        if (!p.full && names) {
            const QVariant name = GetReplyValue(p.transaction, "result.name");
            if (name.isValid())
                names->StoreName(p.conference->mConfNo, VariantToText(name));
        }
        // Taken after the wait, not during it, so the conference stays usable meanwhile. A level
        // that another thread loaded in that time is not applied twice.
        TLockableGuard guard(*p.conference);
        if (p.full && !p.conference->bFullLoaded)
            p.conference->ApplyFullReply(p.transaction);
        else if (!p.full && !p.conference->bULoaded)
            p.conference->ApplyBasicReply(p.transaction);
    }
}

void PostConferenceLevelsAhead(TPostedAhead &ahead, const QList<int32_t> &numbers)
{
    QSet<int32_t> seen;
    for (const int32_t number : numbers) {
        if (seen.contains(number))
            continue;
        seen.insert(number);
        // Enters the number in the table if it is new, so the later prefetch works on the same
        // object.
        const TLyskomConferencePtr conference = GetConference(number);
        if (!conference)
            continue;
        const auto [fullLoaded, basicLoaded] = LoadedLevels(*conference);
        // In the order PrefetchConferenceLevels asks for them: the full level first.
        if (!fullLoaded)
            ahead.Post(50, QByteArray::number(number));
        if (!basicLoaded)
            ahead.Post(78, QByteArray::number(number));
    }
}

// --- the whole module ----------------------------------------------------------------------

void ClearAllCaches()
{
    // Comes before the tables are emptied. This and the session information are what
    // resetForNewSession leaves out; this function is also registered to run as a core finalizer.
    FlushReadMarks(true);
    ClearNameCache();
    ClearTextStatCache();
    ClearTextCache();
    ClearSessionInfoCache();
    ClearMemberships();
    ClearConferences();
    UseNewTextStat = true;
}
