#include "core/subjecttreeasyncthread.h"

#include "core/caches.h"
#include "core/currentreadstatus.h"
#include "core/globals.h"
#include "core/readingwindow.h"
#include "core/readorder.h"
#include "core/requests.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>

SubjectTreeAsyncThread::SubjectTreeAsyncThread()
{
    {
        QMutexLocker locker(&mStateLock);
        mPauseCount = mPause.Enter();
    }
    start();
}

SubjectTreeAsyncThread::~SubjectTreeAsyncThread()
{
    Stop();
    wait();
}

void SubjectTreeAsyncThread::Stop()
{
    Terminate();
    mWake.set();
}

int SubjectTreeAsyncThread::PauseScan(bool onlyWhenNotPaused)
{
    int count;
    {
        QMutexLocker locker(&mStateLock);
        if (onlyWhenNotPaused && mPauseCount > 0)
            return mPauseCount;
        count = mPause.Enter();
        mPauseCount = count;
    }
    // The window thread waits only within its command's bound: a scan stuck in a request
    // to a server that does not answer still ends at its next step, as the pause is in force.
    QElapsedTimer waited;
    waited.start();
    WaitUntilIdle(Platform::isWindowThread() ? Core::ServerWaitRemainingMs(Core::WindowWaitBoundMs)
                                             : Core::ServerWaitRemainingMs(-1));
    Core::ChargeServerWait(waited.elapsed());
    return count;
}

int SubjectTreeAsyncThread::BeginPause(bool onlyWhenNotPaused)
{
    QMutexLocker locker(&mStateLock);
    if (!onlyWhenNotPaused || mPauseCount == 0)
        mPauseCount = mPause.Enter();
    return mPauseCount;
}

bool SubjectTreeAsyncThread::WaitUntilIdle(int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto step = [&]() -> int {
        if (boundMs < 0)
            return 100;
        return int(std::clamp<qint64>(qint64(boundMs) - clock.elapsed(), 0, 100));
    };
    while (mIdleEvent.WaitFor(step()) != WAIT_OBJECT_0) {
        if (isFinished() || !isRunning())
            return true;
        if (boundMs >= 0 && clock.elapsed() >= boundMs)
            return false;
    }
    return true;
}

void SubjectTreeAsyncThread::ResumeScan()
{
    QMutexLocker locker(&mStateLock);
    mPauseCount = mPause.Leave();
}

int SubjectTreeAsyncThread::PauseCount() const
{
    return mPauseCount;
}

bool SubjectTreeAsyncThread::Paused() const
{
    return mPauseCount > 0;
}

void SubjectTreeAsyncThread::Restart()
{
    int32_t expected = 0;
    RequestedConf.compare_exchange_strong(expected, ScanConf.load());
    mAbort = true;
}

void SubjectTreeAsyncThread::QueueConferences(const QList<int32_t> &conferences)
{
    QMutexLocker locker(&mQueueLock);
    mQueue.append(conferences);
}

QList<int32_t> SubjectTreeAsyncThread::QueuedConferences() const
{
    QMutexLocker locker(&mQueueLock);
    return mQueue;
}

void SubjectTreeAsyncThread::ForgetConference(int32_t conference)
{
    if (conference != ScanConf)
        return;
    // Not waited for: the scan of that conference ends at its next step (the abort), and the
    // caller, which holds the scanner's registration, never waits on the server here.
    BeginPause(false);
    {
        QMutexLocker locker(&mQueueLock);
        mQueue.removeAll(conference);
    }
    mAbort = true;
    ResumeScan();
}

bool SubjectTreeAsyncThread::BeginScan()
{
    for (;;) {
        if (Terminated())
            return false;
        {
            QMutexLocker locker(&mStateLock);
            if (mPauseCount == 0) {
                mIdleEvent.ResetEvent();
                return true;
            }
        }
        mPause.WaitIdle(500);
    }
}

void SubjectTreeAsyncThread::EndScan()
{
    mIdleEvent.SetEvent();
}

void SubjectTreeAsyncThread::Execute()
{
    while (!Terminated()) {
        mIdleEvent.SetEvent();
        if (!BeginScan())
            break;
        mAbort = false;
        const int32_t requested = RequestedConf.exchange(0);
        if (requested != 0) {
            ScanConf = requested;
            ScanConference();
            EndScan();
            continue;
        }
        bool queued = false;
        int32_t next = 0;
        {
            QMutexLocker locker(&mQueueLock);
            if (!mQueue.isEmpty()) {
                queued = true;
                next = mQueue.first();
            }
        }
        if (!queued) {
            EndScan();
            mWake.wait(500);
            continue;
        }
        ScanConf = next;
        if (ScanConference()) {
            QMutexLocker locker(&mQueueLock);
            const qsizetype index = mQueue.indexOf(next);
            if (index >= 0)
                mQueue.removeAt(index);
        }
        EndScan();
    }
    mIdleEvent.SetEvent();
}

