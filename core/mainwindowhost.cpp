/*
 * Keeps the one shared host behind a lock, for registration and lookup from different threads.
 */
#include "core/mainwindowhost.h"

#include <QMutex>

namespace Core {

namespace {

QMutex hostLock;
std::shared_ptr<IMainWindowHost> registeredHost;

} // namespace

void RegisterMainWindowHost(std::shared_ptr<IMainWindowHost> host)
{
    QMutexLocker locker(&hostLock);
    registeredHost = std::move(host);
}

std::shared_ptr<IMainWindowHost> MainWindowHost()
{
    QMutexLocker locker(&hostLock);
    // Also reached after a null registration; the default made here stays until the next one.
    if (!registeredHost)
        registeredHost = std::make_shared<IMainWindowHost>();
    return registeredHost;
}

} // namespace Core
