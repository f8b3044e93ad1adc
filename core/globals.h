// Process-wide state of the client core: the communication and cache objects, the values
// the log-on fills for the rest of the program, the version texts and the module
// initialisation.
//
// Module initialisation: InitializeCoreModule() runs, in this order,
//   1. every initialiser registered for CoreInitStage::Caches (the caches),
//   2. ReadVersionTexts(),
//   3. resets AutoLogonProfile, AutoLogon, the user message queue, MyPersonNo, ServerInfo,
//      ServerVersion and AcceptedAsyncMessages (one element, 0),
//   4. every initialiser registered for CoreInitStage::Configuration (the server
//      configuration, then the registry configuration on its root key, in registration
//      order).
// Areas that own process-wide objects (the caches, RegistryConfiguration and
// ServerConfiguration) register their initialiser and finaliser from a static object in
// the translation unit that defines those objects, so a program that uses them also links
// their registration:
//     static const bool registered = RegisterCoreInitializer(CoreInitStage::Caches, &BuildCaches);
// FinalizeCoreModule() runs the registered finalisers in reverse order of registration,
// then releases the cache and communication objects (nothing when already released) and
// clears AutoLogonProfile, AcceptedAsyncMessages, ServerVersion and the message queue.
// Nothing relies on static destruction order.
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// The communications library's factory. app/main.cpp sets it after loading the library;
// tests set it to the factory of the library they link. Null until set.
void SetTervaxFactory(ITervaxFactory *factory);
ITervaxFactory *GetTervaxFactory();

// --- communication and cache objects -------------------------------------------------
// Each use of the server fetches the object afresh; no thread keeps the pointer across
// calls. After release both getters give null.

// Creates the communication object from the factory. False when there is no factory or
// the library gave no object. A second call while one exists does nothing (true).
bool CreateCommunication();
ILKCommunicationPtr GetCommunication();
// Whether there is a communication object and its connection is open.
bool CommunicationConnected();
// Shuts the object down (Shutdown) and forgets it; a copy still held elsewhere is then a
// closed object. Nothing when there is none.
void ReleaseCommunication();

// Creates the cache object and hands it the current communication object.
bool CreateCache();
ILKCachePtr GetCache();
void ReleaseCache();

// --- values the log-on fills ------------------------------------------------------------

// The six numbers of get-info-old, in their order.
struct ServerInfoType {
    int Version = 0;
    int ConfPresConf = 0;
    int PersPresConf = 0;
    int MotdConf = 0;
    int KomNewsConf = 0;
    int MotdOfLyskom = 0;
};

struct ServerVersionInfoType {
    int ProtocolVersion = 0;
    QByteArray ServerSoftware;
    QByteArray SoftwareVersion;
};

// The logged-on person, 0 before any log-on and after a new session generation started.
extern std::atomic<int> MyPersonNo;

// Read by many threads while the log-on writes them: the getters copy under a lock.
ServerInfoType ServerInfo();
void SetServerInfo(const ServerInfoType &info);
ServerVersionInfoType ServerVersion();
void SetServerVersion(const ServerVersionInfoType &version);
QList<int> AcceptedAsyncMessages();
void SetAcceptedAsyncMessages(const QList<int> &messages);

// Used on the window thread only.
extern bool AutoLogon;
extern QString AutoLogonProfile;

// Set once by ReadVersionTexts at start-up, read-only afterwards.
extern QByteArray VersionMajorText;
extern QByteArray VersionMinorText;
void ReadVersionTexts();
// The texts for a given version (0.4.5.127 gives "0" and "45 (build 127)").
QByteArray VersionMajorTextOf(int major);
QByteArray VersionMinorTextOf(int minor, int release, int build);

// --- session generations -------------------------------------------------------------
// Every log-on starts a new session generation. Work started for an older generation
// compares its remembered generation with SessionGeneration() and drops its result when
// they differ.
quint64 SessionGeneration();
// Counts the generation up, resets MyPersonNo, ServerInfo and ServerVersion, then runs the
// registered reset hooks (server configuration, caches) in registration order. Returns the
// new generation.
quint64 StartNewSessionGeneration();
bool AddSessionResetHook(std::function<void()> hook);
// The session is ending (Disconnect, close): work of the current generation that is handed
// to the window thread from now on is dropped, so that no worker shows or asks anything
// while the session winds down. The next generation is not affected.
void EndSessionWindowWork();
// True when work of `generation` may still reach the window thread.
bool SessionWindowWorkAllowed(quint64 generation);

// --- module initialisation -----------------------------------------------------------
enum class CoreInitStage { Caches, Configuration };
bool RegisterCoreInitializer(CoreInitStage stage, std::function<void()> initializer);
bool RegisterCoreFinalizer(std::function<void()> finalizer);
void InitializeCoreModule();
void FinalizeCoreModule();
