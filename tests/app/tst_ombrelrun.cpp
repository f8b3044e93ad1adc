// The real program against a private lyskomd, under a private keyring session: started with
// "-a -c NAME" and a saved password it logs on by itself; SIGTERM closes it in order (it
// logs off) well before the 5 s watchdog, also while idle and while its password prompt is
// open.
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"

#include "lyskomserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {

// Records who logged in and out, as the administrator's session hears it.
class Watcher : public ILKEventSink {
public:
    // Takes the lock because the test reads and clears the list from its own thread while messages
    // may be arriving. The fields come as decimal text, and toInt() turns text that is no number
    // into 0.
    int OnEvent(int, const ILKCollectionPtr &event) override
    {
        std::lock_guard<std::mutex> locker(lock);
        events.append({event->GetValue("Event").toByteArray().toInt(), event->GetValue("pers_no").toByteArray().toInt()});
        return 0;
    }
    int OnStatus(int) override { return 0; }
    bool seen(int event, int person)
    {
        std::lock_guard<std::mutex> locker(lock);
        return events.contains(QPair<int, int>(event, person));
    }
    std::mutex lock;
    QList<QPair<int, int>> events;
};

} // namespace

// The server, the account and the two saved configurations are made once; each row of sigterm()
// then starts a fresh program process and follows it from outside, through its process state and
// through what the administrator's session hears.
class TestOmbrelRun : public QObject {
    Q_OBJECT

    TestSupport::LyskomServer server;
    QTemporaryDir dir;
    ILKCommunicationPtr admin;
    std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
    QByteArray user;
    const QByteArray password = "run secret";
    int person = 0;

    // Writes one configuration under the group "0.x/NAME", which is the NAME given to "-c". The
    // sync() matters: the reader is another process, so the values must be in the file before it
    // starts.
    void writeConfiguration(const QString &name)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"),
                           QStringLiteral("Ombrel"));
        settings.beginGroup(QStringLiteral("0.x/") + name);
        settings.setValue(QStringLiteral("_"), QString());
        settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
        settings.setValue(QStringLiteral("Port"), QString::number(server.port()));
        settings.setValue(QStringLiteral("User"), QString::fromUtf8(user));
        settings.setValue(QStringLiteral("Pwd"), QString());
        settings.endGroup();
        settings.sync();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Set before writeConfiguration() creates its QSettings, so the files land below the
        // temporary folder. The program is started with a copy of this environment and therefore
        // finds the same files.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        user = TestSupport::uniqueName("Run user");
        const ILKCommunicationPtr c = TestSupport::connectTo(server.port(), &error);
        QVERIFY2(c, qPrintable(error));
        person = TestSupport::createPerson(c, user, password, &error);
        QVERIFY2(person, qPrintable(error));
        // This session ends before the administrator's session asks for messages, so that the
        // account's creation does not get mixed up with the program's own log-on.
        c->Shutdown();
        admin = TestSupport::connectAndLogin(server.port(), 5, "gazonk", &error);
        QVERIFY2(admin, qPrintable(error));
        admin->Advise(Tervax::AdviseAsyncMessages, watcher);
        // Asks for two kinds of message: 9, which sigterm() awaits as the log-on, and 13, which it
        // awaits as the log-off.
        QVERIFY(!TestSupport::execute(admin, 80, "2 { 9 13 }")->Failed());

        InitializeCoreModule();
        writeConfiguration(QStringLiteral("Saved"));
        writeConfiguration(QStringLiteral("Asking"));
        // Server, port and user repeat what writeConfiguration() stored. "Asking" gets no such
        // call, which is what leaves the program at its password prompt in that row.
        QVERIFY2(SaveConfigurationPassword("Saved", "::1", QByteArray::number(server.port()), user, password),
                 "no keyring: run under keyring-session.sh");
    }

    void cleanupTestCase()
    {
        if (admin)
            admin->Shutdown();
        FinalizeCoreModule();
    }

    void sigterm_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("logsOn");
        QTest::newRow("idle") << QStringList() << false;
        QTest::newRow("password prompt open") << QStringList{"-a", "-c", "Asking"} << false;
        QTest::newRow("logged on") << QStringList{"-a", "-c", "Saved"} << true;
    }

    void sigterm()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, logsOn);
        {
            // Log-ons and log-offs of an earlier row would otherwise satisfy the checks of this
            // one.
            std::lock_guard<std::mutex> locker(watcher->lock);
            watcher->events.clear();
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Under the leak checker: only the system libraries' own leaks are let pass.
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" OMBREL_LSAN_SUPPRESSIONS));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(OMBREL_PROGRAM), arguments);
        QVERIFY(program.waitForStarted(5000));
        if (logsOn) {
            QTRY_VERIFY_WITH_TIMEOUT(watcher->seen(9, person), 20000);
            // The rest of the log-on (memberships, settings) is quick.
            QTest::qWait(1500);
        } else
            QTest::qWait(1500);
        // Still running here, so the exit measured below is the answer to the signal and not an
        // earlier end.
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(!watcher->seen(9, person) || logsOn);

        QElapsedTimer clock;
        clock.start();
        program.terminate();
        // Waits longer than the 5 s watchdog, so that an end forced by it shows up in the time
        // check below instead of as a plain timeout.
        QVERIFY(program.waitForFinished(10000));
        // The watchdog would end it at 5 s; the orderly close is well within.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows
        // that the program caught the signal and left by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        if (logsOn)
            QTRY_VERIFY(watcher->seen(13, person));
    }
};

QTEST_GUILESS_MAIN(TestOmbrelRun)
#include "tst_ombrelrun.moc"
