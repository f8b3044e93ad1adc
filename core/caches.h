// The client's caches: names changed during the session, text statuses, text bodies, the
// user's memberships and the conference objects. Each item is fetched at most once per
// session and never by two threads at once; objects handed out are shared with the
// caller and outlive their entry. Nothing is evicted while connected; everything is
// emptied on disconnection, by a refresh, and when a new session generation starts.
//
// Lock order: a membership's lock, then a conference object's lock, then a per-number lock
// (TextStatLocks, TextLocks, ConferenceLocks), then its table lock. Requests are made
// holding only a per-number lock.
#pragma once

#include "core/lyskomconference.h"
#include "core/lyskommembership.h"
#include "core/lyskomtext.h"
#include "core/sortedlist.h"
#include "core/textstat.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class TPostedAhead;

class LyskomException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NoSuchConferenceException : public LyskomException {
public:
    NoSuchConferenceException() : LyskomException("No such name") {}
};

// Hits (answered from the cache, remembered failures included) and misses (asked the
// server); never reset.
struct TCacheStats {
    std::atomic<int32_t> Hits{0};
    std::atomic<int32_t> Misses{0};
};
extern TCacheStats TextStatCacheStats;
extern TCacheStats TextCacheStats;
extern TCacheStats NameCacheStats;

// True: text status is asked with get-text-stat; false: with get-text-stat-old, after the
// server said it has no get-text-stat, until the caches are cleared.
extern std::atomic<bool> UseNewTextStat;

// Whether a failed request's error number is a definite answer of the server about the
// item (remembered as absent), rather than a local failure, a lost connection, a time-out,
// "login first" or "temporary failure" (asked again next time).
bool IsDefiniteServerError(const ILKTransactionPtr &transaction);

// --- names ---------------------------------------------------------------------------
// Throws NoSuchConferenceException for 0 and for a name the library cannot give.
void GetConfName(int32_t number, QByteArray &name);
// "*Unknown*" where GetConfName throws.
void GetConfNameOrUnknown(int32_t number, QByteArray &name);
void SetCachedName(int32_t number, const QByteArray &name);
// The entry's index, -1 when absent or for 0.
int32_t FindCachedName(int32_t number);
// The name of an entry found by FindCachedName.
QByteArray CachedName(int32_t index);
void ClearNameCache();
// Asks for the names of the numbers not yet known all at once (several lookups in flight
// together), so that GetConfName answers them from the cache afterwards. Numbers of 0 or
// less are skipped; failures are left for GetConfName to report.
void PrefetchConfNames(const QList<int32_t> &numbers);
// The same, running meanwhile() once the lookups are posted and before they are awaited
// (also when none was needed): requests that do not need the names go out behind them.
void PrefetchConfNames(const QList<int32_t> &numbers, const std::function<void()> &meanwhile);

class TNameFromNumberEntry : public ISortedListItem {
public:
    TNameFromNumberEntry(int32_t number, const QByteArray &name) : mNumber(number), mName(name) {}
    int CompareTo(const ISortedListItem &Other) const override;
    QByteArray GetName() const { return mName; }
    int32_t GetNumber() const { return mNumber; }
    int32_t mNumber;
    QByteArray mName;
};

// --- text status -----------------------------------------------------------------------
class TTextStatEntry : public ISortedListItem {
public:
    TTextStatEntry(int32_t textNo, TextStatPtr status) : mTextNo(textNo), mStatus(std::move(status)) {}
    int CompareTo(const ISortedListItem &Other) const override;
    int32_t mTextNo;
    TextStatPtr mStatus; // null for a remembered failure
};

TextStatPtr GetTextStat(int32_t textNo);
bool HasTextStat(int32_t textNo);
void StoreTextStat(int32_t textNo, const TextStatPtr &status);
void InvalidateTextStat(int32_t textNo);
void ClearTextStatCache();
// Fetches the statuses of the numbers not yet cached, all requests posted together and
// awaited together, and stores them as GetTextStat would.
void PrefetchTextStats(const QList<int32_t> &textNos);

// Fetches the statuses and the bodies of the numbers not yet cached, a text's status and
// body posted one after the other, all posted together and awaited together, and stores
// them as GetTextStat and GetText would. Each item fails on its own.
void PrefetchTextsAndStats(const QList<int32_t> &textNos);

// Posts without waiting the statuses PrefetchTextStats would ask for, for it to take while
// `ahead` lives.
void PostTextStatsAhead(TPostedAhead &ahead, const QList<int32_t> &textNos);

// Posts without waiting what PrefetchTextsAndStats would ask for of these texts, for it
// to take while `ahead` lives: the next batches go out before the first is awaited.
void PostTextsAndStatsAhead(TPostedAhead &ahead, const QList<int32_t> &textNos);

// Fills the text map for every (conference, local number) not yet described, the requests
// posted together and awaited together.
void PrefetchTextMaps(const QList<QPair<int32_t, int32_t>> &conferenceAndLocal);

// --- text bodies -----------------------------------------------------------------------
struct TextCacheType {
    TLyskomTextPtr mText;
    bool mFailed = false;
    void SetText(const TLyskomTextPtr &text) { mText = text; }
};

TLyskomTextPtr GetText(int32_t textNo);
void RemoveCachedText(int32_t textNo);
void ClearTextCache();
// The entry's index or -1; the second form also gives the text (null for a remembered
// failure).
int32_t FindCachedText(int32_t textNo);
int32_t FindCachedText(int32_t textNo, TLyskomTextPtr &text);
// Adds an entry for the text's number unless one is present.
void StoreText(const TLyskomTextPtr &text, bool failed);

// --- memberships (no requests) ---------------------------------------------------------
TLyskomMembershipPtr GetMembership(int32_t conference);
void PutMembership(const TLyskomMembershipPtr &membership);
// PutMembership for a result of the given session generation: false, and nothing stored,
// once a newer generation has started.
bool PutMembershipOf(quint64 generation, const TLyskomMembershipPtr &membership);
void RemoveMembership(int32_t conference);
// Appends the conferences of all stored memberships, ascending.
void ListMembershipConfs(QList<int32_t> &list);
void ClearMemberships();

// --- conferences (no requests; loading is lazy) ----------------------------------------
TLyskomConferencePtr GetConference(int32_t number);
bool IsConferenceCached(int32_t number);
void RemoveConference(int32_t number);
void ClearConferences();
// Every stored conference, ascending (for the debug dump).
std::vector<TLyskomConferencePtr> CachedConferences();
// Loads the basic (or full) level of every unloaded conference among the numbers, all
// requests posted together and awaited together.
void PrefetchConferences(const QList<int32_t> &numbers, bool full);
// Several levels in one batch: both levels of the first list (each conference's full status
// and then its basic one), then the full level of the second and the basic level of the
// third, all posted together and awaited together. Each fails on its own.
void PrefetchConferenceLevels(const QList<int32_t> &both, const QList<int32_t> &fullOnly,
                              const QList<int32_t> &basicOnly);

// Posts without waiting both levels of the conferences among the numbers that lack them,
// for PrefetchConferenceLevels to take while `ahead` lives.
void PostConferenceLevelsAhead(TPostedAhead &ahead, const QList<int32_t> &numbers);

// --- the whole module ------------------------------------------------------------------
// Flushes the read marks (waiting), then empties every table and makes UseNewTextStat
// true again.
void ClearAllCaches();
