// The asynchronous-message thread: what it does with each message the server sends (against
// a private lyskomd, another session causing each message), the messages kept or dropped
// around Connect, the user message queue and the screen-saver toggle.
#include "core/asyncmsgthread.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/markasread.h"
#include "core/membershiploading.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "core/windowhooks.h"
#include "platform/screensaver.h"
#include "platform/threads.h"

#include "lyskomserver.h"

#include <QMap>
#include <QScopeGuard>
#include <QThread>
#include <QTest>

#include <atomic>

using TestSupport::hollerith;

namespace {

// A message node as the library builds it: named leaves and dotted paths.
class FakeNode : public ILKCollection {
public:
    explicit FakeNode(QMap<QByteArray, QByteArray> fields) : m_fields(std::move(fields)) {}
    int GetCount() const override { return int(m_fields.size()); }
    // An index outside the map gives an empty value instead of failing. Indexes follow the sorted
    // order of the names, as QMap keeps its keys, not the order in which the fields were written.
    QVariant GetItem(int index) const override { return m_fields.values().value(index); }
    int IndexOf(const QByteArray &name) const override { return int(m_fields.keys().indexOf(name)); }
    QByteArray GetItemName(int index) const override { return m_fields.keys().value(index); }
    // The path is looked up whole, so a dotted path has to be a key of its own in the map. An
    // absent field gives an invalid QVariant, which a caller can tell from a field that is there
    // but empty.
    QVariant GetValue(const QByteArray &path) const override
    {
        return m_fields.contains(path) ? QVariant(m_fields.value(path)) : QVariant();
    }
    QVariantList GetEnumerator() const override
    {
        QVariantList items;
        for (const QByteArray &value : m_fields)
            items.append(value);
        return items;
    }

private:
    QMap<QByteArray, QByteArray> m_fields;
};

// Wraps the fields as the message type that QueueEvent() takes, so a test can feed the thread a
// message without the server.
ILKCollectionPtr node(QMap<QByteArray, QByteArray> fields)
{
    return std::make_shared<FakeNode>(std::move(fields));
}

// Window-thread side: the events log and the conference-list refreshes.
class RecordingWindow : public Core::IReadingWindow {
public:
    // Works without a lock because it is called on the window thread, which is the test's own. The
    // calls therefore get in only while the test runs its event loop, as QTRY_COMPARE and qWait
    // do.
    void AddEventLogLine(const QByteArray &line) override { lines.append(line); }
    void UpdateConferenceList() override { ++updates; }
    QList<QByteArray> lines;
    int updates = 0;
};

// Keeps the three kinds of call in separate lists, so that a test can clear and await just the one
// it is about.
class RecordingActiveUsers : public Core::IActiveUsersHooks {
public:
    void UpdateSessionActivity(const Core::StringWhoInfoType &info) override { activity.append(info); }
    void PostNewSession(const StaticSessionInfoType &info) override { newSessions.append(info); }
    void RemoveSession(int32_t session) override { removed.append(session); }
    QList<Core::StringWhoInfoType> activity;
    QList<StaticSessionInfoType> newSessions;
    QList<int32_t> removed;
};

// One list for both calls, so that their order and any repetition show up in a single comparison.
class RecordingAway : public Core::IAwayHooks {
public:
    void GoOffline() override { calls.append("offline"); }
    void CloseOfflineWindow() override { calls.append("close"); }
    QList<QByteArray> calls;
};

// Holds the arguments of one OfferMessage() call; the defaulted comparison lets a test compare
// whole lists of offers.
struct Offer {
    int32_t sender;
    int32_t recipient;
    bool firstPass;
    QByteArray text;
    bool operator==(const Offer &) const = default;
};

// Called on the message thread.
class RecordingMessagesWindow : public Core::TMessagesWindowOffer {
public:
    // Declines the message by returning false in both passes. The tests rely on this: each message
    // then gives exactly two offers, the first with firstPass true and the second with it false.
    bool OfferMessage(int32_t sender, int32_t recipient, bool firstPass, const QByteArray &text) override
    {
        std::lock_guard<std::mutex> locker(lock);
        offers.append(Offer{sender, recipient, firstPass, text});
        return false;
    }
    // Returns a copy made under the lock and, despite its name, leaves the list as it is; the
    // tests clear the offers themselves.
    QList<Offer> taken()
    {
        std::lock_guard<std::mutex> locker(lock);
        return offers;
    }
    std::mutex lock;
    QList<Offer> offers;
};

// The reading window's main view: what it was handed, and on which thread.
class RecordingMessageView : public Core::IUserMessageView {
public:
    bool HasMainTextView() override { return true; }
    void ShowUserMessage(const QByteArray &text, int32_t sender, const QByteArray &senderName, int32_t recipient,
                         const QByteArray &recipientName, const QDateTime &) override
    {
        // The numbers are stored as text so that one call becomes a list of five byte strings,
        // which a test compares in one step.
        shown.append(QList<QByteArray>{text, QByteArray::number(sender), senderName, QByteArray::number(recipient),
                                       recipientName});
        // Holds the result for the latest call only. The application object lives on the main
        // thread, so its thread is the window thread to compare with.
        onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QList<QList<QByteArray>> shown;
    bool onWindowThread = false;
};

// The alerts as the window thread is handed them: "tray 1", "tray 2", "beep", "front".
class RecordingAlerts : public Core::IMainWindowAlerts {
public:
    void ShowTrayIcon(int kind) override { record("tray " + QByteArray::number(kind)); }
    void BringToFront() override { record("front"); }
    void Beep() override { record("beep"); }
    QList<QByteArray> taken()
    {
        std::lock_guard<std::mutex> locker(lock);
        return calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> locker(lock);
        calls.clear();
    }

private:
    // All three alerts go through here into one list, so that a comparison also catches an alert
    // too many or in the wrong order. The lock allows the calls and taken() to come from different
    // threads.
    void record(const QByteArray &call)
    {
        std::lock_guard<std::mutex> locker(lock);
        calls.append(call);
    }
    std::mutex lock;
    QList<QByteArray> calls;
};

// Walks all recipient entries of the status and remembers whether one named the conference. A null
// status counts as having no recipients.
bool hasRecipient(const TextStatPtr &status, int32_t conference)
{
    bool found = false;
    if (status)
        status->ForEachMiscInfo<TMiscInfoNormal>([&](TMiscInfoNormal *r) { found = found || r->mConfNo == conference; });
    return found;
}

} // namespace

// The test functions run in the order they are declared and build on each other.
// queueAroundConnect() needs a thread that has not dispatched yet, and everything from handled()
// on needs the session, person number and membership that logOn() sets up. Most rows let the admin
// session cause a message and then wait for its traces in the recorders and the caches.
class TestAsyncMsg : public QObject {
    Q_OBJECT

