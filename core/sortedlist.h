// Ordered containers searched by bisection: TSortedList of shared, comparable items with no
// two equal items, and TSortedIntegerList of integer keys with a value each. Either may be
// made with its own re-entrant lock so that threads can share it without an outside lock;
// a caller that combines several operations holds the list's lock (Lock/Unlock) or an
// outside lock for the whole sequence.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

// The error of an index outside a list: "List index out of bounds (%d)".
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
};

namespace SortedListDetail {

// Bisection over `count` ordered entries: lo/hi narrow around mid until the next probe would
// be mid again. compareAt(i) is negative when entry i orders before the sought one, 0 when
// it is the one. Index: where it stands, or where it would be inserted.
template <typename CompareAt>
bool Bisect(int count, CompareAt compareAt, int &Index)
{
    if (count == 0) {
        Index = 0;
        return false;
    }
    int lo = 0;
    int hi = count;
    int mid = count / 2;
    for (;;) {
        const int c = compareAt(mid);
        if (c == 0) {
            Index = mid;
            return true;
        }
        int next;
        const bool before = c < 0;
        if (before) {
            lo = mid;
            next = mid + (hi - mid) / 2;
        } else {
            hi = mid;
            next = lo + (mid - lo) / 2;
        }
        if (next == mid) {
            Index = before ? mid + 1 : mid;
            return false;
        }
        mid = next;
    }
}

} // namespace SortedListDetail

class ISortedListItem {
public:
    virtual ~ISortedListItem() = default;
    // Negative when this item orders before Other, 0 for the same key, positive after.
    virtual int CompareTo(const ISortedListItem &Other) const = 0;
};
using ISortedListItemPtr = std::shared_ptr<ISortedListItem>;

class TSortedStringStringItem;

class IStringStringItem {
public:
    virtual ~IStringStringItem() = default;
    virtual TSortedStringStringItem *GetObject() = 0;
};

// A key/value pair ordered by its key: bytes compared as unsigned values up to the first
// NUL, so "B" orders before "a" and the empty key before every other. The value takes no
// part in the order. Comparing with an item of another kind throws std::bad_cast.
class TSortedStringStringItem : public ISortedListItem, public IStringStringItem {
public:
    TSortedStringStringItem(const QByteArray &key, const QByteArray &value);
    int CompareTo(const ISortedListItem &Other) const override;
    TSortedStringStringItem *GetObject() override { return this; }
    QByteArray mKey;
    QByteArray mValue;
};

class TSortedList {
public:
    explicit TSortedList(bool Locked = false);
    ~TSortedList();
    TSortedList(const TSortedList &) = delete;
    TSortedList &operator=(const TSortedList &) = delete;

    // The index it was inserted at, or -1 when an equal item is stored (the list keeps no
    // reference to Item then).
    int Add(const ISortedListItemPtr &Item);
    // True and the equal item's index, or false and the insert position.
    bool Find(const ISortedListItem &Item, int &Index) const;
    // Index outside the list: nothing.
    void Delete(int Index);
    // The former index of the equal item, or -1.
    int Remove(const ISortedListItem &Item);
    int Count() const;
    // Throws EListError for an index outside the list.
    ISortedListItemPtr Get(int Index) const;
    void Clear();

    // The items' keys and values as concatenated Hollerith strings; every item must be a
    // TSortedStringStringItem (std::bad_cast otherwise).
    static void ToText(const TSortedList &List, QByteArray &Text);
    // Replaces the contents by the pairs of such a text; of equal keys the first stays.
    static void FromText(TSortedList &List, const QByteArray &Text);

    // Holds the list's own lock (nothing for a list made without one).
    void Lock() const;
    void Unlock() const;
    bool Locked() const { return mLocked; }

private:
    bool FindUnlocked(const ISortedListItem &Item, int &Index) const;

    std::vector<ISortedListItemPtr> mItems;
    const bool mLocked;
    mutable std::unique_ptr<std::recursive_mutex> mLock;
};

