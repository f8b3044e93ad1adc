// One membership: which texts of a conference a person has read (a mark plus the set of
// read numbers above it), the priority and the membership's attributes; and the fetch of
// a person's membership list.
#pragma once

#include "core/synchronisation.h"

#include <tervax/tervax.h>

#include <QDateTime>
#include <QList>

#include <atomic>
#include <cstdint>
#include <memory>

class QIODevice;

// The failure status of FetchMembershipList.
constexpr int32_t E_UNEXPECTED = int32_t(0x8000FFFFu);

class TLyskomMembership : public TLockable {
public:
    TLyskomMembership() : mReadTexts(true) {}

    bool IsRead(int32_t localNo);
    // With queue the number also goes to the mark-as-read queue for the server.
    void MarkRead(int32_t localNo, bool queue);
    // Locally only; mbDirty is not touched. A number below the mark brings the mark down
    // to it and puts every number between back into the read set; false, and nothing
    // changed, when that would be more than MaxMarkUnreadSpan numbers (a mark the server
    // gave may stand near the top of the range: gigabytes).
    bool MarkUnread(int32_t localNo);
    static constexpr int32_t MaxMarkUnreadSpan = 1000000;
    void SetLastTextRead(int32_t n);
    // Never below zero. Loads the conference's full status on first use, holding this
    // membership's lock.
    int32_t UnreadCount();
    // Fills this (unshared) object from a shared one, read under the source's lock; the
    // added-by, added-at and type fields are not copied.
    void Assign(TLyskomMembership &other);
    // Fills this (unshared) object from one membership node of a reply.
    void LoadFromCollection(const ILKCollectionPtr &node);
    void Dump(QIODevice &file);

    // The read numbers above the mark, ascending.
    QList<int32_t> ReadTexts() const;

    int32_t mConfNo = 0;
    QDateTime mLastTimeRead;
    int32_t mPriority = 0;
    int32_t iHighAllReadLMark = 0;
    int32_t mAddedBy = 0;
    QDateTime mAddedAt;
    bool mInvitation = false;
    bool mPassive = false;
    bool mSecret = false;
    std::atomic<bool> mHasUnread{false};
    // The reading window takes it with exchange(false) before it reads the state.
    std::atomic<bool> mbDirty{false};
    std::atomic<bool> mbDeleted{false};
    TSortedIntegerList mReadTexts;
};
using TLyskomMembershipPtr = std::shared_ptr<TLyskomMembership>;

// The argument text of the membership-list request (get-membership 99, and 46 in its place);
// the log-on posts it ahead, so both must give the same text.
QByteArray MembershipListArguments(int32_t person);
// The "result" node of the person's membership list (get-membership, else
// get-membership-old): 0, or E_UNEXPECTED when neither succeeded (node then null).
int32_t FetchMembershipList(ILKCollectionPtr &node, int32_t person);
// Whether the person's membership list holds one of the conferences. A failed fetch gives
// false and sets *failed, so that a caller can tell "unknown" from "no".
bool IsMemberOfAny(int32_t person, const QList<int32_t> &conferences, bool *failed = nullptr);