    TestSupport::LyskomServer server;
    ILKCommunicationPtr admin;
    const QByteArray password = "secret";
    // The person the program under test is logged on as, and a second one whose sessions it
    // watches. Zero means not created, which initTestCase() treats as a failure.
    int me = 0;
    int other = 0;
    QByteArray myName;
    QByteArray otherName;
    // The conference most texts are written to. The server has me as a member from initTestCase()
    // on, and logOn() puts the matching membership into the local cache.
    int conf = 0;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::shared_ptr<RecordingActiveUsers> activeUsers = std::make_shared<RecordingActiveUsers>();
    std::shared_ptr<RecordingAway> away = std::make_shared<RecordingAway>();
    std::shared_ptr<Core::ScriptedPrompts> prompts = std::make_shared<Core::ScriptedPrompts>();
    RecordingMessagesWindow messages;
    // Declared after messages, whose plain pointer it is given, so that on destruction the thread
    // goes first.
    std::unique_ptr<TAsyncMsgThread> thread;
    // Stands for the screen saver's state: the query installed in initTestCase() reads it through
    // the captured this, which is why cleanupTestCase() takes that query out again.
    std::atomic<bool> saverRunning{false};

    // Sets name in any case and returns 0 if the connection or the creation failed, so callers
    // must check the number.
    int makePerson(const QByteArray &prefix, QByteArray &name)
    {
        QString error;
        name = TestSupport::uniqueName(prefix);
        // create-person logs the fresh session on as the new person; that session then ends.
        const ILKCommunicationPtr c = TestSupport::connectTo(server.port(), &error);
        const int person = c ? TestSupport::createPerson(c, name, password, &error) : 0;
        if (c)
            c->Shutdown();
        return person;
    }

    // Created by the admin session, so a membership for me is something that another session
    // caused and that the thread must hear about from the server. Needs me to be set when withMe
    // is true, and returns 0 if the conference could not be created.
    int makeConference(bool withMe)
    {
        QString error;
        const int c = TestSupport::createConference(admin, TestSupport::uniqueName("Async conf"), "00000000", &error);
        if (c && withMe)
            TestSupport::addMember(admin, c, me);
        return c;
    }

    // Puts a membership straight into the local cache, without asking the server for it, and then
    // has the conference itself loaded. The priority of 100 is the value newTextAlerts() goes back
    // to when it is done.
    void putMembership(int conference)
    {
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = conference;
        membership->mPriority = 100;
        PutMembership(membership);
        GetConference(conference);
    }

    // The misc argument is a counted list of type and number pairs, and the empty list after it is
    // added here. With the text "Hi" and misc "1 { 0 7 }" the request reads "2HHi 1 { 0 7 } 0 {
    // }", a text with conference 7 as recipient. Returns the new text's number, or 0 without a
    // reply.
    int createText(const QByteArray &text, const QByteArray &misc)
    {
        const ILKCollectionPtr reply = TestSupport::request(admin, 86, hollerith(text) + ' ' + misc + " 0 { }");
        return reply ? reply->GetValue("result").toByteArray().toInt() : 0;
    }

