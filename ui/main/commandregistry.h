// Commands that windows above the main window provide: the conference and user dialogs,
// settings, messages, active users, text and conference properties, find, marked texts,
// statistics and the about box. Each window family registers its handlers once at start-up,
// before the windows are made; the main window, the reading window's host and the views'
// commands run them by name. A command without a handler is not available: the entry that
// would run it stays disabled. Called on the window thread only.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace Ui {

// The number is the command's text, conference or person; 0 when the caller has none, in
// which case the command asks for one where it needs one. ChangePresentation,
// SetMessageOfTheDay and RemoveMessageOfTheDay take -1 or -2 to ask for a person or a
// conference only.
using CommandHandler = std::function<void(int32_t number)>;

// An empty handler removes the command.
void RegisterCommand(const QByteArray &name, CommandHandler handler);
bool HasCommand(const QByteArray &name);
// Runs the command; false when none is registered under the name.
bool RunCommand(const QByteArray &name, int32_t number = 0);

// What a window family does when the session ends (the Disconnect command and the ordered
// close): close its windows or empty its lists. Run in the order registered.
void AddDisconnectHandler(std::function<void()> handler);
void RunDisconnectHandlers();

// What the user is asked before the program closes or the Disconnect command ends the
// session, so that nothing written and not sent goes without a word: the question gives
// false when the user wants to keep it, and then nothing closes. Without a question the
// answer is true. An empty question removes it.
void SetSessionEndQuestion(std::function<bool()> question);
bool ConfirmSessionEnd();

// The names in use.
namespace Commands {
// Conference and user commands.
inline constexpr char JoinConferenceDialog[] = "JoinConferenceDialog";
inline constexpr char LeaveConferenceDialog[] = "LeaveConferenceDialog";
inline constexpr char CreateNewUser[] = "CreateNewUser";
inline constexpr char CreateConferenceDialog[] = "CreateConferenceDialog";
inline constexpr char DeleteConferenceDialog[] = "DeleteConferenceDialog";
inline constexpr char ChangeNameDialog[] = "ChangeNameDialog";
inline constexpr char ChangePasswordDialog[] = "ChangePasswordDialog";
inline constexpr char AddMemberDialog[] = "AddMemberDialog";
inline constexpr char RemoveMemberDialog[] = "RemoveMemberDialog";
inline constexpr char GoToConference[] = "GoToConference";
// Conference information.
inline constexpr char SetUnread[] = "SetUnread";
inline constexpr char Postpone[] = "Postpone";
inline constexpr char ViewConferenceFAQ[] = "ViewConferenceFAQ";
inline constexpr char ViewPresentation[] = "ViewPresentation";
inline constexpr char WritePresentation[] = "WritePresentation";
inline constexpr char ChangePresentation[] = "ChangePresentation";
inline constexpr char ChangeFAQ[] = "ChangeFAQ";
inline constexpr char SetMessageOfTheDay[] = "SetMessageOfTheDay";
inline constexpr char RemoveMessageOfTheDay[] = "RemoveMessageOfTheDay";
inline constexpr char WriteMessageOfTheDay[] = "WriteMessageOfTheDay";
// Settings.
inline constexpr char Settings[] = "Settings";
inline constexpr char WindowSettings[] = "WindowSettings";
// Messages and active users.
inline constexpr char SendMessage[] = "SendMessage";
inline constexpr char ShowMessages[] = "ShowMessages";
inline constexpr char ShowActiveUsers[] = "ShowActiveUsers";
// Properties.
inline constexpr char TextProperties[] = "TextProperties";
inline constexpr char ConferenceProperties[] = "ConferenceProperties";
// Find and marked texts.
inline constexpr char FindText[] = "FindText";
inline constexpr char ViewMarkedTexts[] = "ViewMarkedTexts";
// Statistics.
inline constexpr char ShowStatistics[] = "ShowStatistics";
inline constexpr char ShowUserStatistics[] = "ShowUserStatistics";
inline constexpr char ShowConfStatistics[] = "ShowConfStatistics";
// About box.
inline constexpr char About[] = "About";
} // namespace Commands

} // namespace Ui
