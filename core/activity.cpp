/*
 * Tells the server what the session is doing and that its user is active, leaving out requests
 * that would come too soon or repeat the last text. SetActivity turns a table row into a stored
 * text and compares it with the one last sent; SendUserActive applies a time limit. Both update
 * their state and post under activityLock, and the hooks registered at start-up put that state
 * back.
 */
#include "core/activity.h"

#include "core/globals.h"
#include "core/lyskomserverconfiguration.h"
#include "core/requests.h"

#include <QByteArray>
#include <QMutex>

#include <chrono>

const LyskomActivities LyskomActivityTable[LyskomActivityCount] = {
    {"add", "Submitting a new text"},
    {"reread", "Looking back"},
    {"override", "Override"},
    {"read", "Reading"},
    {"wait", "Waiting"},
    {"write", "Writing"},
    {"writecomment", "Writing a comment"},
    {"inactive", "Inactive"},
};

namespace {

// Guards the text last sent and the time of the last user-active. The requests are posted
// under it too, so that two threads cannot send in the opposite order to their updates.
qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QMutex activityLock;
QByteArray lastActivityText = "*";
// Reads the steady clock directly, because activityClock is initialised after this variable.
qint64 lastUserActive = SteadyMilliseconds();
std::function<qint64()> activityClock;

// Callers hold activityLock, which also guards activityClock.
qint64 Now()
{
    return activityClock ? activityClock() : SteadyMilliseconds();
}

QByteArray StoredSetting(const QByteArray &name)
{
    return ServerConfiguration ? ServerConfiguration->ReadString(name, QByteArray()) : QByteArray();
}

const bool registered = [] {
    RegisterCoreInitializer(CoreInitStage::Caches, &Core::ResetActivityState);
    AddSessionResetHook(&Core::ResetLastActivity);
    return true;
}();

} // namespace

void SetActivity(int index)
{
    if (index < 0 || index >= LyskomActivityCount)
        return;
    QByteArray text = StoredSetting("Activity-override");
    if (text.isEmpty())
        text = StoredSetting(QByteArray("Activity-") + LyskomActivityTable[index].Key);
    QMutexLocker locker(&activityLock);
    // With no setting stored the text is empty, which still differs from the initial "*", so the
    // first call posts it.
    if (text == lastActivityText)
        return;
    lastActivityText = text;
    PostRequest(MakeRequest(4, ToHollerith(text)));
}

void SendUserActive()
{
    QMutexLocker locker(&activityLock);
    const qint64 now = Now();
    // With the last signal at 100000, a call at 129999 posts nothing and one at 130000 posts.
    if (qAbs(now - lastUserActive) < 30000)
        return;
    lastUserActive = now;
    PostRequest(MakeRequest(82));
}

namespace Core {

void ResetLastActivity()
{
    QMutexLocker locker(&activityLock);
    lastActivityText = "*";
}

void ResetActivityState()
{
    QMutexLocker locker(&activityLock);
    lastActivityText = "*";
    lastUserActive = Now();
}

void SetActivityClock(std::function<qint64()> clock)
{
    QMutexLocker locker(&activityLock);
    activityClock = std::move(clock);
}

} // namespace Core
