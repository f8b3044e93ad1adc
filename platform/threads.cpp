/*
 * Runs workers that stop on request and carries their calls and messages to the window thread. A
 * worker's call is queued to the application object and the worker sleeps until the call is done
 * or cancelled; the window thread, when it waits in waitLocally, keeps an event loop turning so
 * that such calls still get through. One mutex and condition serve all these calls and the
 * shutdown flag, and starting shutdown releases the callers whose work has not begun. Workers
 * whose window has gone are kept in a locked list until they have ended.
 */
#include "platform/threads.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace Platform {

// --- Event ---------------------------------------------------------------------------------

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

// Sets do not add up: with automatic reset, two calls before anyone waits still let just one wait
// through.
void Event::set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    if (m_manualReset)
        m_condition.notify_all();
    else
        m_condition.notify_one();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool Event::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0)
        m_condition.wait(lock, [this] { return m_set; });
    else if (!m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; }))
        return false;
    // Cleared under the lock that saw it set, so one automatic set cannot let two waiters through.
    if (!m_manualReset)
        m_set = false;
    return true;
}

bool Event::isSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

// --- Thread --------------------------------------------------------------------------------

Thread::Thread(QObject *parent) : QThread(parent) {}

Thread::~Thread()
{
    Terminate();
    wait();
}

void Thread::Terminate()
{
    // The flag goes up before the hook runs, so that a thread woken by TerminateRequested() finds
    // Terminated() true.
    m_terminated.store(true);
    requestInterruption();
    TerminateRequested();
}

bool Thread::Terminated() const
{
    return m_terminated.load();
}

bool Thread::WaitFor(int timeoutMs)
{
    if (timeoutMs < 0)
        return wait();
    return wait(QDeadlineTimer(timeoutMs));
}

// QThread::wait is not virtual, so a call through a QThread pointer misses this mark; waitLocally
// therefore calls handOverAcquire itself.
bool Thread::wait(QDeadlineTimer deadline)
{
    const bool ended = QThread::wait(deadline);
    if (ended)
        handOverAcquire(static_cast<QThread *>(this));
    return ended;
}

#if defined(__SANITIZE_THREAD__)
namespace {
// Deleted by Qt after run() has returned and finished() has been emitted (which reads the
// thread object in Qt's own code): marks the thread's end once more, later.
class EndMark : public QObject {
public:
    explicit EndMark(QThread *thread) : m_thread(thread) {}
    ~EndMark() override { handOverRelease(m_thread); }

private:
    QThread *m_thread;
};
} // namespace
#endif

void Thread::run()
{
    Execute();
    // Everything the thread did happens before a wait that sees it ended.
    handOverRelease(static_cast<QThread *>(this));
#if defined(__SANITIZE_THREAD__)
    (new EndMark(this))->deleteLater();
#endif
}

// --- the window thread ---------------------------------------------------------------------

namespace {

// Moves from Pending to Running to Done, or from Pending to Cancelled, and only under
// g_handOverMutex.
enum class CallState { Pending, Running, Done, Cancelled };

struct HandOver {
    std::function<void()> work;
    CallState state = CallState::Pending;
};

std::mutex g_handOverMutex;
// Shared by all waiting calls, so wake-ups use notify_all: notify_one could wake the caller of a
// different call and leave the right one asleep.
std::condition_variable g_handOverCondition;
bool g_shutdown = false;

} // namespace

bool isWindowThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

RunResult runOnWindowThread(const std::function<void()> &work)
{
    {
        std::lock_guard<std::mutex> lock(g_handOverMutex);
        if (g_shutdown)
            return RunResult::Cancelled;
    }
    if (isWindowThread()) {
        work();
        return RunResult::Done;
    }

    // Shared with the queued functor, because a cancelled caller returns while the functor may
    // still be in Qt's queue.
    auto call = std::make_shared<HandOver>();
    call->work = work;
    handOverPost(QCoreApplication::instance()->thread(), [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [call] {
                handOverAcquire(QThread::currentThread());
                {
                    std::lock_guard<std::mutex> lock(g_handOverMutex);
                    if (call->state != CallState::Pending || g_shutdown) {
                        call->state = CallState::Cancelled;
                        g_handOverCondition.notify_all();
                        return;
                    }
                    call->state = CallState::Running;
                }
                // Run without the lock, so that the work can itself call runOnWindowThread or
                // beginShutdown.
                call->work();
                std::lock_guard<std::mutex> lock(g_handOverMutex);
                call->state = CallState::Done;
                g_handOverCondition.notify_all();
            },
            Qt::QueuedConnection);
    });

    std::unique_lock<std::mutex> lock(g_handOverMutex);
    // Shutdown frees a caller only while its call is Pending. Once Running, the caller stays until
    // Done, because the work may use references into the caller's stack, as runOnWindowThreadFor's
    // does.
    g_handOverCondition.wait(lock, [&] {
        return call->state == CallState::Done || call->state == CallState::Cancelled
            || (g_shutdown && call->state == CallState::Pending);
    });
    if (call->state == CallState::Done)
        return RunResult::Done;
    // Not run, and it never will be: the queued call sees the state and does nothing.
    call->state = CallState::Cancelled;
    return RunResult::Cancelled;
}

