// The lyskomd fixture: no server outlives the program that started it, however it ends.
#include "lyskomserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace TestSupport;

class TestCommunicationFixture : public QObject {
    Q_OBJECT

private slots:
    void serverEndsWithItsProgram_data();
    void serverEndsWithItsProgram();
    void stopIsIdempotent();
};

void TestCommunicationFixture::serverEndsWithItsProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("signal"); // sent by the test; 0: the program ends by itself
    QTest::newRow("exit") << QStringLiteral("exit") << 0;
    QTest::newRow("abort") << QStringLiteral("abort") << 0;
    QTest::newRow("segmentation fault") << QStringLiteral("segv") << 0;
    QTest::newRow("uncaught exception") << QStringLiteral("throw") << 0;
    QTest::newRow("SIGTERM") << QStringLiteral("wait") << int(SIGTERM);
    QTest::newRow("SIGINT") << QStringLiteral("wait") << int(SIGINT);
    QTest::newRow("SIGKILL") << QStringLiteral("wait") << int(SIGKILL);
}

// The probe program starts the server and prints its pid. The test reads that line, lets the probe
// end in the way the row names, and then watches the server's pid instead of the probe's.
void TestCommunicationFixture::serverEndsWithItsProgram()
{
    QFETCH(QString, how);
    QFETCH(int, signal);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QStringLiteral(OMBREL_SERVER_PROBE), {how});
    QVERIFY(probe.waitForStarted());
    QVERIFY(probe.waitForReadyRead(15000));
    const qint64 pid = probe.readLine().trimmed().toLongLong();
    QVERIFY2(pid > 0, probe.readAllStandardError().constData());
    // A probe that ends by itself may already have taken its server with it, so the server is
    // checked as running just in the rows where the probe waits for a signal. The signal goes to
    // the probe, never to the server.
    if (signal != 0) {
        QVERIFY(processExists(pid));
        QCOMPARE(::kill(pid_t(probe.processId()), signal), 0);
    }
    QVERIFY(probe.waitForFinished(10000));
    QElapsedTimer timer;
    timer.start();
    // The server may go a moment after the probe, so it gets up to two seconds, polled every 20
    // ms.
    while (processExists(pid) && timer.elapsed() < 2000)
        QTest::qWait(20);
    QVERIFY2(!processExists(pid), qPrintable(QStringLiteral("lyskomd %1 still runs").arg(pid)));
}

void TestCommunicationFixture::stopIsIdempotent()
{
    LyskomServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY(server.isRunning());
    QCOMPARE(server.host(), QStringLiteral("::1"));
    QVERIFY(server.port() > 0);
    // Starting a server that is already running is refused.
    QVERIFY(!server.start(&error));
    const qint64 pid = server.pid();
    server.stop();
    QVERIFY(!processExists(pid));
    QVERIFY(!server.isRunning());
    // A second stop must do no harm, and the pid is 0 afterwards.
    server.stop();
    QCOMPARE(server.pid(), 0);
}

QTEST_GUILESS_MAIN(TestCommunicationFixture)
#include "tst_communication_fixture.moc"
