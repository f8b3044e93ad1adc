#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The program is started from a folder without the communications library next to it.
    void missingLibraryEndsWithCodeOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        const QString program = dir.filePath("bin/ombrel");
        QVERIFY(QFile::copy(QStringLiteral(OMBREL_PROGRAM), program));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("OMBREL_DISMISS_MS", "50");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        process.setProcessEnvironment(env);
        process.start(program, {});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        // Qt may print warnings of its own around the message; the message is two whole lines.
        const QList<QByteArray> lines = process.readAllStandardError().split('\n');
        const qsizetype at = lines.indexOf("Failed to register communications server.\r");
        QVERIFY2(at >= 0 && at + 1 < lines.size(), "message missing");
        QCOMPARE(lines[at + 1], QByteArray("Cannot find the server \"Tervax.DLL\""));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
