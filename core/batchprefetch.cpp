#include "core/batchprefetch.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/requests.h"

#include <QDeadlineTimer>
#include <QPair>
#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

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

void PrefetchConfNames(const QList<int32_t> &numbers)
{
    // The helpers never touch a window, so this wait is bounded by the library's time-out.
    constexpr qsizetype MaxHelpers = 32;
    QList<int32_t> wanted;
    QSet<int32_t> seen;
    for (int32_t number : numbers)
        if (number != 0 && !seen.contains(number)) {
            seen.insert(number);
            wanted.append(number);
        }
    if (wanted.size() <= 1) {
        for (int32_t number : wanted) {
            QByteArray name;
            GetConfNameOrUnknown(number, name);
        }
        return;
    }
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < wanted.size(); i = next++) {
            QByteArray name;
            GetConfNameOrUnknown(wanted[i], name);
        }
    };
    std::vector<std::thread> helpers;
    const qsizetype count = std::min(MaxHelpers, wanted.size());
    helpers.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        helpers.emplace_back(work);
    for (std::thread &helper : helpers)
        helper.join();
}
