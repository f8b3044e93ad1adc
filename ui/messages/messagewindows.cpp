/*
 * Ties the messages and active-users windows to the rest of the program: factories build them,
 * hooks and commands reach them later, and a connection sink tells both when the status changes.
 * Hooks and status updates look the window up at the moment of use and skip it when the lookup
 * gives null. The single connection subscription is made by the "MessagesForm" factory, serves
 * both windows and ends when that form is destroyed.
 */
#include "ui/messages/messagewindows.h"

#include "core/globals.h"
#include "core/readingwindow.h"
#include "core/windowhooks.h"
#include "platform/threads.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/main/menumerge.h"
#include "ui/messages/activeusersform.h"
#include "ui/messages/messagesform.h"

#include <QMdiArea>

namespace {

// The asynchronous dispatch's calls, on the window thread.
class ActiveUsersHooks : public Core::IActiveUsersHooks {
public:
    void UpdateSessionActivity(const Core::StringWhoInfoType &info) override
    {
        if (TActiveUsersForm *form = Ui::TheActiveUsersForm())
            form->UpdateSessionActivity(info);
    }
    void PostNewSession(const StaticSessionInfoType &info) override
    {
        if (TActiveUsersForm *form = Ui::TheActiveUsersForm())
            form->PostNewSession(info);
    }
    void RemoveSession(int32_t session) override
    {
        if (TActiveUsersForm *form = Ui::TheActiveUsersForm())
            form->RemoveSession(session);
    }
};

class AwayHooks : public Core::IAwayHooks {
public:
    void GoOffline() override
    {
        if (TMessagesForm *form = Ui::TheMessagesForm())
            form->GoOfflineActionExecute();
    }
    void CloseOfflineWindow() override
    {
        if (TMessagesForm *form = Ui::TheMessagesForm())
            form->CloseOfflineWindow();
    }
};

// Follows the connection for both windows: colours and the actions' state.
class ConnectionSink : public ILKEventSink {
public:
    int OnEvent(int, const ILKCollectionPtr &) override { return 0; }
    int OnStatus(int status) override
    {
        const bool connected = status == Tervax::StatusConnected;
        // Any other status leaves both windows as they are, so false below can only mean a lost
        // connection.
        if (status != Tervax::StatusConnected && status != Tervax::StatusConnectionLost)
            return 0;
        // Captures the flag alone and looks the windows up when the queued call runs, so one that
        // is missing by then is skipped.
        Core::PostToWindowThread([connected] {
            if (TMessagesForm *form = Ui::TheMessagesForm()) {
                form->SetConnected(connected);
                // Settings are applied again on connecting only; a lost connection changes just
                // the connected state.
                if (connected)
                    form->ApplySettings();
            }
            if (TActiveUsersForm *form = Ui::TheActiveUsersForm())
                form->SetConnected(connected);
        });
        return 0;
    }
};

// The cookie of the current subscription; 0 means there is none to give back.
int connectionCookie = 0;

void placeInMainWindow(QMainWindow *window, TMainForm *main)
{
    // Without a main window or its document area the form is left unpinned and keeps its own
    // menus.
    if (main && main->MdiArea()) {
        Ui::PinToDocumentArea(window, main->MdiArea(), true);
        Ui::MergeMenusWhileActive(window);
    }
}

} // namespace

namespace Ui {

TMessagesForm *TheMessagesForm()
{
    // The cast also gives null when the stored window is of another class, so callers need one
    // null check for both cases.
    return qobject_cast<TMessagesForm *>(MessagesForm.data());
}

TActiveUsersForm *TheActiveUsersForm()
{
    return qobject_cast<TActiveUsersForm *>(ActiveUsersForm.data());
}

void RegisterMessageWindows()
{
    RegisterChildWindowFactory("ActiveUsersForm", [](TMainForm *main) -> QWidget * {
        auto *form = new TActiveUsersForm(main);
        form->ApplySettings();
        placeInMainWindow(form, main);
        return form;
    });
    RegisterChildWindowFactory("MessagesForm", [](TMainForm *main) -> QWidget * {
        auto *form = new TMessagesForm(main, main ? main->AsyncMsgThread() : nullptr);
        form->ApplySettings();
        placeInMainWindow(form, main);
        if (const ILKCommunicationPtr communication = GetCommunication()) {
            // An earlier subscription is given back first; otherwise its sink would stay and each
            // status change would be handled twice.
            if (connectionCookie)
                communication->Unadvise(connectionCookie);
            connectionCookie = communication->Advise(Tervax::AdviseConnectionStatus, std::make_shared<ConnectionSink>());
        }
        QObject::connect(form, &QObject::destroyed, [] {
            if (connectionCookie) {
                if (const ILKCommunicationPtr communication = GetCommunication())
                    communication->Unadvise(connectionCookie);
                // Cleared even when no communication object is left, so the next form does not
                // give back a stale cookie.
                connectionCookie = 0;
            }
        });
        return form;
    });
    Core::RegisterActiveUsersHooks(std::make_shared<ActiveUsersHooks>());
    Core::RegisterAwayHooks(std::make_shared<AwayHooks>());

    RegisterCommand(Commands::SendMessage, [](int32_t) {
        // The target stays what it was.
        if (TMessagesForm *form = TheMessagesForm())
            form->FocusWriteArea();
    });
    RegisterCommand(Commands::ShowMessages, [](int32_t) { BringWindowToFront(TheMessagesForm()); });
    RegisterCommand(Commands::ShowActiveUsers, [](int32_t) { BringWindowToFront(TheActiveUsersForm()); });
    // Disconnecting updates the windows directly, without waiting for a status to pass through the
    // sink.
    AddDisconnectHandler([] {
        if (TActiveUsersForm *form = TheActiveUsersForm())
            form->SetConnected(false);
        if (TMessagesForm *form = TheMessagesForm())
            form->SetConnected(false);
    });
}

} // namespace Ui
