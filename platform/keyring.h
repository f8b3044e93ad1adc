#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The desktop keyring (Secret Service), service "Ombrel". Every call waits at most 5 s; a
// keyring that does not answer in time counts as no keyring. Safe to call from any thread,
// the window thread included: the work runs on a thread of its own.
namespace Platform::Keyring {

// Starts connecting to the keyring without waiting (a read of an entry that is never
// written), so that a read soon after does not pay for the connection.
void prepare();

// True when a keyring answers (an entry that is absent still means it is there).
bool available();

// False when the entry is absent or the keyring is not available; *secret is then cleared.
bool readSecret(const QString &key, QByteArray *secret);

// A read handed to the keyring at once, to be taken later (from any thread): the caller goes
// on meanwhile. The 5 s bound counts from the start.
class PendingRead;
std::shared_ptr<PendingRead> startRead(const QString &key);
// As readSecret, for a read started earlier; each read is taken once (a second take, or a
// null read, gives false). With `stop`, the wait also ends (false) once it returns true.
bool takeRead(const std::shared_ptr<PendingRead> &read, QByteArray *secret,
              const std::function<bool()> &stop = {});

bool writeSecret(const QString &key, const QByteArray &secret);

// True when the entry is gone afterwards (also when there was none).
bool deleteSecret(const QString &key);

} // namespace Platform::Keyring
