// The subject scanner: a long-lived worker that walks a conference's unread texts in the
// reading order without marking anything read. For the conference on view it hands each
// text to the reading window's subject tree; for the queued conferences it only prefetches,
// so that reading them later needs no waiting.
//
// Pausing is one monitor: the worker starts a scan only while no pause is in force, and a
// pauser returns only once no scan runs, so a pause can never slip in between the
// worker's check and the start of its scan. Tree work is handed to the window thread in
// order and never waited for, so the window thread may wait for the worker.
#pragma once

#include "core/lyskommembership.h"

#include "core/synchronisation.h"
#include "platform/threads.h"

#include <QList>
#include <QMutex>

#include <atomic>
#include <cstdint>

class SubjectTreeAsyncThread : public Platform::Thread {
    Q_OBJECT
public:
    // Starts at once, paused (the pause counter is entered once).
    SubjectTreeAsyncThread();
    ~SubjectTreeAsyncThread() override;

    // With onlyWhenNotPaused and a pause already in force: nothing. Otherwise counts the
    // pause up and waits until no scan runs (on the window thread at most what its command
    // may still wait, see Core::TServerWaitBound). Returns the pause count.
    int PauseScan(bool onlyWhenNotPaused);
    // The two halves of PauseScan, for a caller that must not wait before it has stopped
    // other work: count the pause up (the same condition), then wait at most boundMs until
    // no scan runs; true when none runs.
    int BeginPause(bool onlyWhenNotPaused);
    bool WaitUntilIdle(int boundMs);
    void ResumeScan();
    // The scan in progress ends at its next step; unless a conference is requested, the
    // conference being scanned is scanned again from its start.
    void Restart();
    void QueueConferences(const QList<int32_t> &conferences);
    // When the conference is the one being scanned: pause, take every occurrence out of
    // the queue, end the scan in progress at its next step, resume. Does not wait.
    void ForgetConference(int32_t conference);
    // Terminate, and wake the worker from its idle poll.
    void Stop();

    int PauseCount() const;
    QList<int32_t> QueuedConferences() const;

    std::atomic<int32_t> RequestedConf{0};
    std::atomic<int32_t> ScanConf{0};
    std::atomic<int32_t> ViewedConf{0};
    // Set while the worker is between scans.
    TEvent mIdleEvent{true, true};
    TSyncronizer mPause;
    std::atomic<bool> mAbort{false};
    QList<int32_t> mQueue;
    mutable QMutex mQueueLock;

protected:
    void Execute() override;

private:
    bool ScanConference();
    // Before a pass: when the next unread text of the scan is not cached, fetches the
    // statuses and bodies of the next unread texts of this conference, and of the queued
    // conferences after it, in one batch (the text maps and the names likewise). A command
    // of the user's that is sent meanwhile waits for one batch at most.
    void PrefetchBatch(int32_t conference, TLyskomMembership &membership);
    bool Paused() const;
    // Waits (in 500 ms steps) until no pause is in force and marks the worker busy in the
    // same step; false when told to terminate.
    bool BeginScan();
    void EndScan();

    // Orders the pause count's changes against the worker's start of a scan.
    mutable QMutex mStateLock;
    std::atomic<int> mPauseCount{0};
    Platform::Event mWake{false, false};
};
