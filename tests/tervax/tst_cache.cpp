// The cache object: conference names and the local-to-global text map.
#include "lyskomserver.h"
#include "recordingsink.h"
#include "scriptedpeer.h"

#include <QTest>

#include <mutex>
#include <thread>
#include <vector>

using namespace TestSupport;

namespace {

// "call arguments" of every request the peer received.
QList<QByteArray> calls(const ScriptedPeer &peer)
{
    QList<QByteArray> out;
    // requests() returns a list by value, so the loop runs over a snapshot even if the peer's
    // thread adds more. A request without arguments gives just its number, with no trailing space.
    for (const auto &r : peer.requests())
        out.append(QByteArray::number(r.call) + (r.arguments.isEmpty() ? "" : " " + r.arguments));
    return out;
}

} // namespace

// The test framework calls init() before each test and cleanup() after it, also after a failure,
// so rules and recorded requests never carry over from one test to the next.
class TestCache : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void names();
    void namesPrefetched();
    void textMap();
    void getMapOnOlderServers();
    void serverThatDoesNotMoveOn();
    void againstTheServer();

private:
    ILKCommunicationPtr connectPeer();
    std::unique_ptr<ScriptedPeer> m_peer;
};

void TestCache::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    QString error;
    QVERIFY2(m_peer->start(&error), qPrintable(error));
}

void TestCache::cleanup()
{
    m_peer.reset();
}

ILKCommunicationPtr TestCache::connectPeer()
{
    return connectTo(m_peer->port());
}

void TestCache::names()
{
    // A string on the wire is its length, an H and its bytes: 8HTestconf is the eight bytes
    // "Testconf".
    m_peer->on(78, "6", "=%1 8HTestconf 00001000 0 77\n");
    m_peer->on(78, "999", "%%1 9 999\n");
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    ILKCachePtr cache = factory()->CreateCache();
    cache->SetCommunication(comm);

    QByteArray name;
    QCOMPARE(cache->GetConfName(name, 6), 0);
    QCOMPARE(name, QByteArray("Testconf"));
    name.clear();
    QCOMPARE(cache->GetConfName(name, 6), 0);
    QCOMPARE(name, QByteArray("Testconf"));
    // The second lookup of 6 came from the cache, or "78 6" would stand here twice.
    QCOMPARE(calls(*m_peer), QList<QByteArray>{"78 6"});

    // A failure is not remembered.
    QByteArray none = "unchanged";
    // The 9 is the error number from the peer's reply "%%1 9 999", passed through as the result.
    // The output argument keeps its old value on failure.
    QCOMPARE(cache->GetConfName(none, 999), 9);
    QCOMPARE(cache->GetConfName(none, 999), 9);
    QCOMPARE(none, QByteArray("unchanged"));
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"78 6", "78 999", "78 999"}));

    // A rename is in the cache before the program's receivers hear of it.
    auto events = std::make_shared<RecordingSink>();
    comm->Advise(Tervax::AdviseAsyncMessages, events);
    std::mutex seenMutex;
    QList<QByteArray> seen; // what the cache said inside each receiver call
    // Runs inside the receiver call and asks the cache at that moment. The mutex is taken after
    // the lookup, so it is not held while GetConfName runs.
    events->setOnCall([&] {
        const int conf = events->events().last().tree->GetValue("conf_no").toInt();
        QByteArray n;
        cache->GetConfName(n, conf);
        std::lock_guard lock(seenMutex);
        seen.append(n);
    });
    // Two messages in one write. The first renames 6; the second gives 7 an empty old name (0H),
    // and 7 was never looked up, so its name can come from nowhere but the message.
    m_peer->send(":3 5 6 8HTestconf 12HRenamed conf\n:3 5 7 0H 5HSeven\n");
    auto seenNow = [&] {
        std::lock_guard lock(seenMutex);
        return seen;
    };
    QTRY_COMPARE(seenNow().size(), 2);
    // The callback refers to locals of this function and expects a conf_no in the last event, so
    // it is taken out before the disconnect and reconnect below.
    events->setOnCall({});
    QCOMPARE(seenNow(), (QList<QByteArray>{"Renamed conf", "Seven"}));
    QCOMPARE(cache->GetConfName(name, 6), 0);
    QCOMPARE(name, QByteArray("Renamed conf"));
    QCOMPARE(cache->GetConfName(name, 7), 0);
    QCOMPARE(name, QByteArray("Seven"));
    // Still the three requests from before the messages: both new names were served without asking
    // the peer.
    QCOMPARE(calls(*m_peer).size(), 3);
    // The two names are those of 6 and 7; the refused 999 does not count.
    QCOMPARE(cache->DumpText(), QByteArray("Conference names: 2\r\nText mappings: 0 in 0 conferences\r\n"
                                           "Text map request: local-to-global\r\n"));

    // Emptied on disconnect and connect.
    QVERIFY(comm->Disconnect());
    QCOMPARE(cache->DumpText(), QByteArray("Conference names: 0\r\nText mappings: 0 in 0 conferences\r\n"
                                           "Text map request: local-to-global\r\n"));
    QVERIFY(comm->Connect());
    QCOMPARE(cache->GetConfName(name, 6), 0);
    // The peer's rule still answers with the old name, so getting "Testconf" instead of "Renamed
    // conf" shows that the name was asked for again after the reconnect.
    QCOMPARE(name, QByteArray("Testconf"));
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"78 6", "78 999", "78 999", "78 6"}));
    cache->Clear();
    QCOMPARE(cache->GetConfName(name, 6), 0);
    QCOMPARE(calls(*m_peer).size(), 5);
    comm->Shutdown();
}

