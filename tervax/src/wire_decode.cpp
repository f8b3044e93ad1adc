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

struct Tail {
    const char *name;
    std::uint8_t nameLength;
    bool time;
};

// Misc-Info selections, each named by its tail.
bool miscTail(std::uint64_t selector, Tail &tail)
{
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

class Decoder {
public:
    Decoder(const QByteArray &data, QString *error, TreeArena &arena,
            std::vector<TreeEntry> &stack)
        : c(data, error), m_arena(arena), m_stack(stack)
    {
    }

    bool value(const Type *t, const char *name, std::uint32_t nameLength)
    {
        switch (t->kind) {
        case Kind::Int8:
        case Kind::Int16:
        case Kind::Int32:
        case Kind::Bool: {
            const char *s = nullptr;
            std::uint64_t v = 0;
            if (!c.number(Max32, s, v))
                return false;
            pushLeaf(name, nameLength, s, std::uint32_t(c.p - s));
            return true;
        }
        case Kind::Hollerith: {
            const char *s = nullptr;
            std::uint32_t n = 0;
            if (!c.hollerith(s, n))
                return false;
            pushLeaf(name, nameLength, s, n);
            return true;
        }
        case Kind::Bits: {
            const char *s = nullptr;
            std::uint32_t n = 0;
            if (!c.bits(s, n))
                return false;
            // Bits beyond the named ones (a newer server) are left out.
            const std::uint32_t named = n < t->count ? n : t->count;
            auto &entries = m_arena.entries;
            TreeEntry node{name, nameLength, TreeEntry::Node, std::uint32_t(entries.size()), named};
            for (std::uint32_t i = 0; i < named; ++i) {
                const Schema::Field &f = t->fields[i];
                entries.push_back(TreeEntry{f.name, f.nameLength, TreeEntry::Leaf, c.offset(s + i), 1});
            }
            m_stack.push_back(node);
            return true;
        }
        case Kind::Struct: {
            const std::size_t at = openNode(name, nameLength);
            for (std::uint8_t i = 0; i < t->count; ++i) {
                const Schema::Field &f = t->fields[i];
                if (!value(f.type, f.name, f.nameLength))
                    return false;
            }
            closeNode(at);
            return true;
        }
        case Kind::Array: {
            const char *s = nullptr;
            std::uint64_t count = 0;
            if (!c.number(Max32, s, count))
                return false;
            const std::size_t at = openNode(name, nameLength);
            if (c.symbol('*')) { // empty, or contents withheld
                closeNode(at);
                return true;
            }
            if (!c.symbol('{'))
                return c.fail("array without '{'");
            // Every element takes at least two bytes: an absurd count fails here, before
            // any work is done for it.
            if (count > c.remaining() / 2 + 1)
                return c.fail("array count exceeds the data");
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!value(t->element, "", 0))
                    return false;
            }
            if (!c.symbol('}'))
                return c.fail("array count does not match its elements");
            closeNode(at);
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
            return value(tail.time ? Schema::timeType() : Schema::textNoType(), tail.name,
                         tail.nameLength);
        }
        case Kind::MappingBlock: {
            const char *s = nullptr;
            std::uint64_t selector = 0;
            if (!c.number(Max32, s, selector))
                return false;
            if (selector == 0)
                return value(Schema::textNumberPairArray(), "sparse_block", 12);
            if (selector == 1)
                return value(Schema::textListType(), "dense_block", 11);
            return c.fail("unknown block selection");
        }
        }
        return false;
    }

    void pushLeaf(const char *name, std::uint32_t nameLength, const char *s, std::uint32_t n)
    {
        m_stack.push_back(TreeEntry{name, nameLength, TreeEntry::Leaf, c.offset(s), n});
    }

    std::size_t openNode(const char *name, std::uint32_t nameLength)
    {
        m_stack.push_back(TreeEntry{name, nameLength, TreeEntry::Node, 0, 0});
        return m_stack.size() - 1;
    }

    // Moves the node's children, now on top of the stack, into the arena.
    void closeNode(std::size_t at)
    {
        auto &entries = m_arena.entries;
        const std::size_t mark = at + 1;
        m_stack[at].first = std::uint32_t(entries.size());
        m_stack[at].count = std::uint32_t(m_stack.size() - mark);
        entries.insert(entries.end(), m_stack.begin() + std::ptrdiff_t(mark), m_stack.end());
        m_stack.resize(mark);
    }

    ILKCollectionPtr finishRoot(std::shared_ptr<TreeArena> arena)
    {
        if (!c.atEnd()) {
            c.fail("junk after the data");
            return nullptr;
        }
        auto &entries = m_arena.entries;
        const auto first = std::uint32_t(entries.size());
        const auto count = std::uint32_t(m_stack.size());
        entries.insert(entries.end(), m_stack.begin(), m_stack.end());
        m_stack.clear();
        return std::make_shared<Collection>(std::move(arena), first, count);
    }

    Cursor c;

private:
    TreeArena &m_arena;
    std::vector<TreeEntry> &m_stack;
};

std::vector<TreeEntry> &scratch()
{
    thread_local std::vector<TreeEntry> stack;
    stack.clear();
    return stack;
}

std::shared_ptr<TreeArena> newArena(const QByteArray &data)
{
    auto arena = std::make_shared<TreeArena>();
    arena->data = data;
    // A guess from the (bounded) message size; the vector grows when it is short.
    arena->entries.reserve(std::size_t(std::min<qsizetype>(data.size() / 3 + 4, 1 << 16)));
    return arena;
}

// Strict reading of argument texts: each number within its width, bit strings of their
// exact length, arrays written as "n { ... }".
class Checker {
public:
    Checker(const QByteArray &text, QString *error) : c(text, error) {}

    bool value(const Type *t)
    {
        const char *s = nullptr;
        std::uint64_t v = 0;
        std::uint32_t n = 0;
        switch (t->kind) {
        case Kind::Int8: return c.number(0xff, s, v);
        case Kind::Int16: return c.number(0xffff, s, v);
        case Kind::Int32: return c.number(Max32, s, v);
        case Kind::Bool: return c.number(1, s, v);
        case Kind::Hollerith: return c.hollerith(s, n);
        case Kind::Bits:
            if (!c.bits(s, n))
                return false;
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
            if (!c.symbol('{'))
                return c.fail("array without '{'");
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
    Decoder d(data, error, *arena, scratch());
    if (r->reply && !d.value(r->reply, "result", 6))
        return nullptr;
    return d.finishRoot(std::move(arena));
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
    arena->extra = QByteArray::number(number);
    auto &stack = scratch();
    stack.push_back(TreeEntry{"Event", 5, TreeEntry::ExtraLeaf, 0, std::uint32_t(arena->extra.size())});
    Decoder d(data, error, *arena, stack);
    const Type *params = e->parameters;
    for (std::uint8_t i = 0; i < params->count; ++i) {
        const Schema::Field &f = params->fields[i];
        if (!d.value(f.type, f.name, f.nameLength))
            return nullptr;
    }
    return d.finishRoot(std::move(arena));
}

ILKCollectionPtr makeErrorReply(int code, int status)
{
    CollectionBuilder b;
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
    if (!k.c.atEnd())
        return k.c.fail("too many arguments");
    return true;
}

} // namespace Tervax::Wire
