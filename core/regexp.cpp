#include "core/regexp.h"

#include <unordered_set>
#include <utility>

// --- transitions --------------------------------------------------------------------------

TTransition::TTransition(TRegexpState *target) : mTarget(target) {}

TTransition::~TTransition() = default;

void TTransition::accept(unsigned char c)
{
    if (c != 0)
        mAccepts[c >> 6] |= std::uint64_t(1) << (c & 63);
}

TRegexpState *TTransition::Match(int *consumed, const char *position) const
{
    if (Accepts(static_cast<unsigned char>(*position))) {
        *consumed = 1;
        return mTarget;
    }
    *consumed = 0;
    return nullptr;
}

TCharTransition::TCharTransition(TRegexpState *target, char c) : TTransition(target), mChar(c)
{
    accept(static_cast<unsigned char>(c));
}

TCharRangeTransition::TCharRangeTransition(TRegexpState *target, char low, char high)
    : TTransition(target), mLow(low), mHigh(high)
{
    const unsigned lo = static_cast<unsigned char>(low);
    const unsigned hi = static_cast<unsigned char>(high);
    for (unsigned c = lo; c <= hi; ++c)
        accept(static_cast<unsigned char>(c));
}

TDotTransition::TDotTransition(TRegexpState *target) : TTransition(target)
{
    for (unsigned c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n')
            accept(static_cast<unsigned char>(c));
}

// The sub-transitions are complete before the none-of is made, so its table is fixed here
// and matching never descends into nested none-ofs.
TNoneOfTransition::TNoneOfTransition(TRegexpState *target,
                                     std::vector<const TTransition *> subTransitions)
    : TTransition(target), mSubTransitions(std::move(subTransitions))
{
    for (unsigned c = 1; c < 256; ++c) {
        bool any = false;
        for (const TTransition *sub : mSubTransitions)
            if (sub->Accepts(static_cast<unsigned char>(c))) {
                any = true;
                break;
            }
        if (!any)
            accept(static_cast<unsigned char>(c));
    }
}

// --- states -------------------------------------------------------------------------------

TRegexpState::TRegexpState() : mRoot(this), mId(0), mStateCount(1) {}

TRegexpState::TRegexpState(TRegexpState *root, std::uint32_t id) : mRoot(root), mId(id) {}

TRegexpState::~TRegexpState() = default;

// --- compiling ----------------------------------------------------------------------------

namespace {

using StateList = std::vector<TRegexpState *>;
using TransitionList = std::vector<TTransition *>;

struct PairHash {
    std::size_t operator()(const std::pair<const void *, const void *> &p) const noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t>(p.first);
        const auto b = reinterpret_cast<std::uintptr_t>(p.second);
        return std::hash<std::uintptr_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// What a compiled element leaves for the construct around it.
struct Fragment {
    StateList starts;              // the states it left from
    StateList ends;                // where what follows continues
    TransitionList entries;        // the transitions it begins with, as handed on
    TransitionList repeatEntries;  // the transitions its own repetition re-enters
};

// A construct being read: a group or a (negated) bracket.
struct Construct {
    bool group = true;
    bool negated = false;
    StateList starts;        // group: its start states; bracket: where alternatives leave from
    StateList outerStarts;   // negated bracket: where the none-of leaves from
    // group
    StateList current;       // start states of the next element
    bool hasElements = false;
    TransitionList firstEntries;
    TransitionList lastEntries;
    // bracket
    StateList ends;
    TransitionList entries;
};

} // namespace

namespace RegexpDetail {

// Reads the pattern with a stack of open constructs instead of recursion, so that no
// nesting depth can exhaust the thread's stack.
class Compiler {
public:
    Compiler(TRegexpState *owner, TRegexpState *start) : mOwner(owner), mStart(start) {}

    void compile(const QByteArray &pattern, const QByteArray &label)
    {
        mText = '{' + pattern + '}';
        mLength = mText.size();
        mPos = 1;
        Construct outer;
        outer.starts = {mStart};
        outer.current = outer.starts;
        mOpen.push_back(std::move(outer));

        StateList finals;
        bool done = false;
        while (!done) {
            if (mPos >= mLength) {
                // An unterminated bracket or group ends with the text.
                while (mOpen.size() > 1)
                    deliver(close(), false);
                finals = close().ends;
                break;
            }
            Construct &top = mOpen.back();
            const char c = mText[mPos];
            if (top.group) {
                if (c == '}') {
                    ++mPos;
                    if (mOpen.size() == 1) {
                        finals = close().ends;
                        done = true;
                    } else {
                        deliver(close(), true);
                    }
                    continue;
                }
                element(StateList(top.current));
            } else {
                if (c == ']') {
                    ++mPos;
                    deliver(close(), true);
                    continue;
                }
                if (c == '}') { // ends the innermost group, so the bracket ends first
                    deliver(close(), true);
                    continue;
                }
                element(StateList(top.starts));
            }
        }
        for (TRegexpState *s : finals)
            s->mLabel = label;
    }

private:
    TRegexpState *newState()
    {
        TRegexpState *root = mStart->mRoot;
        auto state = std::unique_ptr<TRegexpState>(new TRegexpState(root, root->mStateCount++));
        TRegexpState *raw = state.get();
        mOwner->mOwned.states.push_back(std::move(state));
        return raw;
    }

    TTransition *own(std::unique_ptr<TTransition> t)
    {
        TTransition *raw = t.get();
        mOwner->mOwned.transitions.push_back(std::move(t));
        return raw;
    }

    // Appends t to a state's transitions. Appending a transition the state already has
    // cannot change a match (the earlier copy is tried first, on the same target), so the
    // copy is left out.
    void append(TRegexpState *s, TTransition *t)
    {
        if (mLinked.insert({s, t}).second)
            s->mTransitions.push_back(t);
    }

    // Adds the states of from to to, keeping the first occurrence of each.
    static void mergeStates(StateList &to, const StateList &from)
    {
        std::unordered_set<TRegexpState *> seen(to.begin(), to.end());
        for (TRegexpState *s : from)
            if (seen.insert(s).second)
                to.push_back(s);
    }

    // One single-character element from starts.
    Fragment single(StateList starts, std::unique_ptr<TTransition> made)
    {
        TTransition *t = own(std::move(made));
        for (TRegexpState *s : starts)
            append(s, t);
        Fragment fragment;
        fragment.starts = std::move(starts);
        fragment.ends = {t->mTarget};
        fragment.entries = {t};
        fragment.repeatEntries = {t};
        return fragment;
    }

    // A character, or a range when a hyphen and a further character follow.
    Fragment characterOrRange(StateList starts)
    {
        const char c = mText[mPos];
        if (mPos + 2 < mLength && mText[mPos + 1] == '-') {
            const char high = mText[mPos + 2];
            mPos += 3;
            return single(std::move(starts),
                          std::make_unique<TCharRangeTransition>(newState(), c, high));
        }
        ++mPos;
        return single(std::move(starts), std::make_unique<TCharTransition>(newState(), c));
    }

    // Reads the element at mPos from starts: either completes it (and hands it on) or
    // opens a construct whose contents the main loop reads.
    void element(StateList starts)
    {
        const char c = mText[mPos];
        switch (c) {
        case '.':
            ++mPos;
            deliver(single(std::move(starts), std::make_unique<TDotTransition>(newState())), true);
            return;
        case '[': {
            ++mPos;
            Construct bracket;
            bracket.group = false;
            if (mPos < mLength && mText[mPos] == '^') {
                ++mPos;
                // The alternatives are compiled detached: only their first steps are used,
                // inside the none-of.
                bracket.negated = true;
                bracket.outerStarts = std::move(starts);
            } else {
                bracket.starts = std::move(starts);
            }
            mOpen.push_back(std::move(bracket));
            return;
        }
        case '{': {
            ++mPos;
            Construct group;
            group.starts = std::move(starts);
            group.current = group.starts;
            mOpen.push_back(std::move(group));
            return;
        }
        case '\\':
            // The pattern text always ends in "}", so something follows a backslash.
            ++mPos;
            deliver(characterOrRange(std::move(starts)), true);
            return;
        default:
            deliver(characterOrRange(std::move(starts)), true);
            return;
        }
    }

    // Pops the innermost construct and gives what it compiled to.
    Fragment close()
    {
        Construct c = std::move(mOpen.back());
        mOpen.pop_back();
        Fragment fragment;
        if (c.group) {
            fragment.starts = std::move(c.starts);
            if (c.hasElements)
                fragment.ends = std::move(c.current); // an empty group has no end states
            // A group hands on the first steps of its last element, and its own repetition
            // re-enters those of its first element.
            fragment.entries = std::move(c.lastEntries);
            fragment.repeatEntries = std::move(c.firstEntries);
        } else if (c.negated) {
            std::vector<const TTransition *> subs(c.entries.begin(), c.entries.end());
            TTransition *t = own(std::make_unique<TNoneOfTransition>(newState(), std::move(subs)));
            for (TRegexpState *s : c.outerStarts)
                append(s, t);
            fragment.starts = std::move(c.outerStarts);
            fragment.ends = {t->mTarget};
            fragment.entries = {t};
            fragment.repeatEntries = {t};
        } else {
            fragment.starts = std::move(c.starts);
            fragment.ends = std::move(c.ends);
            fragment.entries = c.entries;
            fragment.repeatEntries = std::move(c.entries);
        }
        return fragment;
    }

    // Applies a repetition mark that follows the element, then hands the element to the
    // construct around it.
    void deliver(Fragment fragment, bool mayRepeat)
    {
        if (mayRepeat && mPos < mLength && (mText[mPos] == '*' || mText[mPos] == '+')) {
            const bool star = mText[mPos] == '*';
            ++mPos;
            for (TRegexpState *end : fragment.ends)
                for (TTransition *t : fragment.repeatEntries)
                    append(end, t);
            if (star)
                mergeStates(fragment.ends, fragment.starts);
        }
        Construct &around = mOpen.back();
        if (around.group) {
            if (!around.hasElements)
                around.firstEntries = fragment.entries;
            around.hasElements = true;
            around.current = std::move(fragment.ends);
            around.lastEntries = std::move(fragment.entries);
        } else {
            mergeStates(around.ends, fragment.ends);
            around.entries.insert(around.entries.end(), fragment.entries.begin(), fragment.entries.end());
        }
    }

    TRegexpState *mOwner;
    TRegexpState *mStart;
    QByteArray mText;
    qsizetype mLength = 0;
    qsizetype mPos = 0;
    std::vector<Construct> mOpen;
    std::unordered_set<std::pair<const void *, const void *>, PairHash> mLinked;
};

} // namespace RegexpDetail

void TRegexpState::AddPattern(TRegexpState *owner, TRegexpState *start, const QByteArray &pattern,
                              const QByteArray &label)
{
    if (!owner || !start)
        return;
    RegexpDetail::Compiler(owner, start).compile(pattern, label);
}

// --- matching -----------------------------------------------------------------------------

// The failures seen during one search: one bit per (position, state), kept in blocks of 64
// positions that are made when first needed and dropped once the search has moved past
// them (a failure at position p is only asked for by a step from p - 1).
namespace RegexpDetail {

class Matcher {
public:
    explicit Matcher(const TRegexpState *start)
        : mStart(start), mWords((start->mRoot->mStateCount + 63) / 64)
    {
    }

    // Matches from mStart at text + from; positions are offsets from text.
    bool matchAt(const unsigned char *text, qsizetype from, qsizetype *length, QByteArray *label)
    {
        dropBefore(from);
        mStack.clear();
        mStack.push_back({mStart, 0});
        while (!mStack.empty()) {
            const std::size_t depth = mStack.size() - 1;
            const qsizetype pos = from + qsizetype(depth);
            const TRegexpState *state = mStack.back().state;
            const unsigned char c = text[pos];
            const TTransition *next = nullptr;
            if (c != 0) {
                std::uint32_t &index = mStack.back().next;
                const auto &transitions = state->mTransitions;
                while (index < transitions.size()) {
                    const TTransition *t = transitions[index++];
                    if (t->Accepts(c) && !failed(pos + 1, t->mTarget->mId)) {
                        next = t;
                        break;
                    }
                }
            }
            if (next) {
                mStack.push_back({next->mTarget, 0});
                continue;
            }
            if (!state->mLabel.isEmpty()) {
                *length = qsizetype(depth);
                *label = state->mLabel;
                return true;
            }
            // The bottom state is asked for again only from an earlier position, which is
            // done with.
            if (depth > 0)
                setFailed(pos, state->mId);
            mStack.pop_back();
        }
        return false;
    }

private:
    struct Frame {
        const TRegexpState *state;
        std::uint32_t next;
    };

    std::uint64_t *block(qsizetype pos, bool make)
    {
        const std::size_t key = std::size_t(pos >> 6);
        if (key >= mBlocks.size()) {
            if (!make)
                return nullptr;
            mBlocks.resize(key + 1);
        }
        std::unique_ptr<std::uint64_t[]> &b = mBlocks[key];
        if (!b && make)
            b = std::make_unique<std::uint64_t[]>(64 * mWords);
        return b.get();
    }

    bool failed(qsizetype pos, std::uint32_t id)
    {
        const std::uint64_t *b = block(pos, false);
        if (!b)
            return false;
        const std::size_t bit = std::size_t(pos & 63) * mWords * 64 + id;
        return (b[bit >> 6] >> (bit & 63)) & 1u;
    }

    void setFailed(qsizetype pos, std::uint32_t id)
    {
        std::uint64_t *b = block(pos, true);
        const std::size_t bit = std::size_t(pos & 63) * mWords * 64 + id;
        b[bit >> 6] |= std::uint64_t(1) << (bit & 63);
    }

    void dropBefore(qsizetype from)
    {
        const qsizetype key = (from >> 6) - 1;
        if (key >= 0 && std::size_t(key) < mBlocks.size())
            mBlocks[std::size_t(key)].reset();
    }

    const TRegexpState *mStart;
    std::size_t mWords;
    std::vector<Frame> mStack;
    // Indexed by position / 64.
    std::vector<std::unique_ptr<std::uint64_t[]>> mBlocks;
};

} // namespace RegexpDetail

bool RegexpMatchFrom(const TRegexpState *state, const char *position, qsizetype *length,
                     QByteArray *label)
{
    if (!state || !position)
        return false;
    RegexpDetail::Matcher matcher(state);
    qsizetype n = 0;
    QByteArray l;
    if (!matcher.matchAt(reinterpret_cast<const unsigned char *>(position), 0, &n, &l))
        return false;
    if (length)
        *length = n;
    if (label)
        *label = l;
    return true;
}

bool RegexpFind(const TRegexpState *automaton, const char *text, qsizetype *position,
                qsizetype *length, QByteArray *label)
{
    if (!automaton || !text)
        return false;
    // The end is found while going, so a search that succeeds early does not read the
    // rest of a long text.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    RegexpDetail::Matcher matcher(automaton);
    for (qsizetype i = 0; bytes[i] != 0; ++i) {
        qsizetype n = 0;
        QByteArray l;
        if (matcher.matchAt(bytes, i, &n, &l)) {
            if (position)
                *position = i + 1;
            if (length)
                *length = n;
            if (label)
                *label = l;
            return true;
        }
    }
    return false;
}

bool RegexpFind(const TRegexpState *automaton, const QByteArray &text, qsizetype *position,
                qsizetype *length, QByteArray *label)
{
    return RegexpFind(automaton, text.constData(), position, length, label);
}

bool RegexpSearch(const QByteArray &text, const QByteArray &pattern, qsizetype *position,
                  qsizetype *length)
{
    if (text.isEmpty())
        return false;
    TRegexpState automaton;
    automaton.AddPattern(pattern, QByteArrayLiteral("1"));
    return RegexpFind(&automaton, text, position, length, nullptr);
}
