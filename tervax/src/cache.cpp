/*
 * Answers conference names and local-to-global text numbers from memory, asking the server on a
 * miss. Lookups copy the connection and m_epoch under m_mutex, release it while the server works,
 * then lock again and store only if the epoch is unchanged. Block answers all pass through apply,
 * which records both the texts and the stretch they describe, so that a gap in a described stretch
 * is known to be empty. The object must be owned by a shared_ptr before SetCommunication or
 * GetTextMap is used, as both rely on shared_from_this.
 */
#include "cache.h"

#include <QDeadlineTimer>

#include "transaction.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>

namespace Tervax {

namespace {

// Texts asked for in one block request. Get-map replies are also judged by it: a block this full
// is taken to mean that more texts follow.
constexpr int BlockSize = 255;
// The server's answer for a local number above the conference's highest.
constexpr int NoSuchLocalText = 16;
// Requests one call of FindNextExisting may make: the server skips any run of deleted texts
// in one answer, so more means a server that does not move on.
constexpr int MaxFetchesPerSearch = 64;

// The end of a described stretch that starts at `local`: at least one past it, and a
// number that stays an int.
int endAfter(int local, qint64 end)
{
    // Worked in 64 bits so that local + 1 cannot overflow: (10, 0) gives 11, (10, 300) gives 300,
    // and INT_MAX stays INT_MAX.
    return int(std::min<qint64>(std::max<qint64>(end, qint64(local) + 1), INT_MAX));
}

// Blocks until the request is answered, fails or times out. Never call it with m_mutex held: the
// I/O thread takes that mutex in connectionEvent and connectionStatus, and would then be unable to
// read the reply.
ILKTransactionPtr run(const ILKCommunicationPtr &comm, int request, const QByteArray &arguments)
{
    auto t = std::make_shared<Transaction>();
    t->SetRequest(request);
    t->SetArguments(arguments);
    comm->Execute(t);
    return t;
}

} // namespace

// The connection's weak reference has already expired by now, so removeListener drops it as a dead
// entry rather than by comparing pointers.
Cache::~Cache()
{
    if (auto c = std::dynamic_pointer_cast<Communication>(m_communication))
        c->removeListener(this);
}

void Cache::SetCommunication(const ILKCommunicationPtr &communication)
{
    // Declared outside the locked block so that a last reference is released after m_mutex is
    // free; destroying a connection can wait for its I/O thread, which may itself want that mutex.
    ILKCommunicationPtr old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_communication, communication);
        m_names.clear();
        m_maps.clear();
        m_useGetMap = false;
        // Requests still in flight on the old connection carry the earlier epoch, so their answers
        // are not stored.
        ++m_epoch;
    }
    // Removing before adding leaves a single registration when the same connection is set twice.
    if (auto c = std::dynamic_pointer_cast<Communication>(old))
        c->removeListener(this);
    if (auto c = std::dynamic_pointer_cast<Communication>(communication))
        c->addListener(shared_from_this());
}

// Returns 0 with `name` filled, or an error code with `name` left as it was.
int Cache::GetConfName(QByteArray &name, int conference)
{
    ILKCommunicationPtr comm;
    quint64 epoch = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_names.constFind(conference);
        if (it != m_names.constEnd()) {
            name = it.value();
            return 0;
        }
        // The copied pointer keeps this connection alive during the request even if
        // SetCommunication replaces it meanwhile.
        comm = m_communication;
        epoch = m_epoch;
    }
    if (!comm)
        return NotConnected;
    auto t = run(comm, 78, QByteArray::number(conference));
    const ILKCollectionPtr reply = t->GetResponse();
    if (t->Failed() || !reply) {
        // A failure without a usable error_no becomes BadReply, because 0 would read as success to
        // the caller.
        const int code = reply ? reply->GetValue("error_no").toInt() : 0;
        return code != 0 ? code : BadReply;
    }
    const QVariant value = reply->GetValue("result.name");
    if (!value.isValid())
        return BadReply;
    name = value.toByteArray();
    std::lock_guard lock(m_mutex);
    // After a clear the caller still gets the name; it is just not remembered.
    if (epoch == m_epoch)
        m_names.insert(conference, name);
    return 0;
}

