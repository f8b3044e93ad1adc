#include "core/readorder.h"

#include "core/caches.h"
#include "core/lyskomconference.h"
#include "core/lyskomserverconfiguration.h"
#include "core/lyskomtext.h"
#include "core/usermessagequeue.h"

#include <climits>
#include <vector>

namespace {

bool InSet(const TSortedIntegerList *set, int32_t textNo)
{
    int index = 0;
    return set && set->Find(textNo, index);
}

// Local numbers from..to, which hold no text to read, marked read locally. A range that
// starts at or below the mark's next number moves the mark at once, so a huge range costs
// nothing. A range above a hole (a text skipped but left unread) is not marked number by
// number: the server gives the highest local number, so that could be billions of marks;
// the next search starts below the hole and passes over the range again anyway.
void MarkRangeReadLocally(TLyskomMembership &membership, int32_t from, int32_t to)
{
    if (from > to)
        return;
    TLockableGuard guard(membership);
    const int32_t mark = membership.iHighAllReadLMark;
    if (to <= mark)
        return;
    if (from > mark + 1)
        return;
    membership.SetLastTextRead(to);
    // Numbers read above the new mark join it, as marking them in order would.
    if (to < INT32_MAX && membership.IsRead(to + 1))
        membership.MarkRead(to + 1, false);
}

// A linked text of textNo to read next: its footnotes in order, then its comments. On a
// find textNo goes on the stack so its remaining links are looked at later.
bool CheckComments(int32_t &found, int32_t textNo, TCurrentReadStatus &position, const TSortedIntegerList *skip)
{
    if (textNo <= 0)
        return false;
    const TextStatPtr status = GetTextStat(textNo);
    if (!status)
        return false;
    int32_t picked = 0;
    const auto pick = [&](TMiscInfoGText *link) {
        if (picked == 0 && link->mTextNo > 0 && !InSet(skip, link->mTextNo) && IsTextUnread(link->mTextNo))
            picked = link->mTextNo;
    };
    status->ForEachMiscInfo<TMiscInfoFootIn>(pick);
    if (picked == 0)
        status->ForEachMiscInfo<TMiscInfoCommIn>(pick);
    if (picked == 0)
        return false;
    position.Push(textNo);
    found = picked;
    return true;
}

void FindNextInConference(int32_t &found, TLyskomMembership &membership, TCurrentReadStatus &position,
                          const TSortedIntegerList *skip)
{
    const TLyskomConferencePtr conference = GetConference(position.CurrentConf);
    if (!conference)
        return;
    int32_t i;
    {
        TLockableGuard guard(membership);
        if (membership.iHighAllReadLMark == INT32_MAX)
            return;
        i = membership.iHighAllReadLMark + 1;
    }
    while (found == -1) {
        const int32_t highest = conference->HighestLocalNo();
        if (i > highest || i <= 0)
            return;
        const int32_t a = conference->FindNextExistingText(i, highest);
        if (a <= 0 || a > highest) {
            MarkRangeReadLocally(membership, i, highest);
            return;
        }
        if (a < i)
            return; // the map answered outside the range asked for
        MarkRangeReadLocally(membership, i, a - 1);
        const int32_t g = conference->LocalToGlobal(a);
        if (g <= 0)
            return; // the map could not say which text it is: try again on a later search
        if (!InSet(skip, g)) {
            // A text unread here is about to be found and shown: its body comes in the same
            // round trip as its status.
            if (!HasTextStat(g) && !membership.IsRead(a)) {
                PrefetchTextsAndStats({g});
                if (!HasTextStat(g))
                    return; // the status is not known for a passing reason: mark nothing
            }
            if (!GetTextStat(g) && !HasTextStat(g))
                return; // the status is not known for a passing reason: mark nothing
            if (IsTextUnread(g)) {
                found = g;
                return;
            }
            membership.MarkRead(a, false);
        }
        if (a == INT32_MAX)
            return;
        i = a + 1;
    }
}

void MarkRecipient(const TMiscInfoNormal &recipient, bool read)
{
    if (recipient.mLocalNo <= 0)
        return;
    const TLyskomMembershipPtr membership = GetMembership(recipient.mConfNo);
    if (!membership)
        return;
    TLockableGuard guard(*membership);
    if (read) {
        membership->MarkRead(recipient.mLocalNo, true);
    } else if (membership->MarkUnread(recipient.mLocalNo)) {
        membership->mHasUnread = true;
    } else {
        QueueUserMessage("!The text cannot be marked unread: too many texts before it are read in conference "
                         + QByteArray::number(recipient.mConfNo) + ".");
    }
}

} // namespace

void FindNextText(int32_t &found, TLyskomMembership *membership, TCurrentReadStatus &position,
                  const TSortedIntegerList *skip)
{
    found = -1;
    if (!membership)
        return;
    if (CheckComments(found, position.CurrentText, position, skip))
        return;
    while (found == -1 && position.Count() > 0) {
        if (CheckComments(found, position.Pop(), position, skip))
            return;
    }
    FindNextInConference(found, *membership, position, skip);
}

