/*
 * Takes in the server's asynchronous messages, queues them, and handles them one at a time on a
 * thread of its own, which updates the caches and hands display work to the window thread. OnEvent
 * puts a message in mEvents through QueueEvent; Execute takes it out through DispatchEvent, and
 * Dispatch picks the handler by event number. mEventLock guards the queue and its flags and is
 * released before a handler runs. Messages stay queued until SetDispatching turns handling on.
 * Between batches the same thread shows queued user messages, flushes read marks and watches the
 * screen saver.
 */
#include "core/asyncmsgthread.h"

#include "core/activity.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/markasread.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/readorder.h"
#include "core/sessioninfo.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usermessagequeue.h"
#include "core/windowhooks.h"
#include "platform/screensaver.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

std::mutex clockLock;
std::function<qint64()> replacedClock;

qint64 tickCount()
{
    // Copied under the lock and called after it is released, so a slow clock, or one that calls
    // SetClock, cannot block on clockLock.
    std::function<qint64()> clock;
    {
        std::lock_guard<std::mutex> locker(clockLock);
        clock = replacedClock;
    }
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A value that does not parse as a number reads as 0.
int32_t intField(const ILKCollectionPtr &node, const QByteArray &path)
{
    return int32_t(node->GetValue(path).toByteArray().toInt());
}

QByteArray nameOf(int32_t number)
{
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    return name;
}

bool serverBool(const QByteArray &name)
{
    return ServerConfiguration && ServerConfiguration->ReadBool(name, false);
}

// A level stored as text; a text that is no number counts as 0.
int32_t serverLevel(const QByteArray &name)
{
    // The same 255 stands in for a missing setting. HandleNewText alerts when a priority is above
    // the level, so 255 keeps priorities up to 255 quiet.
    if (!ServerConfiguration)
        return 255;
    return ServerConfiguration->ReadString(name, "255").toInt();
}

} // namespace

// --- the receiver -------------------------------------------------------------------------

int TAsyncRcpt::OnEvent(int, const ILKCollectionPtr &event)
{
    // The message is in the queue whichever value is returned; holding back tells the sender that
    // the queue has reached its limit, not that this message was refused.
    if (event && mThread->QueueEvent(event))
        return Tervax::EventHoldBack;
    return Tervax::EventTaken;
}

int TAsyncRcpt::OnStatus(int)
{
    return 0;
}

// --- the thread ---------------------------------------------------------------------------

TAsyncMsgThread::TAsyncMsgThread()
{
    // The receiver and the wake hook are set before start(), because Execute passes mReceiver to
    // Advise as its first step.
    mReceiver = std::make_shared<TAsyncRcpt>(this);
    UserMessageQueue.SetWake([this] { Wake(); });
    start();
}

TAsyncMsgThread::~TAsyncMsgThread()
{
    // The thread runs this class's Execute on this object's members, so it must have ended before
    // they are destroyed. The wake hook captures this and is cleared for the same reason.
    Terminate();
    wait();
    UserMessageQueue.SetWake({});
}

void TAsyncMsgThread::TerminateRequested()
{
    // Ends the wait in WaitForWork at once; otherwise the thread would notice the termination only
    // when its timeout, up to a second, ran out.
    Wake();
}

void TAsyncMsgThread::Wake()
{
    {
        // The flag is set under the lock that WaitForWork holds while testing it, so a wake cannot
        // fall between that test and the sleep and be lost.
        std::lock_guard<std::mutex> locker(mEventLock);
        mWake = true;
    }
    mEventWake.notify_all();
}

void TAsyncMsgThread::SetClock(std::function<qint64()> clock)
{
    std::lock_guard<std::mutex> locker(clockLock);
    replacedClock = std::move(clock);
}

void TAsyncMsgThread::SetDispatching(bool on)
{
    {
        std::lock_guard<std::mutex> locker(mEventLock);
        if (on) {
            // A message queued before the first call has connects 0 and is kept here. One queued
            // after it has connects 1 and is erased when the next Connect raises the count to 2.
            ++mConnects;
            // Only what arrived before the first Connect outlives a Connect.
            std::erase_if(mEvents, [](const QueuedEvent &e) { return e.connects != 0; });
        }
        mDispatching = on;
        mWake = true;
    }
    mEventWake.notify_all();
    // Erasing may have made room. Called after the block because ResumeIfRoom takes mEventLock
    // itself and the mutex is not recursive.
    ResumeIfRoom();
}

