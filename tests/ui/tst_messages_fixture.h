// Shared by the messages and active-users tests: a private lyskomd with the program's own
// connection logged on as "Ola Reader", a second, raw session of "Mia Sender" that records
// the messages it receives, a conference with both as members, and the program's
// asynchronous-message thread dispatching.
#pragma once

#include "../core/tst_model_counting.h"
#include "lyskomserver.h"
#include "recordingsink.h"

#include "core/asyncmsgthread.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/membershiploading.h"
#include "core/requests.h"
#include "platform/threads.h"

#include <QFile>
#include <QPair>

#include <mutex>
#include <QTemporaryDir>
#include <QtTest>

namespace MessagesTest {

using TestSupport::hollerith;

// The communications library behind a record of every request the program makes.
class RecordingCommunication : public ModelTest::CountingCommunication {
public:
    // Hands the inner connection to the counting base and hooks record() into its watch callback.
    // The callback captures this, so it must not be called once the object is gone.
    explicit RecordingCommunication(ILKCommunicationPtr inner) : CountingCommunication(std::move(inner))
    {
        watch = [this](const ILKTransactionPtr &transaction) { record(transaction); };
    }

    // Request number and argument text, in the order made.
    QList<QPair<int, QByteArray>> requests() const
    {
        // The list is copied under the lock, so a caller can walk its snapshot while other threads
        // go on making requests.
        std::lock_guard<std::mutex> locker(m_lock);
        return m_requests;
    }
    int count() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return int(m_requests.size());
    }


private:
    void record(const ILKTransactionPtr &transaction)
    {
        // The same mutex guards both readers, so a request made on one thread cannot change the
        // list while a test on another is copying or counting it.
        std::lock_guard<std::mutex> locker(m_lock);
        m_requests.append({transaction->GetRequest(), transaction->GetArguments()});
    }
    mutable std::mutex m_lock;
    QList<QPair<int, QByteArray>> m_requests;
};

class RecordingFactory : public ITervaxFactory {
public:
    // Wraps the real connection and keeps a shared pointer to the wrapper, so a test can still
    // read the record after the program has let go of its own pointer. A second call replaces the
    // pointer, and the earlier record is then no longer reachable from here.
    ILKCommunicationPtr CreateCommunication() override
    {
        communication = std::make_shared<RecordingCommunication>(TestSupport::factory()->CreateCommunication());
        return communication;
    }
    ILKTransactionPtr CreateTransaction() override { return TestSupport::factory()->CreateTransaction(); }
    ILKCachePtr CreateCache() override { return TestSupport::factory()->CreateCache(); }
    std::shared_ptr<RecordingCommunication> communication;
};

// A message as a raw session received it.
struct Received {
    int sender = 0;
    int recipient = 0;
    QByteArray text;
    // Equality covers sender, recipient and text together, which lets tests compare whole lists of
    // messages in one step.
    bool operator==(const Received &) const = default;
};

// Call start() before anything else and stop() at the end. The object must outlive the program's
// use of the factory, since SetTervaxFactory is given the address of a member.
class Fixture {
public:
    QTemporaryDir config;
    TestSupport::LyskomServer server;
    ILKCommunicationPtr admin;
    ILKCommunicationPtr other;
    // received() reads whichever sink is held here, so a test empties the record by assigning a
    // new sink and advising it on the raw session.
    std::shared_ptr<TestSupport::RecordingSink> otherSink = std::make_shared<TestSupport::RecordingSink>();
    std::unique_ptr<TAsyncMsgThread> asyncThread;
    RecordingFactory programFactory;
    int readerNo = 0;
    int otherNo = 0;
    int conferenceNo = 0;
    const QByteArray readerName = "Ola Reader";
    const QByteArray otherName = "Mia Sender";
    const QByteArray conferenceName = "Chat Corner";
    const QByteArray readerPassword = "reader-pw";
    const QByteArray otherPassword = "other-pw";

