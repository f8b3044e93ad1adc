// The reading position: the conference being read, the text last found or shown, and a
// stack of texts whose remaining footnotes and comments are still to be looked at.
//
// No lock: one thread uses a position at a time. A worker that takes over the reading
// window's position claims it for the time it works; while it is claimed, use from any
// other thread is a fault (asserted in debug builds), and the window's commands that would
// move the position ask IsClaimedElsewhere() first and do nothing.
#pragma once

#include <QThread>

#include <atomic>
#include <cstdint>

class TCurrentReadStatus {
public:
    static constexpr int StackSize = 8193;

    TCurrentReadStatus();
    TCurrentReadStatus(const TCurrentReadStatus &) = delete;
    TCurrentReadStatus &operator=(const TCurrentReadStatus &) = delete;

    // Appends to the stack. On a full stack the oldest entry is dropped: its remaining
    // comments are still found later through the conference's local numbers.
    void Push(int32_t textNo);
    // Removes and returns the last entry; -1 when the stack is empty.
    int32_t Pop();
    // Empties the stack; conference and text stay.
    void Clear();
    int32_t Count() const;
    void SetCurrentText(int32_t textNo);

    // Claims the position for the calling thread (a worker). False when it is claimed
    // already (by any thread).
    bool Claim();
    // Gives up the claim of the calling thread.
    void Release();
    // Moves the claim from one thread to another, as a worker lends it to the window thread
    // for a step; false (and nothing changes) when `from` does not hold it.
    bool TransferClaim(Qt::HANDLE from, Qt::HANDLE to);
    // True when a thread other than the caller holds the claim.
    bool IsClaimedElsewhere() const;
    // True when the calling thread may use the position now.
    bool IsUsableHere() const { return !IsClaimedElsewhere(); }

    int32_t Stack[StackSize];
    int32_t StackCount = 0;
    int32_t CurrentConf = 0;
    int32_t CurrentText = 0;

private:
    void CheckUse() const;
    std::atomic<Qt::HANDLE> mOwner{nullptr};
};

// Holds a claim for a scope; Claimed() says whether it was obtained.
class TReadStatusClaim {
public:
    explicit TReadStatusClaim(TCurrentReadStatus *status)
        : mStatus(status), mClaimed(status && status->Claim())
    {
    }
    ~TReadStatusClaim()
    {
        if (mClaimed)
            mStatus->Release();
    }
    TReadStatusClaim(const TReadStatusClaim &) = delete;
    TReadStatusClaim &operator=(const TReadStatusClaim &) = delete;
    bool Claimed() const { return mClaimed; }

private:
    TCurrentReadStatus *mStatus;
    bool mClaimed;
};
