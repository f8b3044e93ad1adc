// The machine-local settings store. The key paths of the original registry layout map onto
// one settings file ($XDG_CONFIG_HOME/Nostel/Ombrel.ini): the root key
// "Software\Nostel\Ombrel\0.x" is the group "0.x" and a connection configuration's subkey
// (the root path, a backslash and the configuration's name) is the group "0.x/<name>".
// A value missing under a configuration is read from the root. Values are texts.
//
// Connection passwords are never stored here: "Pwd" is always written empty and reads as
// empty whatever the file holds; a saved password lives in the keyring together with the
// server, port and user it belongs to.
#pragma once

#include "core/lyskomconfiguration.h"

#include <QByteArray>
#include <QList>
#include <QRecursiveMutex>

#include <functional>
#include <memory>

namespace Platform::Keyring {
class PendingRead;
}

class QSettings;

class TLyskomRegistryConfiguration : public TLyskomConfiguration {
public:
    static const QByteArray RootKeyPath; // "Software\Nostel\Ombrel\0.x"

    TLyskomRegistryConfiguration();
    ~TLyskomRegistryConfiguration() override;

    void WriteString(const QByteArray &Name, const QByteArray &Value) override;
    QByteArray ReadString(const QByteArray &Name, const QByteArray &Default) override;

    // Makes Path the current key and empties the key-binding list. Nothing is opened until
    // the next read or write. A path that is neither the root nor a valid configuration's
    // subkey cannot be opened: reads give their defaults and writes are skipped.
    void SetKey(const QByteArray &Path);
    QByteArray GetKey() const;

    // The subkey path of a connection configuration; the empty name is the root.
    static QByteArray ConfigurationKeyPath(const QByteArray &Name);
    // Names may not contain "/" or "\" (they would nest groups in the settings file).
    static bool IsValidConfigurationName(const QByteArray &Name);
    // The names of the existing connection configurations, in the file's order.
    QList<QByteArray> ConfigurationNames();
    // Removes the configuration's subkey with its values; false for an invalid name.
    bool DeleteConfiguration(const QByteArray &Name);

private:
    std::unique_ptr<QSettings> OpenRegistry() const;

    QByteArray mKeyPath;
    mutable QRecursiveMutex mLock;
};

// --- saved connection passwords -------------------------------------------------------

// Saves Password in the keyring for the configuration Name together with its Server, Port
// and User. False when no keyring is available (nothing is saved then) or the name is
// invalid.
bool SaveConfigurationPassword(const QByteArray &Name, const QByteArray &Server, const QByteArray &Port,
                               const QByteArray &User, const QByteArray &Password);
// The configuration's own saved password, only when the server, port and user saved with it
// are still exactly these. Password is emptied otherwise.
bool ReadConfigurationPassword(const QByteArray &Name, const QByteArray &Server, const QByteArray &Port,
                               const QByteArray &User, QByteArray &Password);
// The same read started now and taken later, from any thread (the log-on takes it while it
// connects). Take gives what ReadConfigurationPassword would, once.
class TSavedPasswordRead {
public:
    TSavedPasswordRead(const QByteArray &Name, const QByteArray &Server, const QByteArray &Port,
                       const QByteArray &User);
    // Stop: looked at while waiting for the keyring; true ends the wait (false is returned).
    bool Take(QByteArray &Password, const std::function<bool()> &Stop = {});

private:
    std::shared_ptr<Platform::Keyring::PendingRead> mRead;
    QByteArray mServer, mPort, mUser;
};
// True when no saved password of that configuration remains.
bool ForgetConfigurationPassword(const QByteArray &Name);

// --- password scrambling ----------------------------------------------------------------
// A reversible in-place scrambling keyed by the account name the program runs under. It is
// no protection and nothing stored uses it.
void ScramblePassword(QByteArray &Text);
void UnscramblePassword(QByteArray &Text);
// The same with the account name given.
void ScramblePassword(QByteArray &Text, const QByteArray &AccountName);
void UnscramblePassword(QByteArray &Text, const QByteArray &AccountName);
// The process user's login name, empty when it cannot be read.
QByteArray PasswordAccountName();