// Many names at once: every lookup is on the wire before the first answer; what came back
// is cached, a refusal is not, and a number already cached is not asked again.
void TestCache::namesPrefetched()
{
    // The answer for 6 is held back 200 ms. If PrefetchNames returned before it arrived, the
    // lookup of 6 below could send a second "78 6" and the request list would no longer match.
    m_peer->on(78, "6", QList<ScriptedPeer::Step>{{"=%1 8HTestconf 00001000 0 77\n", 200}});
    m_peer->on(78, "7", "=%1 5HSeven 00001000 0 77\n");
    m_peer->on(78, "999", "%%1 9 999\n");
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    ILKCachePtr cache = factory()->CreateCache();
    cache->SetCommunication(comm);
    // Prefetching is a separate interface of the cache object, reached by a cast that gives null
    // where it is not implemented.
    auto *prefetch = dynamic_cast<ILKCachePrefetch *>(cache.get());
    QVERIFY(prefetch);
    QByteArray name;
    QCOMPARE(cache->GetConfName(name, 7), 0);
    m_peer->clearRequests();
    // Of the five numbers two reach the wire: 7 is cached already, the second 6 is a duplicate,
    // and 0 is not asked for.
    prefetch->PrefetchNames({6, 7, 999, 6, 0});
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"78 6", "78 999"}));
    QCOMPARE(cache->GetConfName(name, 6), 0);
    QCOMPARE(name, QByteArray("Testconf"));
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"78 6", "78 999"}));
    QCOMPARE(cache->GetConfName(name, 999), 9);
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"78 6", "78 999", "78 999"}));
}

