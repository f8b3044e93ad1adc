// The mark-as-read queue: the local numbers read in one conference, told to the server in
// one mark-as-read request when the conference changes, when enough have gathered, on
// demand and before the connection ends.
//
// A batch that did not reach the server (not connected, connection lost, no answer in
// time) is kept and sent again, but only once a session of the same server, port and
// person has started (ReadMarkSessionStarted). A number the server refuses as no such
// local text (a deleted text) is left out and the rest of the batch sent again.
//
// Lock order: a membership's lock may be held when the queue's lock is taken, never the
// other way round.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

void QueueReadMark(int32_t conference, int32_t localNo);
// Sends what is queued as one request, waiting for the reply when wait is true, posting
// it otherwise; then empties the queue.
void FlushReadMarks(bool wait);

// The log-on calls this once the person is logged on: marks kept for this server, port
// and person are sent again (posted).
void ReadMarkSessionStarted(const QString &host, const QString &port, int32_t person);
// The session ended (a new session generation starts): what is queued is kept for a later
// session of the same server, port and person and the queue starts afresh.
void ReadMarkSessionEnded();

// At module initialisation: empty queue, no conference, never flushed, nothing kept.
void ResetReadMarkQueue();

// The state, for the statistics and for tests.
int32_t ReadMarkConf();
QList<int32_t> QueuedReadMarks();
// Batches kept for sending again (all sessions).
int KeptReadMarkBatchCount();

namespace Core {
// Milliseconds of a monotonic clock; tests replace it (an empty function restores it).
void setReadMarkClock(std::function<qint64()> clock);
}
