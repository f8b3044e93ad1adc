/*
 * Holds the registered reading window behind a lock and runs work on the window thread, either
 * waiting for it or posting it. Both ways test the session generation right before the work, since
 * the session may end while the work waits its turn; generation 0 skips that test.
 */
#include "core/readingwindow.h"

#include "core/globals.h"
#include "platform/threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>

namespace Core {

namespace {

QMutex windowLock;
std::shared_ptr<IReadingWindow> registeredWindow;

bool generationCurrent(quint64 generation)
{
    return generation == 0 || SessionWindowWorkAllowed(generation);
}

} // namespace

void RegisterReadingWindow(std::shared_ptr<IReadingWindow> window)
{
    QMutexLocker locker(&windowLock);
    registeredWindow = std::move(window);
}

std::shared_ptr<IReadingWindow> ReadingWindow()
{
    QMutexLocker locker(&windowLock);
    if (!registeredWindow)
        registeredWindow = std::make_shared<IReadingWindow>();
    return registeredWindow;
}

bool CallOnWindowThread(const std::function<void()> &work, quint64 generation)
{
    bool ran = false;
    const Platform::RunResult result = Platform::runOnWindowThread([&] {
        if (!generationCurrent(generation))
            return;
        work();
        ran = true;
    });
    // Done alone is not enough: work dropped for an outdated generation also completes the run,
    // and ran stays false.
    return result == Platform::RunResult::Done && ran;
}

void PostToWindowThread(std::function<void()> work, quint64 generation)
{
    if (Platform::shutdownStarted())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so the work runs at once on
    // the calling thread.
    if (!app) {
        if (generationCurrent(generation))
            work();
        return;
    }
    Platform::handOverPost(app->thread(), [&] {
        QMetaObject::invokeMethod(
            app,
            [work = std::move(work), generation] {
                Platform::handOverAcquire(QThread::currentThread());
                // Shutdown is tested again because it may have started while the call was queued.
                if (Platform::shutdownStarted() || !generationCurrent(generation))
                    return;
                work();
            },
            Qt::QueuedConnection);
    });
}

} // namespace Core