bool IsTextUnread(int32_t textNo)
{
    if (textNo <= 0)
        return false;
    const TextStatPtr status = GetTextStat(textNo);
    if (!status)
        return false;
    bool unread = false;
    status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *recipient) {
        if (unread)
            return;
        const TLyskomMembershipPtr membership = GetMembership(recipient->mConfNo);
        if (!membership)
            return;
        const TLyskomConferencePtr conference = GetConference(recipient->mConfNo);
        if (!conference)
            return;
        if (conference->LocalToGlobal(recipient->mLocalNo) <= 0)
            return;
        if (!membership->IsRead(recipient->mLocalNo))
            unread = true;
    });
    return unread;
}

bool HasUnreadOriginalRecipient(int32_t textNo)
{
    if (textNo <= 0)
        return false;
    const TextStatPtr status = GetTextStat(textNo);
    if (!status)
        return false;
    bool readSomewhere = false;
    bool unreadFirst = false;
    bool unreadAdded = false;
    status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *recipient) {
        const TLyskomMembershipPtr membership = GetMembership(recipient->mConfNo);
        if (!membership)
            return;
        if (membership->IsRead(recipient->mLocalNo))
            readSomewhere = true;
        else if (recipient->mSender == 0)
            unreadFirst = true;
        else
            unreadAdded = true;
    });
    if (!unreadFirst && unreadAdded && readSomewhere) {
        MarkTextRead(textNo, false);
        return false;
    }
    return unreadFirst || unreadAdded;
}

bool FilterText(int32_t textNo)
{
    const bool filterAdded = !ServerConfiguration || ServerConfiguration->ReadBool("FilterAddedTexts", true);
    if (filterAdded && !HasUnreadOriginalRecipient(textNo)) {
        MarkTextRead(textNo, false);
        return true;
    }
    const TLyskomTextPtr text = GetText(textNo);
    if (!text)
        return false;
    const QByteArray subject = text->Subject();
    ConfAndListArray recipients;
    GetRecipientList<TMiscInfoNormal>(recipients, textNo);
    for (const ConfAndList &recipient : recipients) {
        const TLyskomConferencePtr conference = GetConference(recipient.Conf);
        if (conference && conference->IsSubjectFiltered(subject)) {
            MarkTextRead(textNo, false);
            return true;
        }
    }
    return false;
}

void FilterSubject(int32_t textNo)
{
    const TLyskomTextPtr text = GetText(textNo);
    if (!text)
        return;
    const QByteArray subject = text->Subject();
    ConfAndListArray recipients;
    GetRecipientList<TMiscInfoNormal>(recipients, textNo);
    for (const ConfAndList &recipient : recipients) {
        if (const TLyskomConferencePtr conference = GetConference(recipient.Conf))
            conference->AddFilteredSubject(subject);
    }
}

void MarkTexts(int32_t textNo, bool followFootnotes, bool followTree, bool read, TSortedIntegerList &visited)
{
    // An explicit stack in place of recursion: a deep chain of comments cannot overflow the
    // program's stack, and the order of marking is that of a depth-first walk.
    struct Frame {
        TextStatPtr status;
        int32_t index = 0;
        bool footnoteDone = false; // the footnote step of the entry at index has run
    };
    std::vector<Frame> frames;
    const auto enter = [&](int32_t t) {
        if (t <= 0)
            return;
        TextStatPtr status = GetTextStat(t);
        if (!status)
            return;
        visited.Add(t);
        frames.push_back({std::move(status)});
    };
    enter(textNo);
    while (!frames.empty()) {
        const size_t top = frames.size() - 1;
        TMiscInfo *item = frames[top].status->MiscInfo(frames[top].index);
        if (!item) {
            frames.pop_back();
            continue;
        }
        if (auto *recipient = dynamic_cast<TMiscInfoNormal *>(item)) {
            MarkRecipient(*recipient, read);
            ++frames[top].index;
            continue;
        }
        auto *footnote = dynamic_cast<TMiscInfoFootIn *>(item);
        auto *comment = dynamic_cast<TMiscInfoCommIn *>(item);
        if (footnote && followFootnotes && !frames[top].footnoteDone) {
            frames[top].footnoteDone = true;
            if (!InSet(&visited, footnote->mTextNo)) {
                enter(footnote->mTextNo);
                continue;
            }
        }
        frames[top].footnoteDone = false;
        ++frames[top].index;
        const int32_t linked = footnote ? footnote->mTextNo : comment ? comment->mTextNo : 0;
        if (linked != 0 && followTree && !InSet(&visited, linked))
            enter(linked);
    }
}

