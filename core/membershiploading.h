// The steps that follow a login and the membership reload: registering the asynchronous
// messages wanted, loading the logged-on person's memberships with the conferences that have
// unread texts, and handing those conferences to the subject scanner in priority order.
#pragma once

#include <QList>
#include <tervax/tervax.h>

#include <cstdint>
#include <functional>

class SubjectTreeAsyncThread;
class TPostedAhead;

// accept-async (80) with the list, waited for; the outcome is not examined.
void AcceptAsync(const QList<int32_t> &numbers);
// accept-async posted; the caller waits for it later (WaitUnlock), or not at all. Null when
// it could not be posted.
ILKTransactionPtr PostAcceptAsync(const QList<int32_t> &numbers);
// Rebuilds the membership table from the server and marks the conferences with unread
// texts, whose full and basic statuses are then loaded (all posted together), with the full
// status of the conferences in alsoFull in the same batch. Throws LyskomException when the
// membership list could not be fetched at all.
void RefreshMemberships(const QList<int32_t> &alsoFull = {});
// For a log-on that posted get-unread-confs ahead: once its answer is in, posts ahead the
// statuses RefreshMemberships then loads (both levels of each conference with unread texts,
// then the full status of those in alsoFull), so that they leave before the memberships are
// read.
void PostUnreadStatusesAhead(TPostedAhead &ahead, int32_t person, const QList<int32_t> &alsoFull);
// Appends the conferences with unread texts to the subject scanner's queue, highest
// priority first, equal priorities in ascending conference number.
void QueueUnreadConferences();

namespace Core {
// The argument text of accept-async: "3 { 5 7 8 }".
QByteArray AcceptAsyncArguments(const QList<int32_t> &numbers);
// The conferences with unread texts in the order QueueUnreadConferences hands them over.
QList<int32_t> UnreadConferencesInQueueOrder();

// The program's subject scanner, registered by its owner (null: none). Work runs with the
// registration's lock held, so the owner's unregistration waits for it; it must not wait for
// the scanner or the window thread. False when no scanner is registered.
void RegisterSubjectScanner(SubjectTreeAsyncThread *scanner);
bool WithSubjectScanner(const std::function<void(SubjectTreeAsyncThread &)> &work);
// The registered scanner's PauseScan(false), with the registration's lock taken only for
// each look, never across the wait (on the window thread at most what its command may still
// wait). False when no scanner is registered.
bool PauseSubjectScanner();
} // namespace Core
