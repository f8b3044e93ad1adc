// Schema-driven decoding of reply and event data into trees, and the argument check.
#include "collection.h"
#include "schema.h"
#include "wire.h"
#include "wire_tokens.h"

#include <algorithm>
#include <vector>

namespace Tervax::Wire {
namespace {

using Detail::Cursor;
using Schema::Kind;
using Schema::Type;

// What a misc-info selector leads to: the name of the resulting item and whether its value is a
// time or a text number. nameLength must equal the length of name, since both are copied into the
// tree entry as they are.
struct Tail {
    const char *name;
    std::uint8_t nameLength;
    bool time;
};

// Misc-Info selections, each named by its tail.
bool miscTail(std::uint64_t selector, Tail &tail)
{
    // Selectors 10 to 14 have no entry and are refused like those above 15. Decoder and Checker
    // both use this table, so they accept the same set.
    switch (selector) {
    case 0: tail = {"recipient", 9, false}; return true;
    case 1: tail = {"cc_recipient", 12, false}; return true;
    case 2: tail = {"comment_to", 10, false}; return true;
    case 3: tail = {"commented_in", 12, false}; return true;
    case 4: tail = {"footnote_to", 11, false}; return true;
    case 5: tail = {"footnoted_in", 12, false}; return true;
    case 6: tail = {"local_no", 8, false}; return true;
    case 7: tail = {"received_at", 11, true}; return true;
    case 8: tail = {"sender", 6, false}; return true;
    case 9: tail = {"sent_at", 7, true}; return true;
    case 15: tail = {"bcc_recipient", 13, false}; return true;
    default: return false;
    }
}

constexpr std::uint64_t Max32 = 0xffffffffu;

// Growable stack of entries whose push stays inline.
class EntryStack {
public:
    std::size_t push()
    {
        // Storage grows from 0 to 64, 192 and 448 entries. Growth may move the entries, which is
        // why push() returns an index and not a pointer.
        if (m_size == m_items.size())
            m_items.resize(m_items.size() * 2 + 64);
        return m_size++;
    }
    TreeEntry &at(std::size_t i) { return m_items[i]; }
    std::size_t size() const { return m_size; }
    const TreeEntry *from(std::size_t mark) const { return m_items.data() + mark; }
    void truncate(std::size_t mark) { m_size = mark; }
    // Gives back the memory of an unusually long list.
    void trim()
    {
        m_size = 0;
        // Swapping with an empty vector releases the storage, which shrinking the size would not.
        // Up to 65536 entries are kept for the next decode.
        if (m_items.size() > (1u << 16))
            std::vector<TreeEntry>().swap(m_items);
    }

private:
    std::vector<TreeEntry> m_items;
    std::size_t m_size = 0;
};

// Builds the tree top-down: a node's children get one contiguous block of the arena when
// the node starts (structures and bit strings, whose size the schema gives); list items
// gather on a stack first, since their count comes from the untrusted data.
class Decoder {
public:
    Decoder(const QByteArray &data, QString *error, TreeArena &arena, EntryStack &stack)
        : c(data, error), m_arena(arena), m_stack(stack)
    {
    }

    std::uint32_t allocate(std::uint32_t n)
    {
        // The total only rises. A list of 1000 numbers counts 2000, first for its stack slots and
        // then for its arena block, and dropping the stack slots takes nothing off.
        m_entries += n;
        return m_arena.allocate(n);
    }

    // A list item's slot on the stack; counted like the arena's entries, since both are
    // held at once until the list ends.
    std::size_t pushItem()
    {
        ++m_entries;
        return m_stack.push();
    }

    // False once the tree would hold more than a reply may decode to.
    bool withinBound()
    {
        // Both limits must hold. 32 MiB spread over 1048576 entries is 32 bytes each, so the byte
        // limit is the tighter one if a TreeEntry is larger than that.
        if (m_entries <= MaxDecodedEntries && m_entries * sizeof(TreeEntry) <= MaxDecodedBytes)
            return true;
        return c.fail("too large when decoded");
    }

    // Where a value's entry goes: an arena slot, or a slot of the list-item stack. Entries
    // are written in one go once their children are done (vectors may have moved).
    struct Slot {
        // Says which of the two containers index belongs to. An index stays valid when a nested
        // value makes the container grow, where a pointer or reference would dangle.
        bool onStack;
        std::size_t index;
    };

    void put(Slot slot, const char *name, std::uint32_t nameLength, std::uint8_t kind,
             std::uint32_t first, std::uint32_t count)
    {
        // The slot is turned into a reference only here, after the children are done, and nothing
        // is allocated while the reference is in use.
        TreeEntry &e = slot.onStack ? m_stack.at(slot.index) : m_arena.entries[slot.index];
        e.name = name;
        e.nameLength = nameLength;
        e.kind = kind;
        e.first = first;
        e.count = count;
    }

