#include "core/textprefetch.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/requests.h"

#include <QDeadlineTimer>
#include <QPair>

void PrefetchTextBodies(const QList<int32_t> &textNos)
{
    const quint64 generation = SessionGeneration();
    QList<QPair<int32_t, ILKTransactionPtr>> posted;
    for (int32_t textNo : textNos) {
        if (textNo == 0 || FindCachedText(textNo) >= 0)
            continue;
        ILKTransactionPtr transaction = GetWholeTextRequest(textNo);
        transaction->Lock();
        if (PostRequest(transaction))
            posted.append({textNo, transaction});
    }
    // One bound for all: they were sent together.
    const QDeadlineTimer deadline(Tervax::DefaultExecuteTimeoutMs);
    for (const auto &[textNo, transaction] : posted) {
        const bool done = transaction->WaitUnlock(int(deadline.remainingTime()));
        const bool ok = done && !transaction->Failed();
        if (!ok && !(done && IsDefiniteServerError(transaction)))
            continue;
        auto text = std::make_shared<TLyskomText>(textNo, ok ? VariantToText(GetReplyValue(transaction, "result"))
                                                                : QByteArray());
        if (generation != SessionGeneration())
            return;
        StoreText(text, !ok);
    }
}
