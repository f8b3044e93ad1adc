// The program's own pattern engine. Patterns compile into an automaton of states and
// character transitions; several patterns may share one start state, each with a label.
// A search finds the first text position where the automaton matches, with the match
// length and the label of the pattern that matched.
//
// Syntax (no alternation, no optional operator, no anchors; the pattern is read as if it
// were written "{" + pattern + "}"):
//   .        one character other than CR and LF
//   [...]    exactly one of the alternatives (each one an element, with its own mark)
//   [^...]   one character that no alternative's first step accepts
//   {...}    a group: the elements in sequence; "}" always ends the innermost group, and
//            outside the user's own groups it ends the pattern (the rest is ignored)
//   \c       c taken literally, though "\a-z" is still the range a..z
//   a-z      a range, inside brackets and outside them alike
//   *  +     after an element: zero or more, one or more times
// Every text compiles; a pattern without a path to a final state never matches.
//
// Matching is depth first and stops at the first success: at each state the transitions
// are tried in the order they were added, a final state succeeds with length 0 only when
// no transition leads to a success. It does not compare lengths of different paths, and
// of several patterns on one start state the first compiled that can match wins.
//
// The matcher keeps its own stack (no recursion, so no text can exhaust the thread's
// stack) and remembers every (state, position) that failed during one search; since such
// a result does not depend on how the state was reached, the results are the same as a
// plain backtracking search, in time bounded by states x text length x transitions. Its
// memory is about 16 bytes per character of the longest attempt (the stack) plus one bit
// per state for each position that attempt reached.
//
// An automaton is built, searched and freed by one thread at a time.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

class TRegexpState;
namespace RegexpDetail {
class Compiler;
class Matcher;
}

// A step over one character. No transition accepts the character 0, so matching never
// passes the end of a zero-terminated text.
class TTransition {
public:
    virtual ~TTransition();

    // The target, with *consumed = 1, when the character at position is accepted;
    // otherwise nullptr and *consumed = 0.
    TRegexpState *Match(int *consumed, const char *position) const;

    bool Accepts(unsigned char c) const { return (mAccepts[c >> 6] >> (c & 63)) & 1u; }

    TRegexpState *mTarget;

protected:
    explicit TTransition(TRegexpState *target);
    void accept(unsigned char c);

private:
    // Which bytes this transition accepts, fixed when it is made; bit 0 is never set.
    std::uint64_t mAccepts[4] = {0, 0, 0, 0};
};

// Exactly one byte (case-sensitive).
class TCharTransition : public TTransition {
public:
    TCharTransition(TRegexpState *target, char c);
    char mChar;
};

// Any byte from low to high, both included, compared unsigned.
class TCharRangeTransition : public TTransition {
public:
    TCharRangeTransition(TRegexpState *target, char low, char high);
    char mLow;
    char mHigh;
};

// Any byte except CR and LF.
class TDotTransition : public TTransition {
public:
    explicit TDotTransition(TRegexpState *target);
};

// Any byte that none of the sub-transitions accepts. The sub-transitions are not owned.
class TNoneOfTransition : public TTransition {
public:
    TNoneOfTransition(TRegexpState *target, std::vector<const TTransition *> subTransitions);
    std::vector<const TTransition *> mSubTransitions;
};

class TRegexpState {
public:
    // An empty state, usable as the start state and owner of an automaton.
    TRegexpState();
    ~TRegexpState();
    TRegexpState(const TRegexpState &) = delete;
    TRegexpState &operator=(const TRegexpState &) = delete;

    // Compiles pattern below start; its final states get label (replacing an earlier
    // label of the same state). The states and transitions made belong to owner. start is
    // owner itself or a state of the same automaton.
    static void AddPattern(TRegexpState *owner, TRegexpState *start, const QByteArray &pattern,
                           const QByteArray &label);
    // The usual case: this state is owner and start.
    void AddPattern(const QByteArray &pattern, const QByteArray &label)
    {
        AddPattern(this, this, pattern, label);
    }

    // The objects made while compiling into an automaton owned by this state; freed with it.
    struct Owned {
        std::vector<std::unique_ptr<TRegexpState>> states;
        std::vector<std::unique_ptr<TTransition>> transitions;
    } mOwned;
    // Outgoing transitions in the order they were added.
    std::vector<TTransition *> mTransitions;
    // Non-empty for a final state.
    QByteArray mLabel;

private:
    friend class RegexpDetail::Compiler;
    friend class RegexpDetail::Matcher;
    TRegexpState(TRegexpState *root, std::uint32_t id);

    // States are numbered densely within one automaton (the state it was started from) so
    // that a search can remember failures in a table indexed by number.
    TRegexpState *mRoot;
    std::uint32_t mId;
    std::uint32_t mStateCount = 0; // on the root only: numbers handed out so far
};

// Matches from one state at position (a zero-terminated text). On success *length is the
// number of characters matched and *label the label of the final state reached.
bool RegexpMatchFrom(const TRegexpState *state, const char *position, qsizetype *length,
                     QByteArray *label);

// Searches a zero-terminated text (it ends at its first character 0) for the first
// position, from 1, where the automaton matches. An empty text finds nothing, and no match
// is tried after the last character.
bool RegexpFind(const TRegexpState *automaton, const char *text, qsizetype *position,
                qsizetype *length, QByteArray *label);
// The same on the bytes of text up to its first character 0.
bool RegexpFind(const TRegexpState *automaton, const QByteArray &text, qsizetype *position,
                qsizetype *length, QByteArray *label);

// One pattern, compiled with the label "1" into a temporary automaton, searched and freed.
// An empty text gives false at once.
bool RegexpSearch(const QByteArray &text, const QByteArray &pattern, qsizetype *position,
                  qsizetype *length);
