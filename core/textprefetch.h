// Fetching many text bodies at once for the windows that walk a conference or a list of
// texts: the requests are posted together and awaited together, and the results stored in
// the text cache as GetText would store them, so that the caller's GetText that follows
// finds them.
#pragma once

#include <QList>

#include <cstdint>

// Fetches the bodies of the numbers not yet cached. A definite refusal of the server is
// remembered as a failure; a lost connection or a time-out stores nothing.
void PrefetchTextBodies(const QList<int32_t> &textNos);