    // Prints the reason for a failure but does not fail the test itself; the callers wrap it in
    // QVERIFY.
    bool adminRequest(int number, const QByteArray &arguments)
    {
        const ILKTransactionPtr t = TestSupport::execute(admin, number, arguments);
        if (t->Failed())
            qWarning("%s", qPrintable(TestSupport::describeFailure(t)));
        return !t->Failed();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        admin = TestSupport::connectAndLogin(server.port(), 5, "gazonk", &error);
        QVERIFY2(admin, qPrintable(error));
        QVERIFY(adminRequest(42, "255"));
        // Both persons come before the conference, because makeConference(true) adds me as a
        // member.
        me = makePerson("Async me", myName);
        other = makePerson("Async other", otherName);
        QVERIFY(me && other);
        conf = makeConference(true);
        QVERIFY(conf);

        InitializeCoreModule();
        // The factory is set first, because the two calls below take no argument that says where
        // their objects come from.
        SetTervaxFactory(TestSupport::factory());
        QVERIFY(CreateCommunication());
        QVERIFY(CreateCache());
        // The recorders are in place before the thread exists, so that no message can be handled
        // without them.
        Core::RegisterReadingWindow(window);
        Core::RegisterActiveUsersHooks(activeUsers);
        Core::RegisterAwayHooks(away);
        Core::SetPrompts(prompts);
        Platform::setScreenSaverQuery([this] { return saverRunning.load(); });

        thread = std::make_unique<TAsyncMsgThread>();
        thread->AddMessagesWindow(&messages);
        // The tests queue messages at once, so the thread must have finished registering first;
        // five seconds without that count as a failure.
        QVERIFY(thread->WaitRegistered(5000));
    }

    void cleanupTestCase()
    {
        if (thread) {
            // Dispatching goes off and the thread ends before the hooks are taken away, so no
            // handler can still be using them. The null checks here and on admin cover an
            // initTestCase() that stopped half-way.
            thread->SetDispatching(false);
            thread->Terminate();
            // A message still being handled may be handing work to this thread: wait in a
            // local loop, as the window thread does.
            QVERIFY(Platform::waitLocally(thread.get(), 5000));
            thread.reset();
        }
        Platform::setScreenSaverQuery({});
        Core::SetPrompts(nullptr);
        Core::RegisterAwayHooks(nullptr);
        Core::RegisterActiveUsersHooks(nullptr);
        Core::RegisterReadingWindow(nullptr);
        if (admin)
            admin->Shutdown();
        FinalizeCoreModule();
    }

    // Messages that came before the first Connect are handled after it, in arrival order;
    // what an ended session left queued is dropped at the next Connect.
    void queueAroundConnect()
    {
        thread->QueueEvent(node({{"Event", "7"}}));
        thread->QueueEvent(node({{"Event", "5"}, {"conf_no", "4711"}, {"old_name", "a"}, {"new_name", "Early"}}));
        // Gives the thread time to handle the two messages by mistake; the checks below show that
        // it left both alone.
        QTest::qWait(300);
        QCOMPARE(window->lines, QList<QByteArray>());
        QCOMPARE(FindCachedName(4711), -1);

        thread->SetDispatching(true);
        // The log line comes from the first queued message and the cached name from the second, so
        // both waiting messages were kept over this first switch to dispatching.
        QTRY_COMPARE(window->lines, QList<QByteArray>{"Database is syncronizing."});
        QTRY_VERIFY(FindCachedName(4711) >= 0);
        QCOMPARE(CachedName(FindCachedName(4711)), QByteArray("Early"));

        // Disconnect, a message of the old session still arrives, Connect again.
        thread->SetDispatching(false);
        thread->QueueEvent(node({{"Event", "7"}}));
        QTest::qWait(200);
        QCOMPARE(thread->QueuedEventCount(), 1);
        thread->SetDispatching(true);
        // An empty queue alone could also mean that the message was handled. Only together with
        // the line count below, which stays at 1, does it show that the message was dropped.
        QCOMPARE(thread->QueuedEventCount(), 0);
        QTest::qWait(200);
        QCOMPARE(window->lines.size(), 1);
        window->lines.clear();
    }

    // One box per pass, captioned "Ombrel", the kind character giving the icon.
    void userMessages()
    {
        // One scripted answer for each of the three boxes, in place before the first message is
        // queued.
        for (int i = 0; i < 3; ++i)
            prompts->addAnswer(Core::PromptResult::Ok);
        // The prompts object is shared by the whole class, so the boxes are counted from here and
        // not from zero.
        const int before = prompts->asked().size();
        QueueUserMessage("iFirst");
        QueueUserMessage("!Second\r\nline");
        QueueUserMessage("xThird");
        QTRY_COMPARE(prompts->asked().size(), before + 3);
        const QList<Core::PromptRequest> asked = prompts->asked().mid(before);
        const QList<QByteArray> texts{asked[0].text, asked[1].text, asked[2].text};
        // The first character is cut off in all three cases, also for 'x', which selects no icon.
        // The line break inside the second message is kept.
        QCOMPARE(texts, (QList<QByteArray>{"First", "Second\r\nline", "Third"}));
        for (const Core::PromptRequest &r : asked) {
            QCOMPARE(r.caption, QByteArray("Ombrel"));
            QCOMPARE(r.kind, Core::PromptKind::Message);
        }
        QCOMPARE(asked[0].icon, Core::PromptIcon::Information);
        QCOMPARE(asked[1].icon, Core::PromptIcon::Error);
        QCOMPARE(asked[2].icon, Core::PromptIcon::None);
        QCOMPARE(PendingMessageCount(), 0);
    }

