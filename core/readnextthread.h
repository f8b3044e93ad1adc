// The read-next worker. It finds the next unread text in the reading order, going through
// the conferences of the reading window's list (the selected one first, then list order),
// has the reading window show it, marks it read with its footnotes and sets the activity.
// When nothing is left it sets "wait" and writes the server's time to the events log (no
// line when the server's time could not be had).
//
// One long-lived thread carries out the read-next commands one after another, so a command
// costs no thread start; it waits for the window thread once per text shown. Shutdown asks
// it to stop and waits for it (StopAll); the next command starts it again.
#pragma once

#include "core/currentreadstatus.h"
#include "platform/threads.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class TReadNextTextThread : public Platform::Thread {
    Q_OBJECT
public:
    ~TReadNextTextThread() override;

    // The read-next command, on the window thread: collects the conferences from the reading
    // window and hands the command to the worker. The window's busy guard must be held; the
    // worker ends it. The position is the reading window's; the worker uses it while the
    // command runs and does not own it.
    static void Start(TCurrentReadStatus *readStatus);
    // Asks the worker to stop and waits (on the window thread, in a local loop) at most
    // boundMs for it; true when no command runs any more.
    static bool StopAll(int boundMs);
    // Asks the worker to stop without waiting: a command under way ends at its next step
    // and shows nothing more. StopAll then waits for it.
    static void RequestStop();
    // Commands handed over and not yet ended.
    static int RunningCount();

    // The command being carried out.
    TCurrentReadStatus *mReadStatus = nullptr;
    QList<int32_t> mConfList;
    QByteArray mServerTime;
    int mConfItem = -1; // index of the list item to select

protected:
    void Execute() override;

private:
    struct Command {
        TCurrentReadStatus *readStatus = nullptr;
        QList<int32_t> conferences;
        quint64 generation = 0;
    };

    TReadNextTextThread() = default;
    void RunCommand(Command command);
    bool Body();
    static QList<int32_t> CollectConferences();
    void SelectConferenceItem();
    // False (and the time empty) when the request failed.
    bool FetchServerTime();
    bool PresentText(int32_t textNo, int32_t conference);
    bool Stopped() const;

    std::mutex mCommandLock;
    std::condition_variable mCommandReady;
    std::deque<Command> mCommands;
    quint64 mGeneration = 0;
};
