// The find and marked-texts workers against a scripted peer: the requests of later batches
// go out before an earlier batch's answers are used, and a refused status among them costs
// only its own row, the other rows standing in order.
#include "lyskomserver.h"
#include "scriptedpeer.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/requests.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/find/findtextform.h"
#include "ui/find/viewmarksform.h"
#include "ui/writing/namepicker.h"

#include <QComboBox>
#include <QTreeWidget>
#include <QtTest>

using TestSupport::ScriptedPeer;

namespace {

// A text status written an hour ago by person 6, with conference 3 as its recipient.
QByteArray textStat()
{
    const QDateTime t = QDateTime::currentDateTime().addSecs(-3600);
    const QDate d = t.date();
    const QTime h = t.time();
    // The protocol counts months from 0 and years from 1900: December 2026 goes out as "11 126".
    // The closing zeros fill weekday, day of the year and the daylight-saving flag.
    const QByteArray time = QByteArray::number(h.second()) + ' ' + QByteArray::number(h.minute()) + ' '
                            + QByteArray::number(h.hour()) + ' ' + QByteArray::number(d.day()) + ' '
                            + QByteArray::number(d.month() - 1) + ' ' + QByteArray::number(d.year() - 1900)
                            + " 0 0 0";
    // After the time come author 6, one line, 11 characters, no marks, two details (recipient 3,
    // local number 1) and no aux-items. The same reply serves all texts, so the rows are told
    // apart by text number.
    return "=%1 " + time + " 6 1 11 0 2 { 0 3 6 1 } 0 { }\n";
}

QStringList column0(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    return rows;
}

// Where the first request of a call with these arguments came, -1 when none did.
int indexOf(const ScriptedPeer &peer, int call, const QByteArray &arguments)
{
    const QList<ScriptedPeer::Request> requests = peer.requests();
    for (int i = 0; i < requests.size(); ++i)
        if (requests[i].call == call && requests[i].arguments == arguments)
            return i;
    return -1;
}

} // namespace