    // The activity follows the screen saver only on a change; with "AutoInactiveMsg" the
    // away mode follows too.
    void screenSaver()
    {
        ServerConfiguration->WriteBool("AutoInactiveMsg", true);
        saverRunning = true;
        QTRY_COMPARE_WITH_TIMEOUT(away->calls, QList<QByteArray>{"offline"}, 5000);
        // The saver stays on through this wait, so a second "offline" would show that the thread
        // acts on the state instead of on its change.
        QTest::qWait(2500);
        QCOMPARE(away->calls, QList<QByteArray>{"offline"});
        saverRunning = false;
        QTRY_COMPARE_WITH_TIMEOUT(away->calls, (QList<QByteArray>{"offline", "close"}), 5000);
        QTest::qWait(1500);
        QCOMPARE(away->calls, (QList<QByteArray>{"offline", "close"}));
        // Switched off again so that the setting does not reach into the tests that follow.
        ServerConfiguration->WriteBool("AutoInactiveMsg", false);
    }

    // A test function that is also the set-up for those after it: it logs the program's own
    // communication object on as me.
    void logOn()
    {
        // As Connect does: dispatching on before the log-on starts.
        thread->SetDispatching(true);
        StartNewSessionGeneration();
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(server.host());
        comm->SetPort(QString::number(server.port()));
        QVERIFY(comm->Connect());
        QVERIFY(ExecuteRequest(62, QByteArray::number(me) + ' ' + hollerith(password) + " 0"));
        // The log-on is a bare request, so the person number is set by hand here, together with
        // the message kinds to accept and the membership in conf.
        MyPersonNo = me;
        AcceptAsync({5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18});
        putMembership(conf);
        // Our own login comes back too.
        QTRY_COMPARE(window->lines, QList<QByteArray>{myName + " logged in."});
        // Awaited above and cleared here, so that our own login line does not turn up in the first
        // row of handled().
        window->lines.clear();
    }

    // Each message the server sends reaches its handler: caches, memberships, the events log.
    void handled_data()
    {
        // The names are made unique at run time, so the expected lines carry the placeholders
        // @other, @me and @conf, which handled() replaces.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<QByteArray>>("logLines");
        QTest::newRow("new text") << QByteArray("new text") << QList<QByteArray>();
        QTest::newRow("comment to a cached text") << QByteArray("comment") << QList<QByteArray>();
        QTest::newRow("own text") << QByteArray("own text") << QList<QByteArray>();
        QTest::newRow("new name") << QByteArray("new name") << QList<QByteArray>();
        QTest::newRow("login") << QByteArray("login") << QList<QByteArray>{"@other logged in."};
        QTest::newRow("logout") << QByteArray("logout") << QList<QByteArray>{"@other logged off."};
        QTest::newRow("message") << QByteArray("message") << QList<QByteArray>();
        QTest::newRow("deleted text") << QByteArray("deleted text") << QList<QByteArray>();
        QTest::newRow("added recipient") << QByteArray("added recipient") << QList<QByteArray>();
        QTest::newRow("removed recipient") << QByteArray("removed recipient") << QList<QByteArray>();
        QTest::newRow("leave conference") << QByteArray("leave conference") << QList<QByteArray>();
        QTest::newRow("new membership") << QByteArray("new membership")
                                        << QList<QByteArray>{"@me is now a member of @conf."};
        // Once before the server blocks to save, once after.
        QTest::newRow("sync") << QByteArray("sync")
                              << QList<QByteArray>{"Database is syncronizing.", "Database is syncronizing."};
    }

