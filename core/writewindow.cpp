/*
 * Holds the one registered write-window opener behind a lock; callers get shared ownership, so
 * replacing it does not destroy an opener still in use.
 */
#include "core/writewindow.h"

#include <mutex>

namespace Core {

namespace {
std::mutex openerLock;
std::shared_ptr<IWriteWindowOpener> &opener()
{
    static std::shared_ptr<IWriteWindowOpener> instance = std::make_shared<IWriteWindowOpener>();
    return instance;
}
} // namespace

void RegisterWriteWindowOpener(std::shared_ptr<IWriteWindowOpener> value)
{
    std::lock_guard<std::mutex> guard(openerLock);
    // Null is replaced here, which lets the getter return the value unchecked.
    opener() = value ? std::move(value) : std::make_shared<IWriteWindowOpener>();
}

std::shared_ptr<IWriteWindowOpener> WriteWindowOpener()
{
    std::lock_guard<std::mutex> guard(openerLock);
    return opener();
}

} // namespace Core