void TAsyncMsgThread::SetSubjectScanner(SubjectTreeAsyncThread *scanner)
{
    mScanner = scanner;
}

void TAsyncMsgThread::AddMessagesWindow(Core::TMessagesWindowOffer *window)
{
    std::lock_guard<std::mutex> locker(mMessagesWindowsLock);
    if (!mMessagesWindows.contains(window))
        mMessagesWindows.append(window);
}

void TAsyncMsgThread::RemoveMessagesWindow(Core::TMessagesWindowOffer *window)
{
    // OfferUserMessage holds this lock while it calls the windows, so once this returns no offer
    // to the window is still running and none will follow. A window must therefore not add or
    // remove itself from inside OfferMessage.
    std::lock_guard<std::mutex> locker(mMessagesWindowsLock);
    mMessagesWindows.removeAll(window);
}

bool TAsyncMsgThread::QueueEvent(const ILKCollectionPtr &node)
{
    const quint64 generation = SessionGeneration();
    bool full = false;
    {
        std::lock_guard<std::mutex> locker(mEventLock);
        // Stamped on arrival with the session and the Connect count, by which DispatchEvent later
        // tells a stale message from a current one.
        mEvents.push_back(QueuedEvent{node, generation, mConnects});
        full = int(mEvents.size()) >= MaxQueuedEvents;
        if (full)
            mHeldBack = true;
    }
    mEventWake.notify_all();
    return full;
}

void TAsyncMsgThread::ResumeIfRoom()
{
    {
        std::lock_guard<std::mutex> locker(mEventLock);
        // Resuming has its own limit, ResumeQueuedEvents, apart from the MaxQueuedEvents that
        // starts the hold. Clearing mHeldBack under the lock lets one caller resume for each hold.
        if (!mHeldBack || int(mEvents.size()) > ResumeQueuedEvents)
            return;
        mHeldBack = false;
    }
    // Done with mEventLock released, so that QueueEvent can take it if messages arrive while
    // ResumeEvents runs. A connection without ILKEventFlow is left alone.
    const ILKCommunicationPtr communication = GetCommunication();
    if (auto *flow = dynamic_cast<ILKEventFlow *>(communication.get()))
        flow->ResumeEvents();
}

void TAsyncMsgThread::WaitForWork(qint64 now)
{
    // The next periodic job: the screen-saver check each second, the flush every 30 s.
    const qint64 dueSaver = 1000 - std::llabs(mLastSaverCheck - now);
    const qint64 dueFlush = 30000 - std::llabs(mLastFlush - now);
    // The extra millisecond is there because Execute tests for more than 1000, not for 1000
    // itself. With the last check at 5000 and now 5400, the saver is due in 600; waiting 601 ends
    // at 6001, and 1001 passes the test. An overdue job gives a negative figure, which the clamp
    // raises to 1.
    const qint64 waitMs = std::clamp<qint64>(std::min(dueSaver, dueFlush) + 1, 1, 1000);
    std::unique_lock<std::mutex> locker(mEventLock);
    // Queued messages end the wait only while dispatching is on; otherwise a waiting queue would
    // make the loop spin.
    mEventWake.wait_for(locker, std::chrono::milliseconds(waitMs), [this] {
        return mWake || Terminated() || (mDispatching && !mEvents.empty());
    });
    // Cleared under the lock after the wait, so a Wake that comes later stays set for the next
    // pass.
    mWake = false;
}

int TAsyncMsgThread::QueuedEventCount() const
{
    std::lock_guard<std::mutex> locker(mEventLock);
    return int(mEvents.size());
}

bool TAsyncMsgThread::WaitRegistered(int timeoutMs)
{
    return mRegistered.wait(timeoutMs);
}

