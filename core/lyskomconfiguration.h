// Settings: named texts whose default is given by each reader. Two stores share this
// interface: the machine-local one (TLyskomRegistryConfiguration) and the personal one kept
// on the server in the user area (TLyskomServerConfiguration). Both also carry a list of
// key bindings.
#pragma once

#include "core/sortedlist.h"

#include <QByteArray>

// The three states of a check box.
enum TCheckBoxState : int { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

class TLyskomConfiguration {
public:
    TLyskomConfiguration();
    virtual ~TLyskomConfiguration();
    TLyskomConfiguration(const TLyskomConfiguration &) = delete;
    TLyskomConfiguration &operator=(const TLyskomConfiguration &) = delete;

    // Writes the key-binding list as "Keymapping2".
    virtual void SaveKeymapping();
    virtual void WriteString(const QByteArray &Name, const QByteArray &Value) = 0;
    // "1" or "0".
    virtual void WriteBool(const QByteArray &Name, bool Value);
    // "0", "1", or the empty text for grayed; any other state writes nothing.
    virtual void WriteCheckBoxState(const QByteArray &Name, int State);
    virtual QByteArray ReadString(const QByteArray &Name, const QByteArray &Default) = 0;
    // Exactly "1" is true and "0" false; anything else gives Default.
    virtual bool ReadBool(const QByteArray &Name, bool Default);
    // Exactly "0" is unchecked and "1" checked; anything else gives Default.
    virtual int ReadCheckBoxState(const QByteArray &Name, int Default);

    // Key sequence -> command key pairs, with a lock of its own.
    TSortedList mKeymapping;
};

class TLyskomRegistryConfiguration;
class TLyskomServerConfiguration;

// Process-wide, created by the core's module initialisation (the server configuration
// first, then the registry configuration on its root key) and freed by its finalisation.
// Every log-on starts a new session generation, which empties ServerConfiguration.
extern TLyskomRegistryConfiguration *RegistryConfiguration;
extern TLyskomServerConfiguration *ServerConfiguration;
