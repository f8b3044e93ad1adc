/*
 * Asks the server for the conferences or persons that fit a name or pattern and narrows the reply
 * to one number. Both public functions take the same path and differ only in the request number:
 * build the argument text, wait for the reply, copy out the matches, then settle on one or ask
 * through RunDialog. The outcome is written on every path.
 */
#include "core/namelookup.h"

#include "core/prompts.h"
#include "core/requests.h"

namespace Core {

// With only ctConferences set, the name is followed by " 0 1".
QByteArray LookupArguments(const QByteArray &name, TLKConfTypes kinds)
{
    return ToHollerith(name) + ' ' + BoolToText(kinds.testFlag(ctUsers)) + ' '
        + BoolToText(kinds.testFlag(ctConferences));
}

QList<ConfZInfoType> ReadConfZInfoList(const ILKCollectionPtr &list)
{
    QList<ConfZInfoType> matches;
    const int count = GetNodeCount(list);
    for (int i = 0; i < count; ++i) {
        const ILKCollectionPtr item = GetNodeItemNode(list, i);
        // An entry without a node is skipped, so the result can be shorter than count.
        if (!item)
            continue;
        ConfZInfoType match;
        match.name = GetNodeText(item, "name");
        match.rd_prot = GetNodeFlag(item, "type.rd_prot");
        match.original = GetNodeFlag(item, "type.original");
        match.secret = GetNodeFlag(item, "type.secret");
        match.letterbox = GetNodeFlag(item, "type.letterbox");
        match.conf_no = GetNodeInt(item, "conf_no");
        matches.append(match);
    }
    return matches;
}

} // namespace Core

namespace {

int32_t lookup(int request, const QByteArray &name, TLKConfTypes kinds, TLookupOutcome *outcome,
               ILKTransactionPtr *failed)
{
    // Takes the outcome when the caller passed none, so the assignments below need no null check.
    TLookupOutcome ignored;
    TLookupOutcome &result = outcome ? *outcome : ignored;
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(request, Core::LookupArguments(name, kinds), &transaction)) {
        result = TLookupOutcome::Failed;
        // Written only on this path; after any other outcome the caller's pointer is unchanged.
        if (failed)
            *failed = transaction;
        return -1;
    }
    const QList<ConfZInfoType> matches = Core::ReadConfZInfoList(GetReplyNode(transaction, "result"));
    if (matches.isEmpty()) {
        result = TLookupOutcome::NoMatch;
        return 0;
    }
    if (matches.size() == 1) {
        result = TLookupOutcome::Found;
        return matches.first().conf_no;
    }
    const Core::PromptReply reply = Core::RunDialog("choose-name", QVariant::fromValue(matches));
    if (reply.result != Core::PromptResult::Ok) {
        result = TLookupOutcome::Cancelled;
        return -1;
    }
    // toInt gives 0 for a value that holds no number, so Ok without a choice ends as NoMatch.
    const int32_t chosen = reply.value.toInt();
    result = chosen > 0 ? TLookupOutcome::Found : TLookupOutcome::NoMatch;
    return chosen;
}

} // namespace

int32_t LookupName(const QByteArray &name, TLKConfTypes kinds, TLookupOutcome *outcome, ILKTransactionPtr *failed)
{
    return lookup(76, name, kinds, outcome, failed);
}

int32_t LookupNameRegexp(const QByteArray &pattern, TLKConfTypes kinds, TLookupOutcome *outcome,
                         ILKTransactionPtr *failed)
{
    return lookup(74, pattern, kinds, outcome, failed);
}
