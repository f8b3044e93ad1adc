/*
 * Checks the process-wide state of the core module: version texts, start and finish, the
 * communication and cache objects, requests and session values. Fake objects stand in for the real
 * ones: a FakeFactory given to SetTervaxFactory makes them, and a request runs from ExecuteRequest
 * through FakeCommunication::Execute to the transaction, which fills in its own reply before the
 * call returns. Because the state outlives a single test, a test sets up what it relies on, and
 * those that install a factory remove it before they end.
 */
#include "core/globals.h"
#include "core/requests.h"

#include <QTest>

#include <thread>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

// A communication object that answers every request with its number and arguments.
class FakeCommunication : public ILKCommunication {
public:
    void SetHost(const QString &) override {}
    void SetPort(const QString &) override {}
    void SetUseProxy(bool) override {}
    void SetProxyHost(const QString &) override {}
    void SetProxyPort(const QString &) override {}
    void SetLocalUserName(const QByteArray &) override {}
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() const override { return !shutDown; }
    // Records the request number without giving an answer, so a posted transaction stays
    // incomplete.
    void Post(const ILKTransactionPtr &t) override { posted.append(t->GetRequest()); }
    void Execute(const ILKTransactionPtr &t) override
    {
        ++executed;
        // ILKTransaction is the type handed in, so the cast looks sideways for the Answerable half
        // of the object. A transaction without one is counted but gets no reply.
        auto *fake = dynamic_cast<Answerable *>(t.get());
        if (fake)
            fake->answer();
    }
    int Advise(int, const ILKEventSinkPtr &) override { return 1; }
    void Unadvise(int) override {}
    bool GetTraceLog() const override { return false; }
    void SetTraceLog(bool) override {}
    void SetTraceFileName(const QString &) override {}
    // Counts the calls instead of setting a flag, so that a second shutdown would show.
    void Shutdown() override { ++shutDown; }

    struct Answerable {
        virtual ~Answerable() = default;
        virtual void answer() = 0;
    };
    std::atomic<int> executed{0};
    int shutDown = 0;
    QList<int> posted;
};

// Answers itself with its own arguments, or with an error for request 99. The reply is there as
// soon as Execute returns, so locking and waiting have nothing to do.
class AnsweringTransaction : public ILKTransaction, public FakeCommunication::Answerable {
public:
    void SetRequest(int n) override { number = n; }
    int GetRequest() const override { return number; }
    void SetArguments(const QByteArray &a) override { arguments = a; }
    QByteArray GetArguments() const override { return arguments; }
    ILKCollectionPtr GetResponse() const override { return response; }
    void SetNotifier(const ILKNotifierPtr &) override {}
    bool Failed() const override { return failed; }
    void Lock() override {}
    bool WaitUnlock(int) override { return true; }
    // Having a reply is what counts as complete, so a failed request is complete too.
    bool IsComplete() const override { return bool(response); }
    void answer() override
    {
        // Number 99 is this fake's way to ask for a failure. Error 13 is the one whose text, "Not
        // member in conf", is expected further down.
        if (number == 99) {
            failed = true;
            response = Core::makeErrorReply(13);
            return;
        }
        auto root = Core::LocalCollection::make();
        root->add("result", arguments);
        response = root;
    }
    int number = 0;
    QByteArray arguments;
    ILKCollectionPtr response;
    bool failed = false;
};

class FakeCache : public ILKCache {
public:
    // Keeps a shared reference, so the communication object lives at least as long as this cache
    // holds it.
    void SetCommunication(const ILKCommunicationPtr &c) override { communication = c; }
    int GetConfName(QByteArray &, int) override { return 1; }
    ILKTextMapPtr GetTextMap() override { return nullptr; }
    void Clear() override {}
    QByteArray DumpText() override { return QByteArray(); }
    ILKCommunicationPtr communication;
};

class FakeFactory : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override
    {
        auto c = std::make_shared<FakeCommunication>();
        lastCommunication = c;
        return c;
    }
    ILKTransactionPtr CreateTransaction() override { return std::make_shared<AnsweringTransaction>(); }
    ILKCachePtr CreateCache() override
    {
        auto c = std::make_shared<FakeCache>();
        lastCache = c;
        return c;
    }
    // Weak pointers let a test reach the objects made for the module without keeping them alive. A
    // successful lock() thus shows that someone else owns the object.
    std::weak_ptr<FakeCommunication> lastCommunication;
    std::weak_ptr<FakeCache> lastCache;
};

