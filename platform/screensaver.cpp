/*
 * Asks the session bus whether a screen saver is active, unless a replacement query is set, which
 * then answers instead. The bus path makes two blocking calls, one for the service's owner and one
 * for its state, and gives false at the first step that fails. One mutex guards the replacement.
 */
#include "platform/screensaver.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <mutex>

namespace Platform {

namespace {

std::mutex queryLock;
std::function<bool()> replacedQuery;

const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");

bool askSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Asked by hand so that this call too is bounded.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    owner << serviceName;
    const QDBusMessage registered = bus.call(owner, QDBus::Block, ScreenSaverCallTimeoutMs);
    if (registered.type() != QDBusMessage::ReplyMessage || registered.arguments().size() != 1
        || !registered.arguments().first().toBool())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                       serviceName, QStringLiteral("GetActive"));
    // The bound applies per call: with both at 250 ms the caller can be held about 500 ms.
    const QDBusMessage reply = bus.call(call, QDBus::Block, ScreenSaverCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const QVariant value = reply.arguments().first();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

bool screenSaverRunning()
{
    std::function<bool()> query;
    {
        // Copied under the lock and called outside it, so that a query may itself call
        // setScreenSaverQuery without a deadlock.
        std::lock_guard<std::mutex> locker(queryLock);
        query = replacedQuery;
    }
    return query ? query() : askSessionBus();
}

void setScreenSaverQuery(std::function<bool()> query)
{
    std::lock_guard<std::mutex> locker(queryLock);
    replacedQuery = std::move(query);
}

} // namespace Platform