void TAsyncMsgThread::Execute()
{
    // Stays 0 when there is no connection, and then nothing is unadvised at the end.
    int cookie = 0;
    if (const ILKCommunicationPtr communication = GetCommunication())
        cookie = communication->Advise(Tervax::AdviseAsyncMessages, mReceiver);
    // Set whether or not there was a connection, so WaitRegistered reports that the attempt is
    // over, not that it succeeded.
    mRegistered.set();

    while (!Terminated()) {
        try {
            // Shows one message per pass. The box holds this thread until it is closed, so a batch
            // of server messages gets its turn before the next box.
            if (PendingMessageCount() > 0)
                ShowQueuedUserMessage();
            qint64 now = tickCount();
            // The time is noted after the flush, so a flush that throws is tried again on the next
            // pass. The absolute difference also makes the job due when a replaced clock jumps
            // back.
            if (std::llabs(mLastFlush - now) > 30000) {
                FlushReadMarks(false);
                mLastFlush = now;
            }
            // Read again because the flush may have taken a while.
            now = tickCount();
            if (std::llabs(mLastSaverCheck - now) > 1000) {
                CheckScreenSaver();
                mLastSaverCheck = now;
            }
            // With user messages still pending the wait is skipped, and the next one is shown
            // without delay.
            if (PendingMessageCount() == 0)
                WaitForWork(tickCount());
            // One batch: what is queued now is handled back to back, in order; what comes
            // meanwhile waits for the next pass, after the user message and periodic jobs.
            for (int batch = QueuedEventCount(); batch > 0 && mDispatching && !Terminated(); --batch)
                DispatchEvent();
        } catch (...) {
            // A failed step drops the message being handled; the next pass goes on.
        }
    }

    if (cookie) {
        if (const ILKCommunicationPtr communication = GetCommunication())
            communication->Unadvise(cookie);
    }
}

void TAsyncMsgThread::DispatchEvent()
{
    QueuedEvent event;
    {
        std::lock_guard<std::mutex> locker(mEventLock);
        if (mEvents.empty())
            return;
        // Moved out under the lock and handled outside it, so that QueueEvent can go on adding
        // while a handler waits for the server.
        event = std::move(mEvents.front());
        mEvents.pop_front();
    }
    ResumeIfRoom();
    // A message of an older session than the current one is stale, unless it came before
    // any Connect.
    if (event.connects != 0 && event.generation != SessionGeneration())
        return;
    mCurrentGeneration = event.connects != 0 ? event.generation : 0;
    // Puts the generation back to 0 even when a handler throws, since Execute catches that and
    // goes on. Without it the window work of the periodic jobs would carry the session of an old
    // message.
    struct Reset {
        quint64 &g;
        ~Reset() { g = 0; }
    } reset{mCurrentGeneration};
    Dispatch(event);
}

void TAsyncMsgThread::Dispatch(const QueuedEvent &event)
{
    const ILKCollectionPtr &node = event.node;
    switch (intField(node, "Event")) {
    case 0:
    case 15:
        HandleNewText(node);
        break;
    case 5:
        HandleNewName(node);
        break;
    case 6:
        HandleIAmOn(node);
        break;
    case 7:
        AddEventLogLine("Database is syncronizing.");
        break;
    case 8:
        HandleLeaveConf(node);
        break;
    case 9:
        HandleLogin(node);
        break;
    case 12:
        HandleSendMessage(node);
        break;
    case 13:
        HandleLogout(node);
        break;
    case 14:
        HandleDeletedText(node);
        break;
    case 16:
        HandleNewRecipient(node);
        break;
    case 17:
        HandleSubRecipient(node);
        break;
    case 18:
        HandleNewMembership(node);
        break;
    default:
        break;
    }
}

// --- window hand-over -----------------------------------------------------------------------

void TAsyncMsgThread::OnWindow(const std::function<void()> &work)
{
    // Callers pass lambdas that capture their locals by reference, so this must not return while
    // the work can still run. Work that need not be waited for goes through PostToWindowThread and
    // captures nothing.
    Core::CallOnWindowThread(work, mCurrentGeneration);
}

