/*
 * Reads and builds trees kept as index ranges in a shared arena. Lookups walk the entries directly
 * and create a value or a child view only for the result. The builder keeps the children of open
 * nodes on a stack and copies each group into one contiguous block when its node closes, so
 * children land in the arena before their parents and the root's block comes last. Once finish has
 * handed an arena over, the builder no longer touches it.
 */
#include "collection.h"

#include <algorithm>
#include <cstring>

namespace Tervax {

// At least doubles, so repeated appends stay cheap: an empty arena asked for 3 gets 16, a full one
// of 16 asked for 40 gets 56. Entries move, so hold indexes across an allocate, not pointers.
void TreeArena::grow(std::uint32_t n)
{
    const std::uint32_t wanted = std::max(size + n, capacity * 2 + 16);
    std::unique_ptr<TreeEntry[]> bigger(new TreeEntry[wanted]);
    std::copy(entries.get(), entries.get() + size, bigger.get());
    entries = std::move(bigger);
    capacity = wanted;
}

// Leaf bytes are copied out and outlive the tree; a node becomes a new view that shares ownership
// of the arena.
QVariant Collection::valueOf(const TreeEntry &e) const
{
    switch (e.kind) {
    case TreeEntry::Leaf:
        return QVariant(QByteArray(m_arena->data.constData() + e.first, qsizetype(e.count)));
    case TreeEntry::ExtraLeaf:
        return QVariant(QByteArray(m_arena->extra.constData() + e.first, qsizetype(e.count)));
    default:
        return QVariant::fromValue(
            ILKCollectionPtr(std::make_shared<Collection>(m_arena, e.first, e.count)));
    }
}

QVariant Collection::GetItem(int index) const
{
    // Checked against this node's own count: the arena goes on past it with entries of other
    // nodes. The negative test must come before the unsigned cast.
    if (index < 0 || std::uint32_t(index) >= m_count)
        return {};
    return valueOf(m_arena->entries[m_first + std::uint32_t(index)]);
}

// Returns a position relative to `first`, and the earliest one when names repeat. Lengths are
// compared first because names have no terminator.
int Collection::find(const char *name, qsizetype length, std::uint32_t first,
                     std::uint32_t count) const
{
    const TreeEntry *e = m_arena->entries.get() + first;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (e[i].nameLength == std::uint32_t(length)
            && (length == 0 || std::memcmp(e[i].name, name, size_t(length)) == 0))
            return int(i);
    }
    return -1;
}

int Collection::IndexOf(const QByteArray &name) const
{
    // An empty name would otherwise match the first unnamed entry.
    if (name.isEmpty())
        return -1;
    return find(name.constData(), name.size(), m_first, m_count);
}

QByteArray Collection::GetItemName(int index) const
{
    if (index < 0 || std::uint32_t(index) >= m_count)
        return {};
    const TreeEntry &e = m_arena->entries[m_first + std::uint32_t(index)];
    return QByteArray(e.name, qsizetype(e.nameLength));
}

namespace {

// A path segment of digits picks a list item by position ("result.0.name"); names never
// consist of digits only.
int indexSegment(const char *p, const char *end, std::uint32_t count)
{
    // Nine digits at most, so the value cannot overflow 32 bits.
    if (end - p > 9)
        return -1;
    std::uint32_t v = 0;
    for (const char *q = p; q < end; ++q) {
        // Characters below '0' wrap to large unsigned values, so one comparison rejects both
        // sides.
        if (unsigned(*q - '0') >= 10u)
            return -1;
        v = v * 10 + std::uint32_t(*q - '0');
    }
    return v < count ? int(v) : -1;
}

} // namespace

// For "result.0.name" it finds "result", takes its first child as no name matches "0", then finds
// "name". An unknown segment, an empty one as in "a..b" or "a.", or a step into a leaf gives an
// invalid QVariant.
QVariant Collection::GetValue(const QByteArray &path) const
{
    std::uint32_t first = m_first;
    std::uint32_t count = m_count;
    const char *p = path.constData();
    const char *end = p + path.size();
    if (p == end)
        return {};
    for (;;) {
        const char *dot = static_cast<const char *>(std::memchr(p, '.', size_t(end - p)));
        const char *segEnd = dot ? dot : end;
        if (segEnd == p)
            return {};
        int i = find(p, segEnd - p, first, count);
        if (i < 0)
            i = indexSegment(p, segEnd, count);
        if (i < 0)
            return {};
        const TreeEntry &e = m_arena->entries[first + std::uint32_t(i)];
        if (!dot)
            return valueOf(e);
        if (e.kind != TreeEntry::Node)
            return {};
        first = e.first;
        count = e.count;
        p = dot + 1;
    }
}