    bool start(QString *error)
    {
        if (!config.isValid())
            return false;
        // Set before the core module starts, so that settings looked up through this variable land
        // in the temporary directory and not in the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        InitializeCoreModule();
        if (!server.start(error))
            return false;
        admin = TestSupport::connectAndLogin(server.port(), 5, "gazonk", error);
        if (!admin)
            return false;
        // The tuples carry pointers to readerNo and otherNo, so assigning through number fills the
        // fixture's fields. Each person is created on a short-lived connection of its own.
        for (auto [name, password, number] : {std::tuple{readerName, readerPassword, &readerNo},
                                              std::tuple{otherName, otherPassword, &otherNo}}) {
            const ILKCommunicationPtr c = TestSupport::connectTo(server.port(), error);
            if (!c)
                return false;
            *number = TestSupport::createPerson(c, name, password, error);
            c->Shutdown();
            if (*number <= 0)
                return false;
        }
        conferenceNo = TestSupport::createConference(admin, conferenceName, "00000000", error);
        // Short-circuiting means no member is added unless the conference got a positive number.
        if (conferenceNo <= 0 || !TestSupport::addMember(admin, conferenceNo, readerNo, error)
            || !TestSupport::addMember(admin, conferenceNo, otherNo, error))
            return false;
        other = TestSupport::connectAndLogin(server.port(), otherNo, otherPassword, error);
        if (!other)
            return false;
        // The sink is attached before the server is asked for messages of type 12, so none can
        // arrive unrecorded. received() filters on the same number.
        other->Advise(Tervax::AdviseAsyncMessages, otherSink);
        if (TestSupport::execute(other, 80, "1 { 12 }")->Failed())
            return false;
        return logOnProgram(error);
    }

    bool logOnProgram(QString *error)
    {
        // Must come before CreateCommunication(), or the program's connection would not be the
        // recording one.
        SetTervaxFactory(&programFactory);
        StartNewSessionGeneration();
        if (!CreateCommunication())
            return false;
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(server.host());
        comm->SetPort(QString::number(server.port()));
        comm->SetLocalUserName("reader");
        if (!comm->Connect()) {
            *error = "the program could not connect";
            return false;
        }
        CreateCache();
        if (!ExecuteRequest(62, QByteArray::number(readerNo) + ' ' + hollerith(readerPassword) + " 0")) {
            *error = "the program could not log on";
            return false;
        }
        MyPersonNo = readerNo;
        const QList<int> accepted{5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
        SetAcceptedAsyncMessages(accepted);
        AcceptAsync(accepted);
        asyncThread = std::make_unique<TAsyncMsgThread>();
        // If this times out, asyncThread stays set, so stop() can still end the thread.
        if (!asyncThread->WaitRegistered(5000))
            return false;
        asyncThread->SetDispatching(true);
        return true;
    }

    // Takes things down from the thread inwards: dispatching, connections, caches, core module,
    // and the server last. The null checks let it run after a start() that stopped halfway.
    void stop()
    {
        Platform::beginShutdown();
        if (asyncThread) {
            asyncThread->SetDispatching(false);
            asyncThread->Terminate();
            // Waits for the thread to finish before reset() destroys its object.
            asyncThread->wait();
            asyncThread.reset();
        }
        if (other)
            other->Shutdown();
        if (admin)
            admin->Shutdown();
        ClearAllCaches();
        ReleaseCache();
        ReleaseCommunication();
        FinalizeCoreModule();
        server.stop();
    }

    // What the raw session has received so far.
    QList<Received> received() const
    {
        QList<Received> result;
        for (const TestSupport::RecordingSink::Event &e : otherSink->events()) {
            // Skips events without a tree and other message types. For the rest, a recipient of 0
            // stands for a message to everyone.
            if (!e.tree || e.number != 12)
                continue;
            result.append(Received{e.tree->GetValue("sender").toByteArray().toInt(),
                                   e.tree->GetValue("recipient").toByteArray().toInt(),
                                   e.tree->GetValue("message").toByteArray()});
        }
        return result;
    }

    // The sessions of a person as the server lists them.
    QList<int> sessionsOf(int person) const
    {
        QList<int> sessions;
        // Asked over the admin session, so the query does not show up in the program's recorded
        // requests. A person with two sessions gives two entries; one without any, or a reply
        // without a result node, gives an empty list.
        const ILKCollectionPtr who = TestSupport::request(admin, 83, "1 0 0");
        const ILKCollectionPtr result = who->GetNode("result");
        for (int i = 0; result && i < result->GetCount(); ++i) {
            const ILKCollectionPtr item = result->GetItemNode(i);
            if (item && item->GetValue("person").toByteArray().toInt() == person)
                sessions << item->GetValue("session").toByteArray().toInt();
        }
        return sessions;
    }

    // The raw session sends a message (send-message 53).
    bool otherSends(int recipient, const QByteArray &text)
    {
        // Recipient 7 and text "public" become "7 6Hpublic". True means the server accepted the
        // request, not that the program has handled the message yet, so tests must wait for its
        // effect.
        return !TestSupport::execute(other, 53, QByteArray::number(recipient) + ' ' + hollerith(text))->Failed();
    }
};

} // namespace MessagesTest