class TestFindPeer : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedPeer> peer;

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
    }

    void cleanupTestCase() { FinalizeCoreModule(); }

    void init()
    {
        // A new peer per test starts with an empty request log, on which the order checks rest.
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->start());
        ReleaseCache();
        ReleaseCommunication();
        StartNewSessionGeneration();
        QVERIFY(CreateCommunication());
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer->host());
        comm->SetPort(QString::number(peer->port()));
        QVERIFY(comm->Connect());
        QVERIFY(CreateCache());
        // Without cached names and statuses the workers have to ask the peer, which is what the
        // tests observe.
        ClearAllCaches();
        peer->on(78, QByteArray("3"), "=%1 5HForum 00000000 1000 77\n");
        peer->on(78, QByteArray("6"), "=%1 6HAuthor 10010000 0 77\n");
    }

    void cleanup()
    {
        // The cache and the connection go before the peer they talk to.
        ClearAllCaches();
        ReleaseCache();
        ReleaseCommunication();
        peer.reset();
    }

    void marksPipelined()
    {
        // One full batch and 20 more texts, so that there is a second batch to send ahead.
        const int count = TAsyncUpdateMarkedTextsThread::BatchSize + 20;
        // Fifth from the end, and so inside the second batch.
        const int refused = 1000 + count - 5;
        QByteArray marks = "=%1 " + QByteArray::number(count) + " {";
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            marks += ' ' + QByteArray::number(1000 + i) + " 7";
            if (1000 + i != refused)
                expected << QString::number(1000 + i);
        }
        peer->on(23, std::nullopt, marks + " }\n");
        // This rule for one number must win over the general one for the same call below; its row
        // is the one left out of expected.
        peer->on(90, QByteArray::number(refused), "%%1 14 " + QByteArray::number(refused) + "\n");
        peer->on(90, std::nullopt, textStat());
        // The count 12 covers "Subject", the line break and "body"; change the text and the count
        // changes too.
        peer->on(25, std::nullopt, "=%1 12HSubject\nbody\n");
        TViewMarksForm form;
        form.show();
        QVERIFY(Platform::waitLocallyUntil([&] { return !form.Loading(); }, 20000));
        QCoreApplication::processEvents();
        QCOMPARE(column0(form.ListView1), expected);
        // The last batch's status and body went out before the first batch's names.
        const int last = indexOf(*peer, 25, QByteArray::number(1000 + count - 1) + " 0 1000000");
        // -1 means not sent. The first test rules that out for the body request, and a missing
        // name request fails the comparison, since no index is below -1.
        QVERIFY(last >= 0 && last < indexOf(*peer, 78, "6") && last < indexOf(*peer, 78, "3"));
    }

    void findPipelined()
    {
        // Three full batches and a part of a fourth; the refused text is the eighth of the third
        // batch.
        const int count = 3 * TFindTextFormThread::BatchSize + 20;
        const int refused = 1000 + 2 * TFindTextFormThread::BatchSize + 7;
        // The rules from init give conference 3 a highest local number of 1000; here it must equal
        // count.
        peer->clearRules();
        peer->on(78, QByteArray("3"),
                 "=%1 5HForum 00000000 " + QByteArray::number(count) + " 77\n");
        peer->on(78, QByteArray("6"), "=%1 6HAuthor 10010000 0 77\n");
        // The last two numbers are the first local number, 1, and the number of texts, so this
        // answer agrees with the one for call 78.
        peer->on(50, QByteArray("3"), "=%1 5HForum 0000 0 0 12 1 0 126 4 0 0 0 0 12 1 0 126 4 0 0 5 0 5 0 0 0 77 1 1 "
                                          + QByteArray::number(count) + "\n");
        // The map in blocks of 255 from local number 1 on; text n + 999 at local number n.
        QStringList expected;
        for (int first = 1; first <= count; first += 255) {
            // The end is exclusive. With 300 texts the first block would run from 1 to 256 with
            // the flag 1 for more to come, the second from 256 to 301 with 0.
            const int end = std::min(count + 1, first + 255);
            QByteArray block = "=%1 " + QByteArray::number(first) + ' ' + QByteArray::number(end) + ' '
                               + (end <= count ? "1" : "0") + " 1 " + QByteArray::number(first) + ' '
                               + QByteArray::number(end - first) + " {";
            for (int local = first; local < end; ++local) {
                block += ' ' + QByteArray::number(local + 999);
                if (local + 999 != refused)
                    expected << QString::number(local + 999);
            }
            peer->on(103, "3 " + QByteArray::number(first) + " 255", block + " }\n");
        }
        peer->on(90, QByteArray::number(refused), "%%1 14 " + QByteArray::number(refused) + "\n");
        peer->on(90, std::nullopt, textStat());
        peer->on(25, std::nullopt, "=%1 18HSubject\nthe needle\n");
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = 3;
        // The window refuses a conference without a membership, so one is cached before the
        // search.
        PutMembership(membership);

        TFindTextForm form;
        form.show();
        form.RcptFrame->NameEditList->AddItem(QStringLiteral("Forum"), 3);
        form.BodyCombo->setEditText(QStringLiteral("needle"));
        form.FindButtonClick();
        QVERIFY(Platform::waitLocallyUntil([&] { return !form.Searching(); }, 20000));
        QCoreApplication::processEvents();
        QCOMPARE(column0(form.ListView1), expected);
        // The second batch's statuses went out before the first batch's bodies.
        const int second = indexOf(*peer, 90, QByteArray::number(1000 + TFindTextFormThread::BatchSize));
        QVERIFY(second >= 0 && second < indexOf(*peer, 25, "1000 0 1000000"));
    }
};

QTEST_MAIN(TestFindPeer)
#include "tst_find_peer.moc"