void MarkTextRead(int32_t textNo, bool withFootnotes)
{
    TSortedIntegerList visited;
    MarkTexts(textNo, withFootnotes, false, true, visited);
}

void MarkTreeRead(int32_t textNo)
{
    TSortedIntegerList visited;
    MarkTexts(textNo, false, true, true, visited);
}

void MarkTreeUnread(int32_t textNo)
{
    TSortedIntegerList visited;
    MarkTexts(textNo, false, true, false, visited);
}

int32_t FindRootText(int32_t textNo)
{
    TSortedIntegerList visited;
    int32_t current = textNo;
    for (;;) {
        const TextStatPtr status = current > 0 ? GetTextStat(current) : TextStatPtr();
        if (!status)
            return 0;
        visited.Add(current);
        int32_t up = 0;
        for (int32_t i = 0; TMiscInfo *item = status->MiscInfo(i); ++i) {
            if (dynamic_cast<TMiscInfoFootTo *>(item) || dynamic_cast<TMiscInfoCommTo *>(item)) {
                up = static_cast<TMiscInfoGText *>(item)->mTextNo;
                break;
            }
        }
        if (up == 0 || InSet(&visited, up))
            return current;
        current = up;
    }
}

void PrefetchName(int32_t number)
{
    if (number == 0 || FindCachedName(number) >= 0)
        return;
    QByteArray name;
    GetConfNameOrUnknown(number, name);
}

namespace {

// The names shown with a text.
void CollectNames(const TextStatPtr &status, QList<int32_t> &names)
{
    if (!status)
        return;
    names.append(status->mAuthor);
    status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *recipient) {
        names.append(recipient->mConfNo);
        names.append(recipient->mSender);
    });
    status->ForEachMiscInfo<TMiscInfoCommTo>([&](TMiscInfoCommTo *link) { names.append(link->mSender); });
}

// Takes the names shown with a text in order (from the cache once they were asked for).
void UseNames(const TextStatPtr &status)
{
    QList<int32_t> names;
    CollectNames(status, names);
    for (const int32_t number : std::as_const(names))
        PrefetchName(number);
}

} // namespace

void PrefetchNames(const TextStatPtr &status)
{
    QList<int32_t> names;
    CollectNames(status, names);
    // The names are independent: asked for together, then taken in order from the cache.
    PrefetchConfNames(names);
    UseNames(status);
}

void PrefetchText(int32_t textNo)
{
    const TextStatPtr status = GetTextStat(textNo);
    if (!status)
        return;
    QList<int32_t> links;
    status->ForEachMiscInfo<TMiscInfoGText>([&](TMiscInfoGText *link) { links.append(link->mTextNo); });
    // The text's body and the linked texts' statuses and bodies are independent: asked for
    // together, then the names of all of them together; each is then used in order.
    PrefetchTextsAndStats(QList<int32_t>{textNo} + links);
    GetText(textNo);
    QList<int32_t> names;
    CollectNames(status, names);
    for (const int32_t link : std::as_const(links))
        CollectNames(GetTextStat(link), names);
    PrefetchConfNames(names);
    UseNames(status);
    for (const int32_t link : std::as_const(links)) {
        GetText(link);
        UseNames(GetTextStat(link));
    }
}

namespace Core {

void CollectUnreadTexts(int32_t conference, TLyskomMembership &membership, int room, QList<int32_t> &texts)
{
    const TLyskomConferencePtr object = GetConference(conference);
    if (!object || room <= 0)
        return;
    int32_t local;
    {
        TLockableGuard guard(membership);
        if (membership.iHighAllReadLMark == INT32_MAX)
            return;
        local = membership.iHighAllReadLMark + 1;
    }
    const int32_t highest = object->HighestLocalNo();
    int taken = 0;
    while (local > 0 && local <= highest && taken < room) {
        const int32_t a = object->FindNextExistingText(local, highest);
        if (a <= 0 || a > highest || a < local)
            return;
        if (!membership.IsRead(a)) {
            const int32_t g = object->LocalToGlobal(a);
            if (g <= 0)
                return;
            texts.append(g);
            ++taken;
        }
        if (a == INT32_MAX)
            return;
        local = a + 1;
    }
}

void ReadAheadUnread(int32_t conference, TLyskomMembership &membership, int room)
{
    // Nothing to read ahead asks nothing (not even the map).
    if (membership.UnreadCount() <= 0)
        return;
    int32_t mark;
    {
        TLockableGuard guard(membership);
        mark = membership.iHighAllReadLMark;
    }
    if (mark == INT32_MAX)
        return;
    PrefetchTextMaps({{conference, mark + 1}});
    QList<int32_t> texts;
    CollectUnreadTexts(conference, membership, 1, texts);
    if (texts.isEmpty() || HasTextStat(texts.first()))
        return;
    texts.clear();
    CollectUnreadTexts(conference, membership, room, texts);
    PrefetchTextsAndStats(texts);
}

} // namespace Core
