/*
 * Fills the text and conference caches in two passes: the first posts a request for whatever is
 * missing, the second awaits the replies in posting order against one shared deadline. A batch
 * therefore waits about as long as its slowest reply, not the sum of them. The session generation
 * is read at the start, and a reply found to belong to an ended session stops the pass.
 */
#include "core/batchprefetch.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/requests.h"

#include <QDeadlineTimer>
#include <QPair>
#include <QSet>

void PrefetchTextBodies(const QList<int32_t> &textNos)
{
    const quint64 generation = SessionGeneration();
    QList<QPair<int32_t, ILKTransactionPtr>> posted;
    for (int32_t textNo : textNos) {
        if (textNo == 0 || FindCachedText(textNo) >= 0)
            continue;
        ILKTransactionPtr transaction = GetWholeTextRequest(textNo);
        // Locked before posting, because the WaitUnlock of the second pass pairs with this lock
        // and the reply may come at once.
        transaction->Lock();
        if (PostRequest(transaction))
            posted.append({textNo, transaction});
    }
    // One bound for all: they were sent together.
    const QDeadlineTimer deadline(Tervax::DefaultExecuteTimeoutMs);
    for (const auto &[textNo, transaction] : posted) {
        // Once the deadline has passed, remainingTime() is 0, so the transactions left get no
        // further wait.
        const bool done = transaction->WaitUnlock(int(deadline.remainingTime()));
        const bool ok = done && !transaction->Failed();
        // A refusal such as code 14 goes on and is stored as failed with an empty text; codes 6
        // and 45 or a time-out leave the number uncached, to be asked again.
        if (!ok && !(done && IsDefiniteServerError(transaction)))
            continue;
        auto text = std::make_shared<TLyskomText>(textNo, ok ? VariantToText(GetReplyValue(transaction, "result"))
                                                                : QByteArray());
        if (generation != SessionGeneration())
            return;
        StoreText(text, !ok);
    }
}

void PrefetchConferenceLevels(const QList<int32_t> &numbers)
{
    const quint64 generation = SessionGeneration();
    struct Posted {
        TLyskomConferencePtr conference;
        ILKTransactionPtr transaction;
        bool full;
    };
    QList<Posted> posted;
    QSet<int32_t> seen;
    for (int32_t number : numbers) {
        if (number == 0 || seen.contains(number))
            continue;
        seen.insert(number);
        const TLyskomConferencePtr conference = GetConference(number);
        if (!conference)
            continue;
        bool fullLoaded = false, basicLoaded = false;
        {
            TLockableGuard guard(*conference);
            fullLoaded = conference->bFullLoaded;
            basicLoaded = conference->bULoaded;
        }
        for (bool full : {true, false}) {
            if (full ? fullLoaded : basicLoaded)
                continue;
            ILKTransactionPtr transaction = MakeRequest(full ? 50 : 78, QByteArray::number(number));
            transaction->Lock();
            if (PostRequest(transaction))
                posted.append({conference, transaction, full});
        }
    }
    const QDeadlineTimer deadline(Tervax::DefaultExecuteTimeoutMs);
    for (const Posted &p : posted) {
        if (!p.transaction->WaitUnlock(int(deadline.remainingTime())) || p.transaction->Failed())
            continue;
        if (generation != SessionGeneration())
            return;
        // Another thread may have loaded the level during the wait, so the flags are read again
        // under the conference's lock.
        TLockableGuard guard(*p.conference);
        if (p.full && !p.conference->bFullLoaded)
            p.conference->ApplyFullReply(p.transaction);
        else if (!p.full && !p.conference->bULoaded)
            p.conference->ApplyBasicReply(p.transaction);
    }
}
