// Small synchronisation objects of the client core: a re-entrant lock base class, a pause
// counter with an idle event, one lock per integer, and an event. Wait results are
// WAIT_OBJECT_0 (0, signalled) and WAIT_TIMEOUT (258).
#pragma once

#include "core/sortedlist.h"
#include "platform/threads.h"

#include <condition_variable>
#include <memory>
#include <mutex>

constexpr int WAIT_OBJECT_0 = 0;
constexpr int WAIT_TIMEOUT = 258;
// A time-out that never ends.
constexpr int INFINITE = -1;

// Base of objects shared between threads that guard themselves with one re-entrant lock.
class TLockable {
public:
    TLockable() = default;
    virtual ~TLockable() = default;
    TLockable(const TLockable &) = delete;
    TLockable &operator=(const TLockable &) = delete;
    void Lock() const { mLock.lock(); }
    void Unlock() const { mLock.unlock(); }

protected:
    mutable Platform::RecursiveMutex mLock;
};

// Holds a TLockable's lock for a scope.
class TLockableGuard {
public:
    explicit TLockableGuard(const TLockable &object) : mObject(object) { mObject.Lock(); }
    ~TLockableGuard() { mObject.Unlock(); }
    TLockableGuard(const TLockableGuard &) = delete;
    TLockableGuard &operator=(const TLockableGuard &) = delete;

private:
    const TLockable &mObject;
};

// An activity counter whose idle event is signalled exactly while the count is 0.
class TSyncronizer {
public:
    TSyncronizer();
    // Counts up; returns the new count.
    int Enter();
    // Counts down; returns the new count. A Leave without its Enter does not take the
    // count below 0.
    int Leave();
    // WAIT_OBJECT_0 once idle, WAIT_TIMEOUT when the time-out ended first.
    int WaitIdle(int timeoutMs) const;

private:
    mutable Platform::Event mIdleEvent;
    int mCount = 0;
    std::mutex mLock;
};

// One re-entrant lock per integer key, made when first asked for and removed when nobody
// holds or waits for it any more.
class TIntegerResourceLock {
public:
    TIntegerResourceLock();
    ~TIntegerResourceLock();
    TIntegerResourceLock(const TIntegerResourceLock &) = delete;
    TIntegerResourceLock &operator=(const TIntegerResourceLock &) = delete;

    // Returns once the calling thread holds the key.
    void Lock(int key);
    // A key that has no record, or that the calling thread does not hold, is ignored.
    void Unlock(int key);

    // Number of keys that have a record (held or waited for).
    int RecordCount() const;

private:
    struct Record;
    mutable std::mutex mLock;
    TSortedIntegerMap<std::shared_ptr<Record>> mKeys;
};

// Holds one key of a TIntegerResourceLock for a scope.
class TIntegerResourceGuard {
public:
    TIntegerResourceGuard(TIntegerResourceLock &lock, int key) : mLock(lock), mKey(key) { mLock.Lock(mKey); }
    ~TIntegerResourceGuard() { mLock.Unlock(mKey); }
    TIntegerResourceGuard(const TIntegerResourceGuard &) = delete;
    TIntegerResourceGuard &operator=(const TIntegerResourceGuard &) = delete;

private:
    TIntegerResourceLock &mLock;
    int mKey;
};

class TEvent {
public:
    TEvent(bool manualReset, bool initiallySet);
    // Both return nonzero on success, as the system calls they stand for.
    int SetEvent();
    int ResetEvent();
    int WaitFor(int timeoutMs);

private:
    Platform::Event mHandle;
};
