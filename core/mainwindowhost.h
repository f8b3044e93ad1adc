// What the log-on needs of the main window: the connected state, the Disconnect command,
// the main window's timer, the settings to apply after the server-stored settings were
// loaded, and the write window for the user's presentation. The main window registers its
// implementation at start-up; until then, and in programs without windows, a default that
// does nothing stands in.
//
// Every method is called on the window thread only (workers reach it through
// CallOnWindowThread or PostToWindowThread, never holding a lock of the core).
#pragma once

#include <memory>

namespace Core {

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;

    // TMainForm.SetConnected: the result of a log-on (true: the session is usable).
    virtual void SetConnected(bool connected) {}
    // Enables the Disconnect command again; the log-on's last step on every outcome.
    virtual void EnableDisconnect() {}
    // Switches the main window's timer on after a successful log-on.
    virtual void StartTimer() {}
    // Posts WM_APPLYSETTINGS to the main window (the server-stored settings were loaded).
    virtual void PostApplySettings() {}
    // Opens the write window for the logged-on user's presentation.
    virtual void WritePresentation() {}
    // Shows the presentation of a conference or person and brings the reading window to
    // the front (the choose-name dialog's "Presentation").
    virtual void ShowPresentation(int conference) {}
};

// Registers the main window's implementation; null restores the default that does nothing.
void RegisterMainWindowHost(std::shared_ptr<IMainWindowHost> host);
// The registered implementation, never null.
std::shared_ptr<IMainWindowHost> MainWindowHost();

} // namespace Core
