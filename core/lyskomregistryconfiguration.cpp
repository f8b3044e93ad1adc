/*
 * Keeps the machine-local settings in a per-user INI file, where a registry-style key path selects
 * the root group or one configuration's subgroup. Reads try the selected group and then the root
 * group, while writes go to the selected group alone; each access runs under mLock with a settings
 * object of its own. Connection passwords go to the keyring instead, in a record that also names
 * the server, port and user they belong to. The last part scrambles password texts in place with a
 * running key that starts from the account name.
 */
#include "core/lyskomregistryconfiguration.h"

#include "core/requests.h"
#include "platform/cp1252.h"
#include "platform/keyring.h"

#include <QMutexLocker>
#include <QSettings>

#include <optional>

#include <pwd.h>
#include <unistd.h>

const QByteArray TLyskomRegistryConfiguration::RootKeyPath = "Software\\Nostel\\Ombrel\\0.x";

namespace {

const QString RootGroup = QStringLiteral("0.x");
// Written into a configuration's group when it is created, so that an empty configuration
// still exists in the file. No reader reads it.
const QString SubkeyMarker = QStringLiteral("_");

// QSettings treats a slash as a group separator, so a name containing one would land in another
// group. The marker's name is refused so that no setting can overwrite it.
bool IsValidValueName(const QByteArray &Name)
{
    return !Name.isEmpty() && !Name.contains('/') && !Name.contains('\\') && Name != SubkeyMarker.toUtf8();
}

// The settings group of a key path, none when the path names no key we keep.
std::optional<QString> GroupOfKeyPath(const QByteArray &Path)
{
    const QByteArray &root = TLyskomRegistryConfiguration::RootKeyPath;
    if (Path == root)
        return RootGroup;
    // The added backslash keeps a sibling such as "...\0.x2" from passing as a configuration. With
    // the root followed by "\Work", the name is "Work" and the group "0.x/Work".
    if (!Path.startsWith(root + '\\'))
        return std::nullopt;
    const QByteArray name = Path.mid(root.size() + 1);
    if (!TLyskomRegistryConfiguration::IsValidConfigurationName(name))
        return std::nullopt;
    if (name.isEmpty())
        return RootGroup;
    return RootGroup + QLatin1Char('/') + Platform::fromCp1252(name);
}

// Missing lets ReadString go on to the root group; Failed ends the search with the caller's
// Default.
enum class ReadOutcome { Found, Missing, Failed };

ReadOutcome ReadValue(QSettings &Settings, const QString &Key, QByteArray &Value)
{
    if (!Settings.contains(Key))
        return ReadOutcome::Missing;
    const QVariant value = Settings.value(Key);
    // Only texts are settings; a list or anything else written by hand is unreadable.
    if (value.typeId() != QMetaType::QString)
        return ReadOutcome::Failed;
    Value = Platform::toCp1252(value.toString());
    return ReadOutcome::Found;
}

void EnsureGroup(QSettings &Settings, const QString &Group)
{
    if (Group == RootGroup)
        return;
    const QString marker = Group + QLatin1Char('/') + SubkeyMarker;
    // Written only when absent, so that repeated reads do not rewrite the file. ReadString comes
    // through here too, so merely reading from a new configuration creates it.
    if (!Settings.contains(marker)) {
        Settings.setValue(marker, QString());
        Settings.sync();
    }
}

} // namespace

TLyskomRegistryConfiguration::TLyskomRegistryConfiguration() : mKeyPath(RootKeyPath) {}

TLyskomRegistryConfiguration::~TLyskomRegistryConfiguration() = default;

// A settings object per use, on the calling thread: one kept across threads would sync
// itself from its own thread's event loop, outside the lock. All of them share the file's
// contents in memory.
std::unique_ptr<QSettings> TLyskomRegistryConfiguration::OpenRegistry() const
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"),
                                       QStringLiteral("Ombrel"));
}

void TLyskomRegistryConfiguration::SetKey(const QByteArray &Path)
{
    QMutexLocker locker(&mLock);
    mKeyPath = Path;
    // These bindings belong to the configuration being left. The new key's bindings are not loaded
    // here.
    mKeymapping.Clear();
}

QByteArray TLyskomRegistryConfiguration::GetKey() const
{
    QMutexLocker locker(&mLock);
    return mKeyPath;
}

