// The reading order and the read marks: which text to read next (comment chains depth
// first, footnotes before comments, then the next unread local text of the conference),
// marking texts and trees read or unread in every conference of mine that received them,
// the two reading filters, the root of a comment chain, and prefetching a text with
// everything needed to show it. Nothing here talks to the user.
//
// Walks over comment links are bounded: every walk that follows links keeps a set of the
// texts it has been at, so a cycle of links (which the server allows) ends.
#pragma once

#include "core/currentreadstatus.h"
#include "core/lyskommembership.h"
#include "core/sortedlist.h"
#include "core/textstat.h"

#include <cstdint>

// found := the next text to read, or -1. Moves the position's stack and marks local gaps
// read (locally) in the membership. A text in skip (may be null) is not found. A text
// whose status could not be fetched for a passing reason ends the search in this
// conference without marking anything, so the text is found on a later search.
void FindNextText(int32_t &found, TLyskomMembership *membership, TCurrentReadStatus &position,
                  const TSortedIntegerList *skip);

bool IsTextUnread(int32_t textNo);
// May mark the text read (when it is unread only through recipients added later and read
// somewhere).
bool HasUnreadOriginalRecipient(int32_t textNo);
// True when the text is filtered away; it is then marked read.
bool FilterText(int32_t textNo);
// Adds the text's subject to the subject filter of each of its recipient conferences.
void FilterSubject(int32_t textNo);

// Marks the text (its footnotes with followFootnotes, its whole tree of comments and
// footnotes with followTree) read (queued for the server) or unread (locally), in every
// conference of mine that received it; each text once.
void MarkTexts(int32_t textNo, bool followFootnotes, bool followTree, bool read, TSortedIntegerList &visited);
void MarkTextRead(int32_t textNo, bool withFootnotes);
void MarkTreeRead(int32_t textNo);
void MarkTreeUnread(int32_t textNo);

// The root of the chain of first upward links (footnote to, comment to); 0 when a status
// on the way is unavailable. When the chain runs into a cycle, the last text reached
// before a text repeats.
int32_t FindRootText(int32_t textNo);

void PrefetchName(int32_t number);
void PrefetchNames(const TextStatPtr &status);
void PrefetchText(int32_t textNo);

namespace Core {
// The unread texts of the membership from its mark up, in local order, up to `room` of
// them, appended to texts; from the conference's text map as it is cached (the caller
// fetched it).
void CollectUnreadTexts(int32_t conference, TLyskomMembership &membership, int room, QList<int32_t> &texts);
// Read-ahead: unless the first unread text's status is cached already, fetches the text map
// from the mark up and then the statuses and bodies of the next `room` unread texts, each
// group posted together. Only the caches are filled: nothing is marked.
void ReadAheadUnread(int32_t conference, TLyskomMembership &membership, int room);
} // namespace Core
