// One session of the who-is-on-dynamic reply, and the client text of a session's static
// facts, as the active-users window shows them.
#pragma once

#include "core/sessioninfo.h"

#include <tervax/tervax.h>

#include <QByteArray>
#include <QList>

#include <cstdint>

struct DynamicSessionInfo {
    int32_t Session = 0;
    int32_t Person = 0;
    int32_t WorkingConference = 0;
    int32_t IdleTime = 0; // seconds
    bool Invisible = false;
    bool UserActiveUsed = false;
    bool UserAbsent = false;
    QByteArray WhatAmIDoing;
    QByteArray PersonText;            // the person in decimal
    QByteArray WorkingConferenceText; // the working conference in decimal
};

// The sessions of a who-is-on-dynamic reply tree, in the reply's order; an element
// without a session number of 1 or more is left out.
QList<DynamicSessionInfo> ReadDynamicSessions(const ILKCollectionPtr &reply);

// Client name, " (", client version, ")".
QByteArray ClientVersionText(const StaticSessionInfoType &info);