void TAsyncMsgThread::AddEventLogLine(const QByteArray &line)
{
    OnWindow([&] { Core::ReadingWindow()->AddEventLogLine(line); });
}

void TAsyncMsgThread::PostUpdateConfList()
{
    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, mCurrentGeneration);
}

// --- the handlers ---------------------------------------------------------------------------

void TAsyncMsgThread::HandleNewText(const ILKCollectionPtr &node)
{
    // The destructor posts the list update on every way out, early returns and exceptions
    // included. Being declared first it runs after the other locals are gone, so the window thread
    // counts from finished caches, and mCurrentGeneration still belongs to this message.
    struct PostAtEnd {
        TAsyncMsgThread *thread;
        ~PostAtEnd() { thread->PostUpdateConfList(); }
    } postAtEnd{this};

    const int32_t textNo = intField(node, "text_no");
    auto status = std::make_shared<TextStatType>();
    DecodeTextStat(*status, node->GetNode("text_stat"));
    StoreTextStat(textNo, status);

    // Cached parents learn of their new comments and footnotes.
    status->ForEachMiscInfo<TMiscInfoGText>([textNo](TMiscInfoGText *link) {
        // The link is entered in the opposite direction on the other text: if new text 200 has a
        // TMiscInfoCommTo for 150, text 150 gets a TMiscInfoCommIn for 200. A parent that is not
        // cached is skipped, as there is no stored status to bring up to date.
        const bool footnote = dynamic_cast<TMiscInfoFootTo *>(link) != nullptr;
        const bool comment = dynamic_cast<TMiscInfoCommTo *>(link) != nullptr;
        if ((!footnote && !comment) || !HasTextStat(link->mTextNo))
            return;
        const TextStatPtr parent = GetTextStat(link->mTextNo);
        if (!parent)
            return;
        std::unique_ptr<TMiscInfoGText> back;
        if (footnote)
            back = std::make_unique<TMiscInfoFootIn>();
        else
            back = std::make_unique<TMiscInfoCommIn>();
        back->mTextNo = textNo;
        parent->AddMiscInfo(std::move(back));
    });

    bool trayAlert = false;
    bool soundAlert = false;
    const int32_t trayLevel = serverLevel("TrayPriTextLvl");
    const int32_t soundLevel = serverLevel("SoundPriTextLvl");
    bool received = false;
    status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *recipient) {
        const TLyskomMembershipPtr membership = GetMembership(recipient->mConfNo);
        if (!membership)
            return;
        received = true;
        if (IsConferenceCached(recipient->mConfNo)) {
            if (const TLyskomConferencePtr conference = GetConference(recipient->mConfNo)) {
                TLockableGuard guard(*conference);
                // From the fields as they are: loading here would hold the lock across a request.
                const qint64 highest = qint64(conference->mLowestLocalText) + conference->mTextCount - 1;
                // Lowest local number 101 with 50 texts gives 150 as the highest, so a text
                // arriving as 151 raises it and one arriving as 150 does not. The sum is made in
                // 64 bits so that it cannot overflow.
                if (highest < recipient->mLocalNo)
                    conference->SetHighestLocalNo(recipient->mLocalNo);
                conference->AddTextMapping(recipient->mLocalNo, textNo);
            }
        }
        int32_t priority = 0;
        {
            // The priority is copied out under the guard, which ends before the conference is
            // loaded, so no lock on the membership is held across a request.
            TLockableGuard guard(*membership);
            membership->mHasUnread = true;
            membership->mbDirty = true;
            priority = membership->mPriority;
        }
        // The conference list counts only from a loaded conference and asks the server for
        // nothing on the window thread: a conference whose first text this is gets loaded
        // here, with the name its row shows.
        if (const TLyskomConferencePtr conference = GetConference(recipient->mConfNo))
            conference->LoadFull();
        PrefetchConfNames({recipient->mConfNo});
        // One recipient above the level is enough. The comparison is strict: at level 100 a
        // conference of priority 100 stays quiet and one of 101 alerts.
        if (trayLevel < priority)
            trayAlert = true;
        if (soundLevel < priority)
            soundAlert = true;
    });

    // A text none of my memberships received has nothing to mark; judged anyway, a membership
    // put back meanwhile (memberships being reloaded) would have it marked read unseen.
    if (!received)
        return;
    // My own texts and filtered ones are marked read and leave here, before the prefetch and the
    // alerts.
    if (status->mAuthor == MyPersonNo.load() || FilterText(textNo)) {
        MarkTextRead(textNo, true);
        return;
    }
    PrefetchText(textNo);
    if (trayAlert && serverBool("TrayPriText"))
        OnWindow([] { Core::MainWindowAlerts()->ShowTrayIcon(1); });
    if (soundAlert && serverBool("SoundPriText"))
        Core::PostToWindowThread([] { Core::MainWindowAlerts()->Beep(); }, mCurrentGeneration);
}

