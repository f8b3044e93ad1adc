#include "core/sessioninfo.h"

#include "core/globals.h"
#include "core/requests.h"
#include "core/synchronisation.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QRecursiveMutex>

namespace {

struct State {
    QRecursiveMutex SessionInfoLock; // the table only, never held across a request
    TSortedIntegerMap<StaticSessionInfoPtr> SessionInfoCache{false};
    TIntegerResourceLock SessionLocks; // one per session while it is fetched
};

State &st()
{
    static State *const state = new State;
    return *state;
}

using Locker = QMutexLocker<QRecursiveMutex>;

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

StaticSessionInfoPtr GetStaticSessionInfo(int32_t session)
{
    State &s = st();
    TIntegerResourceGuard sessionGuard(s.SessionLocks, session);
    {
        Locker guard(&s.SessionInfoLock);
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

    auto record = std::make_shared<StaticSessionInfoType>();
    const ILKCollectionPtr result = GetReplyNode(staticInfo, "result");
    record->UserName = GetNodeText(result, "username");
    record->HostName = GetNodeText(result, "hostname");
    record->IdentUser = GetNodeText(result, "ident_user");
    record->ConnectionTime = DecodeLyskomTime(GetNodeValue(result, "connection_time"));
    record->ClientVersion = VariantToText(GetReplyValue(version, "result"));
    record->ClientName = VariantToText(GetReplyValue(name, "result"));

    Locker guard(&s.SessionInfoLock);
    if (generation != SessionGeneration())
        return nullptr;
    const int index = s.SessionInfoCache.Add(session);
    if (index >= 0)
        s.SessionInfoCache.SetValue(index, record);
    return record;
}

void ClearSessionInfoCache()
{
    State &s = st();
    Locker guard(&s.SessionInfoLock);
    s.SessionInfoCache.Clear();
}
