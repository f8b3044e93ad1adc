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
#include <QSet>

#include <exception>

namespace {

QMutex runningLock;
QSet<TReadNextTextThread *> running;

} // namespace

TReadNextTextThread::TReadNextTextThread(TCurrentReadStatus *readStatus) : mReadStatus(readStatus)
{
    QMutexLocker locker(&runningLock);
    running.insert(this);
}

TReadNextTextThread::~TReadNextTextThread()
{
    QMutexLocker locker(&runningLock);
    running.remove(this);
}

void TReadNextTextThread::Start(TCurrentReadStatus *readStatus)
{
    auto *worker = new TReadNextTextThread(readStatus);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool TReadNextTextThread::StopAll(int boundMs)
{
    {
        QMutexLocker locker(&runningLock);
        for (TReadNextTextThread *worker : std::as_const(running))
            worker->Terminate();
    }
    return Platform::waitLocallyUntil([] { return RunningCount() == 0; }, boundMs);
}

int TReadNextTextThread::RunningCount()
{
    QMutexLocker locker(&runningLock);
    int count = 0;
    for (TReadNextTextThread *worker : std::as_const(running))
        if (!worker->isFinished())
            ++count;
    return count;
}

bool TReadNextTextThread::Stopped() const
{
    return Terminated() || SessionGeneration() != mGeneration;
}

bool TReadNextTextThread::OnWindowThread(const std::function<void()> &step)
{
    // The window thread may use the position while the worker waits for it here.
    mReadStatus->Release();
    const bool ran = Core::CallOnWindowThread(step, mGeneration);
    mReadStatus->Claim();
    return ran && !Stopped();
}

void TReadNextTextThread::Execute()
{
    mGeneration = SessionGeneration();
    try {
        if (mReadStatus && mReadStatus->Claim()) {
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
    Core::CallOnWindowThread([] { Core::ReadingWindow()->EndBusy(); });
}

bool TReadNextTextThread::Body()
{
    if (!OnWindowThread([this] { CollectConferences(); }))
        return false;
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
    FetchServerTime();
    if (!OnWindowThread([this] { LogServerTime(); }))
        return false;
    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, mGeneration);
    return true;
}

bool TReadNextTextThread::PresentText(int32_t textNo, int32_t conference)
{
    mReadStatus->SetCurrentText(textNo);
    PrefetchText(textNo);
    int32_t shownConference = 0;
    if (!OnWindowThread([&] { shownConference = Core::ReadingWindow()->CurrentConference(); }))
        return false;
    if (shownConference != conference) {
        if (!OnWindowThread([&] {
                const QList<QByteArray> captions = Core::ReadingWindow()->ConferenceItemCaptions();
                mConfItem = -1;
                for (int i = 0; i < captions.size(); ++i) {
                    if (StrToIntLax(captions[i]) == conference) {
                        mConfItem = i;
                        break;
                    }
                }
                SelectConferenceItem();
            }))
            return false;
    }
    // A text that was not shown is not marked read.
    if (!OnWindowThread([this] { ShowFoundText(); }))
        return false;
    MarkTextRead(textNo, true);
    const TLyskomMembershipPtr membership = GetMembership(conference);
    SetActivity(membership && membership->UnreadCount() > 0 ? 3 : 4); // "read" or "wait"
    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, mGeneration);
    return true;
}

void TReadNextTextThread::CollectConferences()
{
    mConfList.clear();
    const std::shared_ptr<Core::IReadingWindow> window = Core::ReadingWindow();
    const QList<QByteArray> captions = window->ConferenceItemCaptions();
    const int selected = window->SelectedConferenceItem();
    if (selected >= 0 && selected < captions.size())
        mConfList.append(StrToIntLax(captions[selected]));
    for (const QByteArray &caption : captions)
        mConfList.append(StrToIntLax(caption));
}

void TReadNextTextThread::SelectConferenceItem()
{
    if (mConfItem >= 0)
        Core::ReadingWindow()->SelectConferenceItem(mConfItem);
}

void TReadNextTextThread::ShowFoundText()
{
    const int32_t textNo = mReadStatus->CurrentText;
    const std::shared_ptr<Core::IReadingWindow> window = Core::ReadingWindow();
    window->SelectTextNode(textNo);
    window->ShowText(textNo, true);
}

void TReadNextTextThread::FetchServerTime()
{
    ILKTransactionPtr transaction;
    if (ExecuteRequest(35, QByteArray(), &transaction))
        mServerTime = DumpDateTime(DecodeLyskomTime(GetReplyValue(transaction, "result")));
    else
        mServerTime.clear();
}

void TReadNextTextThread::LogServerTime()
{
    Core::ReadingWindow()->AddEventLogLine("The time is now " + mServerTime + " (according to the server)\r");
}