void TAsyncMsgThread::HandleNewName(const ILKCollectionPtr &node)
{
    SetCachedName(intField(node, "conf_no"), node->GetValue("new_name").toByteArray());
}

void TAsyncMsgThread::HandleIAmOn(const ILKCollectionPtr &node)
{
    Core::StringWhoInfoType info;
    // The names are looked up before OnWindow, so the window thread gets a finished record and
    // does not wait for the server.
    info.PersonName = nameOf(intField(node, "info.person"));
    info.ConferenceName = nameOf(intField(node, "info.working_conference"));
    info.Session = intField(node, "info.session");
    info.WhatAmIDoing = node->GetValue("info.what_am_i_doing").toByteArray();
    info.UserName = node->GetValue("info.username").toByteArray();
    OnWindow([&] { Core::ActiveUsersHooks()->UpdateSessionActivity(info); });
}

void TAsyncMsgThread::HandleLeaveConf(const ILKCollectionPtr &node)
{
    const int32_t conference = intField(node, "conf_no");
    // One copy, so that the pause and the resume reach the same scanner even if SetSubjectScanner
    // changes it meanwhile. Both caches are changed between the two calls.
    SubjectTreeAsyncThread *scanner = mScanner;
    if (scanner)
        scanner->PauseScan(false);
    RemoveMembership(conference);
    RemoveConference(conference);
    if (scanner)
        scanner->ResumeScan();
    PostUpdateConfList();
}

void TAsyncMsgThread::HandleLogin(const ILKCollectionPtr &node)
{
    const int32_t person = intField(node, "pers_no");
    const int32_t session = intField(node, "session_no");
    // Without a session record PostNewSession is left out, but the log line below is still
    // written.
    if (const StaticSessionInfoPtr cached = GetStaticSessionInfo(session)) {
        // A copy: the cached record is read by other threads.
        StaticSessionInfoType info = *cached;
        info.Person = person;
        info.Session = session;
        OnWindow([&] { Core::ActiveUsersHooks()->PostNewSession(info); });
    }
    AddEventLogLine(nameOf(person) + " logged in.");
}

void TAsyncMsgThread::HandleLogout(const ILKCollectionPtr &node)
{
    const int32_t person = intField(node, "pers_no");
    const int32_t session = intField(node, "session_no");
    OnWindow([&] { Core::ActiveUsersHooks()->RemoveSession(session); });
    AddEventLogLine(nameOf(person) + " logged off.");
}

void TAsyncMsgThread::HandleDeletedText(const ILKCollectionPtr &node)
{
    struct PostAtEnd {
        TAsyncMsgThread *thread;
        ~PostAtEnd() { thread->PostUpdateConfList(); }
    } postAtEnd{this};

    const int32_t textNo = intField(node, "text_no");
    // The status comes with the message and is kept in a local: it serves to find the recipients
    // and linked texts, and is not stored, since the text is gone.
    TextStatType status;
    DecodeTextStat(status, node->GetNode("text_stat"));
    status.ForEachMiscInfo<TMiscInfoNormal>([](TMiscInfoNormal *recipient) {
        if (!IsConferenceCached(recipient->mConfNo))
            return;
        // Mapping the local number to 0 leaves it without a text, and marking it read keeps the
        // deleted text from counting as unread.
        if (const TLyskomConferencePtr conference = GetConference(recipient->mConfNo))
            conference->AddTextMapping(recipient->mLocalNo, 0);
        if (const TLyskomMembershipPtr membership = GetMembership(recipient->mConfNo))
            membership->MarkRead(recipient->mLocalNo, true);
    });
    // The statuses of linked texts may still name the deleted one. They are dropped as a whole,
    // not patched as in HandleNewText.
    status.ForEachMiscInfo<TMiscInfoGText>([](TMiscInfoGText *link) { InvalidateTextStat(link->mTextNo); });
    InvalidateTextStat(textNo);
    RemoveCachedText(textNo);
}

