// The screen-saver state over a private session bus: no service, a service that answers
// either way, and one that answers too late (the call ends at its bound and counts as "not
// running").
#include "platform/screensaver.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    bool active = false;
    int delayMs = 0;

public slots:
    bool GetActive()
    {
        if (delayMs)
            QThread::msleep(delayMs);
        return active;
    }
};

class TestScreenSaver : public QObject {
    Q_OBJECT

    // Asked from another thread, as the message thread does, while this one serves the bus.
    static bool askElsewhere(qint64 *elapsedMs)
    {
        std::atomic<bool> done{false};
        bool running = true;
        std::thread asker([&] {
            // Timed here: the serving thread may itself be held up by the service.
            QElapsedTimer clock;
            clock.start();
            running = Platform::screenSaverRunning();
            *elapsedMs = clock.elapsed();
            done = true;
        });
        // The caller checks the time taken; a call that never returns shows there.
        [[maybe_unused]] const bool returned = QTest::qWaitFor([&] { return done.load(); }, 5000);
        asker.join();
        return running;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run under keyring-session.sh");
    }

    void noService()
    {
        qint64 elapsed = 0;
        QCOMPARE(askElsewhere(&elapsed), false);
        QVERIFY(elapsed < 1000);
    }

    void service_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("expected");
        QTest::newRow("running") << true << 0 << true;
        QTest::newRow("not running") << false << 0 << false;
        QTest::newRow("answers too late") << true << 1500 << false;
    }

    void service()
    {
        QFETCH(bool, active);
        QFETCH(int, delayMs);
        QFETCH(bool, expected);
        FakeScreenSaver saver;
        saver.active = active;
        saver.delayMs = delayMs;
        // A connection of its own, so that the program's call goes through the bus daemon
        // as it would to another process.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake saver"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        qint64 elapsed = 0;
        const bool running = askElsewhere(&elapsed);
        QVERIFY2(running == expected, qPrintable(QString::number(elapsed)));
        // Two calls of at most 250 ms each, whatever the service does.
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake saver"));
    }
};

QTEST_GUILESS_MAIN(TestScreenSaver)
#include "tst_screensaver.moc"
