#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Started from a folder without the communications library next to it, or with one that
    // loads but makes no communication object: the same message, exit code 1.
    void startupFailureEndsWithCodeOne_data()
    {
        QTest::addColumn<QString>("library"); // what lies where the library belongs
        QTest::newRow("missing library") << QString();
        QTest::newRow("factory makes no communication object") << QStringLiteral(OMBREL_NOCOMM_LIBRARY);
    }

    void startupFailureEndsWithCodeOne()
    {
        QFETCH(QString, library);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        const QString program = dir.filePath("bin/ombrel");
        QVERIFY(QFile::copy(QStringLiteral(OMBREL_PROGRAM), program));
        if (!library.isEmpty()) {
            const QString target = QDir(dir.filePath("bin")).absoluteFilePath(QStringLiteral(OMBREL_TERVAX_RELPATH));
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QVERIFY(QFile::copy(library, target));
        }

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("OMBREL_DISMISS_MS", "50");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        // Under the leak checker: only the system libraries' own leaks are let pass.
        env.insert("LSAN_OPTIONS", "suppressions=" OMBREL_LSAN_SUPPRESSIONS);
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
