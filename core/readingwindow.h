// How the reading engine reaches the windows: the reading window (conference list, subject
// tree, showing a text, the busy guard), the events log and the main window's disconnect.
// The window layer registers its implementation at start-up; until then, and in programs
// without windows, a default that does nothing stands in.
//
// Every method of IReadingWindow is called on the window thread only. Workers reach it
// through CallOnWindowThread (waited for) or PostToWindowThread (queued in order, never
// waited for); neither is called while a lock of the core is held.
#pragma once

#include "core/lyskomtext.h"
#include "core/textstat.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace Core {

class IReadingWindow {
public:
    virtual ~IReadingWindow() = default;

    // The conference list: the caption of every item in list order (a caption holds the
    // conference number in decimal), the index of the selected item (-1: none), selecting
    // an item by index.
    virtual QList<QByteArray> ConferenceItemCaptions() { return {}; }
    virtual int SelectedConferenceItem() { return -1; }
    virtual void SelectConferenceItem(int index) {}
    // The conference of the selected row, 0 for none.
    virtual int CurrentConference() { return 0; }

    // Selects the subject-tree node of a text (nothing when it has none).
    virtual void SelectTextNode(int textNo) {}
    // Makes the text current and shows it.
    virtual void ShowText(int textNo, bool addToHistory) {}
    // Ends the busy guard that the read-next command took.
    virtual void EndBusy() {}
    // The handler of WM_UPDATECONFLIST: rebuilds the conference list.
    virtual void UpdateConferenceList() {}
    virtual void ClearSubjectTree() {}
    // Adds a text to the subject tree; a text without status or body is ignored.
    virtual void AddToSubjectTree(int textNo, const TextStatPtr &status, const TLyskomTextPtr &text) {}

    // The events log; the line gets its time stamp there.
    virtual void AddEventLogLine(const QByteArray &line) {}

    // The main window's disconnect command.
    virtual void Disconnect() {}
};

// Registers the windows' implementation; null restores the default that does nothing.
void RegisterReadingWindow(std::shared_ptr<IReadingWindow> window);
// The registered implementation, never null.
std::shared_ptr<IReadingWindow> ReadingWindow();

// Runs work on the window thread and waits for it (inline when already there). False when
// it was cancelled because shutdown has started, or when the session generation given
// (0: any) is no longer the current one or is ending (EndSessionWindowWork); the work then
// did not run.
bool CallOnWindowThread(const std::function<void()> &work, quint64 generation = 0);

// Queues work for the window thread without waiting; queued works run in the order they
// were queued. A work queued for a session generation (0: any) that has ended by the time
// it runs is dropped, and so is everything after shutdown has started. Without an
// application object (no window thread) the work runs at once.
void PostToWindowThread(std::function<void()> work, quint64 generation = 0);

} // namespace Core
