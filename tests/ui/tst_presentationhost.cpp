// What the log-on and the choose-name dialog ask of the main window about presentations
// reaches the commands registered by name: the no-presentation prompt's Yes writes the
// logged-on person's presentation, the dialog's "Presentation" button views the chosen one.
#include "core/globals.h"
#include "core/mainwindowhost.h"
#include "platform/threads.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"

#include <QtTest>

class TestPresentationHost : public QObject {
    Q_OBJECT

private slots:
    void presentationsRunTheirCommands()
    {
        // The windows' settings go to a folder of the test's own.
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        InitializeCoreModule();
        Platform::resetShutdownState();
        QList<QByteArray> ran;
        for (const char *name : {Ui::Commands::ViewPresentation, Ui::Commands::WritePresentation})
            Ui::RegisterCommand(name, [&ran, name](int32_t number) { ran.append(name + (' ' + QByteArray::number(number))); });
        TMainForm *form = Ui::CreateApplicationWindows();
        QVERIFY(form);
        MyPersonNo = 17;
        Core::MainWindowHost()->WritePresentation();
        Core::MainWindowHost()->ShowPresentation(42);
        QCOMPARE(ran, (QList<QByteArray>{"WritePresentation 17", "ViewPresentation 42"}));
        QVERIFY(form->close());
        Ui::DestroyApplicationWindows();
        for (const char *name : {Ui::Commands::ViewPresentation, Ui::Commands::WritePresentation})
            Ui::RegisterCommand(name, {});
        FinalizeCoreModule();
    }
};

QTEST_MAIN(TestPresentationHost)
#include "tst_presentationhost.moc"