    static bool isNumber(const Type *t)
    {
        return t->kind == Kind::Int8 || t->kind == Kind::Int16 || t->kind == Kind::Int32
            || t->kind == Kind::Bool;
    }

    // Decodes one value of type t into `slot`.
    bool value(const Type *t, const char *name, std::uint32_t nameLength, Slot slot)
    {
        // The kinds with children call back into this method for them and write their own entry
        // last. On failure the slot may be left unwritten; decodeReply() and decodeEvent() then
        // return null and the partial tree is dropped.
        switch (t->kind) {
        case Kind::Int8:
        case Kind::Int16:
        case Kind::Int32:
        case Kind::Bool: {
            const char *s = nullptr;
            // The four number kinds are read alike, without telling the cursor which one is
            // expected; Checker is where widths are told apart. The leaf stores the offset and
            // length of the digits in the message, not a converted number.
            if (!c.number32(s))
                return false;
            put(slot, name, nameLength, TreeEntry::Leaf, c.offset(s), std::uint32_t(c.p - s));
            return true;
        }
        case Kind::Hollerith: {
            const char *s = nullptr;
            std::uint32_t n = 0;
            if (!c.hollerith(s, n))
                return false;
            put(slot, name, nameLength, TreeEntry::Leaf, c.offset(s), n);
            return true;
        }
        case Kind::Bits: {
            const char *s = nullptr;
            std::uint32_t n = 0;
            if (!c.bits(s, n))
                return false;
            // Bits beyond the named ones (a newer server) are left out.
            const std::uint32_t named = n < t->count ? n : t->count;
            // The children are one-byte leaves pointing into the bit string. With 10 bits on the
            // wire and 8 named there are 8 children; with 6 on the wire there are 6.
            const std::uint32_t block = allocate(named);
            TreeEntry *e = m_arena.entries.get() + block;
            const std::uint32_t at = c.offset(s);
            for (std::uint32_t i = 0; i < named; ++i)
                e[i] = TreeEntry{t->fields[i].name, t->fields[i].nameLength, TreeEntry::Leaf, at + i, 1};
            put(slot, name, nameLength, TreeEntry::Node, block, named);
            return true;
        }
        case Kind::Struct: {
            // The whole block is reserved before any field is read, because a nested field
            // allocates a block of its own. The fields thus stay contiguous, and the parent needs
            // only the first index and the count.
            const std::uint32_t block = allocate(t->count);
            for (std::uint8_t i = 0; i < t->count; ++i) {
                const Schema::Field &f = t->fields[i];
                if (isNumber(f.type)) { // most fields: no call
                    const char *s = nullptr;
                    if (!c.number32(s))
                        return false;
                    // The entry is looked up by index for each field, since decoding an earlier
                    // nested field may have moved the arena's storage.
                    m_arena.entries[block + i] = TreeEntry{f.name, f.nameLength, TreeEntry::Leaf,
                                                           c.offset(s), std::uint32_t(c.p - s)};
                } else if (!value(f.type, f.name, f.nameLength, Slot{false, block + i})) {
                    return false;
                }
            }
            put(slot, name, nameLength, TreeEntry::Node, block, t->count);
            return true;
        }
        case Kind::Array: {
            const char *s = nullptr;
            std::uint64_t count = 0;
            if (!c.number(Max32, s, count))
                return false;
            // The count before the star is not used: "5 *" gives a node without children, the same
            // as "0 *".
            if (c.symbol('*')) { // empty, or contents withheld
                put(slot, name, nameLength, TreeEntry::Node, 0, 0);
                return true;
            }
            if (!c.symbol('{'))
                return c.fail("array without '{'");
            // Every element takes at least two bytes: an absurd count fails here, before
            // any work is done for it.
            if (count > c.remaining() / 2 + 1)
                return c.fail("array count exceeds the data");
            // Nested lists share this stack. If an outer list has two slots taken, an inner one
            // starts at mark 2, puts three items in slots 2 to 4, copies them to the arena and
            // cuts the stack back to 2. An item's slot is pushed before its value is decoded, so
            // the outer items remain contiguous.
            const std::size_t mark = m_stack.size();
            const bool numbers = isNumber(t->element);
            for (std::uint64_t i = 0; i < count; ++i) {
                if (numbers) {
                    const char *s = nullptr;
                    if (!c.number32(s))
                        return false;
                    m_stack.at(pushItem()) =
                        TreeEntry{"", 0, TreeEntry::Leaf, c.offset(s), std::uint32_t(c.p - s)};
                } else if (!value(t->element, "", 0, Slot{true, pushItem()})) {
                    return false;
                }
                // Tested after each element, so an oversized list stops soon after it crosses the
                // bound and not at its end.
                if (!withinBound())
                    return false;
            }
            if (!c.symbol('}'))
                return c.fail("array count does not match its elements");
            const auto n = std::uint32_t(count);
            // The block is allocated before the two pointers for the copy are taken, as allocating
            // may move the arena. The items can be copied unchanged because their first fields
            // never refer to stack positions. The stack is cut back only after the copy.
            const std::uint32_t block = allocate(n);
            std::copy_n(m_stack.from(mark), n, m_arena.entries.get() + block);
            m_stack.truncate(mark);
            put(slot, name, nameLength, TreeEntry::Node, block, n);
            return true;
        }
        case Kind::MiscInfo: {
            const char *s = nullptr;
            std::uint64_t selector = 0;
            if (!c.number(Max32, s, selector))
                return false;
            Tail tail;
            if (!miscTail(selector, tail))
                return c.fail("unknown misc-info selection");
            // The item takes its name from the selector, and the name passed in is dropped.
            // Selector 6 yields an item called "local_no", selector 9 a time called "sent_at".
            return value(tail.time ? Schema::timeType() : Schema::textNoType(), tail.name,
                         tail.nameLength, slot);
        }
        case Kind::MappingBlock: {
            const char *s = nullptr;
            std::uint64_t selector = 0;
            if (!c.number(Max32, s, selector))
                return false;
            // Here too the selector replaces the caller's name, so the reader of the tree can tell
            // by the child's name which of the two forms was sent.
            if (selector == 0)
                return value(Schema::textNumberPairArray(), "sparse_block", 12, slot);
            if (selector == 1)
                return value(Schema::textListType(), "dense_block", 11, slot);
            return c.fail("unknown block selection");
        }
        }
        return false;
    }

