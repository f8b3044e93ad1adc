// The keyring layer against a real Secret Service (run under keyring-session.sh) and
// without any session bus. OMBREL_KEYRING says which of the two this run has.
#include "core/conferencecommands.h"
#include "core/logon.h"
#include "core/lyskomregistryconfiguration.h"
#include "platform/keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Platform;

namespace {

// Takes every call to the Secret Service and never answers.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return QString(); }
    // Returning true tells Qt that the call was dealt with, so it sends no reply of its own. With
    // false Qt would answer with an error, and the caller would fail at once instead of running
    // into its time limit.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

} // namespace

// One binary serves three runs, and each test function skips itself unless the run's mode suits
// it. A run therefore passes with many skips, and a new test needs the same check at its top.
class TestKeyring : public QObject {
    Q_OBJECT

    bool mPresent = false;
    // With both flags false the run is the one without a session bus; there is no third flag for
    // it.
    bool mSilent = false;
    QTemporaryDir mConfigHome;

    // Every file under the settings folder, concatenated.
    QByteArray SettingsBytes() const
    {
        // The password checks search these raw bytes, so they hold whatever file or key a password
        // might have ended up in.
        QByteArray all;
        QDirIterator it(mConfigHome.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    // A configuration as the host properties would write it, password included.
    void WriteConfiguration(const QByteArray &Name, const QByteArray &Server, const QByteArray &User,
                            const QByteArray &Password)
    {
        TLyskomRegistryConfiguration config;
        config.SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(Name));
        config.WriteString("Server", Server);
        config.WriteString("Port", "4894");
        config.WriteString("User", User);
        // The password is handed to the settings on purpose: the tests then check that it does not
        // appear in the files. Only the call to SaveConfigurationPassword below may keep it, in
        // the keyring.
        config.WriteString("Pwd", Password);
        config.WriteBool("SavePwd", true);
        // The result is not checked, because the run without a keyring uses this helper too and
        // saving fails there.
        SaveConfigurationPassword(Name, Server, "4894", User, Password);
    }

private slots:
    void initTestCase()
    {
        const QByteArray mode = qgetenv("OMBREL_KEYRING");
        // A missing variable gives an empty mode and fails here. Without this check it would pass
        // for the run without a bus.
        QVERIFY2(mode == "present" || mode == "absent" || mode == "silent",
                 "OMBREL_KEYRING must be present, absent or silent");
        mPresent = mode == "present";
        mSilent = mode == "silent";
        QVERIFY(mConfigHome.isValid());
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
    }

    void roundTrip()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        QVERIFY(Keyring::available());

        // The variable starts with a value so that the comparison below shows that a failed read
        // empties it, instead of leaving old content that could be taken for a secret.
        QByteArray secret = "stale";
        QVERIFY(!Keyring::readSecret(QStringLiteral("absent"), &secret));
        QCOMPARE(secret, QByteArray());

        // The length is given because of the zero byte in second place: without it the array would
        // end after "p". The other bytes cover non-ASCII values and a line break, which must come
        // back unchanged.
        const QByteArray binary("p\x00w\xe5\xff\n d", 8);
        QVERIFY(Keyring::writeSecret(QStringLiteral("one"), binary));
        QVERIFY(Keyring::writeSecret(QStringLiteral("two"), "second"));
        QVERIFY(Keyring::readSecret(QStringLiteral("one"), &secret));
        QCOMPARE(secret, binary);

        QVERIFY(Keyring::writeSecret(QStringLiteral("one"), "replaced"));
        QVERIFY(Keyring::readSecret(QStringLiteral("one"), &secret));
        QCOMPARE(secret, QByteArray("replaced"));

        QVERIFY(Keyring::deleteSecret(QStringLiteral("one")));
        QVERIFY(!Keyring::readSecret(QStringLiteral("one"), &secret));
        // Deleting an entry that is already gone counts as success, so callers need not look
        // first.
        QVERIFY(Keyring::deleteSecret(QStringLiteral("one")));
        QVERIFY(Keyring::readSecret(QStringLiteral("two"), &secret));
        QCOMPARE(secret, QByteArray("second"));
    }

