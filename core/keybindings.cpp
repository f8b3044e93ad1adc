/*
 * Maps typed key sequences to command numbers in two steps: a binding list gives the command key
 * for a sequence, and the command table gives the Id for that key. The list is filled from the
 * configuration's text or, when that yields no entries, from the default shortcuts. Lookups scan
 * the list under its own lock.
 */
#include "core/keybindings.h"

#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"

// Binding lists hold the Key text, not the Id, so after a Key is renamed, bindings that still
// carry the old text look up as -1.
const LyskomUserCommands LyskomUserCommandTable[LyskomUserCommandCount] = {
    {1, "readcomto", "Read commented text(s)"},
    {2, "writecom", "Write comment to"},
    {3, "writepcom", "Write personal comment to"},
    {4, "writefoot", "Write footnote to"},
    {5, "writetext", "Write a new text"},
    {6, "writeletter", "Write a new letter"},
    {7, "joinconf", "Join a conference"},
    {8, "readtext", "Show global text #"},
    {9, "findroot", "Find root text"},
    {10, "leaveconf", "Leave a conference"},
    {11, "setunread", "Read only the n'th last texts"},
    {12, "changeconfname", "Change the name of a conference"},
    {13, "skipcomments", "Skip over comments"},
    {14, "readnext", "Read next unread text"},
    {15, "showactive", "Show active users window"},
    {16, "creapers", "Create new user"},
    {17, "chngpwd", "Change password"},
    {18, "creaconf", "Create a new conference"},
    {19, "delconf", "Delete a conference"},
    {20, "viewcs", "View conference statistics"},
    {21, "viewps", "View user statistics"},
    {22, "addmember", "Add a user to a conference"},
    {23, "delmember", "Remove a user from a conference"},
    {24, "viewpres", "Read presentation"},
    {25, "readtopconf", "Read top conference"},
    {26, "gotoconf", "Go to a conference"},
    {27, "rereadcomm", "Read comments again"},
    {28, "deferread", "Postpone reading"},
    {29, "superskip", "Filter subject in this conference"},
    {30, "viewconffaq", "View FAQ for conference"},
};

// "\xe5" is the Windows-1252 byte of the letter a with ring.
const LyskomKeyboardShortcut DefaultKeyboardShortcuts[DefaultKeyboardShortcutCount] = {
    {"\xe5k", 1},   {"k", 2},  {"p", 3},        {"f", 4},   {"i", 5},       {"b", 6},
    {"m", 7},       {"\xe5 ", 8}, {"\xe5r", 9}, {"l", 10},  {"e", 11},      {"ccn", 12},
    {"h", 13},      {" ", 14}, {"v", 15},       {"\xe5p", 24}, {"t ", 25},  {"g", 26},
    {"\xe5t", 27},  {"sl", 28}, {"H", 29},      {"\xe5" "f", 30},
};

QByteArray UserCommandKey(int Id)
{
    for (const LyskomUserCommands &command : LyskomUserCommandTable) {
        if (command.Id == Id)
            return command.Key;
    }
    return QByteArray();
}

// Clearing and refilling happen under one lock, so a lookup does not meet a half-filled list.
// Commands 16 to 23 have no default sequence.
void SetDefaultKeyBindings(TSortedList &List)
{
    List.Lock();
    List.Clear();
    for (const LyskomKeyboardShortcut &shortcut : DefaultKeyboardShortcuts)
        List.Add(std::make_shared<TSortedStringStringItem>(shortcut.Keys, UserCommandKey(shortcut.CommandId)));
    List.Unlock();
}

void LoadKeyBindings(TLyskomConfiguration &Configuration)
{
    const QByteArray text = Configuration.ReadString("Keymapping2", QByteArray());
    TSortedList &list = Configuration.mKeymapping;
    // SetDefaultKeyBindings locks the same list again while this lock is held, so the list's lock
    // has to allow nesting within one thread.
    list.Lock();
    TSortedList::FromText(list, text);
    if (list.Count() == 0)
        SetDefaultKeyBindings(list);
    list.Unlock();
}

int LookupKeyBinding(const TSortedList &Bindings, const QByteArray &Typed)
{
    // With the default bindings, "sl" gives 28, "s" gives -1 because it begins "sl", and "x" gives
    // -2. An empty Typed begins every non-empty binding and so gives -1 when there is one.
    QByteArray matched;
    bool found = false;
    bool prefix = false;
    Bindings.Lock();
    for (int i = 0; i < Bindings.Count(); ++i) {
        const auto &item = static_cast<const TSortedStringStringItem &>(*Bindings.Get(i));
        if (item.mKey == Typed) {
            // Copied out so that the table search can run after the unlock.
            matched = item.mValue;
            found = true;
        } else if (Typed.size() < item.mKey.size() && item.mKey.startsWith(Typed)) {
            prefix = true;
        }
    }
    Bindings.Unlock();
    // An exact match wins over a longer binding: if "s" were bound as well, typing it would give
    // its command at once and "sl" could not be reached by typing on.
    if (found) {
        for (const LyskomUserCommands &command : LyskomUserCommandTable) {
            if (matched == command.Key)
                return command.Id;
        }
        return -1;
    }
    return prefix ? -1 : -2;
}

int LookupKeyBinding(const QByteArray &Typed)
{
    // Without a configuration the answer is the same as for an unbound sequence.
    if (!ServerConfiguration)
        return -2;
    return LookupKeyBinding(ServerConfiguration->mKeymapping, Typed);
}