QByteArray TLyskomRegistryConfiguration::ReadString(const QByteArray &Name, const QByteArray &Default)
{
    QMutexLocker locker(&mLock);
    const bool onSubkey = mKeyPath != RootKeyPath;
    const std::optional<QString> group = GroupOfKeyPath(mKeyPath);
    if (!group || !IsValidValueName(Name))
        return Default;
    const std::unique_ptr<QSettings> registry = OpenRegistry();
    QSettings &settings = *registry;
    EnsureGroup(settings, *group);
    const QString name = Platform::fromCp1252(Name);
    QByteArray value;
    switch (ReadValue(settings, *group + QLatin1Char('/') + name, value)) {
    case ReadOutcome::Found:
        // A "Pwd" entry gives the empty text, not Default, and also ends the search before the
        // root group.
        return Name == "Pwd" ? QByteArray() : value;
    case ReadOutcome::Failed:
        return Default;
    case ReadOutcome::Missing:
        break;
    }
    if (!onSubkey)
        return Default;
    if (ReadValue(settings, RootGroup + QLatin1Char('/') + name, value) != ReadOutcome::Found)
        return Default;
    // A password found in the file (put there by hand) is never handed out, least of all
    // to another configuration.
    return Name == "Pwd" ? QByteArray() : value;
}

// An unusable key path or name drops the write silently. For "Pwd" an empty text is stored, which
// also replaces a value put there by hand in this group.
void TLyskomRegistryConfiguration::WriteString(const QByteArray &Name, const QByteArray &Value)
{
    QMutexLocker locker(&mLock);
    const std::optional<QString> group = GroupOfKeyPath(mKeyPath);
    if (!group || !IsValidValueName(Name))
        return;
    const std::unique_ptr<QSettings> registry = OpenRegistry();
    QSettings &settings = *registry;
    EnsureGroup(settings, *group);
    // A password never goes into this file.
    const QByteArray value = Name == "Pwd" ? QByteArray() : Value;
    settings.setValue(*group + QLatin1Char('/') + Platform::fromCp1252(Name), Platform::fromCp1252(value));
    settings.sync();
}

QByteArray TLyskomRegistryConfiguration::ConfigurationKeyPath(const QByteArray &Name)
{
    return Name.isEmpty() ? RootKeyPath : RootKeyPath + '\\' + Name;
}

bool TLyskomRegistryConfiguration::IsValidConfigurationName(const QByteArray &Name)
{
    // The empty name passes, because it stands for the root configuration; a caller that must not
    // touch the root has to test for it, as DeleteConfiguration does.
    return !Name.contains('/') && !Name.contains('\\');
}

QList<QByteArray> TLyskomRegistryConfiguration::ConfigurationNames()
{
    QMutexLocker locker(&mLock);
    const std::unique_ptr<QSettings> registry = OpenRegistry();
    QSettings &settings = *registry;
    // Inside the root group, childGroups gives the direct subgroups by their bare names. The
    // root's own settings are keys, not groups, and so do not appear.
    settings.beginGroup(RootGroup);
    const QStringList groups = settings.childGroups();
    settings.endGroup();
    QList<QByteArray> names;
    for (const QString &group : groups)
        names.append(Platform::toCp1252(group));
    return names;
}

bool TLyskomRegistryConfiguration::DeleteConfiguration(const QByteArray &Name)
{
    // With an empty name the key below would reduce to the root group, and remove takes everything
    // beneath a key, so all configurations would be lost.
    if (Name.isEmpty() || !IsValidConfigurationName(Name))
        return false;
    QMutexLocker locker(&mLock);
    const std::unique_ptr<QSettings> registry = OpenRegistry();
    QSettings &settings = *registry;
    // A configuration that does not exist is no error. Its saved password is in the keyring and
    // stays until ForgetConfigurationPassword is called.
    settings.remove(RootGroup + QLatin1Char('/') + Platform::fromCp1252(Name));
    settings.sync();
    return true;
}

// --- saved connection passwords -------------------------------------------------------

namespace {

// Kept apart from the keyring's other entries (such as the encryption pass phrase), which
// a configuration's name could otherwise overwrite; names never contain "/".
QString PasswordKey(const QByteArray &Name)
{
    return QStringLiteral("configuration/") + Platform::fromCp1252(Name);
}

QByteArray PackPasswordRecord(const QByteArray &Server, const QByteArray &Port, const QByteArray &User,
                              const QByteArray &Password)
{
    // Hollerith strings carry their own length, so the fields need no separators and may hold any
    // characters.
    return ToHollerith(Server) + ToHollerith(Port) + ToHollerith(User) + ToHollerith(Password);
}

bool UnpackPasswordRecord(const QByteArray &Record, QByteArray Fields[4])
{
    // Positions count from 1, hence the "- 1" when indexing. After four fields the position must
    // be one past the end, 21 for a record of 20 bytes, so trailing bytes make the record invalid.
    int position = 1;
    for (int i = 0; i < 4; ++i) {
        if (position > Record.size() || Record.at(position - 1) == ' ')
            return false;
        if (!ReadHollerith(Record, position, Fields[i]))
            return false;
    }
    return position == Record.size() + 1;
}

} // namespace

