/*
 * A bounded stack of text numbers with one atomic thread handle as its owner, null when unclaimed.
 * The owner changes only by compare-exchange, so claim, release and transfer take effect only from
 * the expected owner.
 */
#include "core/currentreadstatus.h"

#include <QtGlobal>

#include <cstring>

TCurrentReadStatus::TCurrentReadStatus()
{
    std::memset(Stack, 0, sizeof Stack);
}

void TCurrentReadStatus::CheckUse() const
{
    Q_ASSERT_X(IsUsableHere(), "TCurrentReadStatus", "the reading position is in use by another thread");
}

void TCurrentReadStatus::Push(int32_t textNo)
{
    CheckUse();
    if (StackCount >= StackSize) {
        // With 8193 entries, entries 1 to 8192 move down one place and the new text goes into slot
        // 8192.
        std::memmove(Stack, Stack + 1, sizeof(int32_t) * (StackSize - 1));
        StackCount = StackSize - 1;
    }
    if (StackCount < 0)
        StackCount = 0;
    Stack[StackCount++] = textNo;
}

int32_t TCurrentReadStatus::Pop()
{
    CheckUse();
    if (StackCount <= 0) {
        StackCount = 0;
        return -1;
    }
    return Stack[--StackCount];
}

void TCurrentReadStatus::Clear()
{
    CheckUse();
    StackCount = 0;
}

int32_t TCurrentReadStatus::Count() const
{
    return StackCount;
}

void TCurrentReadStatus::SetCurrentText(int32_t textNo)
{
    CheckUse();
    CurrentText = textNo;
}

bool TCurrentReadStatus::Claim()
{
    const Qt::HANDLE self = QThread::currentThreadId();
    Qt::HANDLE expected = nullptr;
    // Fails for the holder itself too, so claims do not nest.
    return mOwner.compare_exchange_strong(expected, self);
}

void TCurrentReadStatus::Release()
{
    Qt::HANDLE self = QThread::currentThreadId();
    mOwner.compare_exchange_strong(self, nullptr);
}

bool TCurrentReadStatus::TransferClaim(Qt::HANDLE from, Qt::HANDLE to)
{
    // A null from would match an unclaimed position and claim it.
    return from != nullptr && mOwner.compare_exchange_strong(from, to);
}

bool TCurrentReadStatus::IsClaimedElsewhere() const
{
    const Qt::HANDLE owner = mOwner.load();
    return owner != nullptr && owner != QThread::currentThreadId();
}
