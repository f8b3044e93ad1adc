// Requests posted together and awaited together, against a scripted peer that refuses some
// of them, fails others for a passing reason, or drops the connection in the middle.
#include "lyskomserver.h"
#include "scriptedpeer.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconference.h"
#include "core/requests.h"

#include <QtTest>

#include <thread>

using TestSupport::ScriptedPeer;

namespace {

// A text status with one recipient, conference 3 local number `local`.
QByteArray textStat(int local)
{
    return "=%1 10 20 12 27 11 126 0 360 0 6 1 11 0 2 { 0 3 6 " + QByteArray::number(local) + " } 0 { }\n";
}

} // namespace

class TestBatchesPeer : public QObject {
    Q_OBJECT

    bool logOn(ScriptedPeer &peer)
    {
        StartNewSessionGeneration();
        const ILKCommunicationPtr comm = GetCommunication();
        comm->Disconnect();
        comm->SetHost(peer.host());
        comm->SetPort(QString::number(peer.port()));
        if (!comm->Connect())
            return false;
        ClearAllCaches();
        if (const ILKCachePtr cache = GetCache())
            cache->Clear();
        return ExecuteRequest(62, "6 3Hpwd 0");
    }

    static int count(const ScriptedPeer &peer, int call, const QByteArray &arguments)
    {
        int n = 0;
        for (const auto &r : peer.requests())
            n += r.call == call && r.arguments == arguments;
        return n;
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        QVERIFY(CreateCommunication());
        QVERIFY(CreateCache());
    }
    void cleanupTestCase() { FinalizeCoreModule(); }

    void eachItemFailsOnItsOwn()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        peer.on(62, std::nullopt, "=%1\n");
        peer.on(90, QByteArray("100"), textStat(1));
        peer.on(90, QByteArray("101"), "%%1 14 101\n"); // no such text: a definite answer
        peer.on(90, QByteArray("102"), textStat(3));
        peer.on(25, QByteArray("100 0 1000000"), "=%1 3Ha\nb\n");
        peer.on(25, QByteArray("101 0 1000000"), "%%1 14 101\n");
        peer.on(25, QByteArray("102 0 1000000"), "%%1 45 0\n"); // temporary failure
        peer.on(78, QByteArray("7"), "=%1 5HSeven 00001000 0 77\n");
        peer.on(78, QByteArray("8"), "%%1 9 8\n");
        peer.on(78, QByteArray("9"), "=%1 4HNine 00001000 0 77\n");
        QVERIFY(logOn(peer));

        PrefetchTextsAndStats({100, 101, 102});
        // In the order asked, a status and a body for each.
        QList<QByteArray> sent;
        for (const auto &r : peer.requests())
            if (r.call == 90 || r.call == 25)
                sent.append(QByteArray::number(r.call) + ' ' + r.arguments);
        QCOMPARE(sent, (QList<QByteArray>{"90 100", "25 100 0 1000000", "90 101", "25 101 0 1000000", "90 102",
                                          "25 102 0 1000000"}));
        peer.clearRequests();
        // The answered ones are kept, the refused one is remembered as absent, the one that
        // failed for a passing reason is asked again on its next use.
        QVERIFY(GetTextStat(100));
        QCOMPARE(GetTextStat(100)->mAuthor, 6);
        QCOMPARE(GetTextStat(101), nullptr);
        QVERIFY(GetTextStat(102));
        QCOMPARE(GetText(100)->mText, QByteArray("a\nb"));
        QCOMPARE(GetText(101), nullptr);
        QCOMPARE(count(peer, 90, "101") + count(peer, 25, "101 0 1000000"), 0);
        QCOMPARE(GetText(102), nullptr);
        QCOMPARE(count(peer, 25, "102 0 1000000"), 1);

