#include "core/sessioninfo.h"

#include "core/globals.h"
#include "core/requests.h"
#include "core/synchronisation.h"

#include <QDeadlineTimer>
#include <mutex>

#include <vector>

namespace {

struct State {
    std::recursive_mutex SessionInfoLock; // the table only, never held across a request
    TSortedIntegerMap<StaticSessionInfoPtr> SessionInfoCache{false};
    TIntegerResourceLock SessionLocks; // one per session while it is fetched
};

State &st()
{
    static State *const state = new State;
    return *state;
}

using Locker = std::lock_guard<std::recursive_mutex>;

ILKTransactionPtr postWithNotifier(int request, int32_t session)
{
    ILKTransactionPtr transaction = MakeRequest(request, QByteArray::number(session));
    transaction->SetNotifier(GetCommunication());
    transaction->Lock();
    if (!PostRequest(transaction))
        return nullptr;
    return transaction;
}

// The three run at once, so one bound covers them all.
bool finished(const ILKTransactionPtr &transaction, const QDeadlineTimer &deadline)
{
    return transaction && transaction->WaitUnlock(int(deadline.remainingTime())) && !transaction->Failed();
}

[[maybe_unused]] const bool registered = AddSessionResetHook(&ClearSessionInfoCache);

} // namespace

namespace {

StaticSessionInfoPtr makeRecord(const ILKTransactionPtr &staticInfo, const ILKTransactionPtr &version,
                                const ILKTransactionPtr &name)
{
    auto record = std::make_shared<StaticSessionInfoType>();
    const ILKCollectionPtr result = GetReplyNode(staticInfo, "result");
    record->UserName = GetNodeText(result, "username");
    record->HostName = GetNodeText(result, "hostname");
    record->IdentUser = GetNodeText(result, "ident_user");
    record->ConnectionTime = DecodeLyskomTime(GetNodeValue(result, "connection_time"));
    record->ClientVersion = VariantToText(GetReplyValue(version, "result"));
    record->ClientName = VariantToText(GetReplyValue(name, "result"));
    return record;
}

// Under the table lock, unless a new session generation started meanwhile.
bool store(quint64 generation, int32_t session, const StaticSessionInfoPtr &record)
{
    State &s = st();
    Locker guard(s.SessionInfoLock);
    if (generation != SessionGeneration())
        return false;
    const int index = s.SessionInfoCache.Add(session);
    if (index >= 0)
        s.SessionInfoCache.SetValue(index, record);
    return true;
}

bool isCached(int32_t session)
{
    State &s = st();
    Locker guard(s.SessionInfoLock);
    int index = 0;
    return s.SessionInfoCache.Find(session, index);
}

} // namespace

StaticSessionInfoPtr GetStaticSessionInfo(int32_t session)
{
    State &s = st();
    TIntegerResourceGuard sessionGuard(s.SessionLocks, session);
    {
        Locker guard(s.SessionInfoLock);
        if (auto cached = s.SessionInfoCache.Value(session))
            return *cached;
    }
    const quint64 generation = SessionGeneration();
    const ILKTransactionPtr staticInfo = postWithNotifier(84, session);
    const ILKTransactionPtr version = postWithNotifier(71, session);
    const ILKTransactionPtr name = postWithNotifier(70, session);
    const QDeadlineTimer deadline(SessionInfoWaitMs);
    const bool staticOk = finished(staticInfo, deadline);
    const bool versionOk = finished(version, deadline);
    const bool nameOk = finished(name, deadline);
    if (!staticOk || !versionOk || !nameOk)
        return nullptr;

    const StaticSessionInfoPtr record = makeRecord(staticInfo, version, name);
    return store(generation, session, record) ? record : nullptr;
}

void PrefetchStaticSessionInfo(const QList<int32_t> &sessions)
{
    const quint64 generation = SessionGeneration();
    struct Triple {
        int32_t session;
        ILKTransactionPtr staticInfo, version, name;
    };
    std::vector<Triple> posted;
    for (int32_t session : sessions) {
        if (isCached(session))
            continue;
        posted.push_back({session, postWithNotifier(84, session), postWithNotifier(71, session),
                          postWithNotifier(70, session)});
    }
    const QDeadlineTimer deadline(SessionInfoWaitMs);
    for (const Triple &t : posted) {
        const bool staticOk = finished(t.staticInfo, deadline);
        const bool versionOk = finished(t.version, deadline);
        const bool nameOk = finished(t.name, deadline);
        if (staticOk && versionOk && nameOk && !isCached(t.session))
            store(generation, t.session, makeRecord(t.staticInfo, t.version, t.name));
    }
}

void ClearSessionInfoCache()
{
    State &s = st();
    Locker guard(s.SessionInfoLock);
    s.SessionInfoCache.Clear();
}
