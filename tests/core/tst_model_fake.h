// A small in-process stand-in for the communications library: every request goes to a
// handler that the test gives, which answers with a reply tree, a server error, a local
// failure, or never (a time-out); every request is recorded.
#pragma once

#include "core/globals.h"
#include "core/requests.h"

#include <tervax/tervax.h>

#include <QByteArray>
#include <QList>
#include <QPair>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace ModelTest {

using Core::LocalCollection;

// One of three outcomes for a request: a reply with failed false, a reply with failed true, or a
// null reply, which leaves the transaction incomplete.
struct Answer {
    ILKCollectionPtr reply; // null: no answer at all (the wait times out)
    bool failed = false;
    static Answer result(const QVariant &value)
    {
        return {LocalCollection::make({{"result", value}}), false};
    }
    static Answer node(const ILKCollectionPtr &result) { return {LocalCollection::make({{"result", QVariant::fromValue(result)}}), false}; }
    // Numbers are stored as decimal byte strings: error(2) gives error_no "2" and error_status
    // "0".
    static Answer error(int code, int status = 0)
    {
        return {LocalCollection::make({{"error_no", QByteArray::number(code)}, {"error_status", QByteArray::number(status)}}), true};
    }
    static Answer none() { return {nullptr, false}; }
};

// The response, the failed flag and the complete flag change together under m_mutex, so a reader
// on another thread sees a whole outcome. The request number, arguments and the two public flags
// are not guarded and must be set before the transaction is shared between threads.
class FakeTransaction : public ILKTransaction {
public:
    void SetRequest(int number) override { m_request = number; }
    int GetRequest() const override { return m_request; }
    void SetArguments(const QByteArray &arguments) override { m_arguments = arguments; }
    QByteArray GetArguments() const override { return m_arguments; }
    // Null until the transaction has been answered, timed out or lost.
    ILKCollectionPtr GetResponse() const override
    {
        std::lock_guard g(m_mutex);
        return m_response;
    }
    // Keeps only whether a notifier was given; completing the transaction does not call it.
    void SetNotifier(const ILKNotifierPtr &notifier) override { m_notified = bool(notifier); }
    bool Failed() const override
    {
        std::lock_guard g(m_mutex);
        return m_failed;
    }
    void Lock() override { m_locked = true; }
    // No answer is simulated as a time-out at once, so tests need not wait the real bound.
    bool WaitUnlock(int) override
    {
        std::lock_guard g(m_mutex);
        // The first wait on an unanswered transaction turns it into a failed, complete one and
        // returns false. A second wait then returns true, so the outcome must be read from
        // Failed(), not from a repeated wait.
        if (!m_complete) {
            m_complete = true;
            m_failed = true;
            m_response = Core::makeErrorReply(Tervax::TimedOut);
            return false;
        }
        return true;
    }
    bool IsComplete() const override
    {
        std::lock_guard g(m_mutex);
        return m_complete;
    }
    void complete(const Answer &answer)
    {
        std::lock_guard g(m_mutex);
        // A null reply changes nothing, so the transaction stays open for WaitUnlock() to time out
        // or lose() to fail.
        if (!answer.reply)
            return;
        m_response = answer.reply;
        m_failed = answer.failed;
        m_complete = true;
    }
    // Fails an unanswered transaction as a lost connection does.
    void lose()
    {
        std::lock_guard g(m_mutex);
        // An answer or a time-out that came first is kept; losing the connection does not
        // overwrite it.
        if (m_complete)
            return;
        m_response = Core::makeErrorReply(Tervax::ConnectionLost);
        m_failed = true;
        m_complete = true;
    }
    bool m_locked = false;
    bool m_notified = false;

private:
    // Mutable because the const getters lock it too.
    mutable std::mutex m_mutex;
    int m_request = 0;
    QByteArray m_arguments;
    ILKCollectionPtr m_response;
    bool m_failed = false;
    bool m_complete = false;
};

// One recorded request; posted is true for Post and false for Execute. The defaulted comparison
// covers all three members, so tests can compare whole lists.
struct Sent {
    int request;
    QByteArray arguments;
    bool posted;
    bool operator==(const Sent &) const = default;
};

class FakeCommunication : public ILKCommunication {
public:
    // Called on the sender's thread with no lock of this class held. If it is left empty, requests
    // are answered with error 2.
    std::function<Answer(int request, const QByteArray &arguments)> handler;

    QList<Sent> sent() const
    {
        std::lock_guard g(m_mutex);
        return m_sent;
    }
    QList<int> requests() const
    {
        QList<int> numbers;
        // Takes no lock here because sent() does; locking the same non-recursive mutex twice would
        // deadlock.
        for (const Sent &s : sent())
            numbers.append(s.request);
        return numbers;
    }
    void clearSent()
    {
        std::lock_guard g(m_mutex);
        m_sent.clear();
    }
    // Fails every transaction still waiting for its answer.
    void loseConnection()
    {
        // Lock order is this mutex first, then that of each transaction inside lose(). Code that
        // holds a transaction's mutex must therefore not call in here.
        std::lock_guard g(m_mutex);
        for (const auto &t : m_pending)
            t->lose();
        m_pending.clear();
    }

