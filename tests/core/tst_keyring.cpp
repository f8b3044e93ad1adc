// The keyring layer against a real Secret Service (run under keyring-session.sh) and
// without any session bus. OMBREL_KEYRING says which of the two this run has.
#include "platform/keyring.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

using namespace Platform;

class TestKeyring : public QObject {
    Q_OBJECT

    bool mPresent = false;

private slots:
    void initTestCase()
    {
        const QByteArray mode = qgetenv("OMBREL_KEYRING");
        QVERIFY2(mode == "present" || mode == "absent", "OMBREL_KEYRING must be present or absent");
        mPresent = mode == "present";
    }

    void roundTrip()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        QVERIFY(Keyring::available());

        QByteArray secret = "stale";
        QVERIFY(!Keyring::readSecret(QStringLiteral("absent"), &secret));
        QCOMPARE(secret, QByteArray());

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
        QVERIFY(Keyring::deleteSecret(QStringLiteral("one")));
        QVERIFY(Keyring::readSecret(QStringLiteral("two"), &secret));
        QCOMPARE(secret, QByteArray("second"));
    }

    // Workers and the window thread call it alike, also at the same time.
    void fromWorkerThreads()
    {
        if (!mPresent)
            QSKIP("no keyring in this run");
        bool ok[3] = {false, false, false};
        QByteArray read[3];
        std::thread workers[3];
        for (int i = 0; i < 3; ++i) {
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
            QCOMPARE(read[i], QByteArray::number(i * 11));
        }
    }

    void noKeyringFailsAtOnce()
    {
        if (mPresent)
            QSKIP("a keyring is present in this run");
        QElapsedTimer timer;
        timer.start();
        QByteArray secret = "stale";
        QVERIFY(!Keyring::available());
        QVERIFY(!Keyring::writeSecret(QStringLiteral("one"), "x"));
        QVERIFY(!Keyring::readSecret(QStringLiteral("one"), &secret));
        QCOMPARE(secret, QByteArray());
        QVERIFY(!Keyring::deleteSecret(QStringLiteral("one")));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
