// Joining a conference and creating a person, used by the new-account step of the log-on
// and by the conference and user commands.
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>

#include <cstdint>

// Makes person (0: the logged-on person) a member of conference with priority 100. When the
// logged-on person already is one, queues "iYou are already a member of that conference" and
// sends nothing. A refusal is queued as "iFailed to join the conference" with the server's
// error text.
bool JoinConference(int32_t conference, int32_t person);
// create-person-old; on success person receives the new number, and the new person joins
// the server's presentation conferences and its news conference. A refusal is left to the
// caller.
// failed (when given) receives the refused create-person-old.
bool CreatePerson(const QByteArray &name, const QByteArray &password, int32_t &person,
                  ILKTransactionPtr *failed = nullptr);