namespace {

// At most this many texts (a status and a body each) and conferences per batch: large
// enough that a whole log-on's worth of unread texts takes a few round trips, small enough
// that the memory in flight stays bounded and a pause waits for one batch only.
constexpr int BatchTexts = 2000;
constexpr int BatchConferences = 1000;

// The first unread text from the mark up, 0 when none or when the map cannot say.
int32_t FirstUnread(int32_t conference, TLyskomMembership &membership)
{
    QList<int32_t> first;
    Core::CollectUnreadTexts(conference, membership, 1, first);
    return first.value(0);
}

int32_t MarkOf(TLyskomMembership &membership)
{
    TLockableGuard guard(membership);
    return membership.iHighAllReadLMark;
}

} // namespace

void SubjectTreeAsyncThread::PrefetchBatch(int32_t conference, TLyskomMembership &membership)
{
    // Cheap when the batch before has it: the map and the status are cached.
    const int32_t next = FirstUnread(conference, membership);
    if (next <= 0 || HasTextStat(next))
        return;
    QList<int32_t> conferences{conference};
    {
        QMutexLocker locker(&mQueueLock);
        const qsizetype at = mQueue.indexOf(conference);
        for (qsizetype i = at + 1; at >= 0 && i < mQueue.size() && conferences.size() < BatchConferences; ++i)
            if (!conferences.contains(mQueue[i]))
                conferences.append(mQueue[i]);
    }
    // The real memberships of the conferences after this one: nothing is marked in them here.
    QList<TLyskomMembershipPtr> members{nullptr};
    QList<QPair<int32_t, int32_t>> maps{{conference, MarkOf(membership) + 1}};
    for (qsizetype i = 1; i < conferences.size(); ++i) {
        TLyskomMembershipPtr m = GetMembership(conferences[i]);
        members.append(m);
        if (m)
            maps.append({conferences[i], MarkOf(*m) + 1});
    }
    PrefetchTextMaps(maps);
    if (mAbort || Paused() || Terminated())
        return;
    QList<int32_t> texts;
    Core::CollectUnreadTexts(conference, membership, BatchTexts, texts);
    for (qsizetype i = 1; i < conferences.size() && texts.size() < BatchTexts; ++i)
        if (members[i])
            Core::CollectUnreadTexts(conferences[i], *members[i], BatchTexts - int(texts.size()), texts);
    PrefetchTextsAndStats(texts);
    if (mAbort || Paused() || Terminated())
        return;
    // The names shown with them, together.
    QList<int32_t> names;
    for (const int32_t text : std::as_const(texts)) {
        const TextStatPtr status = HasTextStat(text) ? GetTextStat(text) : nullptr;
        if (!status)
            continue;
        names.append(status->mAuthor);
        status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *recipient) {
            names.append(recipient->mConfNo);
            names.append(recipient->mSender);
        });
        status->ForEachMiscInfo<TMiscInfoCommTo>([&](TMiscInfoCommTo *link) { names.append(link->mSender); });
    }
    PrefetchConfNames(names);
}

bool SubjectTreeAsyncThread::ScanConference()
{
    const int32_t conference = ScanConf;
    const quint64 generation = SessionGeneration();
    const TLyskomConferencePtr object = GetConference(conference);
    const TLyskomMembershipPtr real = GetMembership(conference);
    if (!object || !real)
        return true;
    // Private copies: the scan marks nothing read in the real membership.
    TLyskomMembership membership;
    membership.Assign(*real);
    TCurrentReadStatus position;
    position.CurrentConf = conference;
    TSortedIntegerList skip;
    bool complete = true;
    if (Paused())
        return complete;
    if (conference == ViewedConf && !Paused())
        Core::PostToWindowThread([] { Core::ReadingWindow()->ClearSubjectTree(); }, generation);
    int32_t found = -1;
    do {
        if (mAbort || Paused() || Terminated()) {
            complete = false;
            break;
        }
        PrefetchBatch(conference, membership);
        if (mAbort || Paused() || Terminated()) {
            complete = false;
            break;
        }
        FindNextText(found, &membership, position, &skip);
        if (found <= 0)
            break;
        if (FilterText(found)) {
            // Dealt with: it is not found again in this scan, whatever its marks say.
            skip.Add(found);
            Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, generation);
            continue;
        }
        position.SetCurrentText(found);
        PrefetchText(found);
        skip.Add(found);
        const int32_t local = LocalNoInConf(conference, found);
        if (local > 0)
            membership.MarkRead(local, false);
        if (conference == ViewedConf) {
            if (Paused()) {
                complete = false;
                break;
            }
            TextStatPtr status = GetTextStat(found);
            TLyskomTextPtr text = GetText(found);
            Core::PostToWindowThread(
                [found, status = std::move(status), text = std::move(text)] {
                    Core::ReadingWindow()->AddToSubjectTree(found, status, text);
                },
                generation);
        }
    } while (!Paused() && found > 0);
    return complete;
}
