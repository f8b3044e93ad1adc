/*
 * Sends join and create-person requests and waits for each outcome through ExecuteRequest,
 * returning false on a refusal. A successful join for the logged-on person is also entered in the
 * local membership cache. CreatePerson ends by running the new number through JoinConference three
 * times, and returns true whatever those joins gave.
 */
#include "core/usercommands.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"

bool JoinConference(int32_t conference, int32_t person)
{
    // On the window thread the join and the load after it wait within one bound.
    const Core::TServerWaitBound bound;
    const int32_t me = MyPersonNo;
    if (person == 0)
        person = me;
    // GetMembership takes no person, so this check can only speak for the logged-on one; for
    // anybody else the request is sent.
    if (person == me && GetMembership(conference)) {
        QueueUserMessage("iYou are already a member of that conference");
        return false;
    }
    const ILKTransactionPtr transaction = Core::AddMemberOldRequest(conference, person, 100, 0);
    if (!ExecuteRequest(transaction)) {
        ReportLyskomError(transaction, "Failed to join the conference", 'i');
        return false;
    }
    if (person == me) {
        // The priority repeats the 100 sent in the request, so change both together.
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = conference;
        membership->mPriority = 100;
        membership->SetLastTextRead(0);
        membership->mHasUnread = true;
        membership->mbDirty = true;
        PutMembership(membership);
        // Loaded for the conference list, which counts from a loaded conference only.
        if (const TLyskomConferencePtr object = GetConference(conference))
            object->LoadFull();
    }
    return true;
}

bool CreatePerson(const QByteArray &name, const QByteArray &password, int32_t &person, ILKTransactionPtr *failed)
{
    const ILKTransactionPtr transaction = Core::CreatePersonOldRequest(name, password);
    if (!ExecuteRequest(transaction)) {
        if (failed)
            *failed = transaction;
        return false;
    }
    // Written only after success; on a refusal the caller's person keeps its old value.
    person = VariantToInt(GetReplyValue(transaction, "result"));
    const ServerInfoType info = ServerInfo();
    JoinConference(info.ConfPresConf, person);
    JoinConference(info.PersPresConf, person);
    JoinConference(info.KomNewsConf, person);
    return true;
}
