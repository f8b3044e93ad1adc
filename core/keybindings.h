// Commands of the reading window that typed key sequences run, their default bindings, and
// the lookup of what has been typed so far. Key sequences are Windows-1252 bytes and are
// compared exactly ("h" and "H" differ).
#pragma once

#include "core/sortedlist.h"

#include <QByteArray>

class TLyskomConfiguration;

struct LyskomUserCommands {
    int Id;
    const char *Key;
    const char *Description;
};

struct LyskomKeyboardShortcut {
    const char *Keys;
    int CommandId;
};

constexpr int LyskomUserCommandCount = 30;
constexpr int DefaultKeyboardShortcutCount = 22;
extern const LyskomUserCommands LyskomUserCommandTable[LyskomUserCommandCount];
extern const LyskomKeyboardShortcut DefaultKeyboardShortcuts[DefaultKeyboardShortcutCount];

// The command key of an Id, empty when the table has none.
QByteArray UserCommandKey(int Id);

// Fills List with the default bindings (sequence -> command key), after emptying it.
void SetDefaultKeyBindings(TSortedList &List);

// Reads "Keymapping2" from Configuration (empty default) into its binding list; an empty
// list then gets the default bindings, which are not written back.
void LoadKeyBindings(TLyskomConfiguration &Configuration);

// The Id of the command bound to exactly Typed; -1 when Typed is bound to a command key the
// table does not know, or when it is not bound but begins a longer binding; -2 otherwise.
// The first form consults ServerConfiguration's list.
int LookupKeyBinding(const QByteArray &Typed);
int LookupKeyBinding(const TSortedList &Bindings, const QByteArray &Typed);
