// The messages and active-users windows as the rest of the program reaches them.
#pragma once

class TActiveUsersForm;
class TMessagesForm;

namespace Ui {

// Registers the factories of the main window's "ActiveUsersForm" and "MessagesForm", the
// asynchronous dispatch's hooks into them (active-users rows, away mode), the commands
// SendMessage, ShowMessages and ShowActiveUsers, and what Disconnect does to them. Call
// before the application's windows are made.
void RegisterMessageWindows();

// The windows made at start-up; null before they exist or when another kind stands in.
TMessagesForm *TheMessagesForm();
TActiveUsersForm *TheActiveUsersForm();

} // namespace Ui
