// The conference and user commands: join and leave, create a person or a conference,
// delete, rename, change a password, add and remove a member, go to a conference. Each asks
// in its dialog, sends its request through the core and reports through the user message
// queue. Names are asked with the name dialog of Core::WriteWindowOpener(); the
// create-conference, change-password and member dialogs are the prompt dialogs
// "create-conference", "change-password" and "conference-member" (so that the commands can
// be answered from a script); RegisterConferenceCommands registers their windows.
//
// Window thread only.
#pragma once

#include <cstdint>

namespace Ui {

// Registers every conference, user and conference-information command under its name in
// the command registry (Ui::Commands), and the dialogs above. Call before the windows are
// made. The number a command is run with is its conference or person; 0 asks. Commands
// that take a kind instead (ChangePresentation, SetMessageOfTheDay, RemoveMessageOfTheDay)
// read 0 as both kinds, -1 as persons, -2 as conferences, and a number above 0 as the
// conference or person to act on without asking. CreateNewUser asks first ("Unable to find
// this user...") only when run with a number above 0.
void RegisterConferenceCommands();

void JoinConferenceDialog();
void LeaveConferenceDialog(int32_t proposed);
bool CreateNewUser(bool askFirst, int32_t &person);
void CreateConferenceDialog();
// With a number above 0 the name dialog is left out.
void DeleteConferenceDialog(int32_t conference = 0);
void ChangeNameDialog(int32_t conference = 0);
// The picker starts with the person's name (0: the logged-on person).
void ChangePasswordDialog(int32_t person = 0);
void AddMemberDialog();
void RemoveMemberDialog();
void GoToConference(int32_t conference);

// The name dialog of the writing windows: the chosen number, -1 when cancelled.
int32_t AskName(const char *caption, int32_t initial, int kinds);

} // namespace Ui