    // The root's fields: one block allocated before anything else.
    std::uint32_t rootBlock(std::uint32_t n) { return allocate(n); }

    ILKCollectionPtr finishRoot(std::shared_ptr<TreeArena> arena, std::uint32_t first,
                                std::uint32_t count)
    {
        // A value that decodes well but leaves bytes behind counts as a schema mismatch, so the
        // whole tree is refused.
        if (!c.atEnd()) {
            c.fail("junk after the data");
            return nullptr;
        }
        return std::make_shared<Collection>(std::move(arena), first, count);
    }

    Cursor c;

private:
    TreeArena &m_arena;
    EntryStack &m_stack;
    std::size_t m_entries = 0;
};

// The calling thread's list-item stack for one decode.
class Scratch {
public:
    Scratch() : m_stack(stack()) { m_stack.truncate(0); }
    // This also runs when a decode fails halfway with items still on the stack, so the next decode
    // on the thread starts from an empty one.
    ~Scratch() { m_stack.trim(); }
    operator EntryStack &() { return m_stack; }

private:
    static EntryStack &stack()
    {
        // One stack per thread needs no lock, and its storage is reused from decode to decode. Two
        // Scratch objects alive at once on one thread would share it, and the second would wipe
        // the items of the first.
        thread_local EntryStack s;
        return s;
    }
    EntryStack &m_stack;
};

std::shared_ptr<TreeArena> newArena(const QByteArray &data)
{
    auto arena = std::make_shared<TreeArena>();
    // Leaves are offsets into these bytes, so the arena holds its own reference to them for as
    // long as the tree lives. QByteArray shares the storage, so nothing is copied here.
    arena->data = data;
    // A guess from the (bounded) message size; the vector grows when it is short.
    arena->reserve(std::uint32_t(std::min<qsizetype>(data.size() / 2 + 8, 1024)));
    return arena;
}

// Strict reading of argument texts: each number within its width, bit strings of their
// exact length, arrays written as "n { ... }".
class Checker {
public:
    Checker(const QByteArray &text, QString *error) : c(text, error) {}