void TestCache::textMap()
{
    // The answer covers local numbers from 1 up to but not including 4, and the 0 says that
    // nothing follows. The dense block starts at 1 and lists three global numbers: 1 is 1, 2 has
    // no text (0) and 3 is 3.
    m_peer->on(103, "6 1 255", "=%1 1 4 0 1 1 3 { 1 0 3 }\n");
    m_peer->on(103, "6 4 255", "%%1 16 4\n");
    // A sparse block for 11 to 49, with more to follow (the 1 after 50). It holds two pairs, 12 to
    // 120 and 40 to 400; every other number in the range has no text.
    m_peer->on(103, "7 11 255", "=%1 11 50 1 0 2 { 12 120 40 400 }\n");
    m_peer->on(103, "7 50 255", "=%1 50 61 0 0 1 { 60 600 }\n");
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    ILKCachePtr cache = factory()->CreateCache();
    cache->SetCommunication(comm);
    ILKTextMapPtr map = cache->GetTextMap();

    // A dense block: one request answers the whole stretch.
    QCOMPARE(map->LocalToGlobal(6, 1), 1);
    QCOMPARE(map->LocalToGlobal(6, 2), 0);
    QCOMPARE(map->LocalToGlobal(6, 3), 3);
    QCOMPARE(map->FindNextExisting(6, 2, 100), 3);
    QCOMPARE(calls(*m_peer), QList<QByteArray>{"103 6 1 255"});
    // Above the highest local number.
    QVERIFY(map->FindNextExisting(6, 4, 100) <= 0);
    QCOMPARE(map->LocalToGlobal(6, 4), 0);

    // A sparse block, then the next one.
    QCOMPARE(map->LocalToGlobal(7, 11), 0);
    QCOMPARE(map->FindNextExisting(7, 13, 1000), 40);
    QCOMPARE(map->LocalToGlobal(7, 40), 400);
    QCOMPARE(map->LocalToGlobal(7, 12), 120);
    // The rest of the first block, 41 to 49, is known to be empty, so the search goes on with a
    // request from 50 and finds 60. The next search stops at 59 and is answered from what is held.
    QCOMPARE(map->FindNextExisting(7, 41, 1000), 60);
    QVERIFY(map->FindNextExisting(7, 41, 59) <= 0);
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"103 6 1 255", "103 6 4 255", "103 6 4 255",
                                                "103 7 11 255", "103 7 50 255"}));

    // Mappings the program adds and removes.
    map->AddMapping(6, 4, 44);
    QCOMPARE(map->LocalToGlobal(6, 4), 44);
    QCOMPARE(map->FindNextExisting(6, 4, 100), 4);
    // A global number of 0 removes the mapping. The number then counts as known to be empty, so
    // the checks below cause no request.
    map->AddMapping(6, 3, 0);
    QCOMPARE(map->LocalToGlobal(6, 3), 0);
    QVERIFY(map->FindNextExisting(6, 2, 3) <= 0);
    QCOMPARE(calls(*m_peer).size(), 5);
    // Five mappings: 1 and 4 in conference 6, and 12, 40 and 60 in conference 7. Numbers known to
    // have no text are not counted.
    QCOMPARE(cache->DumpText(), QByteArray("Conference names: 0\r\nText mappings: 5 in 2 conferences\r\n"
                                           "Text map request: local-to-global\r\n"));

    // Emptied on reconnect: asked again.
    QVERIFY(comm->Disconnect());
    QVERIFY(comm->Connect());
    QCOMPARE(map->LocalToGlobal(6, 1), 1);
    QCOMPARE(map->LocalToGlobal(6, 4), 0); // the mapping added before is gone too
    // mid(5) skips the five requests made before the reconnect.
    QCOMPARE(calls(*m_peer).mid(5), (QList<QByteArray>{"103 6 1 255", "103 6 4 255"}));
    comm->Shutdown();
}

void TestCache::getMapOnOlderServers()
{
    // Call 103 is refused as not implemented whatever its arguments, which makes the map turn to
    // call 34. That reply has no range end or more-follows flag, just the first local number and
    // the array.
    m_peer->on(103, {}, "%%1 2 0\n");
    m_peer->on(34, "8 1 255", "=%1 1 3 { 1 0 3 }\n");
    m_peer->on(34, "8 4 255", "%%1 16 4\n");
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    ILKCachePtr cache = factory()->CreateCache();
    cache->SetCommunication(comm);
    ILKTextMapPtr map = cache->GetTextMap();
    QCOMPARE(map->LocalToGlobal(8, 1), 1);
    QCOMPARE(map->LocalToGlobal(8, 3), 3);
    QCOMPARE(map->LocalToGlobal(8, 2), 0);
    QVERIFY(map->FindNextExisting(8, 4, 10) <= 0);
    // Call 103 is tried once. After its refusal the next stretch, from 4, goes straight to call
    // 34.
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"103 8 1 255", "34 8 1 255", "34 8 4 255"}));
    QCOMPARE(cache->DumpText(), QByteArray("Conference names: 0\r\nText mappings: 2 in 1 conferences\r\n"
                                           "Text map request: get-map\r\n"));
    comm->Shutdown();
}

