/*
 * Keeps one current implementation for each window interface, so that core code can call windows
 * without depending on them. The Register functions replace it and the getters hand out shared
 * ownership, so an object already fetched stays alive for its caller even if another is registered
 * meanwhile.
 */
#include "core/windowhooks.h"

#include <mutex>

namespace Core {

namespace {

template <typename T>
class Slot {
public:
    void set(std::shared_ptr<T> value)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_value = std::move(value);
    }
    std::shared_ptr<T> get()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Covers both a slot never set and one set to null. Creating the default under the lock
        // makes simultaneous callers share one instance.
        if (!m_value)
            m_value = std::make_shared<T>();
        return m_value;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<T> m_value;
};

Slot<IActiveUsersHooks> activeUsers;
Slot<IAwayHooks> away;
Slot<IUserMessageView> messageView;
Slot<IMainWindowAlerts> alerts;

} // namespace

void RegisterActiveUsersHooks(std::shared_ptr<IActiveUsersHooks> hooks) { activeUsers.set(std::move(hooks)); }
std::shared_ptr<IActiveUsersHooks> ActiveUsersHooks() { return activeUsers.get(); }
void RegisterAwayHooks(std::shared_ptr<IAwayHooks> hooks) { away.set(std::move(hooks)); }
std::shared_ptr<IAwayHooks> AwayHooks() { return away.get(); }
void RegisterUserMessageView(std::shared_ptr<IUserMessageView> view) { messageView.set(std::move(view)); }
std::shared_ptr<IUserMessageView> UserMessageView() { return messageView.get(); }
void RegisterMainWindowAlerts(std::shared_ptr<IMainWindowAlerts> hooks) { alerts.set(std::move(hooks)); }
std::shared_ptr<IMainWindowAlerts> MainWindowAlerts() { return alerts.get(); }

} // namespace Core
