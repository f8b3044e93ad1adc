/*
 * Keeps the client's process-wide state behind small accessors. Start-up runs the registered
 * initialisers in two stages around a reset of the shared values; shutdown runs the finalisers
 * backwards and then drops the cache and communication objects. One mutex guards those two objects
 * and another the values filled at log-on, while the factory, person number and generation
 * counters are atomics. Registered callbacks have a lock of their own and are copied before they
 * run. CreateCache hands over whatever communication object exists at that moment, so
 * CreateCommunication belongs before it.
 */
#include "core/globals.h"

#include "core/usermessagequeue.h"
#include "platform/version.h"

#include <mutex>

#include <vector>

namespace {

std::atomic<ITervaxFactory *> g_factory{nullptr};

std::mutex g_objectsLock;
ILKCommunicationPtr g_communication; // CommunicationObject
ILKCachePtr g_cache;                 // CacheObject

std::mutex g_sessionLock;
ServerInfoType g_serverInfo;
ServerVersionInfoType g_serverVersion;
QList<int> g_acceptedAsyncMessages;
std::atomic<quint64> g_sessionGeneration{0};
// The last generation whose window work was ended. Both counters start at 0, so generation 0 is
// refused until a session generation has been started.
std::atomic<quint64> g_endedGeneration{0};

struct Registry {
    std::mutex lock;
    std::vector<std::function<void()>> caches;
    std::vector<std::function<void()>> configuration;
    std::vector<std::function<void()>> finalizers;
    std::vector<std::function<void()>> sessionReset;
};

// Built on first use, so registrations from static objects of other files are safe.
Registry &registry()
{
    static Registry r;
    return r;
}

// Returns a copy so that the callbacks run without the registry lock: a callback may register
// another one without deadlocking. An entry added to the same list during a run is not part of
// that run.
std::vector<std::function<void()>> copyOf(std::vector<std::function<void()>> Registry::*list)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.*list;
}

} // namespace

std::atomic<int> MyPersonNo{0};
bool AutoLogon = false;
QString AutoLogonProfile;
QByteArray VersionMajorText;
QByteArray VersionMinorText;

void SetTervaxFactory(ITervaxFactory *factory)
{
    g_factory.store(factory);
}

ITervaxFactory *GetTervaxFactory()
{
    return g_factory.load();
}

// --- communication and cache objects -------------------------------------------------

bool CreateCommunication()
{
    // Held across the factory call, so two threads cannot both find the pointer empty and create
    // two objects.
    std::unique_lock<std::mutex> lock(g_objectsLock);
    if (g_communication)
        return true;
    ITervaxFactory *factory = GetTervaxFactory();
    if (!factory)
        return false;
    g_communication = factory->CreateCommunication();
    return bool(g_communication);
}

ILKCommunicationPtr GetCommunication()
{
    std::unique_lock<std::mutex> lock(g_objectsLock);
    return g_communication;
}

bool CommunicationConnected()
{
    // Works on a local copy, so IsConnected runs without g_objectsLock held.
    const ILKCommunicationPtr communication = GetCommunication();
    return communication && communication->IsConnected();
}

void ReleaseCommunication()
{
    ILKCommunicationPtr released;
    {
        std::unique_lock<std::mutex> lock(g_objectsLock);
        // The swap empties the global in one step: later getters see null, and of two concurrent
        // releases only one gets the object to shut down.
        released.swap(g_communication);
    }
    // Outside the lock: shutting down joins the library's thread.
    if (released)
        released->Shutdown();
}

bool CreateCache()
{
    ITervaxFactory *factory = GetTervaxFactory();
    // Fetched before the lock below, because GetCommunication takes the same non-recursive mutex
    // and would deadlock inside it.
    const ILKCommunicationPtr communication = GetCommunication();
    std::unique_lock<std::mutex> lock(g_objectsLock);
    if (g_cache)
        return true;
    if (!factory)
        return false;
    ILKCachePtr cache = factory->CreateCache();
    if (!cache)
        return false;
    // The cache is published only after it has its communication object, so GetCache does not hand
    // out a half-prepared one.
    cache->SetCommunication(communication);
    g_cache = cache;
    return true;
}

ILKCachePtr GetCache()
{
    std::unique_lock<std::mutex> lock(g_objectsLock);
    return g_cache;
}

void ReleaseCache()
{
    // Declared outside the locked part so that the reference taken from g_cache is dropped after
    // the unlock.
    ILKCachePtr released;
    std::unique_lock<std::mutex> lock(g_objectsLock);
    released.swap(g_cache);
    lock.unlock();
}

