#include "core/synchronisation.h"

#include <QDebug>
#include <QThread>

// --- TSyncronizer --------------------------------------------------------------------------

TSyncronizer::TSyncronizer() : mIdleEvent(true, true) {}

int TSyncronizer::Enter()
{
    std::lock_guard<std::mutex> lock(mLock);
    ++mCount;
    if (mCount > 0)
        mIdleEvent.reset();
    return mCount;
}

int TSyncronizer::Leave()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mCount == 0) {
        // An unmatched Leave would leave the counter busy below zero for good.
        qWarning("TSyncronizer: Leave without Enter");
        return 0;
    }
    --mCount;
    if (mCount == 0)
        mIdleEvent.set();
    return mCount;
}

int TSyncronizer::WaitIdle(int timeoutMs) const
{
    return mIdleEvent.wait(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// --- TIntegerResourceLock ------------------------------------------------------------------

// A key's lock: which thread holds it, how often, and how many threads hold or wait.
struct TIntegerResourceLock::Record {
    std::condition_variable released;
    Qt::HANDLE owner = nullptr;
    int depth = 0;
    int useCount = 0;
};

TIntegerResourceLock::TIntegerResourceLock() : mKeys(false) {}

TIntegerResourceLock::~TIntegerResourceLock()
{
    if (mKeys.Count() != 0)
        qWarning("TIntegerResourceLock destroyed while %d keys are held", mKeys.Count());
}

void TIntegerResourceLock::Lock(int key)
{
    const Qt::HANDLE me = QThread::currentThreadId();
    std::unique_lock<std::mutex> lock(mLock);
    std::shared_ptr<Record> record;
    int index = 0;
    if (mKeys.Find(key, index)) {
        record = mKeys.Values(index);
    } else {
        record = std::make_shared<Record>();
        index = mKeys.Add(key);
        mKeys.SetValue(index, record);
    }
    ++record->useCount;
    // Waiting releases the table lock, so threads on other keys go on.
    record->released.wait(lock, [&] { return record->owner == nullptr || record->owner == me; });
    record->owner = me;
    ++record->depth;
}

void TIntegerResourceLock::Unlock(int key)
{
    const Qt::HANDLE me = QThread::currentThreadId();
    std::lock_guard<std::mutex> lock(mLock);
    int index = 0;
    if (!mKeys.Find(key, index))
        return;
    const std::shared_ptr<Record> record = mKeys.Values(index);
    if (record->owner != me) {
        qWarning("TIntegerResourceLock: key %d unlocked by a thread that does not hold it", key);
        return;
    }
    --record->useCount;
    if (--record->depth == 0) {
        record->owner = nullptr;
        record->released.notify_one();
    }
    if (record->useCount == 0)
        mKeys.Delete(index);
}

int TIntegerResourceLock::RecordCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mKeys.Count();
}

// --- TEvent --------------------------------------------------------------------------------

TEvent::TEvent(bool manualReset, bool initiallySet) : mHandle(manualReset, initiallySet) {}

int TEvent::SetEvent()
{
    mHandle.set();
    return 1;
}

int TEvent::ResetEvent()
{
    mHandle.reset();
    return 1;
}

int TEvent::WaitFor(int timeoutMs)
{
    return mHandle.wait(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