ILKTextMapPtr Cache::GetTextMap()
{
    // An aliasing pointer: it addresses the text map interface but shares ownership of the whole
    // cache, which lives as long as either pointer.
    return ILKTextMapPtr(shared_from_this(), static_cast<ILKTextMap *>(this));
}

// Leaves m_useGetMap alone, since the connected server is still the same one.
void Cache::Clear()
{
    std::lock_guard lock(m_mutex);
    m_names.clear();
    m_maps.clear();
    ++m_epoch;
}

QByteArray Cache::DumpText()
{
    std::lock_guard lock(m_mutex);
    qsizetype mappings = 0;
    qsizetype conferences = 0;
    for (const ConfMap &m : std::as_const(m_maps)) {
        // Zero entries record that a text does not exist, and FindNextExisting can create empty
        // maps, so only nonzero numbers count, and only conferences that have one.
        qsizetype here = 0;
        for (int text : m.texts)
            here += text != 0;
        mappings += here;
        conferences += here != 0;
    }
    QByteArray out;
    out += "Conference names: " + QByteArray::number(m_names.size()) + "\r\n";
    out += "Text mappings: " + QByteArray::number(mappings) + " in "
        + QByteArray::number(conferences) + " conferences\r\n";
    out += QByteArray("Text map request: ") + (m_useGetMap ? "get-map" : "local-to-global") + "\r\n";
    return out;
}

// Takes the last stretch beginning at or before `local`. With 1->256 and 300->400, local 255 gives
// 256, 256 gives 0 and 350 gives 400.
int Cache::coveredEnd(const ConfMap &map, int local)
{
    auto it = map.ranges.upperBound(local);
    if (it == map.ranges.constBegin())
        return 0;
    --it;
    return local < it.value() ? it.value() : 0;
}

// Nothing from `local` on for now. Not remembered: texts may be added later.
Cache::Fetched Cache::nothingFrom(int local)
{
    Fetched f;
    f.ok = true;
    f.more = false;
    f.end = endAfter(local, 0);
    return f;
}

// Both requests take the same arguments: conference, first local number and count, such as "7 1
// 255".
ILKTransactionPtr Cache::makeBlockRequest(int conference, int local, bool useGetMap)
{
    auto t = std::make_shared<Transaction>();
    t->SetRequest(useGetMap ? 34 : 103);
    t->SetArguments(QByteArray::number(conference) + ' ' + QByteArray::number(local) + ' '
                    + QByteArray::number(BlockSize));
    return t;
}