void TestCache::serverThatDoesNotMoveOn()
{
    // Each answer describes a single number and says more follow.
    for (int local = 1; local <= 100; ++local) {
        const QByteArray l = QByteArray::number(local);
        // For local 5 the reply is "5 6 1 0 0 *": the range 5 up to 6, more to follow, and a
        // sparse block with no pairs.
        m_peer->on(103, "9 " + l + " 255", "=%1 " + l + ' ' + QByteArray::number(local + 1) + " 1 0 0 *\n");
    }
    // An answer that does not move on at all ends the search at once.
    m_peer->on(103, "11 1 255", "=%1 1 2 1 0 0 *\n");
    // Asked from 2, the peer again says that its range ends at 2. The next request would be the
    // same one, so the search stops after two.
    m_peer->on(103, "11 2 255", "=%1 1 2 1 0 0 *\n");
    ILKCommunicationPtr comm = connectPeer();
    QVERIFY(comm);
    ILKCachePtr cache = factory()->CreateCache();
    cache->SetCommunication(comm);
    ILKTextMapPtr map = cache->GetTextMap();
    QVERIFY(map->FindNextExisting(9, 1, 2147483647) <= 0);
    // The peer has rules for 100 steps, but one search gives up after 64 requests, the last
    // starting at 64, and reports nothing found.
    QCOMPARE(m_peer->requests().size(), 64);
    QCOMPARE(m_peer->requests().last().arguments, QByteArray("9 64 255"));
    m_peer->clearRequests();
    QVERIFY(map->FindNextExisting(11, 1, 2147483647) <= 0);
    QCOMPARE(calls(*m_peer), (QList<QByteArray>{"103 11 1 255", "103 11 2 255"}));
    // Numbers near the top of the range.
    m_peer->on(103, "12 2147483646 255", "=%1 2147483646 2147483647 0 1 2147483646 3 { 5 6 7 }\n");
    QCOMPARE(map->FindNextExisting(12, 2147483646, 2147483647), 2147483646);
    QCOMPARE(map->LocalToGlobal(12, 2147483647), 0);
    comm->Shutdown();
}

void TestCache::againstTheServer()
{
    LyskomServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ILKCommunicationPtr comm = connectAndLogin(server.port(), 5, "gazonk", &error);
    QVERIFY2(comm, qPrintable(error));
    const QByteArray confName = uniqueName("Map test");
    const int conf = createConference(comm, confName, "00000000", &error);
    QVERIFY2(conf > 0, qPrintable(error));
    QList<int> texts;
    for (int i = 0; i < 3; ++i) {
        const int text = createText(comm, "Text " + QByteArray::number(i) + "\nBody", {conf}, &error);
        QVERIFY2(text > 0, qPrintable(error));
        texts.append(text);
    }
    // Deleting the second text leaves a hole at local number 2, between two numbers that still
    // have texts.
    QVERIFY(!execute(comm, 29, QByteArray::number(texts[1]))->Failed()); // delete-text

    ILKCachePtr cache = factory()->CreateCache();
    cache->SetCommunication(comm);
    ILKTextMapPtr map = cache->GetTextMap();
    QCOMPARE(map->LocalToGlobal(conf, 1), texts[0]);
    QCOMPARE(map->LocalToGlobal(conf, 2), 0);
    QCOMPARE(map->LocalToGlobal(conf, 3), texts[2]);
    QCOMPARE(map->FindNextExisting(conf, 2, 100), 3);
    QVERIFY(map->FindNextExisting(conf, 4, 100) <= 0);

    // Names from several threads at once.
    std::vector<std::thread> threads;
    // Both vectors have their full size before a thread starts, and each thread writes just its
    // own element, so the results need no lock. A code still at -100 would mean that no lookup
    // finished.
    std::vector<QByteArray> got(4);
    std::vector<int> codes(4, -100);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                codes[t] = cache->GetConfName(got[t], conf);
        });
    // All threads are joined before the checks, because a failing QCOMPARE returns from the
    // function and destroying a joinable std::thread ends the program.
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(codes[t], 0);
        QCOMPARE(got[t], confName);
    }
    comm->Shutdown();
    // Read before stop(), after which pid() no longer gives the server's process.
    const qint64 pid = server.pid();
    server.stop();
    QVERIFY(!processExists(pid));
}

QTEST_GUILESS_MAIN(TestCache)
#include "tst_cache.moc"