QVariantList Collection::GetEnumerator() const
{
    QVariantList items;
    items.reserve(qsizetype(m_count));
    for (std::uint32_t i = 0; i < m_count; ++i)
        items.append(valueOf(m_arena->entries[m_first + i]));
    return items;
}

CollectionBuilder::CollectionBuilder() : m_arena(std::make_shared<TreeArena>())
{
    // The root's mark; it stays for the builder's whole life, so an outermost node can be told
    // from the root.
    m_marks.push_back(0);
}

// A deque does not move its elements when it grows at the end, so the returned pointer stays valid
// as long as the arena.
const char *CollectionBuilder::intern(const QByteArray &name)
{
    m_arena->names.push_back(name);
    return m_arena->names.back().constData();
}

void CollectionBuilder::value(const QByteArray &name, const QByteArray &value)
{
    TreeEntry e{};
    e.name = intern(name);
    e.nameLength = std::uint32_t(name.size());
    e.kind = TreeEntry::ExtraLeaf;
    // The offset is taken before the append: with 5 bytes stored, "-3" gets first 5 and count 2.
    e.first = std::uint32_t(m_arena->extra.size());
    e.count = std::uint32_t(value.size());
    m_arena->extra.append(value);
    m_stack.push_back(e);
}

void CollectionBuilder::value(const QByteArray &name, qint64 number)
{
    value(name, QByteArray::number(number));
}

void CollectionBuilder::beginNode(const QByteArray &name)
{
    TreeEntry e{};
    e.name = intern(name);
    e.nameLength = std::uint32_t(name.size());
    e.kind = TreeEntry::Node;
    m_stack.push_back(e);
    // The mark points just after the node's own entry, so endNode finds that entry at mark - 1.
    // Its first and count stay 0 until then.
    m_marks.push_back(m_stack.size());
}

void CollectionBuilder::endNode()
{
    // An endNode without an open node is ignored, which protects the root's mark.
    if (m_marks.size() <= 1)
        return;
    const std::size_t mark = m_marks.back();
    m_marks.pop_back();
    const auto n = std::uint32_t(m_stack.size() - mark);
    const std::uint32_t block = m_arena->allocate(n);
    // The entries pointer is fetched after allocate, which may have moved the block.
    std::copy(m_stack.begin() + std::ptrdiff_t(mark), m_stack.end(), m_arena->entries.get() + block);
    TreeEntry &node = m_stack[mark - 1];
    node.first = block;
    node.count = n;
    // Drops the copied children but leaves the node itself as a child of the enclosing one.
    m_stack.resize(mark);
}

ILKCollectionPtr CollectionBuilder::finish()
{
    while (m_marks.size() > 1)
        endNode();
    const auto count = std::uint32_t(m_stack.size());
    const std::uint32_t first = m_arena->allocate(count);
    std::copy(m_stack.begin(), m_stack.end(), m_arena->entries.get() + first);
    m_stack.clear();
    auto root = std::make_shared<Collection>(std::move(m_arena), first, count);
    // A fresh arena makes the builder usable again without altering the tree just returned.
    m_arena = std::make_shared<TreeArena>();
    return root;
}

ILKCollectionPtr makeCollection(std::initializer_list<std::pair<QByteArray, QByteArray>> values)
{
    CollectionBuilder b;
    for (const auto &[name, v] : values)
        b.value(name, v);
    return b.finish();
}

ILKCollectionPtr makeLocalError(int code)
{
    CollectionBuilder b;
    // Stored as decimal text like values from the server, so readers use the same toInt for local
    // and remote errors.
    b.value(QByteArrayLiteral("error_no"), qint64(code));
    return b.finish();
}

} // namespace Tervax