// Decodes either reply layout into a private map without the lock, then stores it in one step. A
// result with ok false means nothing was learnt and nothing is stored.
Cache::Fetched Cache::apply(int conference, int local, const ILKTransactionPtr &t, bool useGetMap, quint64 epoch,
                            bool *missing)
{
    Fetched f;
    *missing = false;
    QMap<int, int> texts;
    const ILKCollectionPtr reply = t->GetResponse();
    if (!useGetMap) {
        if (!t->Failed() && reply) {
            const int begin = reply->GetValue("result.range_begin").toInt();
            const int end = reply->GetValue("result.range_end").toInt();
            f.more = reply->GetValue("result.more_texts_exists").toByteArray() == "1";
            if (const ILKCollectionPtr sparse = reply->GetNode("result.sparse_block")) {
                // Sparse replies list pairs only. If a stretch 5 to 9 holds pairs for 5 and 9,
                // then 7 counts as described and LocalToGlobal gives 0 for it without asking.
                for (int i = 0; i < sparse->GetCount(); ++i) {
                    const ILKCollectionPtr pair = sparse->GetItemNode(i);
                    if (pair)
                        texts.insert(pair->GetValue("local_number").toInt(),
                                     pair->GetValue("global_number").toInt());
                }
            } else if (const ILKCollectionPtr dense = reply->GetNode("result.dense_block")) {
                // Dense items are numbered by position, so item i belongs to first + i; the sum is
                // checked in 64 bits before it is used as an int.
                const int first = dense->GetValue("first_local_no").toInt();
                if (const ILKCollectionPtr list = dense->GetNode("texts"))
                    for (int i = 0; i < list->GetCount() && qint64(first) + i <= INT_MAX; ++i)
                        texts.insert(first + i, list->GetItem(i).toInt());
            }
            // An answer must get past `local` or say that nothing follows. With local 300, end 300
            // and more texts claimed, ok is false, which stops a search from asking the same thing
            // again.
            f.ok = end > local || (end >= begin && !f.more);
            f.end = endAfter(local, end);
        } else {
            // NoSuchLocalText arrives as a failure but is a real answer, so it gives ok. Codes 2
            // and 3 set `missing`, which makes fetch try get-map.
            const int code = reply ? reply->GetValue("error_no").toInt() : 0;
            if (code == NoSuchLocalText)
                return nothingFrom(local);
            *missing = code == 2 || code == 3;
            return f; // no answer this time
        }
    } else {
        if (t->Failed() || !reply) {
            if (reply && reply->GetValue("error_no").toInt() == NoSuchLocalText)
                return nothingFrom(local);
            return f;
        }
        const int first = reply->GetValue("result.first_local_no").toInt();
        const ILKCollectionPtr list = reply->GetNode("result.texts");
        const int count = list ? list->GetCount() : 0;
        for (int i = 0; i < count && qint64(first) + i <= INT_MAX; ++i)
            texts.insert(first + i, list->GetItem(i).toInt());
        f.ok = true;
        f.end = endAfter(local, qint64(first) + count);
        // This reply carries no flag for further texts, so the count decides: 255 items mean more,
        // 40 mean the end.
        f.more = count >= BlockSize;
    }
    std::lock_guard lock(m_mutex);
    if (epoch != m_epoch)
        return f; // cleared meanwhile: the answer may belong to an older connection
    // Set only after a successful get-map answer for the current epoch, so a failed attempt or a
    // replaced connection does not switch later requests over.
    if (useGetMap)
        m_useGetMap = true;
    ConfMap &m = m_maps[conference];
    // Texts outside the described stretch are dropped, keeping texts and ranges in agreement.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.key() >= local && it.key() < f.end)
            m.texts.insert(it.key(), it.value());
    // A new begin starts at 0; for a known one the larger end wins, so a shorter answer cannot
    // shrink a stretch.
    int &end = m.ranges[local];
    end = std::max(end, f.end);
    return f;
}

Cache::Fetched Cache::fetch(int conference, int local)
{
    ILKCommunicationPtr comm;
    quint64 epoch = 0;
    bool useGetMap = false;
    {
        std::lock_guard lock(m_mutex);
        comm = m_communication;
        epoch = m_epoch;
        useGetMap = m_useGetMap;
    }
    // The default result has ok false, so callers treat this like a failed request.
    if (!comm || conference <= 0 || local <= 0)
        return Fetched();
    bool missing = false;
    if (!useGetMap) {
        ILKTransactionPtr t = makeBlockRequest(conference, local, false);
        comm->Execute(t);
        const Fetched f = apply(conference, local, t, false, epoch, &missing);
        // Other failures end here too; only a missing request is worth a second try.
        if (!missing)
            return f;
    }
    ILKTransactionPtr t = makeBlockRequest(conference, local, true);
    comm->Execute(t);
    return apply(conference, local, t, true, epoch, &missing);
}