bool SaveConfigurationPassword(const QByteArray &Name, const QByteArray &Server, const QByteArray &Port,
                               const QByteArray &User, const QByteArray &Password)
{
    if (!TLyskomRegistryConfiguration::IsValidConfigurationName(Name))
        return false;
    return Platform::Keyring::writeSecret(PasswordKey(Name), PackPasswordRecord(Server, Port, User, Password));
}

bool ReadConfigurationPassword(const QByteArray &Name, const QByteArray &Server, const QByteArray &Port,
                               const QByteArray &User, QByteArray &Password)
{
    return TSavedPasswordRead(Name, Server, Port, User).Take(Password);
}

TSavedPasswordRead::TSavedPasswordRead(const QByteArray &Name, const QByteArray &Server, const QByteArray &Port,
                                       const QByteArray &User)
    : mServer(Server), mPort(Port), mUser(User)
{
    if (TLyskomRegistryConfiguration::IsValidConfigurationName(Name))
        mRead = Platform::Keyring::startRead(PasswordKey(Name));
}

bool TSavedPasswordRead::Take(QByteArray &Password, const std::function<bool()> &Stop)
{
    // Cleared first, so that every failure leaves the caller with an empty password.
    Password.clear();
    QByteArray record;
    if (!Platform::Keyring::takeRead(mRead, &record, Stop))
        return false;
    QByteArray fields[4];
    if (!UnpackPasswordRecord(record, fields))
        return false;
    // The password is given out only for the connection it was saved for: one saved with port
    // "4894" is refused when the configuration now says "4895".
    if (fields[0] != mServer || fields[1] != mPort || fields[2] != mUser)
        return false;
    Password = fields[3];
    return true;
}

bool ForgetConfigurationPassword(const QByteArray &Name)
{
    if (!TLyskomRegistryConfiguration::IsValidConfigurationName(Name))
        return false;
    return Platform::Keyring::deleteSecret(PasswordKey(Name));
}

// --- password scrambling ----------------------------------------------------------------

namespace {

quint8 RotateLeft(quint8 Value, int Bits)
{
    // The shift is done in int and the cast drops the bits above the byte, which the right shift
    // has brought round: 0x81 by 3 gives 0x0C.
    return quint8((Value << Bits) | (Value >> (8 - Bits)));
}

quint8 ScrambleKey(const QByteArray &AccountName)
{
    // For the account name "a" (0x61): 0xA7 ^ 0x61 is 0xC6, rotated by 3 it is 0x36, and adding
    // 0x3B gives 0x71.
    quint8 key = 0xA7;
    for (const char c : AccountName)
        key = quint8(RotateLeft(quint8(key ^ quint8(c)), 3) + 0x3B);
    return key;
}

// The key byte after one scrambled byte: both directions feed it the scrambled byte.
quint8 NextKey(quint8 Key, quint8 Scrambled)
{
    return quint8(RotateLeft(quint8(Key + Scrambled), 5) ^ 0x96);
}

} // namespace

// The length stays the same, but a byte equal to the key becomes zero, so the result must be
// handled by length. Under account "a" the text "aa" becomes 0x10 0xC7: the key starts at 0x71 and
// the first scrambled byte moves it to 0xA6.
void ScramblePassword(QByteArray &Text, const QByteArray &AccountName)
{
    quint8 key = ScrambleKey(AccountName);
    for (char &c : Text) {
        const quint8 scrambled = quint8(c) ^ key;
        c = char(scrambled);
        key = NextKey(key, scrambled);
    }
}

void UnscramblePassword(QByteArray &Text, const QByteArray &AccountName)
{
    quint8 key = ScrambleKey(AccountName);
    for (char &c : Text) {
        // Kept before c is overwritten, because the next key depends on the scrambled byte. A
        // different account name gives a wrong text, not an error.
        const quint8 scrambled = quint8(c);
        c = char(scrambled ^ key);
        key = NextKey(key, scrambled);
    }
}

void ScramblePassword(QByteArray &Text)
{
    ScramblePassword(Text, PasswordAccountName());
}

void UnscramblePassword(QByteArray &Text)
{
    UnscramblePassword(Text, PasswordAccountName());
}

QByteArray PasswordAccountName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit.
    if (size <= 0)
        size = 16384;
    QByteArray buffer(int(size), '\0');
    passwd entry {};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found
        || !found->pw_name)
        return QByteArray();
    // Copied here, since pw_name points into the local buffer.
    return QByteArray(found->pw_name);
}