void TAsyncMsgThread::HandleNewRecipient(const ILKCollectionPtr &node)
{
    struct PostAtEnd {
        TAsyncMsgThread *thread;
        ~PostAtEnd() { thread->PostUpdateConfList(); }
    } postAtEnd{this};

    const int32_t textNo = intField(node, "text_no");
    const int32_t conferenceNo = intField(node, "conf_no");
    InvalidateTextStat(textNo);
    // The result is not used; the call loads the changed status again on this thread, ahead of the
    // windows that will ask for it.
    GetTextStat(textNo);
    if (IsConferenceCached(conferenceNo)) {
        if (const TLyskomConferencePtr conference = GetConference(conferenceNo))
            conference->Invalidate();
    }
    // Reached for a removed recipient too, as HandleSubRecipient ends by calling this handler.
    if (const TLyskomMembershipPtr membership = GetMembership(conferenceNo)) {
        {
            TLockableGuard guard(*membership);
            membership->mHasUnread = true;
            membership->mbDirty = true;
        }
        // Loaded again here, not by the conference list on the window thread.
        if (const TLyskomConferencePtr conference = GetConference(conferenceNo))
            conference->LoadFull();
        PrefetchConfNames({conferenceNo});
    }
}

void TAsyncMsgThread::HandleSubRecipient(const ILKCollectionPtr &node)
{
    const int32_t textNo = intField(node, "text_no");
    const int32_t conferenceNo = intField(node, "conf_no");
    if (IsConferenceCached(conferenceNo)) {
        // Looked up before HandleNewRecipient invalidates the conference and the text status. A
        // result of 0 means there is no local number to unmap or mark.
        const int32_t localNo = LocalNoInConf(conferenceNo, textNo);
        if (localNo != 0) {
            if (const TLyskomConferencePtr conference = GetConference(conferenceNo))
                conference->AddTextMapping(localNo, 0);
            if (const TLyskomMembershipPtr membership = GetMembership(conferenceNo))
                membership->MarkRead(localNo, true);
        }
    }
    // Does the reloading common to both events and also posts the list update, which is why this
    // handler has no PostAtEnd of its own.
    HandleNewRecipient(node);
}

void TAsyncMsgThread::HandleNewMembership(const ILKCollectionPtr &node)
{
    struct PostAtEnd {
        TAsyncMsgThread *thread;
        ~PostAtEnd() { thread->PostUpdateConfList(); }
    } postAtEnd{this};

    const int32_t person = intField(node, "pers_no");
    const int32_t conference = intField(node, "conf_no");
    if (person == MyPersonNo.load()) {
        // The handler takes just the person and the conference from the message, so the membership
        // starts with fixed values: priority 100 and nothing read. The fields are filled in before
        // PutMembership shares the object, so no guard is needed.
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = conference;
        membership->mPriority = 100;
        membership->iHighAllReadLMark = 0;
        membership->mHasUnread = true;
        membership->mbDirty = true;
        PutMembership(membership);
        // The conference list counts from a loaded conference only.
        if (const TLyskomConferencePtr object = GetConference(conference))
            object->LoadFull();
    }
    AddEventLogLine(nameOf(person) + " is now a member of " + nameOf(conference) + ".");
}

