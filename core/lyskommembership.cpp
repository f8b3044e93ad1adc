#include "core/lyskommembership.h"

#include "platform/threads.h"

#include "core/caches.h"
#include "core/lyskomconference.h"
#include "core/markasread.h"
#include "core/requests.h"

#include <QIODevice>

#include <algorithm>
#include <vector>

namespace {

// The read set is a sorted array: taking many numbers out of its front, or putting many in
// before its entries, one at a time would cost the set's size each time (minutes for sets
// of a few hundred thousand numbers, which a server may send). These rebuild it once.

// Takes out the count entries from index on.
void dropEntries(TSortedIntegerList &set, int index, int count)
{
    if (count <= 0)
        return;
    if (count == 1) {
        set.Delete(index);
        return;
    }
    std::vector<int32_t> kept;
    kept.reserve(size_t(set.Count() - count));
    for (int i = 0; i < set.Count(); ++i) {
        if (i < index || i >= index + count)
            kept.push_back(set.Keys(i));
    }
    set.Clear();
    for (int32_t n : kept)
        set.Add(n); // ascending: each goes to the end
}

// Adds the numbers from..to (ascending, from <= to).
void addRange(TSortedIntegerList &set, int32_t from, int32_t to)
{
    std::vector<int32_t> all;
    all.reserve(size_t(qint64(to) - from + 1) + size_t(set.Count()));
    for (qint64 n = from; n <= to; ++n)
        all.push_back(int32_t(n));
    for (int i = 0; i < set.Count(); ++i)
        all.push_back(set.Keys(i));
    std::sort(all.begin(), all.end());
    set.Clear();
    for (int32_t n : all)
        set.Add(n); // a number already present is not added again
}

} // namespace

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
            // The mark moves over the number and every read number that follows it on; those
            // stand together in the set, from where the number is or would be. 64 bits: the
            // mark may stand at the top of the range.
            mReadTexts.Lock();
            mReadTexts.Find(localNo, index);
            qint64 top = localNo;
            int end = index;
            if (end < mReadTexts.Count() && mReadTexts.Keys(end) == localNo)
                ++end;
            while (end < mReadTexts.Count() && mReadTexts.Keys(end) == top + 1) {
                ++top;
                ++end;
            }
            dropEntries(mReadTexts, index, end - index);
            mReadTexts.Unlock();
            iHighAllReadLMark = int32_t(top);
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

bool TLyskomMembership::MarkUnread(int32_t localNo)
{
    // Local number 0 does not exist; it would make the mark negative.
    if (localNo <= 0)
        return true;
    TLockableGuard guard(*this);
    if (localNo > iHighAllReadLMark) {
        mReadTexts.Remove(localNo);
        return true;
    }
    const int32_t oldMark = iHighAllReadLMark;
    if (qint64(oldMark) - localNo > MaxMarkUnreadSpan)
        return false;
    iHighAllReadLMark = localNo - 1;
    if (localNo < oldMark) {
        mReadTexts.Lock();
        addRange(mReadTexts, localNo + 1, oldMark);
        mReadTexts.Unlock();
    }
    return true;
}

void TLyskomMembership::SetLastTextRead(int32_t n)
{
    {
        TLockableGuard guard(*this);
        iHighAllReadLMark = n;
        mReadTexts.Lock();
        int count = 0;
        while (count < mReadTexts.Count() && mReadTexts.Keys(count) <= n)
            ++count;
        dropEntries(mReadTexts, 0, count);
        mReadTexts.Unlock();
    }
    mbDirty = true;
}

int32_t TLyskomMembership::UnreadCount()
{
    int32_t confNo;
    {
        TLockableGuard guard(*this);
        if (!mHasUnread)
            return 0;
        confNo = mConfNo;
    }
    const TLyskomConferencePtr conference = GetConference(confNo);
    if (!conference)
        return 0;
    // A worker loads a conference that is not loaded yet, holding no lock meanwhile. The
    // window thread counts from what is loaded and never waits for the server here: the
    // dispatch loads a conference whose first new text arrives before the list is rebuilt.
    if (!Platform::isWindowThread())
        conference->LoadFull();
    int32_t highest;
    {
        TLockableGuard conferenceGuard(*conference);
        // A load that failed tells nothing: the conference may still have unread texts.
        if (!conference->bFullLoaded)
            return 0;
        if (conference->mTextCount == 0) {
            mHasUnread = false;
            return 0;
        }
        highest = int32_t(qint64(conference->mLowestLocalText) + conference->mTextCount - 1);
    }
    TLockableGuard guard(*this);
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
    // Marked in ascending order, so that each number joins the mark or the end of the set
    // (the outcome does not depend on the order; a reply's order is the server's).
    std::vector<int32_t> numbers;
    numbers.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        numbers.push_back(VariantToInt(GetNodeItem(readTexts, i)));
    std::sort(numbers.begin(), numbers.end());
    for (int32_t n : numbers)
        MarkRead(n, false);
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

QByteArray MembershipListArguments(int32_t person)
{
    return QByteArray::number(person) + " 0 30000 1";
}

int32_t FetchMembershipList(ILKCollectionPtr &node, int32_t person)
{
    node.reset();
    const QByteArray arguments = MembershipListArguments(person);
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
