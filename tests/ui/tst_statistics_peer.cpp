// The conference statistics window against a scripted peer: a server that refuses
// get-conf-stat and get-members gets get-conf-stat-old and get-members-old, with the rows
// those give; a member whose read state cannot be had gets no row; a connection that
// breaks while the worker runs leaves what was shown; the requests of every batch go out
// before the first batch's answers are used, in both statistics windows. The library's
// traffic counters count exactly what went over the wire.
#include "lyskomserver.h"
#include "scriptedpeer.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconference.h"
#include "core/requests.h"
#include "platform/threads.h"
#include "ui/stats/confstatisticsform.h"
#include "ui/stats/userstatisticsform.h"

#include <QTreeWidget>
#include <QtTest>

using TestSupport::ScriptedPeer;

namespace {

QStringList items(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList columns;
        for (int c = 0; c < list->columnCount(); ++c)
            columns << list->topLevelItem(i)->text(c);
        rows << columns.join(u'|');
    }
    return rows;
}

const QByteArray created = "0 0 12 1 0 126 4 0 0";  // 12:00:00 on 1 January 2026
const QByteArray written = "30 15 9 2 0 126 5 1 0"; // 09:15:30 on 2 January 2026

} // namespace

class TestStatisticsPeer : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedPeer> peer;

    bool connectProgram()
    {
        ReleaseCache();
        ReleaseCommunication();
        StartNewSessionGeneration();
        if (!CreateCommunication())
            return false;
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer->host());
        comm->SetPort(QString::number(peer->port()));
        if (!comm->Connect())
            return false;
        return CreateCache();
    }

    // An old server: 91 and 101 unanswered rules give "not implemented".
    void oldServer()
    {
        peer->on(50, QByteArray("6"),
                 "=%1 8HTestconf 1000 " + created + ' ' + written + " 5 0 5 0 0 0 77 3 1 3\n");
        peer->on(78, QByteArray("6"), "=%1 8HTestconf 10000000 3 77\n");
        peer->on(78, QByteArray("5"), "=%1 5HAdmin 00001000 0 77\n");
        peer->on(78, QByteArray("7"), "=%1 5HSeven 00001000 0 77\n");
        peer->on(78, QByteArray("8"), "=%1 5HEight 00001000 0 77\n");
        peer->on(48, QByteArray("6 0 30000"), "=%1 3 { 5 8 7 }\n");
        peer->on(9, QByteArray("5 6"), "=%1 " + created + " 6 100 2 0 *\n");
        peer->on(9, QByteArray("8 6"), "%%1 13 8\n");
        peer->on(9, QByteArray("7 6"), "=%1 " + created + " 6 50 3 0 *\n");
    }

    TConfStatisticsForm *filledForm(int conference)
    {
        auto *form = TConfStatisticsForm::CreateForConference(conference);
        form->show();
        if (!Platform::waitLocallyUntil([form] { return form->Filled; }, 20000)) {
            delete form;
            return nullptr;
        }
        QCoreApplication::processEvents();
        return form;
    }

    // The library has taken the answer to every request since the counts were taken but the
    // one held back: only then may the link go, or answers still on their way would fail
    // with it.
    bool allButOneAnswered(qsizetype requestsBefore, qint64 transactionsBefore)
    {
        auto *statistics = dynamic_cast<ILKCommunicationStatistics *>(GetCommunication().get());
        return statistics && QTest::qWaitFor([&] {
            qint64 sent, received, transactions, async;
            statistics->GetStatistics(sent, received, transactions, async);
            return transactions - transactionsBefore == peer->requests().size() - requestsBefore - 1;
        }, 10000);
    }

    // The held answer fails with the link; the answers that came are used. Drops the link
    // once only the held one is missing, waits for the window to be filled and gives the first
    // column of its list; false when a wait ran out.
    template <class Form>
    bool rowsAfterTheDrop(Form *form, QTreeWidget *list, qsizetype requestsBefore, qint64 transactionsBefore,
                          QStringList *shown)
    {
        if (!allButOneAnswered(requestsBefore, transactionsBefore))
            return false;
        peer->dropConnection();
        if (!Platform::waitLocallyUntil([form] { return form->Filled; }, 20000))
            return false;
        QCoreApplication::processEvents();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            shown->append(list->topLevelItem(i)->text(0));
        return true;
    }

    qint64 transactionsNow()
    {
        qint64 sent = 0, received = 0, transactions = 0, async = 0;
        if (auto *statistics = dynamic_cast<ILKCommunicationStatistics *>(GetCommunication().get()))
            statistics->GetStatistics(sent, received, transactions, async);
        return transactions;
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
    }

    void cleanupTestCase()
    {
        ReleaseCache();
        ReleaseCommunication();
        FinalizeCoreModule();
    }

    void init()
    {
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->start());
        QVERIFY(connectProgram());
    }

    void cleanup()
    {
        ReleaseCache();
        ReleaseCommunication();
        peer.reset();
    }

    void fallsBackToTheOldRequests()
    {
        oldServer();
        std::unique_ptr<TConfStatisticsForm> form(filledForm(6));
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Statistics for [6] Testconf"));
        const QString c = QString::fromLatin1(DumpDateTime(QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0))));
        const QString w = QString::fromLatin1(DumpDateTime(QDateTime(QDate(2026, 1, 2), QTime(9, 15, 30))));
        QCOMPARE(items(form->StatListView), (QStringList{
                                                "Name|Testconf",
                                                "Type|Closed. Invitation required.",
                                                "Creation time|" + c,
                                                "Last text|" + w,
                                                "Created by|[5] Admin",
                                                "Presentation|0",
                                                "Supervisor|[5] Admin",
                                                "Super conference|[0] *Unknown*",
                                                "Permitted submitters|0",
                                                "Message of the day|0",
                                                "Days to keep articles|77",
                                                "Number of members|3",
                                                "First local text number|1",
                                                "Number of texts|3",
                                            }));
        // Member 8's read state is refused: no row. The old list has no adders.
        QCOMPARE(items(form->MembersListView), (QStringList{"5|Admin|100|1|2|||", "7|Seven|50|0|3|||"}));
        QList<int> calls;
        for (const ScriptedPeer::Request &r : peer->requests())
            if (r.call == 91 || r.call == 50 || r.call == 101 || r.call == 48)
                calls << r.call;
        QCOMPARE(calls.mid(0, 2), (QList<int>{91, 50}));
        QVERIFY(calls.contains(101) && calls.indexOf(101) < calls.indexOf(48));
    }

    void bothConferenceRequestsRefused()
    {
        std::unique_ptr<TConfStatisticsForm> form(filledForm(6));
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("ConfStatisticsForm"));
        QCOMPARE(form->StatListView->topLevelItemCount(), 0);
        QCOMPARE(form->MembersListView->topLevelItemCount(), 0);
        for (const ScriptedPeer::Request &r : peer->requests())
            QVERIFY(r.call != 101 && r.call != 48);
    }

    // Every member's read state goes out at once: with the first member's answer held back,
    // the queries of the later batches still reach the server. A refused one in a later
    // batch costs only its own row; the rest stand in the member list's order.
    void membersPipelined()
    {
        oldServer();
        peer->clearRules();
        const int count = ConfStatistics::TWorkerThread::BatchSize + 20;
        peer->on(50, QByteArray("6"),
                 "=%1 8HTestconf 0000 " + created + ' ' + written + " 5 0 5 0 0 0 77 3 1 3\n");
        peer->on(78, QByteArray("6"), "=%1 8HTestconf 00000000 3 77\n");
        peer->on(78, std::nullopt, "=%1 6HMember 00001000 0 77\n");
        QByteArray list = "=%1 " + QByteArray::number(count) + " {";
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const int member = 1000 + i;
            list += ' ' + QByteArray::number(member);
            if (i != 0 && i != count - 5)
                expected << QString::number(member);
        }
        peer->on(48, QByteArray("6 0 30000"), list + " }\n");
        peer->ignore(9, QByteArray("1000 6"));
        peer->on(9, QByteArray::number(1000 + count - 5) + " 6", "%%1 13 0\n");
        peer->on(9, std::nullopt, "=%1 " + created + " 6 100 2 0 *\n");
        const qsizetype requestsBefore = peer->requests().size();
        const qint64 transactionsBefore = transactionsNow();
        auto *form = TConfStatisticsForm::CreateForConference(6);
        std::unique_ptr<TConfStatisticsForm> owner(form);
        form->show();
        const auto queries = [&] {
            int n = 0;
            for (const ScriptedPeer::Request &r : peer->requests())
                n += r.call == 9;
            return n;
        };
        QVERIFY(QTest::qWaitFor([&] { return queries() == count; }, 5000));
        QCOMPARE(form->MembersListView->topLevelItemCount(), 0);
        QStringList shown;
        QVERIFY(rowsAfterTheDrop(form, form->MembersListView, requestsBefore, transactionsBefore, &shown));
        QCOMPARE(shown, expected);
        QCOMPARE(form->MembersListView->topLevelItem(0)->text(3), QStringLiteral("1"));
    }

    // The person window the same way: every membership's conference levels and the adders'
    // names go out at once; the rows, one for each membership, keep the list's order.
    void membershipsPipelined()
    {
        const int count = UserStatistics::TWorkerThread::BatchSize + 20;
        peer->on(49, QByteArray("7"), "=%1 5HSeven 0000000000000000 00000000 " + created
                                          + " 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
        peer->on(78, QByteArray("7"), "=%1 5HSeven 10010000 0 77\n");
        peer->on(78, QByteArray("5"), "=%1 5HAdmin 10010000 0 77\n");
        QByteArray list = "=%1 " + QByteArray::number(count) + " {";
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const QByteArray conference = QByteArray::number(2000 + i);
            list += " 0 " + created + ' ' + conference + " 100 2 0 * 5 " + created + " 00000000";
            expected << QString::fromLatin1(conference);
        }
        peer->on(99, QByteArray("7 0 30000 1"), list + " }\n");
        peer->ignore(50, QByteArray("2000"));
        peer->on(50, std::nullopt, "=%1 5HForum 0000 " + created + ' ' + written + " 5 0 5 0 0 0 77 3 1 3\n");
        peer->on(78, std::nullopt, "=%1 5HForum 00000000 3 77\n");
        const qsizetype requestsBefore = peer->requests().size();
        const qint64 transactionsBefore = transactionsNow();
        auto *form = TUserStatisticsForm::CreateForPerson(7);
        std::unique_ptr<TUserStatisticsForm> owner(form);
        form->show();
        const auto levels = [&] {
            int n = 0;
            for (const ScriptedPeer::Request &r : peer->requests())
                n += r.call == 50 || (r.call == 78 && r.arguments.toInt() >= 2000) || r.arguments == "5";
            return n;
        };
        QVERIFY(QTest::qWaitFor([&] { return levels() == 2 * count + 1; }, 5000));
        QCOMPARE(form->MembershipListView->topLevelItemCount(), 0);
        QStringList shown;
        QVERIFY(rowsAfterTheDrop(form, form->MembershipListView, requestsBefore, transactionsBefore, &shown));
        QCOMPARE(shown, expected);
        const QTreeWidgetItem *last = form->MembershipListView->topLevelItem(count - 1);
        QCOMPARE(last->text(1) + '|' + last->text(3), QStringLiteral("Forum|1"));
    }

    void connectionBreaksWhileFilling()
    {
        oldServer();
        peer->clearRules();
        peer->on(50, QByteArray("6"),
                 "=%1 8HTestconf 0000 " + created + ' ' + written + " 5 0 5 0 0 0 77 3 1 3\n");
        peer->on(78, QByteArray("6"), "=%1 8HTestconf 00000000 3 77\n");
        peer->on(78, QByteArray("5"), "=%1 5HAdmin 00001000 0 77\n");
        peer->on(48, QByteArray("6 0 30000"), "=%1 2 { 5 7 }\n");
        peer->on(9, std::nullopt, {ScriptedPeer::drop("=%1 0 0 12", 50)});
        std::unique_ptr<TConfStatisticsForm> form(filledForm(6));
        QVERIFY(form);
        QCOMPARE(form->StatListView->topLevelItemCount(), 13);
        QCOMPARE(form->MembersListView->topLevelItemCount(), 0);
        QVERIFY(form->isVisible());
    }

    // Bytes sent and received and the transaction count are exactly the wire's.
    void trafficCounters()
    {
        peer->on(78, QByteArray("6"), "=%1 8HTestconf 00000000 3 77\n");
        auto *statistics = dynamic_cast<ILKCommunicationStatistics *>(GetCommunication().get());
        QVERIFY(statistics);
        qint64 sent0, received0, transactions0, async0;
        statistics->GetStatistics(sent0, received0, transactions0, async0);
        peer->clearRequests();
        ILKTransactionPtr t;
        QVERIFY(ExecuteRequest(78, "6", &t));
        peer->send(":2 13 6 5\n"); // an asynchronous message (login)
        QVERIFY(peer->waitForRequests(1));
        const ScriptedPeer::Request request = peer->requests().first();
        const QByteArray reply = "=" + QByteArray::number(request.ref) + " 8HTestconf 00000000 3 77\n";
        qint64 sent, received, transactions, async;
        QVERIFY(QTest::qWaitFor([&] {
            statistics->GetStatistics(sent, received, transactions, async);
            return async == async0 + 1;
        }));
        QCOMPARE(sent - sent0, qint64(request.line.size() + 1));
        QCOMPARE(received - received0, qint64(reply.size() + QByteArray(":2 13 6 5\n").size()));
        QCOMPARE(transactions - transactions0, qint64(1));
    }
};

QTEST_MAIN(TestStatisticsPeer)
#include "tst_statistics_peer.moc"
