// Reply and event trees. A whole tree lives in one immutable arena: a flat vector of
// entries in which each node's direct children are contiguous, and leaves that point into
// the message bytes (shared, not copied). Node objects handed out are small views into the
// arena; values are made only when they are read. In a dotted path a segment of digits
// picks a list item by position ("result.0.name").
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Tervax {

// Plain data, so that arena blocks need no initialising.
struct TreeEntry {
    const char *name;           // not NUL-terminated; static text or owned by the arena
    std::uint32_t nameLength;
    std::uint8_t kind;          // Leaf, ExtraLeaf or Node
    std::uint32_t first;        // leaf: byte offset; node: index of the first child entry
    std::uint32_t count;        // leaf: byte length; node: number of children

    enum Kind : std::uint8_t { Leaf = 0, ExtraLeaf = 1, Node = 2 };
};

struct TreeArena {
    QByteArray data;   // the message bytes that Leaf entries point into
    QByteArray extra;  // bytes of values that are not in the message (ExtraLeaf)
    std::unique_ptr<TreeEntry[]> entries;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    std::deque<QByteArray> names; // names that are not static texts

    // Appends n entries and returns the index of the first.
    std::uint32_t allocate(std::uint32_t n)
    {
        if (capacity - size < n)
            grow(n);
        const std::uint32_t at = size;
        size += n;
        return at;
    }
    void reserve(std::uint32_t n)
    {
        if (n > capacity)
            grow(n - size);
    }

private:
    void grow(std::uint32_t n);
};

class Collection final : public ILKCollection {
public:
    Collection(std::shared_ptr<const TreeArena> arena, std::uint32_t first, std::uint32_t count)
        : m_arena(std::move(arena)), m_first(first), m_count(count)
    {
    }

    int GetCount() const override { return int(m_count); }
    QVariant GetItem(int index) const override;
    int IndexOf(const QByteArray &name) const override;
    QByteArray GetItemName(int index) const override;
    QVariant GetValue(const QByteArray &path) const override;
    QVariantList GetEnumerator() const override;

private:
    QVariant valueOf(const TreeEntry &entry) const;
    int find(const char *name, qsizetype length, std::uint32_t first, std::uint32_t count) const;

    std::shared_ptr<const TreeArena> m_arena;
    std::uint32_t m_first;
    std::uint32_t m_count;
};

// Builds a tree by hand (local failures, tests). Nodes are opened and closed in order;
// names are copied.
//   CollectionBuilder b; b.value("error_no", "-3"); auto tree = b.finish();
class CollectionBuilder {
public:
    CollectionBuilder();
    void value(const QByteArray &name, const QByteArray &value);
    void value(const QByteArray &name, qint64 number);
    void beginNode(const QByteArray &name);
    void endNode();
    // The root (all open nodes closed). The builder is empty afterwards.
    ILKCollectionPtr finish();

private:
    const char *intern(const QByteArray &name);
    std::shared_ptr<TreeArena> m_arena;
    std::vector<TreeEntry> m_stack;     // children of the open nodes, innermost last
    std::vector<std::size_t> m_marks;   // start of each open node's children in m_stack
};

// A root with one value per name: {"error_no", "-3"}.
ILKCollectionPtr makeCollection(std::initializer_list<std::pair<QByteArray, QByteArray>> values);

// A failed transaction's tree with only a local "error_no".
ILKCollectionPtr makeLocalError(int code);

} // namespace Tervax