    bool value(const Type *t)
    {
        // Results of the cursor calls that are not needed further; unlike Decoder, this walk keeps
        // nothing of what it reads except whether it fits the type.
        const char *s = nullptr;
        std::uint64_t v = 0;
        std::uint32_t n = 0;
        switch (t->kind) {
        // The first argument is the largest value allowed, so 255 passes for an Int8 and 256 does
        // not.
        case Kind::Int8: return c.number(0xff, s, v);
        case Kind::Int16: return c.number(0xffff, s, v);
        case Kind::Int32: return c.number(Max32, s, v);
        case Kind::Bool: return c.number(1, s, v);
        case Kind::Hollerith: return c.hollerith(s, n);
        case Kind::Bits:
            if (!c.bits(s, n))
                return false;
            // A type may allow a second length in altBits, with 0 meaning there is none. For a
            // count of 16 and altBits of 8, a string of 12 bits is refused.
            if (n != t->count && (t->altBits == 0 || n != t->altBits))
                return c.fail("bit string of the wrong length");
            return true;
        case Kind::Struct:
            for (std::uint8_t i = 0; i < t->count; ++i) {
                if (!value(t->fields[i].type))
                    return false;
            }
            return true;
        case Kind::Array: {
            std::uint64_t count = 0;
            if (!c.number(Max32, s, count))
                return false;
            // The star form that a reply may use for an array is not accepted in arguments.
            if (!c.symbol('{'))
                return c.fail("array without '{'");
            // Bounds the loop by the text really present: with 10 bytes left, a count of 6 passes
            // and 7 fails.
            if (count > c.remaining() / 2 + 1)
                return c.fail("array count exceeds the text");
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!value(t->element))
                    return false;
            }
            if (!c.symbol('}'))
                return c.fail("array count does not match its elements");
            return true;
        }
        case Kind::MiscInfo: {
            std::uint64_t selector = 0;
            if (!c.number(Max32, s, selector))
                return false;
            Tail tail;
            if (!miscTail(selector, tail))
                return c.fail("unknown misc-info selection");
            return value(tail.time ? Schema::timeType() : Schema::textNoType());
        }
        case Kind::MappingBlock:
            return c.fail("not an argument type");
        }
        return false;
    }

    Cursor c;
};

} // namespace

ILKCollectionPtr decodeReply(int request, const QByteArray &data, QString *error)
{
    const Schema::Request *r = Schema::request(request);
    if (!r) {
        if (error)
            *error = QStringLiteral("no reply schema for request %1").arg(request);
        return nullptr;
    }
    auto arena = newArena(data);
    // The decoder keeps references to the arena and to this stack, so both are declared before it
    // and outlive it.
    Scratch scratch;
    Decoder d(data, error, *arena, scratch);
    // A request whose schema has no reply type still has its data checked: bytes left over fail in
    // finishRoot(), otherwise the root is empty.
    if (!r->reply)
        return d.finishRoot(std::move(arena), 0, 0);
    const std::uint32_t root = d.rootBlock(1);
    if (!d.value(r->reply, "result", 6, Decoder::Slot{false, root}))
        return nullptr;
    return d.finishRoot(std::move(arena), root, 1);
}

ILKCollectionPtr decodeEvent(int number, const QByteArray &data, QString *error)
{
    const Schema::Event *e = Schema::event(number);
    if (!e) {
        if (error)
            *error = QStringLiteral("unknown asynchronous message %1").arg(number);
        return nullptr;
    }
    auto arena = newArena(data);
    // The message number comes from the envelope and is not part of data, so its text is stored
    // beside it. An ExtraLeaf entry points into this text: number 15 is stored as "15", with
    // offset 0 and length 2.
    arena->extra = QByteArray::number(number);
    Scratch scratch;
    Decoder d(data, error, *arena, scratch);
    const Type *params = e->parameters;
    // One block holds "Event" followed by the parameters. With three parameters the number sits at
    // root and the fields at root + 1 to root + 3.
    const std::uint32_t root = d.rootBlock(1u + params->count);
    arena->entries[root] =
        TreeEntry{"Event", 5, TreeEntry::ExtraLeaf, 0, std::uint32_t(arena->extra.size())};
    for (std::uint8_t i = 0; i < params->count; ++i) {
        const Schema::Field &f = params->fields[i];
        if (!d.value(f.type, f.name, f.nameLength, Decoder::Slot{false, root + 1u + i}))
            return nullptr;
    }
    return d.finishRoot(std::move(arena), root, 1u + params->count);
}

ILKCollectionPtr makeErrorReply(int code, int status)
{
    CollectionBuilder b;
    // There is no message text for leaves to point into here, since both values come as integers
    // from the envelope, so the tree is made with the builder.
    b.value(QByteArrayLiteral("error_no"), qint64(code));
    b.value(QByteArrayLiteral("error_status"), qint64(status));
    return b.finish();
}

bool checkArguments(int request, const QByteArray &arguments, QString *error)
{
    const Schema::Request *r = Schema::request(request);
    if (!r) {
        if (error)
            *error = QStringLiteral("no argument grammar for request %1").arg(request);
        return false;
    }
    Checker k(arguments, error);
    if (!k.value(r->arguments))
        return false;
    // The grammar is satisfied at this point, so whatever remains is surplus. An error inside the
    // arguments has already returned above, and its own message is kept.
    if (!k.c.atEnd())
        return k.c.fail("too many arguments");
    return true;
}

} // namespace Tervax::Wire
