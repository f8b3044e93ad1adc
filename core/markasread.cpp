#include "core/markasread.h"

#include "core/globals.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/requests.h"
#include "core/sortedlist.h"

#include <QElapsedTimer>
#include <mutex>

#include <optional>
#include <vector>

namespace {

struct SessionKey {
    QString host;
    QString port;
    int32_t person = 0;
    bool operator==(const SessionKey &) const = default;
};

struct Batch {
    int32_t conference = 0;
    QList<int32_t> numbers;
};

struct Posted {
    ILKTransactionPtr transaction;
    Batch batch;
    std::optional<SessionKey> key;
};

struct Kept {
    SessionKey key;
    Batch batch;
};

// Kept batches beyond this are dropped oldest first (a server that never comes back).
constexpr size_t MaxKeptBatches = 1000;

// Made once and never destroyed: threads may still flush while the program ends.
struct State {
    std::recursive_mutex ReadMarkLock;
    TSortedIntegerList ReadMarkQueue{false};
    int32_t ReadMarkConf = -1;
    std::optional<qint64> LastReadMarkFlush; // none: never flushed
    std::optional<SessionKey> CurrentSession;
    std::vector<Posted> InFlight;
    std::vector<Kept> KeptBatches;
    std::function<qint64()> Clock;
};

State &st()
{
    static State *const state = new State;
    return *state;
}

using Locker = std::lock_guard<std::recursive_mutex>;

qint64 now()
{
    if (st().Clock)
        return st().Clock();
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QByteArray batchArguments(const Batch &batch)
{
    QByteArray text = QByteArray::number(batch.conference) + ' ' + QByteArray::number(batch.numbers.size()) + " { ";
    for (int32_t n : batch.numbers)
        text += QByteArray::number(n) + ' ';
    text += '}';
    return text;
}

void keep(const std::optional<SessionKey> &key, Batch batch)
{
    // A batch of no known session cannot be told apart from one for another person.
    if (!key || batch.numbers.isEmpty())
        return;
    if (st().KeptBatches.size() >= MaxKeptBatches)
        st().KeptBatches.erase(st().KeptBatches.begin());
    st().KeptBatches.push_back({*key, std::move(batch)});
}

enum class Outcome { Done, Keep, Resend };

// What to do with a batch whose request completed. A refused number (no such local text,
// the error status giving its index) is taken out so the rest can be sent again.
Outcome judge(const ILKTransactionPtr &transaction, Batch &batch)
{
    if (!transaction->Failed())
        return Outcome::Done;
    bool ok = false;
    const int code = VariantToText(GetReplyValue(transaction, "error_no")).toInt(&ok);
    if (!ok || code < 0)
        return Outcome::Keep;
    constexpr int NoSuchLocalText = 16;
    constexpr int LocalTextZero = 17;
    if (code == NoSuchLocalText || code == LocalTextZero) {
        const int index = VariantToInt(GetReplyValue(transaction, "error_status"));
        if (index >= 0 && index < batch.numbers.size()) {
            batch.numbers.removeAt(index);
            return batch.numbers.isEmpty() ? Outcome::Done : Outcome::Resend;
        }
    }
    // Any other answer of the server is final.
    return Outcome::Done;
}

// Completed posted batches: those that did not reach the server are kept, those with a
// refused number go back for their session without it.
void sweepInFlight()
{
    for (auto it = st().InFlight.begin(); it != st().InFlight.end();) {
        if (!it->transaction->IsComplete()) {
            ++it;
            continue;
        }
        Batch batch = it->batch;
        switch (judge(it->transaction, batch)) {
        case Outcome::Done:
            break;
        case Outcome::Keep:
        case Outcome::Resend:
            keep(it->key, std::move(batch));
            break;
        }
        it = st().InFlight.erase(it);
    }
}

// False when a waited batch did not reach the server (it is kept then).
bool send(Batch batch, bool wait)
{
    // Each refused number costs one more try, so this ends.
    for (;;) {
        ILKTransactionPtr transaction = MakeRequest(27, batchArguments(batch));
        if (!wait) {
            transaction->Lock();
            if (PostRequest(transaction))
                st().InFlight.push_back({transaction, batch, st().CurrentSession});
            else
                keep(st().CurrentSession, std::move(batch));
            return true;
        }
        ExecuteRequest(transaction);
        switch (judge(transaction, batch)) {
        case Outcome::Done:
            return true;
        case Outcome::Keep:
            keep(st().CurrentSession, std::move(batch));
            return false;
        case Outcome::Resend:
            continue;
        }
    }
}

// Kept batches of the current session, taken out of the kept list.
std::vector<Batch> takeKeptForCurrentSession()
{
    std::vector<Batch> batches;
    if (!st().CurrentSession)
        return batches;
    for (auto it = st().KeptBatches.begin(); it != st().KeptBatches.end();) {
        if (it->key == *st().CurrentSession) {
            batches.push_back(std::move(it->batch));
            it = st().KeptBatches.erase(it);
        } else {
            ++it;
        }
    }
    return batches;
}

bool markReadTextsEnabled()
{
    return !ServerConfiguration || ServerConfiguration->ReadString("MarkReadTexts", "1") != "0";
}

// False when a waited batch did not reach the server: the rest are kept unsent, so that a
// server that does not answer costs the waiting thread one time-out, not one per batch.
bool sendKept(bool wait)
{
    bool reached = true;
    for (Batch &batch : takeKeptForCurrentSession()) {
        if (reached)
            reached = send(std::move(batch), wait);
        else
            keep(st().CurrentSession, std::move(batch));
    }
    return reached;
}

[[maybe_unused]] const bool registered =
    RegisterCoreInitializer(CoreInitStage::Caches, &ResetReadMarkQueue)
    // The queued marks belong to the session that ended; they must not reach the next one.
    && AddSessionResetHook(&ReadMarkSessionEnded);

} // namespace

void QueueReadMark(int32_t conference, int32_t localNo)
{
    Locker guard(st().ReadMarkLock);
    if (conference != st().ReadMarkConf) {
        if (st().ReadMarkQueue.Count() > 0)
            FlushReadMarks(false);
        st().ReadMarkConf = conference;
    }
    st().ReadMarkQueue.Add(localNo);
    const int count = st().ReadMarkQueue.Count();
    if (count > 30) {
        const bool longAgo = !st().LastReadMarkFlush || qAbs(now() - *st().LastReadMarkFlush) > 4000;
        if (longAgo || count > 100)
            FlushReadMarks(false);
    }
}

namespace {

// Sends waited batches with no lock held, in order, each awaited (within the caller's bound,
// see Core::TServerWaitBound). Once one does not reach the server the rest are kept unsent,
// so a server that does not answer costs one time-out, not one per batch.
void sendWaited(std::vector<Batch> batches, const std::optional<SessionKey> &key)
{
    bool reached = true;
    for (Batch &batch : batches) {
        // Each refused number costs one more try, so this ends.
        while (reached) {
            const ILKTransactionPtr transaction = MakeRequest(27, batchArguments(batch));
            ExecuteRequest(transaction);
            const Outcome outcome = judge(transaction, batch);
            if (outcome == Outcome::Done)
                break;
            if (outcome == Outcome::Keep)
                reached = false;
        }
        if (!reached) {
            Locker guard(st().ReadMarkLock);
            keep(key, std::move(batch));
        }
    }
}

} // namespace

void FlushReadMarks(bool wait)
{
    std::vector<Batch> waited;
    std::optional<SessionKey> key;
    {
        Locker guard(st().ReadMarkLock);
        sweepInFlight();
        const bool enabled = markReadTextsEnabled();
        if (enabled && !wait)
            sendKept(false);
        else if (enabled)
            waited = takeKeptForCurrentSession();
        key = st().CurrentSession;
        if (st().ReadMarkQueue.Count() > 0) {
            st().LastReadMarkFlush = now();
            Batch batch;
            batch.conference = st().ReadMarkConf;
            for (int i = 0; i < st().ReadMarkQueue.Count(); ++i)
                batch.numbers.append(st().ReadMarkQueue.Keys(i));
            st().ReadMarkQueue.Clear();
            if (!enabled)
                return;
            if (!wait) {
                send(std::move(batch), false);
                return;
            }
            waited.push_back(std::move(batch));
        }
    }
    // The lock is not held across the wait: a thread that marks a text read meanwhile is
    // never held up by the server.
    sendWaited(std::move(waited), key);
}

void ReadMarkSessionStarted(const QString &host, const QString &port, int32_t person)
{
    Locker guard(st().ReadMarkLock);
    sweepInFlight();
    st().CurrentSession = SessionKey{host, port, person};
    if (markReadTextsEnabled())
        sendKept(false);
}

void ReadMarkSessionEnded()
{
    Locker guard(st().ReadMarkLock);
    sweepInFlight();
    if (st().ReadMarkQueue.Count() > 0) {
        Batch batch;
        batch.conference = st().ReadMarkConf;
        for (int i = 0; i < st().ReadMarkQueue.Count(); ++i)
            batch.numbers.append(st().ReadMarkQueue.Keys(i));
        keep(st().CurrentSession, std::move(batch));
        st().ReadMarkQueue.Clear();
    }
    st().ReadMarkConf = -1;
    st().CurrentSession.reset();
}

void ResetReadMarkQueue()
{
    Locker guard(st().ReadMarkLock);
    st().ReadMarkQueue.Clear();
    st().ReadMarkConf = -1;
    st().LastReadMarkFlush.reset();
    st().CurrentSession.reset();
    st().InFlight.clear();
    st().KeptBatches.clear();
}

int32_t ReadMarkConf()
{
    Locker guard(st().ReadMarkLock);
    return st().ReadMarkConf;
}

QList<int32_t> QueuedReadMarks()
{
    Locker guard(st().ReadMarkLock);
    QList<int32_t> numbers;
    for (int i = 0; i < st().ReadMarkQueue.Count(); ++i)
        numbers.append(st().ReadMarkQueue.Keys(i));
    return numbers;
}

int KeptReadMarkBatchCount()
{
    Locker guard(st().ReadMarkLock);
    sweepInFlight();
    return int(st().KeptBatches.size());
}

namespace Core {
void setReadMarkClock(std::function<qint64()> clock)
{
    Locker guard(st().ReadMarkLock);
    st().Clock = std::move(clock);
}
} // namespace Core