void TAsyncMsgThread::HandleSendMessage(const ILKCollectionPtr &node)
{
    const int32_t recipient = intField(node, "recipient");
    const int32_t sender = intField(node, "sender");
    // Resolved here, where waiting for the server holds up no window.
    const QByteArray recipientName = recipient == 0 ? QByteArray("Everyone") : nameOf(recipient);
    const QByteArray senderName = nameOf(sender);
    QByteArray text = node->GetValue("message").toByteArray();
    // The text goes on to the windows with carriage returns as its line ends.
    text.replace('\n', '\r');

    OfferUserMessage(sender, recipient, text, senderName, recipientName);

    // The test for 0 keeps a message to everyone from counting as personal should MyPersonNo be 0.
    // With SoundPersMsg alone set, a message to everyone or to a conference does not beep.
    const bool personal = recipient != 0 && recipient == MyPersonNo.load();
    if (serverBool("SoundAllMsg") || (serverBool("SoundPersMsg") && personal))
        Core::PostToWindowThread([] { Core::MainWindowAlerts()->Beep(); }, mCurrentGeneration);
    if (serverBool("TrayAllMsg") || (serverBool("TrayPersMsg") && personal))
        OnWindow([] { Core::MainWindowAlerts()->ShowTrayIcon(2); });
    if (serverBool("FocusAllMsg") || (serverBool("FocusPersMsg") && personal))
        OnWindow([] { Core::MainWindowAlerts()->BringToFront(); });
}

void TAsyncMsgThread::OfferUserMessage(int32_t sender, int32_t recipient, const QByteArray &text,
                                       const QByteArray &senderName, const QByteArray &recipientName)
{
    {
        std::lock_guard<std::mutex> locker(mMessagesWindowsLock);
        // In the first round a window can claim the message by returning true, and then nobody
        // else gets it. If none does, the second round offers it to all of them with false and
        // ignores the answers, and the main view shows it as well.
        for (Core::TMessagesWindowOffer *window : std::as_const(mMessagesWindows)) {
            if (window->OfferMessage(sender, recipient, true, text))
                return;
        }
        for (Core::TMessagesWindowOffer *window : std::as_const(mMessagesWindows))
            window->OfferMessage(sender, recipient, false, text);
    }
    // Taken before the hand-over, so that a busy window thread does not shift the time shown.
    const QDateTime now = QDateTime::currentDateTime();
    OnWindow([&] {
        const std::shared_ptr<Core::IUserMessageView> view = Core::UserMessageView();
        if (view->HasMainTextView())
            view->ShowUserMessage(text, sender, senderName, recipient, recipientName, now);
    });
}

// --- the side jobs ----------------------------------------------------------------------------

void TAsyncMsgThread::ShowQueuedUserMessage()
{
    QByteArray message = TakePendingMessage();
    // Empty when the message counted by Execute has been taken in the meantime.
    if (message.isEmpty())
        return;
    // The first byte chooses the icon and is cut off: "iSaved" shows "Saved" as information and
    // "!Failed" shows "Failed" as an error. Any other first byte is cut off too and gives no icon.
    const char kind = message.at(0);
    message.remove(0, 1);
    Core::PromptIcon icon = Core::PromptIcon::None;
    if (kind == 'i')
        icon = Core::PromptIcon::Information;
    else if (kind == '!')
        icon = Core::PromptIcon::Error;
    // The window layer shows it on the window thread; this thread waits until it is closed.
    Core::MessageBox("Ombrel", message, Core::PromptButtons::Ok, icon);
}

void TAsyncMsgThread::CheckScreenSaver()
{
    const bool running = Platform::screenSaverRunning();
    // mInactive remembers the state last acted on, so the work is done once when the saver starts
    // and once when it stops, not at each check.
    if (running && !mInactive) {
        // Index 7 is the "inactive" row of LyskomActivityTable; the 4 used on return is the "wait"
        // row.
        SetActivity(7);
        if (serverBool("AutoInactiveMsg"))
            OnWindow([] { Core::AwayHooks()->GoOffline(); });
        mInactive = true;
    } else if (!running && mInactive) {
        SetActivity(4);
        if (serverBool("AutoInactiveMsg"))
            OnWindow([] { Core::AwayHooks()->CloseOfflineWindow(); });
        mInactive = false;
    }
}
