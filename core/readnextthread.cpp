#include "core/readnextthread.h"

#include "core/activity.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconference.h"
#include "core/readingwindow.h"
#include "core/readorder.h"
#include "core/requests.h"
#include "core/utilities.h"

#include <QMutex>

#include <exception>

namespace {

// Guards the worker pointer and the count of commands not yet ended.
QMutex workerLock;
TReadNextTextThread *worker = nullptr;
int pending = 0;

void stopWorkerAtExit()
{
    TReadNextTextThread::StopAll(5000);
    Platform::freeRetiredWorkers();
}

[[maybe_unused]] const bool registered = RegisterCoreFinalizer(&stopWorkerAtExit);

// The read-ahead's bound: statuses and bodies of at most this many texts at a time.
constexpr int ReadAheadTexts = 100;

} // namespace

TReadNextTextThread::~TReadNextTextThread() = default;

void TReadNextTextThread::Start(TCurrentReadStatus *readStatus)
{
    Command command{readStatus, CollectConferences(), SessionGeneration()};
    TReadNextTextThread *target = nullptr;
    {
        QMutexLocker locker(&workerLock);
        if (worker && (worker->Terminated() || worker->isFinished())) {
            // A worker that was asked to stop and has not ended yet is replaced; it is freed
            // once it has ended, and the close waits for it.
            Platform::retireWorker(worker);
            worker = nullptr;
        }
        if (!worker) {
            worker = new TReadNextTextThread;
            worker->start();
        }
        target = worker;
        ++pending;
        std::lock_guard<std::mutex> commandLocker(target->mCommandLock);
        target->mCommands.push_back(std::move(command));
    }
    target->mCommandReady.notify_one();
}

bool TReadNextTextThread::StopAll(int boundMs)
{
    TReadNextTextThread *stopping = nullptr;
    {
        QMutexLocker locker(&workerLock);
        stopping = std::exchange(worker, nullptr);
    }
    if (!stopping)
        return RunningCount() == 0;
    {
        std::lock_guard<std::mutex> commandLocker(stopping->mCommandLock);
        stopping->Terminate();
    }
    stopping->mCommandReady.notify_all();
    const bool ended = Platform::isWindowThread() ? Platform::waitLocally(stopping, boundMs)
                                                  : stopping->WaitFor(boundMs);
    if (ended) {
        delete stopping;
    } else {
        // Still inside a wait for the server: kept for a later StopAll to join and free, or,
        // when a new worker took its place, freed once it has ended.
        QMutexLocker locker(&workerLock);
        if (!worker)
            worker = stopping;
        else
            Platform::retireWorker(stopping);
    }
    return ended && RunningCount() == 0;
}

void TReadNextTextThread::RequestStop()
{
    QMutexLocker locker(&workerLock);
    if (!worker)
        return;
    {
        std::lock_guard<std::mutex> commandLocker(worker->mCommandLock);
        worker->Terminate();
    }
    worker->mCommandReady.notify_all();
}

int TReadNextTextThread::RunningCount()
{
    QMutexLocker locker(&workerLock);
    return pending;
}

bool TReadNextTextThread::Stopped() const
{
    return Terminated() || SessionGeneration() != mGeneration;
}

void TReadNextTextThread::Execute()
{
    for (;;) {
        Command command;
        {
            std::unique_lock<std::mutex> locker(mCommandLock);
            mCommandReady.wait(locker, [this] { return Terminated() || !mCommands.empty(); });
            if (mCommands.empty())
                return;
            command = std::move(mCommands.front());
            mCommands.pop_front();
        }
        // A command handed over after the stop request still ends the busy guard.
        RunCommand(std::move(command));
        QMutexLocker locker(&workerLock);
        --pending;
    }
}

void TReadNextTextThread::RunCommand(Command command)
{
    mReadStatus = command.readStatus;
    mConfList = std::move(command.conferences);
    mGeneration = command.generation;
    mConfItem = -1;
    try {
        if (!Terminated() && mReadStatus && mReadStatus->Claim()) {
            Body();
            mReadStatus->Release();
        }
    } catch (...) {
        if (mReadStatus)
            mReadStatus->Release();
        // The worker's failure ends the connection.
        Core::PostToWindowThread([] { Core::ReadingWindow()->Disconnect(); }, mGeneration);
    }
    mConfList.clear();
    mReadStatus = nullptr;
    Core::PostToWindowThread([] { Core::ReadingWindow()->EndBusy(); });
}