        PrefetchConfNames({7, 8, 9});
        peer.clearRequests();
        QByteArray name;
        GetConfNameOrUnknown(7, name);
        QCOMPARE(name, QByteArray("Seven"));
        GetConfNameOrUnknown(9, name);
        QCOMPARE(name, QByteArray("Nine"));
        QCOMPARE(peer.requests().size(), 0);
        GetConfNameOrUnknown(8, name);
        QCOMPARE(name, QByteArray("*Unknown*"));
        QCOMPARE(count(peer, 78, "8"), 1);
    }

    // Posted ahead, later batches' requests are on the wire before the first batch is
    // awaited; each batch then takes its own answers, so nothing is asked twice, and a
    // refused one fails only its own item.
    void batchesTakeWhatWasPostedAhead()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        peer.on(62, std::nullopt, "=%1\n");
        peer.on(90, QByteArray("301"), "%%1 14 301\n");
        peer.on(90, std::nullopt, textStat(1));
        peer.on(25, std::nullopt, "=%1 3Ha\nb\n");
        peer.on(50, QByteArray("11"), "%%1 9 11\n");
        peer.on(50, std::nullopt, "=%1 8HTestconf 0000 " + QByteArray("0 0 12 1 0 126 4 0 0 0 0 12 1 0 126 4 0 0")
                                      + " 5 0 5 0 0 0 77 3 1 3\n");
        peer.on(78, std::nullopt, "=%1 8HTestconf 00000000 3 77\n");
        QVERIFY(logOn(peer));
        peer.clearRequests();
        {
            TPostedAhead ahead;
            PostTextsAndStatsAhead(ahead, {300, 301, 302});
            PostTextStatsAhead(ahead, {400, 401});
            PostConferenceLevelsAhead(ahead, {10, 11});
            QVERIFY(peer.waitForRequests(12));
            PrefetchTextsAndStats({300});
            PrefetchTextsAndStats({301, 302});
            PrefetchTextStats({400, 401});
            PrefetchConferenceLevels({10}, {}, {});
            PrefetchConferenceLevels({11}, {}, {});
        }
        QList<QByteArray> sent;
        for (const auto &r : peer.requests())
            sent.append(QByteArray::number(r.call) + ' ' + r.arguments);
        QCOMPARE(sent, (QList<QByteArray>{"90 300", "25 300 0 1000000", "90 301", "25 301 0 1000000", "90 302",
                                          "25 302 0 1000000", "90 400", "90 401", "50 10", "78 10", "50 11",
                                          "78 11"}));
        QCOMPARE(GetTextStat(300)->mAuthor, 6);
        QCOMPARE(GetTextStat(301), nullptr);
        QCOMPARE(GetTextStat(302)->mAuthor, 6);
        QCOMPARE(GetTextStat(401)->mAuthor, 6);
        QCOMPARE(GetText(302)->mText, QByteArray("a\nb"));
        const TLyskomConferencePtr loaded = GetConference(10), refused = GetConference(11);
        QVERIFY(loaded->bFullLoaded && loaded->bULoaded);
        QVERIFY(!refused->bFullLoaded && refused->bULoaded);
        QCOMPARE(peer.requests().size(), sent.size());
    }

    void lostConnectionFailsEveryBatch()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        peer.on(62, std::nullopt, "=%1\n");
        peer.on(90, QByteArray("200"), textStat(1));
        // The answers after this one never come: the link goes in the middle of a reply.
        peer.on(25, QByteArray("200 0 1000000"), {ScriptedPeer::drop("=%1 3Ha\n", 300)});
        peer.ignore(90);
        peer.ignore(25);
        peer.ignore(78);
        QVERIFY(logOn(peer));

        // A second batch from another thread shares the link.
        std::atomic<bool> otherDone{false};
        QElapsedTimer timer;
        timer.start();
        std::thread other([&] {
            PrefetchConfNames({7, 8, 9});
            otherDone = true;
        });
        PrefetchTextsAndStats({200, 201, 202});
        const qint64 firstMs = timer.elapsed();
        other.join();
        const qint64 bothMs = timer.elapsed();
        QVERIFY(otherDone);
        // Both ended with the connection, far inside the one-minute bound.
        QVERIFY2(firstMs < 5000 && bothMs < 5000, qPrintable(QString::number(bothMs)));
        QVERIFY(!GetCommunication()->IsConnected());
        // What came before the loss is kept; nothing is remembered for the rest.
        QCOMPARE(HasTextStat(200), true);
        QCOMPARE(HasTextStat(201), false);
        QCOMPARE(HasTextStat(202), false);
        QCOMPARE(FindCachedText(200), -1);
    }
};

QTEST_GUILESS_MAIN(TestBatchesPeer)
#include "tst_batches_peer.moc"