// --- values the log-on fills ------------------------------------------------------------

ServerInfoType ServerInfo()
{
    std::lock_guard<std::mutex> lock(g_sessionLock);
    return g_serverInfo;
}

void SetServerInfo(const ServerInfoType &info)
{
    std::lock_guard<std::mutex> lock(g_sessionLock);
    g_serverInfo = info;
}

ServerVersionInfoType ServerVersion()
{
    std::lock_guard<std::mutex> lock(g_sessionLock);
    return g_serverVersion;
}

void SetServerVersion(const ServerVersionInfoType &version)
{
    std::lock_guard<std::mutex> lock(g_sessionLock);
    g_serverVersion = version;
}

QList<int> AcceptedAsyncMessages()
{
    std::lock_guard<std::mutex> lock(g_sessionLock);
    return g_acceptedAsyncMessages;
}

void SetAcceptedAsyncMessages(const QList<int> &messages)
{
    std::lock_guard<std::mutex> lock(g_sessionLock);
    g_acceptedAsyncMessages = messages;
}

QByteArray VersionMajorTextOf(int major)
{
    return QByteArray::number(major);
}

QByteArray VersionMinorTextOf(int minor, int release, int build)
{
    return QByteArray::number(minor) + QByteArray::number(release) + " (build " + QByteArray::number(build) + ')';
}

void ReadVersionTexts()
{
    const Platform::ProductVersion v = Platform::productVersion();
    VersionMajorText = VersionMajorTextOf(v.major);
    VersionMinorText = VersionMinorTextOf(v.minor, v.release, v.build);
}

// --- session generations -------------------------------------------------------------

quint64 SessionGeneration()
{
    return g_sessionGeneration.load();
}

void EndSessionWindowWork()
{
    g_endedGeneration.store(g_sessionGeneration.load());
}

bool SessionWindowWorkAllowed(quint64 generation)
{
    // If generation 3 is current and has been ended, 3 is refused. Once 4 starts, 4 passes because
    // the ended mark is still 3, and 3 now fails the first test.
    return generation == g_sessionGeneration.load() && generation != g_endedGeneration.load();
}

quint64 StartNewSessionGeneration()
{
    // Counting up comes first, so work of the older generation already compares as outdated while
    // the values below are being cleared.
    const quint64 generation = ++g_sessionGeneration;
    MyPersonNo.store(0);
    {
        std::lock_guard<std::mutex> lock(g_sessionLock);
        g_serverInfo = ServerInfoType();
        g_serverVersion = ServerVersionInfoType();
    }
    // Runs after g_sessionLock is released, so a hook may use the getters and setters above. Hooks
    // see the cleared values and the new generation number.
    for (const auto &hook : copyOf(&Registry::sessionReset))
        hook();
    return generation;
}

bool AddSessionResetHook(std::function<void()> hook)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.sessionReset.push_back(std::move(hook));
    return true;
}

// --- module initialisation -----------------------------------------------------------

bool RegisterCoreInitializer(CoreInitStage stage, std::function<void()> initializer)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    (stage == CoreInitStage::Caches ? r.caches : r.configuration).push_back(std::move(initializer));
    return true;
}

bool RegisterCoreFinalizer(std::function<void()> finalizer)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.finalizers.push_back(std::move(finalizer));
    return true;
}

void InitializeCoreModule()
{
    for (const auto &init : copyOf(&Registry::caches))
        init();
    ReadVersionTexts();
    AutoLogonProfile.clear();
    AutoLogon = false;
    UserMessageQueue.Clear();
    MyPersonNo.store(0);
    {
        std::lock_guard<std::mutex> lock(g_sessionLock);
        g_serverInfo = ServerInfoType();
        g_serverVersion = ServerVersionInfoType();
        g_acceptedAsyncMessages = QList<int>{0};
    }
    // This list is copied only now, so a configuration initialiser registered by a cache
    // initialiser still runs.
    for (const auto &init : copyOf(&Registry::configuration))
        init();
}

void FinalizeCoreModule()
{
    const auto finalizers = copyOf(&Registry::finalizers);
    // Reverse order lets a later registration, which may build on an earlier one, be taken down
    // first. The cache and communication objects are released only after this loop.
    for (auto it = finalizers.rbegin(); it != finalizers.rend(); ++it)
        (*it)();
    UserMessageQueue.Clear();
    ReleaseCache();
    ReleaseCommunication();
    AutoLogonProfile.clear();
    {
        std::lock_guard<std::mutex> lock(g_sessionLock);
        g_acceptedAsyncMessages.clear();
        g_serverVersion = ServerVersionInfoType();
    }
}
