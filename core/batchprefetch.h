// Fetching many items at once for the windows that walk a conference or a long list: the
// requests go out together and are awaited together, and the results land in the caches
// as the one-at-a-time calls would store them, so that those calls then find them.
#pragma once

// The names of many numbers at once: PrefetchConfNames in core/caches.h.

#include <QList>

#include <cstdint>

// Fetches the bodies of the numbers not yet cached. A definite refusal of the server is
// remembered as a failure; a lost connection or a time-out stores nothing.
void PrefetchTextBodies(const QList<int32_t> &textNos);

// Loads both levels of the conferences (get-conf-stat-old and get-uconf-stat for each level
// not loaded yet), every request posted together and awaited together.
void PrefetchConferenceLevels(const QList<int32_t> &numbers);
