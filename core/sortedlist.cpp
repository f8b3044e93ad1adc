#include "core/sortedlist.h"

#include "core/requests.h"

#include <cstring>
#include <typeinfo>

EListError::EListError(int index)
    : std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString())
{
}

// --- TSortedStringStringItem ---------------------------------------------------------------

TSortedStringStringItem::TSortedStringStringItem(const QByteArray &key, const QByteArray &value)
    : mKey(key), mValue(value)
{
}

int TSortedStringStringItem::CompareTo(const ISortedListItem &Other) const
{
    const auto &other = dynamic_cast<const IStringStringItem &>(Other);
    const QByteArray &otherKey = const_cast<IStringStringItem &>(other).GetObject()->mKey;
    // Up to the first NUL, bytes as unsigned values (strcmp compares unsigned char).
    const int r = std::strcmp(mKey.constData(), otherKey.constData());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// --- TSortedList ---------------------------------------------------------------------------

namespace {

struct ListGuard {
    explicit ListGuard(std::recursive_mutex *m) : m(m)
    {
        if (m)
            m->lock();
    }
    ~ListGuard()
    {
        if (m)
            m->unlock();
    }
    std::recursive_mutex *m;
};

} // namespace

TSortedList::TSortedList(bool Locked)
    : mLocked(Locked), mLock(Locked ? std::make_unique<std::recursive_mutex>() : nullptr)
{
}

TSortedList::~TSortedList()
{
    Clear();
}

bool TSortedList::FindUnlocked(const ISortedListItem &Item, int &Index) const
{
    return SortedListDetail::Bisect(
        int(mItems.size()), [&](int i) { return mItems[size_t(i)]->CompareTo(Item); }, Index);
}

int TSortedList::Add(const ISortedListItemPtr &Item)
{
    ListGuard g(mLock.get());
    if (mItems.empty()) {
        mItems.push_back(Item);
        return 0;
    }
    int index = 0;
    if (FindUnlocked(*Item, index))
        return -1;
    mItems.insert(mItems.begin() + index, Item);
    return index;
}

bool TSortedList::Find(const ISortedListItem &Item, int &Index) const
{
    ListGuard g(mLock.get());
    return FindUnlocked(Item, Index);
}

void TSortedList::Delete(int Index)
{
    ISortedListItemPtr released; // let go outside the lock
    ListGuard g(mLock.get());
    if (Index < 0 || Index >= int(mItems.size()))
        return;
    released = std::move(mItems[size_t(Index)]);
    mItems.erase(mItems.begin() + Index);
}

int TSortedList::Remove(const ISortedListItem &Item)
{
    ListGuard g(mLock.get());
    int index = 0;
    if (!FindUnlocked(Item, index))
        return -1;
    Delete(index);
    return index;
}

int TSortedList::Count() const
{
    ListGuard g(mLock.get());
    return int(mItems.size());
}

ISortedListItemPtr TSortedList::Get(int Index) const
{
    ListGuard g(mLock.get());
    if (Index < 0 || Index >= int(mItems.size()))
        throw EListError(Index);
    return mItems[size_t(Index)];
}

void TSortedList::Clear()
{
    std::vector<ISortedListItemPtr> released;
    {
        ListGuard g(mLock.get());
        released.swap(mItems);
    }
}

void TSortedList::Lock() const
{
    if (mLock)
        mLock->lock();
}

void TSortedList::Unlock() const
{
    if (mLock)
        mLock->unlock();
}

void TSortedList::ToText(const TSortedList &List, QByteArray &Text)
{
    Text.clear();
    ListGuard g(List.mLock.get());
    for (const ISortedListItemPtr &item : List.mItems) {
        auto &pair = dynamic_cast<IStringStringItem &>(*item);
        const TSortedStringStringItem *object = pair.GetObject();
        Text += ToHollerith(object->mKey);
        Text += ToHollerith(object->mValue);
    }
}

void TSortedList::FromText(TSortedList &List, const QByteArray &Text)
{
    ListGuard g(List.mLock.get());
    List.Clear();
    QByteArray rest = Text;
    while (!rest.isEmpty()) {
        if (!rest.contains('H'))
            break;
        const qsizetype before = rest.size();
        int last = 0;
        QByteArray key;
        FromHollerith(rest, last, key);
        rest = rest.mid(last);
        QByteArray value;
        FromHollerith(rest, last, value);
        rest = rest.mid(last);
        if (rest.size() >= before)
            break;
        List.Add(std::make_shared<TSortedStringStringItem>(key, value));
    }
}
