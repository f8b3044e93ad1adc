/*
 * Turns a reply tree into a list of plain session records by walking the children of its "result"
 * node, and joins client name and version into one text.
 */
#include "core/dynamicsessioninfo.h"

#include "core/requests.h"

QList<DynamicSessionInfo> ReadDynamicSessions(const ILKCollectionPtr &reply)
{
    QList<DynamicSessionInfo> sessions;
    const ILKCollectionPtr result = GetNodeChild(reply, "result");
    const int count = GetNodeCount(result);
    for (int i = 0; i < count; ++i) {
        const ILKCollectionPtr item = GetNodeItemNode(result, i);
        if (!item)
            continue;
        DynamicSessionInfo info;
        info.Session = GetNodeInt(item, "session");
        // An element dropped here or above leaves no gap in the list, so list positions need not
        // match the reply's element indexes.
        if (info.Session < 1)
            continue;
        info.Person = GetNodeInt(item, "person");
        // Made from the number just read, so both forms agree: person 7 gives "7".
        info.PersonText = QByteArray::number(info.Person);
        info.WorkingConference = GetNodeInt(item, "working_conference");
        info.WorkingConferenceText = QByteArray::number(info.WorkingConference);
        info.IdleTime = GetNodeInt(item, "idle_time");
        info.Invisible = GetNodeFlag(item, "flags.invisible");
        info.UserActiveUsed = GetNodeFlag(item, "flags.user_active_used");
        info.UserAbsent = GetNodeFlag(item, "flags.user_absent");
        info.WhatAmIDoing = GetNodeText(item, "what_am_i_doing");
        sessions.append(info);
    }
    return sessions;
}

QByteArray ClientVersionText(const StaticSessionInfoType &info)
{
    return info.ClientName + " (" + info.ClientVersion + ")";
}
