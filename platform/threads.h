// The thread layer: a worker thread base with a stop request and a bounded wait, the call
// that runs work on the window thread, posted window messages, the window thread's bounded
// local wait for a worker, and manual/automatic reset events.
//
// Rules: only the window thread touches widgets; no lock is held across a call to the
// window thread; the window thread never waits plainly for a worker that may need it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// Private window messages, posted as events of these types.
enum WindowMessage : int {
    WM_ASKTRASHTEXT = QEvent::User + 0,
    WM_SHOWUSERMESSAGE = QEvent::User + 10,
    WM_NEWSESSION = QEvent::User + 20,
    WM_SERVERCONNECTED = QEvent::User + 30,
    WM_SERVERDISCONNECTED = QEvent::User + 31,
    WM_APPLYSETTINGS = QEvent::User + 33,
    WM_CLEARCACHES = QEvent::User + 34,
    WM_TRAYICON = QEvent::User + 66,
    WM_UPDATECONFLIST = QEvent::User + 75,
    WM_CHANGECONFERENCE = QEvent::User + 76,
    WM_CONFIRMREAD = QEvent::User + 81,
    WM_SHOWTEXT = QEvent::User + 82,
    WM_TAGSELECTED = QEvent::User + 203,
    WM_SHOWNOTE = QEvent::User + 220,
    WM_CURRENTTEXTCHANGED = QEvent::User + 670,
};

namespace Platform {

// --- hand-overs the thread sanitizer cannot see ----------------------------------------------

// Debian's Qt is not built with ThreadSanitizer: the locks behind its posted events and
// the end of a QThread are invisible to it. The program marks those hand-overs itself:
// handOverRelease(p) where the data for p is complete and handed on, handOverAcquire(p)
// where the other thread takes it. A call posted to a thread is marked on that QThread,
// as Qt's own lock of the thread's posted events orders them (the call's captures cannot
// be read before the mark). Nothing outside a ThreadSanitizer build.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
inline void handOverRelease(const void *p)
{
    __tsan_release(const_cast<void *>(p));
}
inline void handOverAcquire(const void *p)
{
    __tsan_acquire(const_cast<void *>(p));
}
#else
inline void handOverRelease(const void *) {}
inline void handOverAcquire(const void *) {}
#endif

// Posts a functor to `target`'s thread through `post` (an invokeMethod): Qt copies the
// functor into memory of its own inside that call, after any mark could be set, and the
// other thread reads the copy. The copy's writes are left out of the record (the memory is
// new and nobody else sees it before the post); what the functor carries is marked before,
// and the functor takes the mark of its thread (handOverAcquire(QThread::currentThread()))
// before it touches anything.
template <typename Post>
void handOverPost(QThread *target, Post &&post)
{
    handOverRelease(target);
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
    post();
    __tsan_ignore_thread_end();
#else
    post();
#endif
}

// --- events and locks ----------------------------------------------------------------------

// A critical section: re-entrant. The standard primitives are used throughout so that the
// thread sanitizer sees every hand-over.
using RecursiveMutex = std::recursive_mutex;

// An event with manual reset (stays set until reset, releases every waiter) or automatic
// reset (each set releases one waiter and clears again).
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    void set();
    void reset();
    // Waits until set; a negative time-out waits forever. True when set, false at time-out.
    bool wait(int timeoutMs);
    bool isSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    const bool m_manualReset;
    bool m_set;
};

// --- worker threads ------------------------------------------------------------------------

// Base of the program's worker threads. Terminate() only asks the thread to stop; the work
// checks Terminated() and ends by itself.
class Thread : public QThread {
public:
    explicit Thread(QObject *parent = nullptr);
    // Asks to stop and waits plainly for the end: a thread is never destroyed while it runs.
    // On the window thread, wait for it first (waitLocally) or start shutdown first, since
    // a worker may be waiting for the window thread.
    ~Thread() override;

    void Terminate();
    bool Terminated() const;
    // Waits at most timeoutMs (negative: forever) for the thread to end; true once ended.
    bool WaitFor(int timeoutMs);
    // QThread's waits, with the end of the thread made visible to the thread sanitizer.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool wait(unsigned long timeMs) { return wait(QDeadlineTimer(timeMs)); }

protected:
    // The thread's work.
    virtual void Execute() = 0;
    // Called by Terminate() after the stop request is set: a thread that sleeps on a
    // condition of its own wakes it here.
    virtual void TerminateRequested() {}

private:
    void run() final;
    std::atomic<bool> m_terminated{false};
};