void beginShutdown()
{
    std::lock_guard<std::mutex> lock(g_handOverMutex);
    g_shutdown = true;
    g_handOverCondition.notify_all();
}

bool shutdownStarted()
{
    std::lock_guard<std::mutex> lock(g_handOverMutex);
    return g_shutdown;
}

void resetShutdownState()
{
    std::lock_guard<std::mutex> lock(g_handOverMutex);
    g_shutdown = false;
}

bool waitLocally(QThread *worker, int boundMs)
{
    if (!worker)
        return true;
    // finished() is emitted just before the thread ends, so the loop watches isFinished();
    // the signal only wakes it at once instead of at its next tick.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    bool woken = false;
    // Connected by name, so that the slot lives in Qt's own code: the worker's thread emits
    // finished() and may free the connection, which the thread sanitizer cannot see.
    const QMetaObject::Connection wake =
        QObject::connect(worker, SIGNAL(finished()), &loop, SLOT(quit()), Qt::QueuedConnection);
    const auto ended = [worker] { return worker->isFinished() || !worker->isRunning(); };
    while (!ended()) {
        const qint64 left = qint64(boundMs) - clock.elapsed();
        if (left <= 0)
            break;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Before finished() arrives the loop looks every 10 ms, afterwards every 1 ms, as the
        // thread is about to end; with 4 ms left the tick is 4 or 1.
        tick.start(int(qMin<qint64>(left, woken ? 1 : 10)));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (tick.isActive())
            woken = true; // quit before the tick: finished() came
    }
    QObject::disconnect(wake);
    // Past the bound, a worker still running is not joined and gives false. One that has ended is
    // joined for up to 1 s, on top of boundMs.
    const bool joined = ended() && worker->wait(QDeadlineTimer(1000));
    if (joined)
        handOverAcquire(worker);
    return joined;
}

bool waitLocallyUntil(const std::function<bool()> &done, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    while (!done()) {
        const qint64 left = qint64(boundMs) - clock.elapsed();
        // The condition gets a last look at the deadline, so one that came true since the check
        // above still counts. A bound of 25 ms gives ticks of about 10, 10 and 5 ms.
        if (left <= 0)
            return done();
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(int(qMin<qint64>(left, 10)));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

// --- posted window messages ----------------------------------------------------------------

WindowMessageEvent::WindowMessageEvent(int message, qint64 wParam, qint64 lParam)
    : QEvent(QEvent::Type(message)), m_wParam(wParam), m_lParam(lParam)
{
    handOverRelease(this);
}

WindowMessageEvent::~WindowMessageEvent()
{
    handOverAcquire(this);
}

void *WindowMessageEvent::operator new(std::size_t size)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
    void *p = ::operator new(size);
    __tsan_ignore_thread_end();
    return p;
#else
    return ::operator new(size);
#endif
}

bool postWindowMessage(const QPointer<QObject> &receiver, int message, qint64 wParam, qint64 lParam)
{
    return postWindowMessage(receiver, std::make_unique<WindowMessageEvent>(message, wParam, lParam));
}

bool postWindowMessage(const QPointer<QObject> &receiver, std::unique_ptr<WindowMessageEvent> event)
{
    if (!receiver || !event)
        return false;
    // Qt owns the event from here and deletes it, payload and all, also when the receiver
    // is destroyed before delivery.
    QCoreApplication::postEvent(receiver.data(), event.release());
    return true;
}

} // namespace Platform

namespace Platform {

namespace {
std::mutex retiredLock;
// Hands out the list without locking; callers hold retiredLock for as long as they use it.
std::vector<std::unique_ptr<Thread>> &retired()
{
    static std::vector<std::unique_ptr<Thread>> workers;
    return workers;
}
} // namespace

// Takes ownership: the caller must not delete the worker afterwards or retire it twice, as the
// list's unique_ptr deletes it.
void retireWorker(Thread *worker)
{
    if (!worker)
        return;
    worker->Terminate();
    std::vector<std::unique_ptr<Thread>> done;
    {
        std::lock_guard guard(retiredLock);
        auto &list = retired();
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->isFinished()) {
                done.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        // Added after the sweep, so even a worker that has already finished stays until the next
        // retireWorker or freeRetiredWorkers.
        list.emplace_back(worker);
    }
    // Freed outside the lock; each has ended already.
}

int retiredWorkersRunning()
{
    std::lock_guard guard(retiredLock);
    int running = 0;
    for (const auto &worker : retired())
        running += worker->isFinished() ? 0 : 1;
    return running;
}

void freeRetiredWorkers()
{
    std::vector<std::unique_ptr<Thread>> all;
    {
        std::lock_guard guard(retiredLock);
        // Taken out under the lock and waited for outside it, so that a worker slow to end does
        // not block retireWorker or the count meanwhile.
        all.swap(retired());
    }
    for (auto &worker : all)
        worker->WaitFor(-1);
}

} // namespace Platform
