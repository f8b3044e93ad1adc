/*
 * Keeps one request and the outcome of its current send behind a single mutex. begin() clears the
 * outcome and hands out a number that complete() and fail() must present, while wait() sleeps
 * until the completion flag is set. When time runs out, WaitUnlock() completes the send itself
 * with a local error, so a reply that comes afterwards is refused.
 */
#include "transaction.h"

#include "collection.h"

#include <chrono>

namespace Tervax {

void Transaction::SetRequest(int number)
{
    std::lock_guard lock(m_mutex);
    m_request = number;
}

int Transaction::GetRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_request;
}

void Transaction::SetArguments(const QByteArray &arguments)
{
    std::lock_guard lock(m_mutex);
    m_arguments = arguments;
}

QByteArray Transaction::GetArguments() const
{
    std::lock_guard lock(m_mutex);
    return m_arguments;
}

ILKCollectionPtr Transaction::GetResponse() const
{
    std::lock_guard lock(m_mutex);
    return m_response;
}

void Transaction::SetNotifier(const ILKNotifierPtr &notifier)
{
    std::lock_guard lock(m_mutex);
    m_notifier = notifier;
}

bool Transaction::Failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void Transaction::Lock()
{
    std::lock_guard lock(m_mutex);
    m_locked = true;
}

bool Transaction::WaitUnlock(int ms)
{
    // Zero or a negative time polls once. True means completed, which includes failures; Failed()
    // tells them apart.
    if (wait(ms > 0 ? ms : 0))
        return true;
    std::lock_guard lock(m_mutex);
    m_locked = false;
    // wait() has released the mutex by now, so a reply can slip in before it is taken again; that
    // reply must not be overwritten.
    if (m_complete)
        return true; // the reply came in just now
    m_response = makeLocalError(TimedOut);
    m_failed = true;
    m_complete = true;
    m_done.notify_all();
    return false;
}

bool Transaction::IsComplete() const
{
    std::lock_guard lock(m_mutex);
    return m_complete;
}

quint64 Transaction::begin()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_complete = false;
    m_failed = false;
    m_response.reset();
    return m_generation;
}

bool Transaction::complete(quint64 generation, const ILKCollectionPtr &response, bool failed)
{
    {
        std::lock_guard lock(m_mutex);
        // If send 1 timed out and begin() returned 2, a reply carrying 1 stops here.
        if (generation != m_generation || m_complete)
            return false;
        m_response = response;
        m_failed = failed;
        m_complete = true;
        m_locked = false;
    }
    m_done.notify_all();
    return true;
}

bool Transaction::fail(quint64 generation, int code)
{
    return complete(generation, makeLocalError(code), true);
}

bool Transaction::wait(int ms) const
{
    std::unique_lock lock(m_mutex);
    // The predicate covers both a spurious wake-up and a completion that came before the wait.
    return m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_complete; });
}

quint64 Transaction::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

} // namespace Tervax
