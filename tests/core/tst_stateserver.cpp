// The process-wide objects and the request helpers with the real communications library and
// a private lyskomd.
#include "core/globals.h"
#include "core/requests.h"

#include "lyskomserver.h"

#include <QTest>

class TestStateServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestsAgainstTheServer();
    void afterRelease();

private:
    TestSupport::LyskomServer m_server;
};

void TestStateServer::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    SetTervaxFactory(TestSupport::factory());
}

void TestStateServer::cleanupTestCase()
{
    ReleaseCache();
    ReleaseCommunication();
    SetTervaxFactory(nullptr);
}

void TestStateServer::requestsAgainstTheServer()
{
    // Not connected yet: the library's own failure reaches the user with its text.
    QVERIFY(CreateCommunication());
    ILKTransactionPtr t;
    QVERIFY(!ExecuteRequest(35, QByteArray(), &t));
    ReportLyskomError(t, "Could not read the time", '!');
    QCOMPARE(TakePendingMessage(), QByteArray("!Could not read the time\r\nNot connected to the server"));

    {
        const ILKCommunicationPtr communication = GetCommunication();
        communication->SetHost(m_server.host());
        communication->SetPort(QString::number(m_server.port()));
        communication->SetLocalUserName("state");
        QVERIFY(communication->Connect());
    }

    // get-time: the server's clock is this machine's.
    QVERIFY(ExecuteRequest(35, QByteArray(), &t));
    const QDateTime serverTime = DecodeLyskomTime(GetReplyNode(t, "result"));
    QVERIFY2(qAbs(serverTime.secsTo(QDateTime::currentDateTime())) < 120, qPrintable(serverTime.toString()));

    // A wrong password: the server's error and its text.
    QVERIFY(!ExecuteRequest(62, "5 " + ToHollerith("not the password") + " 0", &t));
    QCOMPARE(VariantToInt(GetReplyValue(t, "error_no")), 4);
    ReportLyskomError(t, "Failed to log in", '!');
    QCOMPARE(TakePendingMessage(), QByteArray("!Failed to log in\r\nWrong or illegal password"));

    QVERIFY(ExecuteRequest(62, "5 " + ToHollerith("gazonk") + " 0", &t));

    // The cache object is handed the communication object: its name of conference 1 is the
    // server's.
    QVERIFY(CreateCache());
    QVERIFY(ExecuteRequest(91, "1", &t));
    const QByteArray name = GetNodeText(GetReplyNode(t, "result"), "name");
    QVERIFY(!name.isEmpty());
    QByteArray cached;
    QCOMPARE(GetCache()->GetConfName(cached, 1), 0);
    QCOMPARE(cached, name);

    // A posted request goes out without waiting; the next executed one still gets its reply.
    QVERIFY(PostRequest(MakeRequest(82)));
    QVERIFY(ExecuteRequest(35, QByteArray(), &t));
}

void TestStateServer::afterRelease()
{
    const ILKCommunicationPtr copy = GetCommunication();
    QVERIFY(copy);
    ReleaseCache();
    ReleaseCommunication();
    ReleaseCommunication();
    QVERIFY(!GetCommunication());
    QVERIFY(!GetCache());

    // A copy kept past the release is a closed object: requests fail, nothing crashes.
    const ILKTransactionPtr t = MakeRequest(35);
    copy->Execute(t);
    QVERIFY(t->Failed());
    QCOMPARE(VariantToInt(GetReplyValue(t, "error_no")), -1);
    ILKTransactionPtr u;
    QVERIFY(!ExecuteRequest(35, QByteArray(), &u));
    QCOMPARE(VariantToInt(GetReplyValue(u, "error_no")), -1);
}

QTEST_GUILESS_MAIN(TestStateServer)
#include "tst_stateserver.moc"
