#include "platform/keyring.h"
#include "platform/threads.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace Platform::Keyring {

namespace {

constexpr auto CallBound = std::chrono::seconds(5);
const QString ServiceName = QStringLiteral("Ombrel");
// Read to learn whether a keyring answers; never written.
const QString ProbeKey = QStringLiteral("keyring-probe");

enum class Operation { Read, Write, Delete };

// What one call waits for. Shared with the job, which may finish after the caller gave up.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// QtKeychain's jobs need an event loop and are finished from it; they all run on this
// thread, so that any caller (a worker, or the window thread, which must not run a local
// loop here) only waits on a condition with a bound.
class KeyringThread {
public:
    KeyringThread() : mThread(new QThread), mContext(new QObject)
    {
        mThread->setObjectName(QStringLiteral("keyring"));
        mContext->moveToThread(mThread);
        mThread->start();
    }

    ~KeyringThread()
    {
        mThread->quit();
        if (mThread->wait(2000)) {
            delete mContext;
            delete mThread;
        }
        // Otherwise a job hangs inside the keyring library: the thread is left to the end
        // of the process rather than destroyed while it runs.
    }

    QObject *context() { return mContext; }

private:
    QThread *mThread;
    QObject *mContext;
};

KeyringThread &keyringThread()
{
    static KeyringThread thread;
    return thread;
}

void startJob(Operation operation, const QString &key, const QByteArray &secret,
              const std::shared_ptr<Outcome> &outcome)
{
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(ServiceName);
        break;
    case Operation::Write: {
        auto *write = new QKeychain::WritePasswordJob(ServiceName);
        write->setBinaryData(secret);
        job = write;
        break;
    }
    case Operation::Delete:
        job = new QKeychain::DeletePasswordJob(ServiceName);
        break;
    }
    // Never a clear-text file in place of the keyring.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, operation](QKeychain::Job *finishedJob) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->error = finishedJob->error();
        if (operation == Operation::Read && outcome->error == QKeychain::NoError)
            outcome->data = static_cast<QKeychain::ReadPasswordJob *>(finishedJob)->binaryData();
        outcome->finished = true;
        outcome->done.notify_all();
    });
    job->start();
}

struct Task {
    Operation operation;
    QString key;
    QByteArray secret;
    std::shared_ptr<Outcome> outcome;
};

// Tasks pass to the keyring thread under a lock of our own, so that every hand-over is
// ordered the same way for any observer.
std::mutex taskLock;
std::deque<Task> tasks;

void startQueuedJobs()
{
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(taskLock);
            if (tasks.empty())
                return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        startJob(task.operation, task.key, task.secret, task.outcome);
    }
}

// Runs one job on the keyring thread and waits for it at most CallBound. False when the
// keyring did not answer in time; *error is then OtherError.
// Hands one job to the keyring thread; false when it could not be handed over.
bool post(Operation operation, const QString &key, const QByteArray &secret, const std::shared_ptr<Outcome> &outcome)
{
    {
        std::lock_guard<std::mutex> lock(taskLock);
        tasks.push_back(Task{operation, key, secret, outcome});
    }
    QObject *context = keyringThread().context();
    bool posted = false;
    // The jobs themselves go through the task lock; only Qt's copy of the call is unseen.
    Platform::handOverPost(context->thread(), [&] {
        posted = QMetaObject::invokeMethod(context, &startQueuedJobs, Qt::QueuedConnection);
    });
    return posted;
}

// Waits for a job posted earlier until the deadline (or until `stop` says so, looked at every
// 50 ms); false when it did not finish by then.
bool await(Outcome &outcome, std::chrono::steady_clock::time_point deadline, QKeychain::Error *error,
           QByteArray *data, const std::function<bool()> &stop = {})
{
    std::unique_lock<std::mutex> lock(outcome.mutex);
    const auto finished = [&] { return outcome.finished; };
    if (stop) {
        while (!finished()) {
            if (stop() || std::chrono::steady_clock::now() >= deadline)
                return false;
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            outcome.done.wait_until(lock, std::min(deadline, slice), finished);
        }
    } else if (!outcome.done.wait_until(lock, deadline, finished)) {
        return false;
    }
    *error = outcome.error;
    if (data)
        *data = outcome.data;
    return true;
}

bool run(Operation operation, const QString &key, const QByteArray &secret, QKeychain::Error *error,
         QByteArray *data)
{
    auto outcome = std::make_shared<Outcome>();
    *error = QKeychain::OtherError;
    const auto deadline = std::chrono::steady_clock::now() + CallBound;
    if (!post(operation, key, secret, outcome))
        return false;
    return await(*outcome, deadline, error, data);
}

} // namespace

class PendingRead {
public:
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + CallBound;
    std::mutex takeLock;
    bool posted = false;
    bool taken = false;
};

std::shared_ptr<PendingRead> startRead(const QString &key)
{
    auto read = std::make_shared<PendingRead>();
    read->posted = post(Operation::Read, key, {}, read->outcome);
    return read;
}

bool takeRead(const std::shared_ptr<PendingRead> &read, QByteArray *secret, const std::function<bool()> &stop)
{
    secret->clear();
    if (!read)
        return false;
    std::lock_guard<std::mutex> lock(read->takeLock);
    if (read->taken || !read->posted)
        return false;
    read->taken = true;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
    if (!await(*read->outcome, read->deadline, &error, &data, stop) || error != QKeychain::NoError)
        return false;
    *secret = data;
    return true;
}

void prepare()
{
    // Nothing waits for it: the first real call then finds the keyring's connection made.
    post(Operation::Read, ProbeKey, {}, std::make_shared<Outcome>());
}

bool available()
{
    QKeychain::Error error;
    if (!run(Operation::Read, ProbeKey, {}, &error, nullptr))
        return false;
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

bool readSecret(const QString &key, QByteArray *secret)
{
    return takeRead(startRead(key), secret);
}

bool writeSecret(const QString &key, const QByteArray &secret)
{
    QKeychain::Error error;
    return run(Operation::Write, key, secret, &error, nullptr) && error == QKeychain::NoError;
}

bool deleteSecret(const QString &key)
{
    QKeychain::Error error;
    if (!run(Operation::Delete, key, {}, &error, nullptr))
        return false;
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

} // namespace Platform::Keyring