// Registered as other areas do, from a static object.
QList<QByteArray> g_initOrder;
// Runs before main, so the functions are in place before any test starts. They read
// VersionMajorText when they are called, not here, which is how the recorded entries show whether
// the version texts were set by then. The results are chained with &&: one refusal would skip the
// later registrations and leave g_registered false.
const bool g_registered = RegisterCoreInitializer(CoreInitStage::Configuration,
                                                  [] { g_initOrder.append("configuration:" + VersionMajorText); })
    && RegisterCoreInitializer(CoreInitStage::Caches, [] { g_initOrder.append("caches:" + VersionMajorText); })
    && RegisterCoreFinalizer([] { g_initOrder.append("finalized"); });

} // namespace

class TestGlobals : public QObject {
    Q_OBJECT
private slots:
    void versionTexts_data();
    void versionTexts();
    void moduleInitialisation();
    void objectsAndRelease();
    void requestsThroughTheCommunicationObject();
    void sessionGenerations();
    void sessionValuesReadWhileWritten();
};

void TestGlobals::versionTexts_data()
{
    QTest::addColumn<QList<int>>("version");
    QTest::addColumn<QByteArray>("major");
    QTest::addColumn<QByteArray>("minor");
    // The second and third numbers are joined without a dot, so 4 and 5 give "45", and 10 and 2 in
    // the next row give "102".
    QTest::newRow("0.4.5.127") << QList<int>{0, 4, 5, 127} << QByteArray("0") << QByteArray("45 (build 127)");
    QTest::newRow("1.10.2.3") << QList<int>{1, 10, 2, 3} << QByteArray("1") << QByteArray("102 (build 3)");
    QTest::newRow("zeros") << QList<int>{0, 0, 0, 0} << QByteArray("0") << QByteArray("00 (build 0)");
}

void TestGlobals::versionTexts()
{
    QFETCH(QList<int>, version);
    QFETCH(QByteArray, major);
    QFETCH(QByteArray, minor);
    QCOMPARE(VersionMajorTextOf(version[0]), major);
    QCOMPARE(VersionMinorTextOf(version[1], version[2], version[3]), minor);
}

void TestGlobals::moduleInitialisation()
{
    QVERIFY(g_registered);
    // Leaves stale values in the state first, so the checks below show that initialisation resets
    // it and not merely that it was untouched.
    AutoLogon = true;
    AutoLogonProfile = QStringLiteral("work");
    QueueUserMessage("istale");
    SetAcceptedAsyncMessages({1, 2, 3});
    g_initOrder.clear();
    InitializeCoreModule();
    // Caches first, before the version texts; configuration last.
    QCOMPARE(g_initOrder, (QList<QByteArray>{"caches:", "configuration:0"}));
    QCOMPARE(VersionMajorText, QByteArray("0"));
    QCOMPARE(VersionMinorText, QByteArray("45 (build 127)"));
    QCOMPARE(AutoLogon, false);
    QCOMPARE(AutoLogonProfile, QString());
    QCOMPARE(PendingMessageCount(), 0);
    QCOMPARE(AcceptedAsyncMessages(), QList<int>{0});
    QCOMPARE(MyPersonNo.load(), 0);

    FinalizeCoreModule();
    QCOMPARE(g_initOrder.last(), QByteArray("finalized"));
    QCOMPARE(AcceptedAsyncMessages(), QList<int>{});
}

void TestGlobals::objectsAndRelease()
{
    // Without a factory, creation reports failure and there is no object to get.
    SetTervaxFactory(nullptr);
    QVERIFY(!CreateCommunication());
    QVERIFY(!GetCommunication());

    FakeFactory factory;
    SetTervaxFactory(&factory);
    QVERIFY(CreateCommunication());
    // Holding a reference here keeps the object alive after the module lets go of it, so its
    // shutdown count can still be read.
    const std::shared_ptr<FakeCommunication> communication = factory.lastCommunication.lock();
    QVERIFY(communication);
    QCOMPARE(GetCommunication().get(), communication.get());
    QVERIFY(CreateCommunication()); // a second create keeps the object
    QCOMPARE(GetCommunication().get(), communication.get());

    QVERIFY(CreateCache());
    const std::shared_ptr<FakeCache> cache = factory.lastCache.lock();
    QCOMPARE(GetCache().get(), cache.get());
    // The cache is given the current communication object when it is created, so that object has
    // to be created first.
    QCOMPARE(cache->communication.get(), communication.get());

    ReleaseCache();
    QVERIFY(!GetCache());
    ReleaseCache();
    QVERIFY(!GetCache());

    ReleaseCommunication();
    QVERIFY(!GetCommunication());
    QCOMPARE(communication->shutDown, 1);
    // Releasing again finds nothing to release, and Shutdown is not called a second time.
    ReleaseCommunication();
    QCOMPARE(communication->shutDown, 1);
    cache->communication.reset();

    // After release a request fails locally, it does not crash.
    ILKTransactionPtr t;
    // The call returns false but still hands back a transaction, whose reply carries error number
    // -1, so callers can report it like an error from the server.
    QVERIFY(!ExecuteRequest(35, QByteArray(), &t));
    QCOMPARE(VariantToInt(GetReplyValue(t, "error_no")), -1);
    // The factory is a local object passed by address, so the module must stop using it before
    // this function returns.
    SetTervaxFactory(nullptr);
}

