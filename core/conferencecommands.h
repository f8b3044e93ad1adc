// What the conference and user commands do once the user has answered: one request each,
// its outcome reported through the user message queue, and the local state (memberships,
// conference objects, the subject scanner) brought in line with the server's. The dialogs
// that ask are the windows'. Every function runs on the window thread and waits for its
// reply.
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>
#include <QList>

struct LKLoginInfo;

#include <cstdint>

namespace Core {

// The conference type as eight "0"/"1" characters in Protocol A order: rd_prot when not
// open, original when comments are not allowed, secret, letterbox 0, allow_anonymous,
// forbid_secret and the two reserved bits 0.
QByteArray ConferenceTypeBits(bool open, bool allowComments, bool secret, bool allowAnonymous);

// create-conf-old; the new conference's number, 0 when refused ("Failed to create the
// conference").
int32_t CreateConference(const QByteArray &name, const QByteArray &typeBits);

// Leaves a conference of the logged-on person: the read marks waiting are sent first (and
// waited for), then sub-member. On success the subject scanner forgets the conference, the
// membership is marked deleted, the reading window rebuilds its list, the membership leaves
// the table and "Leave conference complete." is queued. A refusal is reported ("Failed to
// leave the conference") and changes nothing.
bool LeaveConference(int32_t conference);

// The local side of a membership that is gone: the subject scanner forgets the conference,
// the membership is marked deleted, the reading window rebuilds its list and the membership
// leaves the table.
void DropMembership(int32_t conference);

// delete-conf, change-name, set-passwd, add-member-old (priority 100, position 0) and
// sub-member for another person: "iSuccess!" and the like on success, the command's
// sentence with the server's error text on a refusal. The membership table is not touched
// by add and remove. A deleted conference of mine leaves my list (its read marks are sent
// first) and its object is dropped; a renamed one shows its new name everywhere.
bool DeleteConference(int32_t conference);
bool ChangeConferenceName(int32_t conference, const QByteArray &newName);
bool ChangePassword(int32_t person, const QByteArray &oldPassword, const QByteArray &newPassword);
// After my own password changed: when the keyring holds a password saved for the session's
// configuration, server, port and user, the new one replaces it there. True when replaced.
bool ReplaceSavedPassword(const LKLoginInfo &session, const QByteArray &newPassword);
bool AddMember(int32_t conference, int32_t person);
bool RemoveMember(int32_t conference, int32_t person);

// The answer to "How many unread?": a count of 0 or more, -1 for anything else.
int32_t ReadUnreadCount(const QByteArray &answer);
// The all-read mark that leaves only the last `unread` texts unread: highest - unread when
// 0 <= unread < highest and that is above the mark; otherwise the mark unchanged.
int32_t PostponedMark(int32_t highest, int32_t mark, int32_t unread);
// Postpones locally (nothing is sent): moves the membership's mark as PostponedMark says.
void PostponeReading(int32_t conference, int32_t unread);
// set-unread on the server (after the read marks waiting were sent, so that they cannot
// mark the texts read again), its outcome not examined; then the membership is read again
// (query-read-texts-old) and replaces the old one, keeping the old one's type and
// added-by fields, which that reply lacks. A failed reload leaves the old membership.
void SetUnreadOnServer(int32_t conference, int32_t unread);

// The FAQ texts of an aux-item list, in list order: the data of every faq-text item (tag
// 14) that is a text number. An item whose data is no number (or not above 0) is skipped.
QList<int32_t> FaqTextsOf(const ILKCollectionPtr &auxItems);
// get-conf-stat; false when it failed (failed, when given, receives the transaction).
bool ConferenceFaqTexts(int32_t conference, QList<int32_t> &texts, ILKTransactionPtr *failed = nullptr);

// set-etc-motd with text 0; on success the conference object is made afresh. A refusal is
// reported ("A error occured while adding text as Message Of The Day.").
bool RemoveMessageOfTheDay(int32_t conference);
// Drops the conference's object and puts a fresh, unloaded one in its place, so that its
// status is read again when next needed.
void ReloadConference(int32_t conference);

} // namespace Core