    // Each branch causes one kind of message and checks what it changed in the caches. The end of
    // the function then checks the log lines and the refreshes of the conference list, both
    // counted from a baseline. Branches that return early have checked their refresh themselves.
    void handled()
    {
        QFETCH(QByteArray, message);
        QFETCH(QList<QByteArray>, logLines);
        window->lines.clear();
        int updatesBefore = window->updates;
        // True when the message must refresh the list exactly once beyond updatesBefore, false
        // when it must not refresh it at all. A helper that causes a refresh of its own moves
        // updatesBefore along.
        bool updatesList = true;
        QByteArray confName;
        QString error;

        // A conference I was made a member of, once the thread has handled that.
        const auto joinedConference = [&]() -> int {
            const int c = makeConference(true);
            // Waits for the membership, the log line and the refresh together. Going on after the
            // first of them would let the other two arrive later and be counted for the message
            // under test.
            if (!c || !QTest::qWaitFor([&] { return GetMembership(c) && window->lines.size() == 1
                                                    && window->updates == updatesBefore + 1; }))
                return 0;
            window->lines.clear();
            updatesBefore = window->updates;
            return c;
        };
        // A text in conf that the thread has seen arrive.
        const auto arrivedText = [&](const QByteArray &text) {
            // Returns the text's number once its own refresh has come, or 0 if it could not be
            // created or did not arrive in time.
            const int before = window->updates;
            const int t = createText(text, "1 { 0 " + QByteArray::number(conf) + " }");
            // The list refresh is the handler's last step.
            if (!t || !QTest::qWaitFor([&] { return window->updates == before + 1; }))
                return 0;
            updatesBefore = window->updates;
            return t;
        };

        if (message == "new text" || message == "own text") {
            const TLyskomMembershipPtr membership = GetMembership(conf);
            QVERIFY(membership);
            // Cleared beforehand, so that finding it set after the new text proves that the
            // handler did it.
            membership->mHasUnread = false;
            int t = 0;
            if (message == "new text") {
                t = arrivedText("Async subject\nbody");
                QVERIFY(t);
                // arrivedText saw the one refresh.
                updatesList = false;
                QVERIFY(membership->mHasUnread);
                QVERIFY(membership->mbDirty);
                QVERIFY(!membership->IsRead(LocalNoInConf(conf, t)));
            } else {
                // Written in this session: marked read at once.
                ILKTransactionPtr tr;
                // Sent over the program's own session, unlike createText(), which uses the
                // admin's. That is what makes the text one's own.
                QVERIFY(ExecuteRequest(86, hollerith("Mine\nx") + " 1 { 0 " + QByteArray::number(conf) + " } 0 { }", &tr));
                t = GetReplyValue(tr, "result").toByteArray().toInt();
                QTRY_VERIFY(HasTextStat(t) && membership->IsRead(LocalNoInConf(conf, t)));
            }
            // Checks the conference's number table in both directions: the text's number leads to
            // a local number, which must lead back to the same text.
            const int32_t local = LocalNoInConf(conf, t);
            QVERIFY(local > 0);
            QCOMPARE(GetConference(conf)->LocalToGlobal(local), t);
            QVERIFY(GetConference(conf)->TextCount() >= local);
        } else if (message == "comment") {
            const int parent = arrivedText("Parent\nx");
            QVERIFY(parent);
            // Fetched before the comment is written, and the same object is looked at afterwards,
            // so the comment link must have been added to the status already in the cache.
            const TextStatPtr parentStatus = GetTextStat(parent);
            // Two entries in the list: type 0 makes conf a recipient, type 2 makes the text a
            // comment to the parent.
            const int comment = createText("Comment\ny", "2 { 0 " + QByteArray::number(conf) + " 2 "
                                                          + QByteArray::number(parent) + " }");
            QVERIFY(comment);
            // The comment's status is stored before the parent learns of it.
            QTRY_VERIFY(HasTextStat(comment) && parentStatus->FindMiscInfo<TMiscInfoCommIn>(0));
            TMiscInfoCommIn *back = parentStatus->FindMiscInfo<TMiscInfoCommIn>(0);
            QVERIFY(back);
            QCOMPARE(back->mTextNo, comment);
        } else if (message == "new name") {
            updatesList = false;
            // Nothing in this branch asks for the conference's name, so the name found in the
            // cache must have come with the message.
            const int c = makeConference(false);
            const QByteArray newName = TestSupport::uniqueName("Renamed");
            QVERIFY(adminRequest(3, QByteArray::number(c) + ' ' + hollerith(newName)));
            QTRY_VERIFY(FindCachedName(c) >= 0);
            QCOMPARE(CachedName(FindCachedName(c)), newName);
        } else if (message == "login") {
            updatesList = false;
            activeUsers->newSessions.clear();
            // Kept in a member because the "logout" row ends this very session and expects its
            // number. That row therefore needs the "login" row before it.
            otherSession = TestSupport::connectAndLogin(server.port(), other, password, &error);
            QVERIFY2(otherSession, qPrintable(error));
            QTRY_COMPARE(activeUsers->newSessions.size(), 1);
            QCOMPARE(activeUsers->newSessions[0].Person, other);
            otherSessionNo = activeUsers->newSessions[0].Session;
            QVERIFY(otherSessionNo > 0);
        } else if (message == "logout") {
            updatesList = false;
            QVERIFY(otherSession);
            activeUsers->removed.clear();
            QVERIFY(!TestSupport::execute(otherSession, 1)->Failed());
            QTRY_COMPARE(activeUsers->removed, QList<int32_t>{otherSessionNo});
            otherSession->Shutdown();
        } else if (message == "message") {
            updatesList = false;
            auto view = std::make_shared<RecordingMessageView>();
            Core::RegisterUserMessageView(view);
            // Takes the view out again also when a failed check returns from the middle of the
            // branch.
            auto restore = qScopeGuard([] { Core::RegisterUserMessageView(nullptr); });
            QVERIFY(adminRequest(53, QByteArray::number(me) + ' ' + hollerith("a\nb")));
            QTRY_COMPARE(messages.taken().size(), 2);
            // One message gives two offers, one for each pass, and its line feed has become a
            // carriage return. The sender is 5, the person the admin session is logged on as.
            QCOMPARE(messages.taken(), (QList<Offer>{{5, me, true, "a\rb"}, {5, me, false, "a\rb"}}));
            messages.offers.clear();
            // The view gets the names with the message; public messages go to "Everyone".
            QVERIFY(adminRequest(53, "0 " + hollerith("all")));
            QTRY_COMPARE(view->shown.size(), 2);
            QByteArray adminName;
            GetConfNameOrUnknown(5, adminName);
            QVERIFY(!adminName.isEmpty());
            QCOMPARE(view->shown[0], (QList<QByteArray>{"a\rb", "5", adminName, QByteArray::number(me), myName}));
            QCOMPARE(view->shown[1], (QList<QByteArray>{"all", "5", adminName, "0", "Everyone"}));
            QVERIFY(view->onWindowThread);
            QTRY_COMPARE(messages.taken().size(), 2);
            // The recorder is shared with messageAlerts(), which waits until it holds two offers.
            messages.offers.clear();
        } else if (message == "deleted text") {
            const int t = arrivedText("To delete\nx");
            QVERIFY(t);
            // Looked up before the deletion, because afterwards the local number no longer leads
            // to the text: the last check in this branch expects 0.
            const int32_t local = LocalNoInConf(conf, t);
            // Brings the text itself into the cache, so that its absence after the deletion means
            // that the handler removed it.
            QVERIFY(GetText(t));
            QVERIFY(FindCachedText(t) >= 0);
            QVERIFY(adminRequest(29, QByteArray::number(t)));
            QTRY_COMPARE(window->updates, updatesBefore + 1);
            QVERIFY(!HasTextStat(t));
            QCOMPARE(FindCachedText(t), -1);
            QVERIFY(GetMembership(conf)->IsRead(local));
            QCOMPARE(GetConference(conf)->LocalToGlobal(local), 0);
            return;
        } else if (message == "added recipient" || message == "removed recipient") {
            // Both rows share one conference and one text, which is written to conf alone: the
            // first row adds the recipient and the second takes it away again.
            if (!recipientText) {
                recipientConf = joinedConference();
                QVERIFY(recipientConf);
                GetConference(recipientConf);
                recipientText = arrivedText("Moving\nx");
                QVERIFY(recipientText);
            }
            const int before = window->updates;
            // Compared with the cached status afterwards: here the handler must have put a new
            // object in its place, unlike the "comment" row, where the old one is extended.
            const TextStatPtr old = GetTextStat(recipientText);
            GetMembership(recipientConf)->mHasUnread = false;
            if (message == "added recipient") {
                QVERIFY(adminRequest(30, QByteArray::number(recipientText) + ' ' + QByteArray::number(recipientConf) + " 0"));
                QTRY_COMPARE(window->updates, before + 1);
                QVERIFY(HasTextStat(recipientText) && GetTextStat(recipientText) != old);
                QVERIFY(hasRecipient(GetTextStat(recipientText), recipientConf));
            } else {
                // Must be looked up while the text still belongs to the conference; the number is
                // needed below to see that the text now counts as read there.
                const int32_t local = LocalNoInConf(recipientConf, recipientText);
                QVERIFY(local > 0);
                QVERIFY(adminRequest(31, QByteArray::number(recipientText) + ' ' + QByteArray::number(recipientConf)));
                QTRY_COMPARE(window->updates, before + 1);
                QVERIFY(HasTextStat(recipientText) && GetTextStat(recipientText) != old);
                QVERIFY(!hasRecipient(GetTextStat(recipientText), recipientConf));
                QVERIFY(GetMembership(recipientConf)->IsRead(local));
            }
            // Holds for both rows: a removed recipient marks the membership as unread again too,
            // although the text itself is then read.
            QVERIFY(GetMembership(recipientConf)->mHasUnread);
            QTRY_COMPARE(window->updates, before + 1);
            return;
        } else if (message == "leave conference") {
            const int c = joinedConference();
            QVERIFY(c);
            // Loaded on purpose, since a conference that was not in the cache could not show that
            // the handler takes it out.
            GetConference(c);
            QVERIFY(adminRequest(15, QByteArray::number(c) + ' ' + QByteArray::number(me)));
            QTRY_VERIFY(!GetMembership(c));
            // The conference goes from the cache after the membership, and the list update
            // is the handler's last step: checked once it came.
            QTRY_COMPARE(window->updates, updatesBefore + 1);
            QVERIFY(!IsConferenceCached(c));
        } else if (message == "new membership") {
            const int c = makeConference(false);
            // Fetched for the @conf placeholder in the expected log line.
            GetConfName(c, confName);
            QVERIFY(TestSupport::addMember(admin, c, me, &error));
            QTRY_VERIFY(GetMembership(c));
            const TLyskomMembershipPtr m = GetMembership(c);
            QCOMPARE(m->mPriority, 100);
            QCOMPARE(m->iHighAllReadLMark, 0);
            QVERIFY(m->mHasUnread && m->mbDirty);
        } else if (message == "sync") {
            updatesList = false;
            QVERIFY(adminRequest(43, {}));
        }

        QList<QByteArray> expected;
        // Takes each line by value, because replace() changes the string it is called on.
        for (QByteArray line : logLines)
            expected.append(line.replace("@other", otherName).replace("@me", myName).replace("@conf", confName));
        QTRY_COMPARE(window->lines, expected);
        if (updatesList)
            QTRY_COMPARE(window->updates, updatesBefore + 1);
        // A little more time for a line or a refresh too many; the comparisons are then made once
        // more without waiting.
        QTest::qWait(100);
        QCOMPARE(window->lines, expected);
        if (!updatesList)
            QCOMPARE(window->updates, updatesBefore);
    }