void TestGlobals::requestsThroughTheCommunicationObject()
{
    FakeFactory factory;
    SetTervaxFactory(&factory);
    QVERIFY(CreateCommunication());
    const std::shared_ptr<FakeCommunication> communication = factory.lastCommunication.lock();

    ILKTransactionPtr t = MakeRequest(91, "6");
    QVERIFY(ExecuteRequest(t));
    QCOMPARE(communication->executed.load(), 1);
    QCOMPARE(VariantToText(GetReplyValue(t, "result")), QByteArray("6"));

    ILKTransactionPtr failed;
    QVERIFY(!ExecuteRequest(99, "1 2", &failed));
    // Empties the queue of anything left by earlier steps, so that the next message taken is the
    // one reported below.
    while (PendingMessageCount() > 0)
        TakePendingMessage();
    // The queued text is the given kind character, the caller's words, a line break and then the
    // text for the error number in the reply.
    ReportLyskomError(failed, "Could not add the member", '!');
    QCOMPARE(TakePendingMessage(), QByteArray("!Could not add the member\r\nNot member in conf"));

    QVERIFY(PostRequest(MakeRequest(82)));
    QCOMPARE(communication->posted, QList<int>{82});

    ReleaseCommunication();
    SetTervaxFactory(nullptr);
}

void TestGlobals::sessionGenerations()
{
    int hookRuns = 0;
    // Starts at -1, which is no value the reset leaves behind, so 0 afterwards proves both that
    // the hook ran and that MyPersonNo had been cleared by then.
    int myAtHook = -1;
    AddSessionResetHook([&] {
        ++hookRuns;
        myAtHook = MyPersonNo.load();
    });
    MyPersonNo = 17;
    SetServerInfo({10, 1, 2, 3, 4, 5});
    SetServerVersion({10, "lyskomd", "2.1.2"});
    // The number is compared with its earlier value because other code in the process may already
    // have started generations.
    const quint64 before = SessionGeneration();
    QCOMPARE(StartNewSessionGeneration(), before + 1);
    QCOMPARE(SessionGeneration(), before + 1);
    QCOMPARE(MyPersonNo.load(), 0);
    QCOMPARE(ServerInfo().Version, 0);
    QCOMPARE(ServerInfo().MotdOfLyskom, 0);
    QCOMPARE(ServerVersion().ProtocolVersion, 0);
    QCOMPARE(ServerVersion().ServerSoftware, QByteArray());
    QCOMPARE(hookRuns, 1);
    QCOMPARE(myAtHook, 0);
}

void TestGlobals::sessionValuesReadWhileWritten()
{
    // A reader never sees a half-written record: all six fields come from one write.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // The starting values must satisfy the reader's checks too. The empty server software left by
    // a session reset does not match "0" and would be counted as torn.
    SetServerInfo({});
    SetServerVersion({0, "0", ""});
    std::thread reader([&] {
        while (!stop.load()) {
            const ServerInfoType info = ServerInfo();
            // The writer puts the same number in all the fields, so any difference means that the
            // copy mixes two writes.
            if (info.ConfPresConf != info.Version || info.MotdOfLyskom != info.Version)
                ++torn;
            const ServerVersionInfoType v = ServerVersion();
            // The text must be the decimal form of the number beside it, for example 42 with "42".
            if (v.ServerSoftware != QByteArray::number(v.ProtocolVersion))
                ++torn;
            (void)MyPersonNo.load();
        }
    });
    for (int i = 1; i <= 5000; ++i) {
        SetServerInfo({i, i, i, i, i, i});
        SetServerVersion({i, QByteArray::number(i), ""});
        MyPersonNo = i;
    }
    // The reader uses local variables by reference, so it is stopped and joined before they go out
    // of scope and before the final count is read.
    stop = true;
    reader.join();
    QCOMPARE(torn.load(), 0);
}

QTEST_GUILESS_MAIN(TestGlobals)
#include "tst_globals.moc"
