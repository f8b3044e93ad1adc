/*
 * Runs conference and user commands against the server and then brings the local caches and the
 * reading window into line. Simple commands go through report(), which turns the outcome into one
 * user message, while those that need the reply or their own follow-up call ExecuteRequest
 * themselves. Where queued read marks would clash with a request, they are flushed before it is
 * sent. Leaving and deleting share DropMembership for the local clean-up. PostponeReading only
 * moves a mark locally, whereas SetUnreadOnServer replaces the whole membership with one read back
 * from the server.
 */
#include "core/conferencecommands.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/logon.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/markasread.h"
#include "core/membershiploading.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usermessagequeue.h"

#include <limits>

namespace Core {

namespace {

constexpr int AuxFaqText = 14;

// Executes the request; queues the success text or the refusal with the server's error.
bool report(const ILKTransactionPtr &transaction, const QByteArray &failure, const QByteArray &success)
{
    if (!ExecuteRequest(transaction)) {
        ReportLyskomError(transaction, failure, '!');
        return false;
    }
    QueueUserMessage(success);
    return true;
}

// A decimal number of 1 to 2^31 - 1, all digits; 0 for anything else.
int32_t textNumber(const QByteArray &data)
{
    // 2147483647 has ten digits, so the length limit keeps the sum below from overflowing 64 bits.
    // Ten digits can still be too large: 2147483648 passes here and becomes 0 at the final range
    // check.
    if (data.isEmpty() || data.size() > 10)
        return 0;
    qint64 value = 0;
    for (const char c : data) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= std::numeric_limits<int32_t>::max() ? int32_t(value) : 0;
}

} // namespace

QByteArray ConferenceTypeBits(bool open, bool allowComments, bool secret, bool allowAnonymous)
{
    // The first two bits are restrictions, hence the negations: a closed, secret conference that
    // allows comments but not anonymous texts gives 10100000.
    return BitsToText({!open, !allowComments, secret, false, allowAnonymous, false, false, false});
}

int32_t CreateConference(const QByteArray &name, const QByteArray &typeBits)
{
    const ILKTransactionPtr transaction = CreateConfOldRequest(name, typeBits);
    if (!ExecuteRequest(transaction)) {
        ReportLyskomError(transaction, "Failed to create the conference", '!');
        return 0;
    }
    // Success queues no message here, unlike the commands that use report(); the caller learns of
    // it from the number.
    return VariantToInt(GetReplyValue(transaction, "result"));
}

bool LeaveConference(int32_t conference)
{
    const TServerWaitBound bound;
    // Marks queued for this conference would otherwise reach the server after the
    // membership is gone and be refused.
    FlushReadMarks(true);
    const ILKTransactionPtr transaction = SubMemberRequest(conference, MyPersonNo);
    if (!ExecuteRequest(transaction)) {
        ReportLyskomError(transaction, "Failed to leave the conference", '!');
        return false;
    }
    DropMembership(conference);
    QueueUserMessage("iLeave conference complete.");
    return true;
}

void DropMembership(int32_t conference)
{
    // The order matters: the membership is flagged while it can still be found in the table, the
    // list is rebuilt with the flag already set, and the entry goes last. Code that still holds
    // the shared object sees the flag even after the removal.
    WithSubjectScanner([conference](SubjectTreeAsyncThread &scanner) { scanner.ForgetConference(conference); });
    if (const TLyskomMembershipPtr membership = GetMembership(conference)) {
        membership->mbDeleted = true;
        membership->mbDirty = true;
    }
    ReadingWindow()->UpdateConferenceList();
    RemoveMembership(conference);
}

bool DeleteConference(int32_t conference)
{
    // Looked up before the request, because the answer decides both the flush ahead of it and the
    // clean-up after it. Someone who deletes a conference without being a member skips both.
    const bool member = GetMembership(conference) != nullptr;
    // As for leaving: marks queued for it would reach the server after it is gone.
    if (member)
        FlushReadMarks(true);
    if (!report(DeleteConfRequest(conference), "Failed to delete the conference", "iSuccess!"))
        return false;
    if (member)
        DropMembership(conference);
    RemoveConference(conference);
    return true;
}

bool ChangeConferenceName(int32_t conference, const QByteArray &newName)
{
    if (!report(ChangeNameRequest(conference, newName), "Failed to change name", "iSuccess!"))
        return false;
    // Every place that shows the name reads it anew: the name caches and the conference's
    // status, which the conference list shows.
    SetCachedName(conference, newName);
    // The library's cache keeps names of its own only when it is of this type; with another kind
    // there is nothing to update.
    if (const auto names = std::dynamic_pointer_cast<ILKCachePrefetch>(GetCache()))
        names->StoreName(conference, newName);
    // GetConference would put a new object in the table for an unknown number, so the check avoids
    // creating one merely to rename it.
    if (IsConferenceCached(conference)) {
        if (const TLyskomConferencePtr object = GetConference(conference)) {
            TLockableGuard guard(*object);
            object->mName = newName;
        }
    }
    ReadingWindow()->UpdateConferenceList();
    return true;
}

bool ReplaceSavedPassword(const LKLoginInfo &session, const QByteArray &newPassword)
{
    QByteArray saved;
    // The old password is read only to find out whether one is saved; without one, nothing is
    // written to the keyring.
    if (!ReadConfigurationPassword(session.Configuration, session.Server, session.Port, session.User, saved))
        return false;
    saved.fill('\0');
    return SaveConfigurationPassword(session.Configuration, session.Server, session.Port, session.User, newPassword);
}

bool ChangePassword(int32_t person, const QByteArray &oldPassword, const QByteArray &newPassword)
{
    return report(SetPasswdRequest(person, oldPassword, newPassword), "Failed to change password",
                  "iSuccessfuly changed password!");
}

bool AddMember(int32_t conference, int32_t person)
{
    return report(AddMemberOldRequest(conference, person, 100, 0), "Failed to add member",
                  "iOperation Add Member successful");
}

bool RemoveMember(int32_t conference, int32_t person)
{
    return report(SubMemberRequest(conference, person), "Failed to remove member",
                  "iOperation Remove Member successful");
}

int32_t ReadUnreadCount(const QByteArray &answer)
{
    bool ok = false;
    // Surrounding blanks are accepted, so " 12 " gives 12. Empty input, "12a" and numbers too
    // large for an int fail the conversion and give -1.
    const int value = answer.trimmed().toInt(&ok, 10);
    // A negative count means nothing to the server either.
    return ok && value >= 0 ? value : -1;
}

int32_t PostponedMark(int32_t highest, int32_t mark, int32_t unread)
{
    // With highest 500 and mark 450, unread 20 gives 480, while unread 100 gives 400, which is
    // below the mark, so 450 stays. The mark thus never moves back, and the -1 from
    // ReadUnreadCount changes nothing.
    if (unread < 0 || unread >= highest)
        return mark;
    const int32_t newMark = highest - unread;
    return newMark > mark ? newMark : mark;
}

void PostponeReading(int32_t conference, int32_t unread)
{
    const TLyskomMembershipPtr membership = GetMembership(conference);
    const TLyskomConferencePtr object = GetConference(conference);
    if (!membership || !object)
        return;
    const int32_t mark = membership->iHighAllReadLMark;
    const int32_t newMark = PostponedMark(object->HighestLocalNo(), mark, unread);
    if (newMark != mark)
        membership->SetLastTextRead(newMark);
}

void SetUnreadOnServer(int32_t conference, int32_t unread)
{
    // On the window thread the flush, the set and the reload wait within one bound.
    const TServerWaitBound bound;
    const TLyskomMembershipPtr old = GetMembership(conference);
    if (!old)
        return;
    // Read marks still queued would mark read again what is being made unread.
    FlushReadMarks(true);
    // A refusal needs no separate handling, since the reload shows whatever the server now holds.
    ExecuteRequest(SetUnreadRequest(old->mConfNo, unread));
    const ILKTransactionPtr reload = QueryReadTextsOldRequest(MyPersonNo, old->mConfNo);
    if (!ExecuteRequest(reload))
        return;
    // A new object is filled instead of the old one being changed, so current holders never see it
    // half loaded. The old one's lock is held just for the copying and released before the table
    // is touched.
    auto membership = std::make_shared<TLyskomMembership>();
    {
        TLockableGuard guard(*old);
        membership->mAddedBy = old->mAddedBy;
        membership->mAddedAt = old->mAddedAt;
        membership->mInvitation = old->mInvitation;
        membership->mPassive = old->mPassive;
        membership->mSecret = old->mSecret;
    }
    membership->LoadFromCollection(GetReplyNode(reload, "result"));
    membership->mbDirty = true;
    membership->mHasUnread = true;
    PutMembership(membership);
}

QList<int32_t> FaqTextsOf(const ILKCollectionPtr &auxItems)
{
    QList<int32_t> texts;
    const int count = GetNodeCount(auxItems);
    for (int i = 0; i < count; ++i) {
        const ILKCollectionPtr item = GetNodeItemNode(auxItems, i);
        if (GetNodeInt(item, "tag") != AuxFaqText)
            continue;
        // textNumber returns 0 for malformed data as well as for "0", so this one test skips both.
        if (const int32_t textNo = textNumber(GetNodeText(item, "data")))
            texts.append(textNo);
    }
    return texts;
}

bool ConferenceFaqTexts(int32_t conference, QList<int32_t> &texts, ILKTransactionPtr *failed)
{
    texts.clear();
    const ILKTransactionPtr transaction = GetConfStatRequest(conference);
    if (!ExecuteRequest(transaction)) {
        if (failed)
            *failed = transaction;
        return false;
    }
    const ILKCollectionPtr result = GetReplyNode(transaction, "result");
    // A reply without this field still counts as success, with an empty list; false is kept for a
    // failed request.
    if (NodeHasField(result, "aux_items"))
        texts = FaqTextsOf(GetNodeChild(result, "aux_items"));
    return true;
}

bool RemoveMessageOfTheDay(int32_t conference)
{
    const ILKTransactionPtr transaction = SetEtcMotdRequest(conference, 0);
    if (!ExecuteRequest(transaction)) {
        ReportLyskomError(transaction, "A error occured while adding text as Message Of The Day.", '!');
        return false;
    }
    ReloadConference(conference);
    return true;
}

void ReloadConference(int32_t conference)
{
    // Removal has to come first, or GetConference would return the existing object with its old
    // status.
    RemoveConference(conference);
    GetConference(conference);
}

} // namespace Core