    // A new text alerts by tray icon or sound only where its level (a text, 0 when it is no
    // number) lies below the membership's priority and the alert is switched on; one's own
    // text never alerts.
    void newTextAlerts_data()
    {
        // All rows run with a membership priority of 200, which newTextAlerts() sets. Level 199
        // lies below it and alerts, while 200 and the default of 255 do not; "low" reads as 0 and
        // alerts.
        QTest::addColumn<bool>("own");
        QTest::addColumn<QByteArrayList>("settings"); // "name=value"; a bare name is a Boolean on
        QTest::addColumn<QByteArrayList>("alerts");
        QTest::newRow("defaults") << false << QByteArrayList{} << QByteArrayList{};
        QTest::newRow("tray on, default level 255") << false << QByteArrayList{"TrayPriText"} << QByteArrayList{};
        QTest::newRow("tray on, level 199") << false << QByteArrayList{"TrayPriText", "TrayPriTextLvl=199"}
                                            << QByteArrayList{"tray 1"};
        QTest::newRow("tray on, level 200") << false << QByteArrayList{"TrayPriText", "TrayPriTextLvl=200"}
                                            << QByteArrayList{};
        QTest::newRow("tray on, level no number") << false << QByteArrayList{"TrayPriText", "TrayPriTextLvl=low"}
                                                  << QByteArrayList{"tray 1"};
        QTest::newRow("tray off, level 0") << false << QByteArrayList{"TrayPriTextLvl=0"} << QByteArrayList{};
        QTest::newRow("sound on, level 100") << false << QByteArrayList{"SoundPriText", "SoundPriTextLvl=100"}
                                             << QByteArrayList{"beep"};
        QTest::newRow("sound on, tray level only") << false << QByteArrayList{"SoundPriText", "TrayPriTextLvl=0"}
                                                   << QByteArrayList{};
        // Both alerts are on and both levels are 0, so that nothing but the text being one's own
        // can keep them silent.
        QTest::newRow("own text") << true
                                  << QByteArrayList{"TrayPriText", "TrayPriTextLvl=0", "SoundPriText", "SoundPriTextLvl=0"}
                                  << QByteArrayList{};
    }
    // Applies the row's settings, writes one text to conf and compares all alerts that came up to
    // the handling of a marker message queued after it.
    void newTextAlerts()
    {
        QFETCH(bool, own);
        QFETCH(QByteArrayList, settings);
        QFETCH(QByteArrayList, alerts);
        auto recorded = std::make_shared<RecordingAlerts>();
        Core::RegisterMainWindowAlerts(recorded);
        // Runs on every way out, so neither the recorder nor the settings of a failed row reach
        // the next one.
        auto restore = qScopeGuard([] {
            Core::RegisterMainWindowAlerts(nullptr);
            ServerConfiguration->Reset();
        });
        ServerConfiguration->Reset();
        for (const QByteArray &setting : settings) {
            // Splits at the first equals sign: in "TrayPriTextLvl=199" it stands at 14, so the
            // name is the first 14 bytes and the value starts at 15.
            const qsizetype equals = setting.indexOf('=');
            if (equals < 0)
                ServerConfiguration->WriteBool(setting, true);
            else
                ServerConfiguration->WriteString(setting.left(equals), setting.mid(equals + 1));
        }
        const TLyskomMembershipPtr membership = GetMembership(conf);
        QVERIFY(membership);
        membership->mPriority = 200;
        const int before = window->updates;
        // Carries the empty second list itself, because ExecuteRequest() gets the arguments as
        // they are; createText() in the other branch adds it.
        const QByteArray misc = "1 { 0 " + QByteArray::number(conf) + " } 0 { }";
        if (own)
            QVERIFY(ExecuteRequest(86, hollerith("Mine again\nx") + ' ' + misc));
        else
            QVERIFY(createText("Alerting\nx", "1 { 0 " + QByteArray::number(conf) + " }"));
        // The list refresh is the handler's last step; the sync line below comes after every
        // step it handed to the window thread.
        QTRY_COMPARE(window->updates, before + 1);
        window->lines.clear();
        // A marker: messages are handled in order, so once its line is logged the new text is done
        // with. This matters most for rows that expect no alert and have nothing to wait for.
        thread->QueueEvent(node({{"Event", "7"}}));
        QTRY_COMPARE(window->lines, QList<QByteArray>{"Database is syncronizing."});
        QCoreApplication::processEvents();
        QCOMPARE(recorded->taken(), alerts);
        membership->mPriority = 100;
        window->lines.clear();
    }

