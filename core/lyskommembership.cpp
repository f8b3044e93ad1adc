#include "core/lyskommembership.h"

#include "core/caches.h"
#include "core/lyskomconference.h"
#include "core/markasread.h"
#include "core/requests.h"

#include <QIODevice>

bool TLyskomMembership::IsRead(int32_t localNo)
{
    TLockableGuard guard(*this);
    int index = 0;
    return localNo <= iHighAllReadLMark || mReadTexts.Find(localNo, index);
}

void TLyskomMembership::MarkRead(int32_t localNo, bool queue)
{
    {
        TLockableGuard guard(*this);
        int index = 0;
        if (qint64(localNo) == qint64(iHighAllReadLMark) + 1) {
            // 64 bits: the mark may stand at the top of the range.
            qint64 next = localNo;
            do {
                mReadTexts.Remove(int32_t(next));
                iHighAllReadLMark = int32_t(next);
                ++next;
            } while (next <= INT32_MAX && mReadTexts.Find(int32_t(next), index));
        } else if (localNo <= iHighAllReadLMark || mReadTexts.Find(localNo, index)) {
            return;
        } else {
            mReadTexts.Add(localNo);
        }
    }
    if (queue)
        QueueReadMark(mConfNo, localNo);
    mbDirty = true;
}

void TLyskomMembership::MarkUnread(int32_t localNo)
{
    // Local number 0 does not exist; it would make the mark negative.
    if (localNo <= 0)
        return;
    TLockableGuard guard(*this);
    if (localNo > iHighAllReadLMark) {
        mReadTexts.Remove(localNo);
        return;
    }
    const int32_t oldMark = iHighAllReadLMark;
    iHighAllReadLMark = localNo - 1;
    for (qint64 n = qint64(localNo) + 1; n <= oldMark; ++n)
        mReadTexts.Add(int32_t(n));
}

void TLyskomMembership::SetLastTextRead(int32_t n)
{
    {
        TLockableGuard guard(*this);
        iHighAllReadLMark = n;
        mReadTexts.Lock();
        while (mReadTexts.Count() > 0 && mReadTexts.First() <= n)
            mReadTexts.Delete(0);
        mReadTexts.Unlock();
    }
    mbDirty = true;
}

int32_t TLyskomMembership::UnreadCount()
{
    TLockableGuard guard(*this);
    if (!mHasUnread)
        return 0;
    const TLyskomConferencePtr conference = GetConference(mConfNo);
    if (!conference)
        return 0;
    TLockableGuard conferenceGuard(*conference);
    const int32_t textCount = conference->TextCount();
    // A load that failed tells nothing: the conference may still have unread texts.
    if (!conference->bFullLoaded)
        return 0;
    if (textCount == 0) {
        mHasUnread = false;
        return 0;
    }
    const int32_t highest = conference->HighestLocalNo();
    // Numbers read above a highest number that is not yet raised do not count.
    int32_t readAbove = 0;
    mReadTexts.Lock();
    for (int i = 0; i < mReadTexts.Count(); ++i) {
        const int32_t n = mReadTexts.Keys(i);
        if (n > highest)
            break;
        if (n > iHighAllReadLMark)
            ++readAbove;
    }
    mReadTexts.Unlock();
    const qint64 unread = qint64(highest) - iHighAllReadLMark - readAbove;
    const int32_t result = unread > 0 ? int32_t(unread) : 0;
    mHasUnread = result != 0;
    return result;
}

void TLyskomMembership::Assign(TLyskomMembership &other)
{
    if (&other == this)
        return;
    TLockableGuard guard(other);
    mConfNo = other.mConfNo;
    mLastTimeRead = other.mLastTimeRead;
    mPriority = other.mPriority;
    iHighAllReadLMark = other.iHighAllReadLMark;
    mHasUnread = other.mHasUnread.load();
    mbDirty = other.mbDirty.load();
    mbDeleted = other.mbDeleted.load();
    mReadTexts.Clear();
    other.mReadTexts.Lock();
    for (int i = 0; i < other.mReadTexts.Count(); ++i)
        mReadTexts.Add(other.mReadTexts.Keys(i));
    other.mReadTexts.Unlock();
}

void TLyskomMembership::LoadFromCollection(const ILKCollectionPtr &node)
{
    mLastTimeRead = DecodeLyskomTime(GetNodeValue(node, "last_time_read"));
    mConfNo = GetNodeInt(node, "conference");
    mPriority = GetNodeInt(node, "priority");
    SetLastTextRead(GetNodeInt(node, "last_text_read"));
    if (NodeHasField(node, "added_by"))
        mAddedBy = GetNodeInt(node, "added_by");
    if (NodeHasField(node, "added_at"))
        mAddedAt = DecodeLyskomTime(GetNodeValue(node, "added_at"));
    if (NodeHasField(node, "type")) {
        mInvitation = GetNodeFlag(node, "type.invitation");
        mPassive = GetNodeFlag(node, "type.passive");
        mSecret = GetNodeFlag(node, "type.secret");
    }
    const ILKCollectionPtr readTexts = GetNodeChild(node, "read_texts");
    const int count = GetNodeCount(readTexts);
    for (int i = 0; i < count; ++i)
        MarkRead(VariantToInt(GetNodeItem(readTexts, i)), false);
}

QList<int32_t> TLyskomMembership::ReadTexts() const
{
    QList<int32_t> numbers;
    mReadTexts.Lock();
    for (int i = 0; i < mReadTexts.Count(); ++i)
        numbers.append(mReadTexts.Keys(i));
    mReadTexts.Unlock();
    return numbers;
}

void TLyskomMembership::Dump(QIODevice &file)
{
    TLockableGuard guard(*this);
    auto line = [&file](const QByteArray &text) {
        file.write(text);
        file.write("\n");
    };
    line("");
    line(QByteArray(48, '='));
    line(" Conference number: " + QByteArray::number(mConfNo));
    line(" Last read        : " + DumpDateTime(mLastTimeRead));
    line(" Priority         : " + QByteArray::number(mPriority));
    line(" iHighAllReadLMark: " + QByteArray::number(iHighAllReadLMark));
    line(" mHasUnread       : " + DumpFlag(mHasUnread));
    line(" mbDirty          : " + DumpFlag(mbDirty));
    line(" mbDeleted        : " + DumpFlag(mbDeleted));
    const QList<int32_t> read = ReadTexts();
    if (!read.isEmpty()) {
        line(" Read texts:");
        for (int32_t n : read)
            line(QByteArray::number(n));
    }
}

int32_t FetchMembershipList(ILKCollectionPtr &node, int32_t person)
{
    node.reset();
    const QByteArray arguments = QByteArray::number(person) + " 0 30000 1";
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(99, arguments, &transaction) && !ExecuteRequest(46, arguments, &transaction))
        return E_UNEXPECTED;
    node = GetReplyNode(transaction, "result");
    return 0;
}

bool IsMemberOfAny(int32_t person, const QList<int32_t> &conferences, bool *failed)
{
    ILKCollectionPtr list;
    const bool fetched = FetchMembershipList(list, person) == 0;
    if (failed)
        *failed = !fetched;
    if (!fetched)
        return false;
    for (const QVariant &item : list ? list->GetEnumerator() : QVariantList()) {
        const int32_t conference = GetNodeInt(item.value<ILKCollectionPtr>(), "conference");
        if (conferences.contains(conference))
            return true;
    }
    return false;
}