    // Workers and the window thread call it alike, also at the same time.
    void fromWorkerThreads()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        // Each worker writes only the slot with its own index, so the arrays need no lock as long
        // as they are read after the joins.
        bool ok[3] = {false, false, false};
        QByteArray read[3];
        std::thread workers[3];
        for (int i = 0; i < 3; ++i) {
            // The index is captured by value, since the loop goes on changing its own while the
            // thread runs; the arrays are captured by reference and outlive the workers.
            workers[i] = std::thread([i, &ok, &read] {
                const QString key = QStringLiteral("worker%1").arg(i);
                ok[i] = Keyring::writeSecret(key, QByteArray::number(i * 11))
                        && Keyring::readSecret(key, &read[i]);
            });
        }
        QByteArray mine;
        QVERIFY(Keyring::writeSecret(QStringLiteral("window"), "w"));
        QVERIFY(Keyring::readSecret(QStringLiteral("window"), &mine));
        for (auto &worker : workers)
            worker.join();
        QCOMPARE(mine, QByteArray("w"));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ok[i]);
            // The expected values are 0, 11 and 22, different for each worker, so an answer
            // delivered to the wrong thread would show.
            QCOMPARE(read[i], QByteArray::number(i * 11));
        }
    }

    void savedPasswords()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        WriteConfiguration("work", "kom.example.org", "Anna", "pw-of-work-4711");
        WriteConfiguration("", "root.example.org", "Anna", "pw-of-root-0815");
        WriteConfiguration("home", "kom.example.org", "Anna Home", "");
        // Leaves "home" with settings but no keyring entry, for the checks below that it gets no
        // password from elsewhere.
        ForgetConfigurationPassword("home");

        const QByteArray file = SettingsBytes();
        // Files must exist first, or the two searches below would succeed on nothing.
        QVERIFY(!file.isEmpty());
        QVERIFY(!file.contains("pw-of-work-4711"));
        QVERIFY(!file.contains("pw-of-root-0815"));
        TLyskomRegistryConfiguration work;
        work.SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath("work"));
        // The fallback "d" would come back if it were used, so this shows that the settings answer
        // for the key themselves, without the password.
        QCOMPARE(work.ReadString("Pwd", "d"), QByteArray(""));

        QByteArray password = "stale";
        QVERIFY(ReadConfigurationPassword("work", "kom.example.org", "4894", "Anna", password));
        QCOMPARE(password, QByteArray("pw-of-work-4711"));
        QVERIFY(ReadConfigurationPassword("", "root.example.org", "4894", "Anna", password));
        QCOMPARE(password, QByteArray("pw-of-root-0815"));
        // Used only while server, port and user are still the ones it was saved with.
        QVERIFY(!ReadConfigurationPassword("work", "other.example.org", "4894", "Anna", password));
        // The refused read has also wiped the password that the successful read before it left in
        // the variable.
        QCOMPARE(password, QByteArray());
        QVERIFY(!ReadConfigurationPassword("work", "kom.example.org", "4895", "Anna", password));
        // The user name is compared with case: "anna" is not the "Anna" the password was saved
        // with.
        QVERIFY(!ReadConfigurationPassword("work", "kom.example.org", "4894", "anna", password));
        // A configuration without a password of its own never gets another's.
        QVERIFY(!ReadConfigurationPassword("home", "kom.example.org", "4894", "Anna Home", password));
        QVERIFY(!ReadConfigurationPassword("home", "kom.example.org", "4894", "Anna", password));
        QVERIFY(!ReadConfigurationPassword("a/b", "kom.example.org", "4894", "Anna", password));
        // A name with a backslash in it is refused even though the keyring is there and everything
        // else is valid.
        QVERIFY(!SaveConfigurationPassword("a\\b", "kom.example.org", "4894", "Anna", "x"));

        // A configuration's name cannot reach the keyring's other entries.
        QVERIFY(Keyring::writeSecret(QStringLiteral("passphrase"), "phrase"));
        // Same name, different entry: a configuration's record sits under a key with
        // "configuration/" in front, as the junk record below does, so saving this one leaves the
        // plain "passphrase" entry as it was.
        QVERIFY(SaveConfigurationPassword("passphrase", "s", "1", "u", "p"));
        QByteArray phrase;
        QVERIFY(Keyring::readSecret(QStringLiteral("passphrase"), &phrase));
        QCOMPARE(phrase, QByteArray("phrase"));

        // A record that is not ours reads as none.
        QVERIFY(Keyring::writeSecret(QStringLiteral("configuration/junk"), "4Hkom."));
        // The planted record holds one complete field, four bytes "kom.", which equals the server
        // asked for, and then ends. The missing fields must make the read fail rather than count
        // as empty ones that match.
        QVERIFY(!ReadConfigurationPassword("junk", "kom.", "", "", password));

        QVERIFY(ForgetConfigurationPassword("work"));
        QVERIFY(!ReadConfigurationPassword("work", "kom.example.org", "4894", "Anna", password));
    }

    // The automatic log-on starts the read on the window thread and takes it on its own
    // thread once connected: the same answer as reading at once, and only once.
    void savedPasswordReadStartedEarlier()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        QVERIFY(SaveConfigurationPassword("later", "kom.example.org", "4894", "Anna", "pw-later"));
        auto read = std::make_shared<TSavedPasswordRead>("later", "kom.example.org", "4894", "Anna");
        // Started with a user the password was not saved for. The refusal shows up only when the
        // result is taken, further down.
        TSavedPasswordRead otherUser("later", "kom.example.org", "4894", "Bert");
        QByteArray taken, again = "stale";
        // Each flag starts as the opposite of what is expected, so a call that never ran cannot
        // pass.
        bool first = false, second = true;
        std::thread logon([&] {
            first = read->Take(taken);
            second = read->Take(again);
        });
        // The join comes before the checks, which read variables that the other thread writes.
        logon.join();
        QVERIFY(first);
        QCOMPARE(taken, QByteArray("pw-later"));
        QVERIFY(!second);
        QCOMPARE(again, QByteArray());
        // The variable still holds "pw-later" here, so the comparison after it proves that a
        // refused take empties it.
        QVERIFY(!otherUser.Take(taken));
        QCOMPARE(taken, QByteArray());
        QVERIFY(ForgetConfigurationPassword("later"));
    }

    // After my password changed, the new one replaces the saved one where the session's
    // configuration, server, port and user found it; nothing is saved where none was.
    void changedPasswordReplacesTheSavedOne_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("saved for the session") << QByteArray("club") << QByteArray("Anna") << true;
        QTest::newRow("saved for another user") << QByteArray("club") << QByteArray("Bert") << false;
        QTest::newRow("none saved") << QByteArray("elsewhere") << QByteArray("Anna") << false;
    }
    void changedPasswordReplacesTheSavedOne()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        QFETCH(QByteArray, configuration);
        QFETCH(QByteArray, user);
        QFETCH(bool, replaced);
        ForgetConfigurationPassword("elsewhere");
        // Saved again for each row, because the first row overwrites it with the new password.
        QVERIFY(SaveConfigurationPassword("club", "kom.example.org", "4894", "Anna", "old-pw"));
        LKLoginInfo session;
        session.Configuration = configuration;
        session.Server = "kom.example.org";
        session.Port = "4894";
        session.User = user;
        // The returned flag tells whether an entry was replaced. Configuration, server, port and
        // user must all match: the second row differs only in the user, the third only in the
        // configuration.
        QCOMPARE(Core::ReplaceSavedPassword(session, "new-pw"), replaced);
        QByteArray password;
        QVERIFY(ReadConfigurationPassword("club", "kom.example.org", "4894", "Anna", password));
        QCOMPARE(password, replaced ? QByteArray("new-pw") : QByteArray("old-pw"));
        QVERIFY(!ReadConfigurationPassword(configuration, "kom.example.org", "4894", "Bert", password));
        // A change for "elsewhere" must not create an entry there, since its user never asked for
        // the password to be kept.
        QVERIFY(!ReadConfigurationPassword("elsewhere", "kom.example.org", "4894", "Anna", password));
    }

    void noKeyringSavesNothing()
    {
        if (mPresent || mSilent)
            QSKIP("not the run without a session bus");
        WriteConfiguration("work", "kom.example.org", "Anna", "pw-of-work-4711");
        QVERIFY(!SettingsBytes().isEmpty());
        QVERIFY(!SettingsBytes().contains("pw-of-work-4711"));
        // Without a keyring the save reports failure; it does not fall back to writing the
        // password into the settings.
        QVERIFY(!SaveConfigurationPassword("work", "kom.example.org", "4894", "Anna", "pw"));
        QByteArray password = "stale";
        QVERIFY(!ReadConfigurationPassword("work", "kom.example.org", "4894", "Anna", password));
        QCOMPARE(password, QByteArray());
    }

    void noKeyringFailsAtOnce()
    {
        if (mPresent || mSilent)
            QSKIP("not the run without a session bus");
        QElapsedTimer timer;
        timer.start();
        QByteArray secret = "stale";
        QVERIFY(!Keyring::available());
        QVERIFY(!Keyring::writeSecret(QStringLiteral("one"), "x"));
        QVERIFY(!Keyring::readSecret(QStringLiteral("one"), &secret));
        QCOMPARE(secret, QByteArray());
        QVERIFY(!Keyring::deleteSecret(QStringLiteral("one")));
        // The limit covers all four calls together and lies below the five seconds or so that a
        // single call spends on a silent keyring, so none of them may wait for a timeout.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    // A keyring that takes calls and never answers counts as none after the bound.
    void silentKeyringIsBounded()
    {
        if (!mSilent)
            QSKIP("not the run with a silent keyring");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        SilentService service;
        // SubPath sends calls for each path below the root to the one object. It is registered
        // before the name is claimed, so no call can arrive under that name while nobody handles
        // it, which would bring an error reply.
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

        QElapsedTimer timer;
        timer.start();
        // Making the connection ahead waits for nothing, nor does starting a read.
        Keyring::prepare();
        TSavedPasswordRead started("silent", "kom.example.org", "4894", "Anna");
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // A log-on told to stop meanwhile does not wait for it.
        TSavedPasswordRead stopped("silent", "kom.example.org", "4894", "Anna");
        // Atomic because the stopper thread sets it while Take, on this thread, keeps asking for
        // it.
        std::atomic<bool> stop{false};
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = true;
        });
        QByteArray password = "stale";
        timer.restart();
        QVERIFY(!stopped.Take(password, [&stop] { return stop.load(); }));
        // Measured before the join, so the stopper's own running time does not count.
        const qint64 stoppedAfter = timer.elapsed();
        stopper.join();
        QCOMPARE(password, QByteArray());
        // The stop comes after about 100 ms. Returning within 2500 ms shows that it ended the
        // wait, since the time limit alone would take almost twice as long.
        QVERIFY2(stoppedAfter < 2500, qPrintable(QString::number(stoppedAfter)));
        // Taking it waits within the same bound.
        password = "stale";
        QVERIFY(!started.Take(password));
        // There is only an upper bound here, because this read has been running since it was
        // started and part of its time is already used up.
        const qint64 taken = timer.restart();
        QCOMPARE(password, QByteArray());
        QVERIFY2(taken < 7000, qPrintable(QString::number(taken)));
        timer.restart();
        QVERIFY(!Keyring::available());
        const qint64 first = timer.restart();
        QByteArray secret = "stale";
        QVERIFY(!Keyring::readSecret(QStringLiteral("one"), &secret));
        const qint64 second = timer.elapsed();
        QCOMPARE(secret, QByteArray());
        // The lower bounds show that both calls really waited. The second one waits in full again,
        // so the first failure is not remembered and a keyring that recovers can still be used.
        QVERIFY2(first >= 4900 && first < 7000, qPrintable(QString::number(first)));
        QVERIFY2(second >= 4900 && second < 7000, qPrintable(QString::number(second)));
        // The reverse of the registration: the name goes first, then the object, before the local
        // service is destroyed.
        bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