// Sends all requests before waiting for any, so many blocks cost about one round trip. Pairs
// already inside a described stretch are skipped.
void Cache::PrefetchBlocks(const QList<QPair<int, int>> &conferenceAndLocal)
{
    ILKCommunicationPtr comm;
    quint64 epoch = 0;
    bool useGetMap = false;
    QList<QPair<int, int>> wanted;
    {
        std::lock_guard lock(m_mutex);
        comm = m_communication;
        epoch = m_epoch;
        useGetMap = m_useGetMap;
        for (const auto &[conference, local] : conferenceAndLocal) {
            if (conference <= 0 || local <= 0)
                continue;
            auto mit = m_maps.constFind(conference);
            if (mit != m_maps.constEnd() && coveredEnd(*mit, local) != 0)
                continue;
            wanted.append({conference, local});
        }
    }
    if (!comm || wanted.isEmpty())
        return;
    QList<ILKTransactionPtr> posted;
    posted.reserve(wanted.size());
    for (const auto &[conference, local] : wanted) {
        ILKTransactionPtr t = makeBlockRequest(conference, local, useGetMap);
        // Locked before posting, since the reply can arrive on the I/O thread at once; WaitUnlock
        // below waits for it.
        t->Lock();
        comm->Post(t);
        posted.append(t);
    }
    // One bound for all: they were sent together.
    QElapsedTimer since;
    since.start();
    for (qsizetype i = 0; i < posted.size(); ++i) {
        // Each wait gets what is left of the shared bound, and 0 rather than a negative number
        // once it is used up.
        const qint64 left = std::max<qint64>(0, DefaultExecuteTimeoutMs - since.elapsed());
        if (!posted[i]->WaitUnlock(int(left)))
            continue;
        bool missing = false;
        // `missing` is not acted on here: the block stays unknown, and a later lookup goes through
        // fetch, which does the fallback.
        apply(wanted[i].first, wanted[i].second, posted[i], useGetMap, epoch, &missing);
    }
}

void Cache::PrefetchNames(const QList<int> &conferences)
{
    PrefetchNamesWhile(conferences, {});
}

// Runs `meanwhile` on the calling thread between sending and waiting, or straight away when there
// is nothing to ask. No lock is held then, so it may use the cache itself.
void Cache::PrefetchNamesWhile(const QList<int> &conferences, const std::function<void()> &meanwhile)
{
    ILKCommunicationPtr comm;
    quint64 epoch = 0;
    QList<int> wanted;
    {
        std::lock_guard lock(m_mutex);
        comm = m_communication;
        epoch = m_epoch;
        // Known, repeated and non-positive numbers are left out: 5, 5, -1, 9 with 9 cached leaves
        // just 5.
        for (const int conference : conferences)
            if (conference > 0 && !m_names.contains(conference) && !wanted.contains(conference))
                wanted.append(conference);
    }
    if (!comm || wanted.isEmpty()) {
        if (meanwhile)
            meanwhile();
        return;
    }
    QList<ILKTransactionPtr> posted;
    posted.reserve(wanted.size());
    for (const int conference : std::as_const(wanted)) {
        auto t = std::make_shared<Transaction>();
        t->SetRequest(78);
        t->SetArguments(QByteArray::number(conference));
        t->Lock();
        comm->Post(t);
        posted.append(t);
    }
    if (meanwhile)
        meanwhile();
    // Started after `meanwhile`, so the time that took does not shorten the wait for replies.
    QElapsedTimer since;
    since.start();
    for (qsizetype i = 0; i < posted.size(); ++i) {
        const qint64 left = std::max<qint64>(0, DefaultExecuteTimeoutMs - since.elapsed());
        if (!posted[i]->WaitUnlock(int(left)) || posted[i]->Failed())
            continue;
        const ILKCollectionPtr reply = posted[i]->GetResponse();
        const QVariant value = reply ? reply->GetValue("result.name") : QVariant();
        if (!value.isValid())
            continue;
        // Locked for each store rather than across the loop, because the I/O thread needs the
        // mutex while replies are awaited.
        std::lock_guard lock(m_mutex);
        if (epoch == m_epoch)
            m_names.insert(wanted[i], value.toByteArray());
    }
}