    void SetHost(const QString &) override {}
    void SetPort(const QString &) override {}
    void SetUseProxy(bool) override {}
    void SetProxyHost(const QString &) override {}
    void SetProxyPort(const QString &) override {}
    void SetLocalUserName(const QByteArray &) override {}
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() const override { return true; }
    void Post(const ILKTransactionPtr &transaction) override { run(transaction, true); }
    void Execute(const ILKTransactionPtr &transaction) override
    {
        run(transaction, false);
        // An unanswered transaction is timed out on the spot, so Execute returns with it complete.
        // It also stays in m_pending, where a later loseConnection() leaves its time-out as it is.
        auto *fake = static_cast<FakeTransaction *>(transaction.get());
        if (!fake->IsComplete())
            fake->WaitUnlock(0);
    }
    int Advise(int, const ILKEventSinkPtr &) override { return 1; }
    void Unadvise(int) override {}
    bool GetTraceLog() const override { return false; }
    void SetTraceLog(bool) override {}
    void SetTraceFileName(const QString &) override {}
    void Shutdown() override {}

private:
    // Records the request, asks the handler, then stores the answer. The unchecked cast requires
    // transactions made by FakeFactory.
    void run(const ILKTransactionPtr &transaction, bool posted)
    {
        auto fake = std::static_pointer_cast<FakeTransaction>(transaction);
        {
            // The lock ends with this block, before the handler runs, so a handler may call sent()
            // or send another request without deadlock.
            std::lock_guard g(m_mutex);
            m_sent.append({fake->GetRequest(), fake->GetArguments(), posted});
        }
        const Answer answer = handler ? handler(fake->GetRequest(), fake->GetArguments()) : Answer::error(2);
        fake->complete(answer);
        if (!fake->IsComplete()) {
            // Shared ownership keeps the unanswered transaction alive until loseConnection() fails
            // it, even if the sender has dropped it.
            std::lock_guard g(m_mutex);
            m_pending.append(fake);
        }
    }

    mutable std::mutex m_mutex;
    QList<Sent> m_sent;
    QList<std::shared_ptr<FakeTransaction>> m_pending;
};

class FakeTextMap : public ILKTextMap {
public:
    // An unknown pair gives 0, the default of QMap::value().
    int LocalToGlobal(int conference, int local) override { return map.value({conference, local}); }
    void AddMapping(int conference, int local, int text) override
    {
        // Text 0 means no mapping. Removing the entry instead of storing 0 keeps
        // FindNextExisting() from stopping at it.
        if (text == 0)
            map.remove({conference, local});
        else
            map.insert({conference, local}, text);
    }
    int FindNextExisting(int conference, int from, int to) override
    {
        // Both ends are included, and the result is a local number, not the text's global one.
        // With locals 2 and 5 mapped, a search from 3 to 9 gives 5; an empty range or no match
        // gives 0.
        for (int n = from; n <= to; ++n)
            if (map.contains({conference, n}))
                return n;
        return 0;
    }
    QMap<QPair<int, int>, int> map;
};

class FakeCache : public ILKCache {
public:
    QByteArray DumpText() override { return {}; }
    void SetCommunication(const ILKCommunicationPtr &) override {}
    int GetConfName(QByteArray &name, int conference) override
    {
        // Returns 1 for an unknown conference and leaves name untouched; 0 means that name was
        // filled in.
        if (!names.contains(conference))
            return 1;
        name = names.value(conference);
        return 0;
    }
    ILKTextMapPtr GetTextMap() override { return textMap; }
    void Clear() override {}
    QMap<int, QByteArray> names;
    std::shared_ptr<FakeTextMap> textMap = std::make_shared<FakeTextMap>();
};

// Hands out the same communication and cache objects on every call, so a test can set the handler
// or names on the members and have the program use them. Transactions are new each time.
class FakeFactory : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override { return communication; }
    ILKTransactionPtr CreateTransaction() override { return std::make_shared<FakeTransaction>(); }
    ILKCachePtr CreateCache() override { return cache; }
    std::shared_ptr<FakeCommunication> communication = std::make_shared<FakeCommunication>();
    std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
};

// Installs a fresh fake as the process's communication and cache objects.
inline std::shared_ptr<FakeFactory> installFake()
{
    // Static because SetTervaxFactory gets a bare pointer: the factory must outlive the test that
    // asked for it. The next installation replaces it.
    static std::shared_ptr<FakeFactory> current;
    // The old objects are released before the assignment below drops the previous factory, and the
    // new ones are created only after the new factory is set.
    ReleaseCache();
    ReleaseCommunication();
    current = std::make_shared<FakeFactory>();
    SetTervaxFactory(current.get());
    CreateCommunication();
    CreateCache();
    return current;
}

// Takes the month from 0 and the full year, and stores years since 1900, as struct tm does:
// January 2024 is given as (2024, 0, ...) and stored as month "0" and year "124".
inline ILKCollectionPtr timeNode(int year, int month0, int mday, int hours, int minutes, int seconds)
{
    return LocalCollection::make({{"seconds", QByteArray::number(seconds)},
                                  {"minutes", QByteArray::number(minutes)},
                                  {"hours", QByteArray::number(hours)},
                                  {"mday", QByteArray::number(mday)},
                                  {"month", QByteArray::number(month0)},
                                  {"year", QByteArray::number(year - 1900)}});
}

inline QVariant v(const ILKCollectionPtr &node) { return QVariant::fromValue(node); }
// Numbers become decimal byte strings, the same form that Answer::error() and timeNode() use.
inline QVariant v(int n) { return QByteArray::number(n); }
inline QVariant v(const char *text) { return QByteArray(text); }

} // namespace ModelTest
