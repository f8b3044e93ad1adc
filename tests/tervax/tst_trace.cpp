// The trace log: what it holds after a log-on, and how its file is made.
#include "lyskomserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace TestSupport;

namespace {

// Checks the trace log of a connection by making requests with tracing on and then reading the
// file back. Helpers strip the time stamps and fetch the permission bits, so a test can compare
// exact lines and modes. Each test writes into a temporary directory of its own and shuts the
// connection down before it reads the trace.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    // An unreadable file gives an empty array, so a missing trace fails the comparison that
    // follows.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines sent (">") and received ("<") without their time stamps.
QList<QByteArray> exchange(const QByteArray &trace)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : trace.split('\n')) {
        // The stamp is 10 + 1 + 12 + 1 = 24 characters; a shorter line gives an empty rest and is
        // skipped.
        const QByteArray rest = line.mid(24); // "yyyy-MM-dd hh:mm:ss.zzz "
        if (rest.startsWith("> ") || rest.startsWith("< "))
            lines.append(rest);
    }
    return lines;
}

// Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
// directly with 0600. A failed stat gives -1, which matches no mode.
int modeOf(const QString &file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

// The tests share one server.
class TestTrace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logOnLeavesNoPassword();
    void existingFileIsMadePrivate();
    void defaultFileName();

private:
    LyskomServer m_server;
};

void TestTrace::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestTrace::cleanupTestCase()
{
    const qint64 pid = m_server.pid();
    m_server.stop();
    QVERIFY(!processExists(pid));
}

void TestTrace::logOnLeavesNoPassword()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("om.log"));
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(m_server.host());
    comm->SetPort(QString::number(m_server.port()));
    comm->SetLocalUserName("tracer");
    comm->SetTraceFileName(file);
    // Naming a file does not switch tracing on.
    QVERIFY(!comm->GetTraceLog());
    comm->SetTraceLog(true);
    QVERIFY(comm->GetTraceLog());
    QVERIFY(comm->Connect());

    const QByteArray name = uniqueName("Traced");
    QVERIFY(!execute(comm, 62, "5 6Hgazonk 0")->Failed());
    auto created = execute(comm, 5, hollerith(name) + " 11Hsecret-word");
    QVERIFY(!created->Failed());
    // The server chooses the person number, so the expected lines below are built from it.
    const QByteArray person = created->GetResponse()->GetValue("result").toByteArray();
    QVERIFY(!execute(comm, 8, person + " 6Hgazonk 9Hnew-words")->Failed());
    QVERIFY(!execute(comm, 62, person + " 9Hnew-words 1")->Failed());
    // A malformed log-on is not sent, and its password is not written either.
    QVERIFY(execute(comm, 62, "5 gazonk-too 0")->Failed());
    // Switched off before the last request, which must therefore be absent from the sent lines.
    comm->SetTraceLog(false);
    QVERIFY(!execute(comm, 36)->Failed()); // not traced
    comm->Shutdown();

    const QByteArray trace = readAll(file);
    // Searches the whole file, received lines included. The malformed log-on contains gazonk too,
    // so it is covered.
    for (const QByteArray secret : {"gazonk", "secret-word", "new-words"})
        QVERIFY2(!trace.contains(secret), secret.constData());
    const QList<QByteArray> lines = exchange(trace);
    // Requests are numbered from 1 and compared in full, which also shows that the malformed one
    // was not logged as sent.
    const QList<QByteArray> sent = [&] {
        QList<QByteArray> out;
        for (const QByteArray &l : lines)
            if (l.startsWith("> "))
                out.append(l);
        return out;
    }();
    QCOMPARE(sent, (QList<QByteArray>{
                       "> 1 62 5 <password> 0",
                       "> 2 5 " + hollerith(name) + " <password>",
                       "> 3 8 " + person + " <password> <password>",
                       "> 4 62 " + person + " <password> 1",
                   }));
    QVERIFY(lines.contains("< =2 " + person));
    QCOMPARE(modeOf(file), 0600);
}

void TestTrace::existingFileIsMadePrivate()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.log"));
    {
        // The block closes the file, so its content is on disk before the connection appends.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    // Set explicitly, because the mode given at creation depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(m_server.host());
    comm->SetPort(QString::number(m_server.port()));
    comm->SetTraceFileName(file);
    comm->SetTraceLog(true);
    QVERIFY(comm->Connect());
    QVERIFY(!execute(comm, 36)->Failed());
    comm->Shutdown();
    QCOMPARE(modeOf(file), 0600);
    const QByteArray trace = readAll(file);
    QVERIFY(trace.startsWith("earlier\n")); // appended to
    QCOMPARE(exchange(trace), (QList<QByteArray>{"> 1 36", "< =1 20102 1 2 3 4 0"}));
}

void TestTrace::defaultFileName()
{
    QTemporaryDir dir;
    // A null array means the variable was not set, which differs from set but empty when it is
    // restored.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path()));
    ILKCommunicationPtr comm = factory()->CreateCommunication();
    comm->SetHost(m_server.host());
    comm->SetPort(QString::number(m_server.port()));
    comm->SetTraceLog(true);
    const bool connected = comm->Connect();
    // Results are kept in variables because a failing QVERIFY returns at once and would leave the
    // environment changed for later tests.
    const bool ok = connected && !execute(comm, 36)->Failed();
    comm->Shutdown();
    if (oldState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", oldState);
    QVERIFY(ok);
    const QString file = dir.path() + QStringLiteral("/Ombrel/om.log");
    QCOMPARE(exchange(readAll(file)), (QList<QByteArray>{"> 1 36", "< =1 20102 1 2 3 4 0"}));
    QCOMPARE(modeOf(file), 0600);
    // The directory created for the default file must be closed to others as well.
    QCOMPARE(modeOf(dir.path() + QStringLiteral("/Ombrel")), 0700);
}

QTEST_GUILESS_MAIN(TestTrace)
#include "tst_trace.moc"