void Cache::StoreName(int conference, const QByteArray &name)
{
    if (conference <= 0)
        return;
    std::lock_guard lock(m_mutex);
    if (m_communication)
        m_names.insert(conference, name);
}

// The first pass looks and, on a miss, fetches; the second reads what was stored. The result is 0
// both for a text that does not exist and for a failed request.
int Cache::LocalToGlobal(int conference, int local)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard lock(m_mutex);
            auto mit = m_maps.constFind(conference);
            if (mit != m_maps.constEnd()) {
                auto it = mit->texts.constFind(local);
                if (it != mit->texts.constEnd())
                    return it.value();
                if (coveredEnd(*mit, local) != 0)
                    return 0;
            }
        }
        if (attempt == 0 && !fetch(conference, local).ok)
            return 0;
    }
    return 0;
}

// Adds no range, so neighbouring numbers stay unknown. LocalToGlobal still finds the text because
// it checks texts before ranges.
void Cache::AddMapping(int conference, int local, int text)
{
    std::lock_guard lock(m_mutex);
    m_maps[conference].texts.insert(local, text);
}

// Gives the lowest local number in from..to that has a text, or 0. It alternates between scanning
// described stretches and fetching the next unknown one.
int Cache::FindNextExisting(int conference, int from, int to)
{
    if (from < 1)
        from = 1;
    qint64 local = from;
    bool noMore = false; // the server said nothing exists after `local`
    int fetches = 0;
    while (local <= to) {
        {
            std::lock_guard lock(m_mutex);
            const ConfMap &m = m_maps[conference];
            const int end = coveredEnd(m, int(local));
            // Known texts from `local` on: within the described stretch, or anywhere once
            // the server said no more follow (only mappings added since can be there).
            const qint64 limit = noMore ? qint64(to) + 1 : (end != 0 ? end : local + 1);
            // In an undescribed place the limit is local + 1: at 50, a known text 60 is not
            // returned yet, because 50 to 59 might hold an earlier one.
            for (auto it = m.texts.lowerBound(int(local)); it != m.texts.constEnd(); ++it) {
                if (it.key() > to || it.key() >= limit)
                    break;
                if (it.value() != 0)
                    return it.key();
            }
            if (noMore)
                return 0;
            if (end != 0) {
                local = end;
                continue;
            }
        }
        // No stretch can end past INT_MAX, so a search standing there could not advance.
        if (++fetches > MaxFetchesPerSearch || local == INT_MAX)
            return 0;
        // `local` stays put: the next round finds the stored stretch and scans it. If the cache
        // was cleared meanwhile, nothing was stored and the round asks again, within the fetch
        // limit.
        const Fetched f = fetch(conference, int(local));
        if (!f.ok)
            return 0;
        if (!f.more) {
            // Everything the server knows is described now: one last look.
            noMore = true;
        }
    }
    return 0;
}

// Called on the I/O thread. The new name is stored even if the old one was never cached, which
// saves a later request.
void Cache::connectionEvent(int number, const ILKCollectionPtr &event)
{
    if (number != 5 || !event)
        return;
    const QVariant conf = event->GetValue("conf_no");
    const QVariant name = event->GetValue("new_name");
    if (!conf.isValid() || !name.isValid())
        return;
    std::lock_guard lock(m_mutex);
    m_names.insert(conf.toInt(), name.toByteArray());
}

// On connect this runs before Connect returns to its caller, so what that caller then looks up is
// not wiped. The request choice is reset because the next server may differ.
void Cache::connectionStatus(int)
{
    std::lock_guard lock(m_mutex);
    m_names.clear();
    m_maps.clear();
    m_useGetMap = false;
    ++m_epoch;
}

} // namespace Tervax
