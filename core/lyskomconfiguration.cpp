/*
 * Turns flags, check-box states and key bindings into short texts and passes them to the virtual
 * WriteString and ReadString, so that a store only has to move texts. It also manages the two
 * process-wide stores: functions registered during static initialisation create them, free them
 * and empty the server one on a session reset.
 */
#include "core/lyskomconfiguration.h"

#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"

TLyskomRegistryConfiguration *RegistryConfiguration = nullptr;
TLyskomServerConfiguration *ServerConfiguration = nullptr;

namespace {

void CreateConfigurations()
{
    delete ServerConfiguration;
    ServerConfiguration = new TLyskomServerConfiguration;
    delete RegistryConfiguration;
    RegistryConfiguration = new TLyskomRegistryConfiguration;
    RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::RootKeyPath);
}

void FreeConfigurations()
{
    delete RegistryConfiguration;
    RegistryConfiguration = nullptr;
    delete ServerConfiguration;
    ServerConfiguration = nullptr;
}

// A new log-on must not see the previous person's server-stored settings.
void ResetServerConfiguration()
{
    if (ServerConfiguration)
        ServerConfiguration->Reset();
}

// The constant exists for its initialiser, which makes the registrations. The && chain stops at
// the first one that returns false.
const bool registered = RegisterCoreInitializer(CoreInitStage::Configuration, &CreateConfigurations)
                        && RegisterCoreFinalizer(&FreeConfigurations)
                        && AddSessionResetHook(&ResetServerConfiguration);

} // namespace

TLyskomConfiguration::TLyskomConfiguration() : mKeymapping(true) {}

TLyskomConfiguration::~TLyskomConfiguration() = default;

void TLyskomConfiguration::SaveKeymapping()
{
    QByteArray text;
    // Held only while the text is built, so the list is not locked during the store's write.
    mKeymapping.Lock();
    TSortedList::ToText(mKeymapping, text);
    mKeymapping.Unlock();
    WriteString("Keymapping2", text);
}

void TLyskomConfiguration::WriteBool(const QByteArray &Name, bool Value)
{
    WriteString(Name, Value ? "1" : "0");
}

void TLyskomConfiguration::WriteCheckBoxState(const QByteArray &Name, int State)
{
    switch (State) {
    case cbUnchecked:
        WriteString(Name, "0");
        break;
    case cbChecked:
        WriteString(Name, "1");
        break;
    case cbGrayed:
        // Reads back as the reader's Default, so the grayed state returns only to a reader that
        // passes cbGrayed.
        WriteString(Name, QByteArray(""));
        break;
    default:
        break;
    }
}

bool TLyskomConfiguration::ReadBool(const QByteArray &Name, bool Default)
{
    // A missing setting comes back empty, matches neither text below and so ends at Default.
    const QByteArray text = ReadString(Name, QByteArray());
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return Default;
}

int TLyskomConfiguration::ReadCheckBoxState(const QByteArray &Name, int Default)
{
    const QByteArray text = ReadString(Name, QByteArray());
    if (text == "0")
        return cbUnchecked;
    if (text == "1")
        return cbChecked;
    return Default;
}