// --- the window thread ---------------------------------------------------------------------

enum class RunResult { Done, Cancelled };

// True on the thread of the application object (or when there is none).
bool isWindowThread();

// Runs work on the window thread and returns when it has run: inline when called there,
// otherwise queued and waited for. Once shutdown has started it returns Cancelled without
// running the work (a worker blocked in this call is released with Cancelled too); a
// worker that sees Cancelled stops.
RunResult runOnWindowThread(const std::function<void()> &work);

// The same with a result; empty when cancelled.
template <typename F>
auto runOnWindowThreadFor(F &&work) -> std::optional<std::invoke_result_t<F>>
{
    std::optional<std::invoke_result_t<F>> result;
    if (runOnWindowThread([&] { result.emplace(work()); }) == RunResult::Cancelled)
        return std::nullopt;
    return result;
}

// Starts shutdown: from now on runOnWindowThread cancels.
void beginShutdown();
bool shutdownStarted();
// Ends the shutdown state again (for tests that run several cases in one process).
void resetShutdownState();

// Waits on the window thread until the worker has finished, at most boundMs, running a
// local event loop that excludes user input (posted events and calls handed over by
// workers still run). True when the worker finished.
bool waitLocally(QThread *worker, int boundMs);
// The same for any condition, checked whenever the loop wakes and at least every 10 ms.
bool waitLocallyUntil(const std::function<bool()> &done, int boundMs);

// A worker that its window no longer waits for (the window closed while the worker was in a
// request): told to stop and kept here until it has ended, so that nothing it uses is freed
// under it. Finished ones are freed whenever another is retired; the close waits for the
// rest (retiredWorkersRunning) and then frees them (freeRetiredWorkers waits plainly: by
// then the link is closed, so they end soon).
void retireWorker(Thread *worker);
int retiredWorkersRunning();
void freeRetiredWorkers();

// --- posted window messages ----------------------------------------------------------------

// A posted window message. The event owns its payload, which goes with the event also when
// the receiver is gone before the event is delivered.
class WindowMessageEvent : public QEvent {
public:
    // Every accessor and the destructor mark the hand-over from the posting thread.
    WindowMessageEvent(int message, qint64 wParam = 0, qint64 lParam = 0);
    ~WindowMessageEvent() override;

    // The receiver reads the event's type before any mark can be taken: the allocation is
    // left out of the thread sanitizer's record (the memory is new, and Qt's own code
    // writes the type).
    static void *operator new(std::size_t size);
    static void operator delete(void *p) { ::operator delete(p); }

    int message() const { return int(type()); }
    qint64 wParam() const
    {
        handOverAcquire(this);
        return m_wParam;
    }
    qint64 lParam() const
    {
        handOverAcquire(this);
        return m_lParam;
    }

    template <typename T>
    void setPayload(std::unique_ptr<T> payload)
    {
        m_payload = std::make_unique<Holder<T>>(std::move(payload));
        handOverRelease(this);
    }
    // The payload if it is a T, else null. The event keeps it.
    template <typename T>
    T *payload() const
    {
        handOverAcquire(this);
        auto *h = dynamic_cast<Holder<T> *>(m_payload.get());
        return h ? h->value.get() : nullptr;
    }
    // Takes the payload out of the event if it is a T.
    template <typename T>
    std::unique_ptr<T> takePayload()
    {
        handOverAcquire(this);
        auto *h = dynamic_cast<Holder<T> *>(m_payload.get());
        if (!h)
            return nullptr;
        std::unique_ptr<T> value = std::move(h->value);
        m_payload.reset();
        return value;
    }

private:
    struct HolderBase {
        virtual ~HolderBase() = default;
    };
    template <typename T>
    struct Holder : HolderBase {
        explicit Holder(std::unique_ptr<T> v) : value(std::move(v)) {}
        std::unique_ptr<T> value;
    };

    qint64 m_wParam;
    qint64 m_lParam;
    std::unique_ptr<HolderBase> m_payload;
};

// Posts a message to a receiver; false (and the event with its payload freed) when the
// receiver is gone. Posting never waits, so it goes on during shutdown too.
bool postWindowMessage(const QPointer<QObject> &receiver, int message, qint64 wParam = 0, qint64 lParam = 0);
bool postWindowMessage(const QPointer<QObject> &receiver, std::unique_ptr<WindowMessageEvent> event);

} // namespace Platform