bool TReadNextTextThread::Body()
{
    SendUserActive();
    // A text that a filter took but that is still found (its marks did not hold) is not
    // taken again: the search in that conference ends.
    TSortedIntegerList filtered;
    while (!mConfList.isEmpty()) {
        if (Stopped())
            return false;
        const int32_t conference = mConfList.first();
        const TLyskomMembershipPtr membership = GetMembership(conference);
        if (!membership) {
            mConfList.removeFirst();
            continue;
        }
        if (mReadStatus->CurrentConf != conference) {
            mReadStatus->CurrentConf = conference;
            mReadStatus->SetCurrentText(0);
            mReadStatus->Clear();
        }
        // The texts ahead in the conference arrive together, not one round trip each; the
        // search below still decides what is read and in which order.
        Core::ReadAheadUnread(conference, *membership, ReadAheadTexts);
        int32_t found = -1;
        FindNextText(found, membership.get(), *mReadStatus, nullptr);
        while (found > 0 && FilterText(found)) {
            int index = 0;
            if (filtered.Find(found, index)) {
                found = -1;
                break;
            }
            filtered.Add(found);
            if (Stopped())
                return false;
            FindNextText(found, membership.get(), *mReadStatus, nullptr);
        }
        if (found > 0)
            return PresentText(found, conference);
        mConfList.removeFirst();
    }
    if (Stopped())
        return false;
    SetActivity(4); // "wait"
    // A failed get-time writes no line: an empty time would read as the server's answer.
    if (FetchServerTime()) {
        Core::PostToWindowThread(
            [time = mServerTime] {
                Core::ReadingWindow()->AddEventLogLine("The time is now " + time + " (according to the server)\r");
            },
            mGeneration);
    }
    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, mGeneration);
    return true;
}

bool TReadNextTextThread::PresentText(int32_t textNo, int32_t conference)
{
    PrefetchText(textNo);
    // One step on the window thread selects the conference and shows the text. The window
    // uses the position meanwhile, so the claim goes with the step and comes back after it:
    // a window command that was waiting for the window thread still finds the position
    // claimed and leaves it alone, and the text shown is the text marked read below.
    // The position moves to the text only as it is shown: a text that is not shown (a
    // stop, a lost link) leaves the reading where the user sees it.
    const Qt::HANDLE self = QThread::currentThreadId();
    TCurrentReadStatus *const position = mReadStatus;
    bool shown = false;
    const bool ran = Core::CallOnWindowThread(
        [&] {
            const Qt::HANDLE windowThread = QThread::currentThreadId();
            if (Stopped() || !position->TransferClaim(self, windowThread))
                return;
            const std::shared_ptr<Core::IReadingWindow> window = Core::ReadingWindow();
            if (window->CurrentConference() != conference) {
                const QList<QByteArray> captions = window->ConferenceItemCaptions();
                mConfItem = -1;
                for (int i = 0; i < captions.size(); ++i) {
                    if (StrToIntLax(captions[i]) == conference) {
                        mConfItem = i;
                        break;
                    }
                }
                SelectConferenceItem();
            }
            window->SelectTextNode(textNo);
            window->ShowText(textNo, true);
            position->SetCurrentText(textNo);
            shown = true;
            position->TransferClaim(windowThread, self);
        },
        mGeneration);
    // A text that was not shown is not marked read.
    if (!ran || !shown || Stopped())
        return false;
    MarkTextRead(textNo, true);
    const TLyskomMembershipPtr membership = GetMembership(conference);
    SetActivity(membership && membership->UnreadCount() > 0 ? 3 : 4); // "read" or "wait"
    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, mGeneration);
    return true;
}

QList<int32_t> TReadNextTextThread::CollectConferences()
{
    QList<int32_t> list;
    const std::shared_ptr<Core::IReadingWindow> window = Core::ReadingWindow();
    const QList<QByteArray> captions = window->ConferenceItemCaptions();
    const int selected = window->SelectedConferenceItem();
    if (selected >= 0 && selected < captions.size())
        list.append(StrToIntLax(captions[selected]));
    for (const QByteArray &caption : captions)
        list.append(StrToIntLax(caption));
    return list;
}

void TReadNextTextThread::SelectConferenceItem()
{
    if (mConfItem >= 0)
        Core::ReadingWindow()->SelectConferenceItem(mConfItem);
}

bool TReadNextTextThread::FetchServerTime()
{
    ILKTransactionPtr transaction;
    if (ExecuteRequest(35, QByteArray(), &transaction)) {
        mServerTime = DumpDateTime(DecodeLyskomTime(GetReplyValue(transaction, "result")));
        return true;
    }
    mServerTime.clear();
    return false;
}
