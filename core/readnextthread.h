// The read-next worker: one per read-next command. It finds the next unread text in the
// reading order, going through the conferences of the reading window's list (the selected
// one first, then list order), has the reading window show it, marks it read with its
// footnotes and sets the activity. When nothing is left it sets "wait" and writes the
// server's time to the events log. It ends by itself and frees itself; shutdown asks the
// running workers to stop and waits for them (StopAll).
#pragma once

#include "core/currentreadstatus.h"
#include "platform/threads.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

class TReadNextTextThread : public Platform::Thread {
    Q_OBJECT
public:
    // The reading window's position; the worker uses it while it runs and does not own it.
    // The window's busy guard must be held; the worker ends it.
    explicit TReadNextTextThread(TCurrentReadStatus *readStatus);
    ~TReadNextTextThread() override;

    // Creates a worker on the position and starts it (the read-next command). Call on the
    // window thread; the worker frees itself when its body has ended.
    static void Start(TCurrentReadStatus *readStatus);
    // Asks every running worker to stop and waits (on the window thread, in a local loop)
    // at most boundMs for all of them; true when none runs any more.
    static bool StopAll(int boundMs);
    static int RunningCount();

    TCurrentReadStatus *const mReadStatus;
    QList<int32_t> mConfList;
    QByteArray mServerTime;
    int mConfItem = -1; // index of the list item to select

protected:
    void Execute() override;

private:
    bool Body();
    // Runs a step on the window thread; false when it did not run (shutdown, a new
    // session): the worker then stops.
    bool OnWindowThread(const std::function<void()> &step);
    void CollectConferences();
    void SelectConferenceItem();
    void ShowFoundText();
    void LogServerTime();
    void FetchServerTime();
    bool PresentText(int32_t textNo, int32_t conference);
    bool Stopped() const;

    quint64 mGeneration = 0;
};
