// Fetching many items at once for the windows that walk a conference or a long list: the
// requests go out together and are awaited together, and the results land in the caches
// as the one-at-a-time calls would store them, so that those calls then find them.
#pragma once

#include <QList>

#include <cstdint>

// Fetches the bodies of the numbers not yet cached. A definite refusal of the server is
// remembered as a failure; a lost connection or a time-out stores nothing.
void PrefetchTextBodies(const QList<int32_t> &textNos);

// Looks up the names of the numbers through the library's name cache (GetConfNameOrUnknown),
// many at a time: the cache asks one name per call, so the calls run on a few helper
// threads at once. Returns when every lookup has ended.
void PrefetchConfNames(const QList<int32_t> &numbers);