    // A message alerts by sound, tray icon (kind 2) or focus when the alert is on for all
    // messages, or on for personal ones and the message is to me.
    void messageAlerts_data()
    {
        // One setting is on at a time. The PersMsg ones must stay silent for a message to
        // everyone, and the AllMsg ones must alert whoever the message is for.
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QByteArrayList>("alerts");
        QTest::newRow("nothing on") << QByteArray() << true << QByteArrayList{};
        QTest::newRow("personal sound, to me") << QByteArray("SoundPersMsg") << true << QByteArrayList{"beep"};
        QTest::newRow("personal sound, to everyone") << QByteArray("SoundPersMsg") << false << QByteArrayList{};
        QTest::newRow("all sound, to everyone") << QByteArray("SoundAllMsg") << false << QByteArrayList{"beep"};
        QTest::newRow("personal tray, to me") << QByteArray("TrayPersMsg") << true << QByteArrayList{"tray 2"};
        QTest::newRow("personal tray, to everyone") << QByteArray("TrayPersMsg") << false << QByteArrayList{};
        QTest::newRow("all tray, to everyone") << QByteArray("TrayAllMsg") << false << QByteArrayList{"tray 2"};
        QTest::newRow("personal focus, to me") << QByteArray("FocusPersMsg") << true << QByteArrayList{"front"};
        QTest::newRow("personal focus, to everyone") << QByteArray("FocusPersMsg") << false << QByteArrayList{};
        QTest::newRow("all focus, to me") << QByteArray("FocusAllMsg") << true << QByteArrayList{"front"};
    }
    void messageAlerts()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, personal);
        QFETCH(QByteArrayList, alerts);
        auto recorded = std::make_shared<RecordingAlerts>();
        Core::RegisterMainWindowAlerts(recorded);
        auto restore = qScopeGuard([] {
            Core::RegisterMainWindowAlerts(nullptr);
            ServerConfiguration->Reset();
        });
        ServerConfiguration->Reset();
        if (!setting.isEmpty())
            ServerConfiguration->WriteBool(setting, true);
        // Leftovers from an earlier message would let the wait for two offers below end too early.
        messages.offers.clear();
        window->lines.clear();
        // Recipient 0 means everyone, so the same request serves the personal and the public rows.
        QVERIFY(adminRequest(53, (personal ? QByteArray::number(me) : QByteArray("0")) + ' ' + hollerith("ping")));
        // Offered in both passes before the alerts; the sync line comes after them.
        QTRY_COMPARE(messages.taken().size(), 2);
        thread->QueueEvent(node({{"Event", "7"}}));
        QTRY_COMPARE(window->lines, QList<QByteArray>{"Database is syncronizing."});
        // Delivers calls that are already posted to this thread, so that a late alert still gets
        // into the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(recorded->taken(), alerts);
        messages.offers.clear();
        window->lines.clear();
    }

    // Another session's activity reaches the active users with the names resolved.
    void iAmOn()
    {
        QString error;
        // Emptied first, so that the one entry awaited below is the session opened here.
        activeUsers->newSessions.clear();
        const ILKCommunicationPtr session = TestSupport::connectAndLogin(server.port(), other, password, &error);
        QVERIFY2(session, qPrintable(error));
        // Its session number, as its login announced it.
        QTRY_COMPARE(activeUsers->newSessions.size(), 1);
        const int32_t sessionNo = activeUsers->newSessions[0].Session;
        // Ends the session when a check fails half-way; dismissed further down, where the shutdown
        // is done and awaited explicitly.
        auto done = qScopeGuard([&] { session->Shutdown(); });
        const int working = makeConference(false);
        // The person has to be a member before the session can make the conference its working
        // conference.
        QVERIFY(working && TestSupport::addMember(admin, working, other, &error));
        QVERIFY(!TestSupport::execute(session, 2, QByteArray::number(working))->Failed()); // change-conference
        activeUsers->activity.clear();
        // Bytes above 127 must come through unchanged. The letters after the two hex escapes, t
        // and s, are no hex digits; one that was would become part of the escape.
        const QByteArray doing = "Reading \xE5t l\xE4sarna";
        QVERIFY(!TestSupport::execute(session, 4, hollerith(doing))->Failed()); // change-what-i-am-doing
        // Looks at the text of the latest entry instead of counting entries, because the change of
        // conference may report an activity of its own first.
        QTRY_VERIFY(!activeUsers->activity.isEmpty()
                    && activeUsers->activity.last().WhatAmIDoing == doing);
        const Core::StringWhoInfoType info = activeUsers->activity.last();
        QCOMPARE(info.PersonName, otherName);
        QByteArray workingName;
        GetConfNameOrUnknown(working, workingName);
        QCOMPARE(info.ConferenceName, workingName);
        // With equal names, the two checks above could not tell a mix-up of person and conference.
        QVERIFY(workingName != otherName);
        QVERIFY(sessionNo > 0);
        QCOMPARE(info.Session, sessionNo);
        QVERIFY(!info.UserName.isEmpty());
        // Its logout handled too, so that the thread has nothing left for the window thread.
        done.dismiss();
        activeUsers->removed.clear();
        session->Shutdown();
        QTRY_COMPARE(activeUsers->removed, QList<int32_t>{sessionNo});
    }

private:
    // Filled by the "login" row of handled() and used up by its "logout" row, together with the
    // session number below.
    ILKCommunicationPtr otherSession;
    int otherSessionNo = 0;
    // Zero until one of the two recipient rows of handled() has made them; the row after it uses
    // them again.
    int recipientConf = 0;
    int recipientText = 0;
};

// A QCoreApplication is enough, since recorders take the place of the windows.
QTEST_GUILESS_MAIN(TestAsyncMsg)
#include "tst_asyncmsg.moc"