// Integer keys in ascending (signed) order, each with a value. TSortedIntegerList keeps an
// untyped pointer that the list never frees; TSortedIntegerMap<V> keeps any value type
// (for example a std::shared_ptr, so that dropping an entry ends the list's hold).
template <typename V>
class TSortedIntegerMap {
public:
    explicit TSortedIntegerMap(bool Locked = false)
        : mLocked(Locked), mLock(Locked ? std::make_unique<std::recursive_mutex>() : nullptr)
    {
    }
    TSortedIntegerMap(const TSortedIntegerMap &) = delete;
    TSortedIntegerMap &operator=(const TSortedIntegerMap &) = delete;

    // The index of the new entry {Key, empty}, or -1 when Key is present.
    int Add(int Key)
    {
        Guard g(this);
        if (mEntries.empty() || Key > mEntries.back().Key) {
            mEntries.push_back({Key, V{}});
            return int(mEntries.size()) - 1;
        }
        int index = 0;
        if (FindUnlocked(Key, index))
            return -1;
        InsertUnlocked(index, Key);
        return index;
    }

    // True and the lowest index holding Key, or false and the insert position.
    bool Find(int Key, int &Index) const
    {
        Guard g(this);
        return FindUnlocked(Key, Index);
    }

    // Inserts {Key, empty} at Index without any test of order or duplicates.
    void Insert(int Index, int Key)
    {
        Guard g(this);
        InsertUnlocked(Index, Key);
    }

    void Delete(int Index)
    {
        Guard g(this);
        if (Index >= 0 && Index < int(mEntries.size()))
            mEntries.erase(mEntries.begin() + Index);
    }

    int Remove(int Key)
    {
        Guard g(this);
        int index = 0;
        if (!FindUnlocked(Key, index))
            return -1;
        mEntries.erase(mEntries.begin() + index);
        return index;
    }

    int Keys(int Index) const
    {
        Guard g(this);
        Check(Index);
        return mEntries[size_t(Index)].Key;
    }

    V Values(int Index) const
    {
        Guard g(this);
        Check(Index);
        return mEntries[size_t(Index)].Value;
    }

    void SetValue(int Index, const V &Value)
    {
        Guard g(this);
        Check(Index);
        mEntries[size_t(Index)].Value = Value;
    }

    int First() const
    {
        Guard g(this);
        return mEntries.empty() ? 0 : mEntries.front().Key;
    }

    int Last() const
    {
        Guard g(this);
        return mEntries.empty() ? 0 : mEntries.back().Key;
    }

    int Count() const
    {
        Guard g(this);
        return int(mEntries.size());
    }

    void Clear()
    {
        Guard g(this);
        mEntries.clear();
    }

    // The value stored under Key, if any, in one step under the lock.
    std::optional<V> Value(int Key) const
    {
        Guard g(this);
        int index = 0;
        if (!FindUnlocked(Key, index))
            return std::nullopt;
        return mEntries[size_t(index)].Value;
    }

    void Lock() const
    {
        if (mLock)
            mLock->lock();
    }
    void Unlock() const
    {
        if (mLock)
            mLock->unlock();
    }
    bool Locked() const { return mLocked; }

private:
    struct Entry {
        int Key;
        V Value;
    };

    struct Guard {
        explicit Guard(const TSortedIntegerMap *list) : m(list->mLock.get())
        {
            if (m)
                m->lock();
        }
        ~Guard()
        {
            if (m)
                m->unlock();
        }
        std::recursive_mutex *m;
    };

    void Check(int Index) const
    {
        if (Index < 0 || Index >= int(mEntries.size()))
            throw EListError(Index);
    }

    void InsertUnlocked(int Index, int Key)
    {
        if (Index < 0 || Index > int(mEntries.size()))
            throw EListError(Index);
        mEntries.insert(mEntries.begin() + Index, Entry{Key, V{}});
    }

    // The first entry of the key when there are several.
    bool FindUnlocked(int Key, int &Index) const
    {
        const bool found = SortedListDetail::Bisect(
            int(mEntries.size()),
            [&](int i) {
                const int stored = mEntries[size_t(i)].Key;
                return stored < Key ? -1 : stored == Key ? 0 : 1;
            },
            Index);
        if (found) {
            while (Index > 0 && mEntries[size_t(Index - 1)].Key == Key)
                --Index;
        }
        return found;
    }

    std::vector<Entry> mEntries;
    const bool mLocked;
    mutable std::unique_ptr<std::recursive_mutex> mLock;
};

using TSortedIntegerList = TSortedIntegerMap<void *>;
