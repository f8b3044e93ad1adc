// What a real server does not do, played by a scripted peer: servers without the newer
// requests, and a connection lost in the middle of a read-mark flush.
#include "lyskomserver.h"
#include "scriptedpeer.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/markasread.h"
#include "core/requests.h"

#include <QtTest>

using TestSupport::ScriptedPeer;

class TestCachesPeer : public QObject {
    Q_OBJECT

    // A new log-on of the person to the peer on the program's connection.
    bool logOn(ScriptedPeer &peer, int person)
    {
        StartNewSessionGeneration();
        const ILKCommunicationPtr comm = GetCommunication();
        comm->Disconnect();
        comm->SetHost(peer.host());
        comm->SetPort(QString::number(peer.port()));
        if (!comm->Connect())
            return false;
        if (!ExecuteRequest(62, QByteArray::number(person) + " 3Hpwd 0"))
            return false;
        MyPersonNo = person;
        ReadMarkSessionStarted(peer.host(), QString::number(peer.port()), person);
        // Requests go out in order: once get-time is answered, anything posted before is in.
        return ExecuteRequest(35, QByteArray());
    }

    static QList<QByteArray> calls(const ScriptedPeer &peer, int call)
    {
        QList<QByteArray> arguments;
        for (const auto &r : peer.requests())
            if (r.call == call)
                arguments.append(r.arguments);
        return arguments;
    }

    static void basicRules(ScriptedPeer &peer)
    {
        peer.on(62, std::nullopt, "=%1\n");
        peer.on(35, std::nullopt, "=%1 29 32 17 21 11 126 1 354 0\n");
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        QVERIFY(CreateCommunication());
    }
    void cleanupTestCase() { FinalizeCoreModule(); }

    void membershipFallback()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        basicRules(peer);
        peer.on(46, QByteArray("6 0 30000 1"), "=%1 1 { 49 14 15 13 8 91 5 255 0 12 255 3 2 { 5 7 } }\n");
        QVERIFY(logOn(peer, 6));
        peer.clearRequests();
        ILKCollectionPtr list;
        QCOMPARE(FetchMembershipList(list, 6), 0);
        QCOMPARE(calls(peer, 99), QList<QByteArray>{"6 0 30000 1"});
        QCOMPARE(calls(peer, 46), QList<QByteArray>{"6 0 30000 1"});
        QCOMPARE(GetNodeCount(list), 1);
        TLyskomMembership membership;
        membership.LoadFromCollection(GetNodeItemNode(list, 0));
        QCOMPARE(membership.mConfNo, 12);
        QCOMPARE(membership.mPriority, 255);
        QCOMPARE(membership.iHighAllReadLMark, 3);
        QCOMPARE(membership.ReadTexts(), (QList<int>{5, 7}));
        QCOMPARE(membership.mLastTimeRead, QDateTime(QDate(1991, 9, 13), QTime(15, 14, 49)));
        QCOMPARE(membership.mAddedBy, 0);
    }

    void textStatFallback()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        basicRules(peer);
        peer.on(26, QByteArray("30"), "=%1 29 32 17 21 11 126 1 354 0 5 1 21 0 3 { 0 6 6 1 2 29 }\n");
        peer.on(26, QByteArray("31"), "=%1 29 32 17 21 11 126 1 354 0 8 2 40 1 2 { 1 9 6 4 }\n");
        QVERIFY(logOn(peer, 6));
        peer.clearRequests();
        const TextStatPtr first = GetTextStat(30);
        QVERIFY(first);
        QCOMPARE(first->mAuthor, 5);
        QCOMPARE(first->mCharCount, 21);
        QCOMPARE(first->mCreationTime, QDateTime(QDate(2026, 12, 21), QTime(17, 32, 29)));
        QCOMPARE(first->MiscInfoCount(), 2);
        auto *recipient = dynamic_cast<TMiscInfoRcpt *>(first->MiscInfo(0));
        QVERIFY(recipient);
        QCOMPARE(recipient->mConfNo, 6);
        QCOMPARE(recipient->mLocalNo, 1);
        QCOMPARE(dynamic_cast<TMiscInfoCommTo *>(first->MiscInfo(1))->mTextNo, 29);
        QCOMPARE(first->AuxItemCount(), 0);
        const TextStatPtr second = GetTextStat(31);
        QVERIFY(second);
        QCOMPARE(second->mAuthor, 8);
        QCOMPARE(second->mMarkCount, 1);
        QCOMPARE(dynamic_cast<TMiscInfoCC *>(second->MiscInfo(0))->mLocalNo, 4);
        // Only the first text was asked with get-text-stat.
        QList<QByteArray> lines;
        for (const auto &r : peer.requests())
            lines.append(QByteArray::number(r.call) + ' ' + r.arguments);
        QCOMPARE(lines, (QList<QByteArray>{"90 30", "26 30", "26 31"}));
        QCOMPARE(UseNewTextStat.load(), false);
        // A server that does not know the text: remembered after its answer.
        peer.on(26, QByteArray("33"), "%%1 14 33\n");
        QVERIFY(!GetTextStat(33));
        QVERIFY(HasTextStat(33));
    }

    // The connection breaks while a flush waits for its answer: the marks are kept and go
    // to the same server, port and person after its next log-on, to no other.
    void connectionLostInFlush()
    {
        ScriptedPeer peer;
        ScriptedPeer other;
        QVERIFY(peer.start());
        QVERIFY(other.start());
        basicRules(peer);
        basicRules(other);
        peer.on(27, std::nullopt, QList<ScriptedPeer::Step>{ScriptedPeer::drop("")}, 1);
        peer.on(27, std::nullopt, "=%1\n");
        other.on(27, std::nullopt, "=%1\n");

        QVERIFY(logOn(peer, 6));
        QueueReadMark(12, 5);
        QueueReadMark(12, 6);
        FlushReadMarks(true);
        QVERIFY(peer.waitForDisconnect());
        QCOMPARE(calls(peer, 27), QList<QByteArray>{"12 2 { 5 6 }"});
        QCOMPARE(KeptReadMarkBatchCount(), 1);

        QVERIFY(logOn(other, 6)); // another server
        QVERIFY(logOn(peer, 7));  // another person
        FlushReadMarks(true);
        QCOMPARE(calls(other, 27), QList<QByteArray>());
        QCOMPARE(calls(peer, 27), QList<QByteArray>{"12 2 { 5 6 }"});
        QCOMPARE(KeptReadMarkBatchCount(), 1);

        QVERIFY(logOn(peer, 6));
        QCOMPARE(calls(peer, 27), (QList<QByteArray>{"12 2 { 5 6 }", "12 2 { 5 6 }"}));
        QCOMPARE(KeptReadMarkBatchCount(), 0);
        QCOMPARE(peer.connectionCount(), 3);
    }
};

QTEST_GUILESS_MAIN(TestCachesPeer)
#include "tst_caches_peer.moc"
