// The static facts of log-on sessions (account, host, connection time, client name and
// version), fetched with three requests that run in parallel and cached by session.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <cstdint>
#include <memory>

struct StaticSessionInfoType {
    int32_t Person = 0;  // set by the login-event handler; 0 in a record the cache made
    int32_t Session = 0; // likewise
    QByteArray UserName;
    QByteArray HostName;
    QByteArray IdentUser;
    QDateTime ConnectionTime;
    QByteArray ClientName;
    QByteArray ClientVersion;
};
using StaticSessionInfoPtr = std::shared_ptr<StaticSessionInfoType>;

// The time the three requests, sent together, may take.
constexpr int SessionInfoWaitMs = 120000;

// The cached record, fetched on first use; null when a request failed or did not finish
// in time (not remembered: the next call asks again). Callers for different sessions do
// not wait for each other; the same session is never fetched twice at once.
StaticSessionInfoPtr GetStaticSessionInfo(int32_t session);
// Fetches the records of the sessions not yet cached, every request posted together and
// awaited together, and caches those that came in whole.
void PrefetchStaticSessionInfo(const QList<int32_t> &sessions);
void ClearSessionInfoCache();
