// The main window's placement under a real window manager, where the frame and the client
// area differ: the stored position is the frame's, so five rounds of "Window settings..." Ok
// (and the settings applied after a log-on) leave the window where it was. The test starts
// its own X server (Xvfb on a free display) and window manager (openbox) before the
// application exists.
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/settings/settingswindows.h"
#include "ui/settings/windowsettingsform.h"

#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "platform/threads.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

pid_t xServer = 0;
pid_t windowManager = 0;

pid_t spawn(const std::vector<const char *> &argv, const posix_spawn_file_actions_t *actions = nullptr)
{
    pid_t pid = 0;
    std::vector<char *> args;
    for (const char *a : argv)
        args.push_back(const_cast<char *>(a));
    args.push_back(nullptr);
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0)
        return 0;
    return pid;
}

void stopChild(pid_t &pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

void stopDisplay()
{
    stopChild(windowManager);
    stopChild(xServer);
}

// Xvfb picks a free display and writes its number to a pipe; openbox then manages it.
bool startDisplay(QByteArray *error)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        *error = "pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end first: it may be the descriptor 3 that the write end becomes.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    xServer = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (!xServer) {
        ::close(pipeFds[0]);
        *error = "Xvfb could not be started (scripts/setup.sh installs it)";
        return false;
    }
    QByteArray number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipeFds[0]);
    if (number.isEmpty()) {
        *error = "Xvfb gave no display number";
        return false;
    }
    qputenv("DISPLAY", ":" + number);
    windowManager = spawn({"openbox", "--sm-disable"});
    if (!windowManager) {
        *error = "openbox could not be started (scripts/setup.sh installs it)";
        return false;
    }
    // Time to take over the screen; a window mapped before that is mapped again below.
    ::usleep(1000 * 1000);
    return true;
}

} // namespace

class TestPlacementFrame : public QObject {
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        InitializeCoreModule();
        Platform::resetShutdownState();
        Ui::RegisterSettingsWindows();
        // "Window settings..." is confirmed as it opens.
        Ui::SetModalDialogRunner([](QDialog &dialog) {
            dialog.show();
            if (auto *form = qobject_cast<TWindowSettingsForm *>(&dialog))
                form->OkButton->click();
            return dialog.result();
        });
        RegistryConfiguration->WriteString("WindowPosTop", "100");
        RegistryConfiguration->WriteString("WindowPosLeft", "120");
        RegistryConfiguration->WriteString("WindowPosWidth", "500");
        RegistryConfiguration->WriteString("WindowPosHeight", "350");
        TMainForm *main = Ui::CreateApplicationWindows();
        main->show();
        // The window manager has put its frame around the window; one that was not managing
        // yet when the window was mapped gets it mapped again.
        const auto framed = [main] {
            return main->windowHandle() && main->windowHandle()->isExposed()
                && main->geometry().top() > main->frameGeometry().top();
        };
        for (int attempt = 0; attempt < 5 && !QTest::qWaitFor(framed, 2000); ++attempt) {
            main->hide();
            main->show();
        }
        QVERIFY2(framed(), "the window manager put no frame around the main window");
    }

    void cleanupTestCase()
    {
        if (MainForm) {
            MainForm->close();
            Ui::DestroyApplicationWindows();
        }
        Ui::SetModalDialogRunner({});
        FinalizeCoreModule();
    }

    // The frame stands where the stored position says, the window has the stored size, and
    // each confirmation of the dialog stores and applies the same values again.
    void windowSettingsKeepThePlace()
    {
        TMainForm *main = MainForm.data();
        QTRY_COMPARE_WITH_TIMEOUT(main->frameGeometry().topLeft(), QPoint(120, 100), 5000);
        QCOMPARE(main->size(), QSize(500, 350));
        const QRect frame = main->frameGeometry();
        for (int round = 1; round <= 5; ++round) {
            QVERIFY(Ui::RunCommand(Ui::Commands::WindowSettings));
            // The settings are applied again from the posted message, as after a log-on.
            QTest::qWait(300);
            QCOMPARE(RegistryConfiguration->ReadString("WindowPosTop", ""), QByteArray("100"));
            QCOMPARE(RegistryConfiguration->ReadString("WindowPosLeft", ""), QByteArray("120"));
            QCOMPARE(main->frameGeometry(), frame);
        }
    }
};

int main(int argc, char *argv[])
{
    QByteArray error;
    if (!startDisplay(&error)) {
        std::fprintf(stderr, "FAIL: %s\n", error.constData());
        stopDisplay();
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 1;
    {
        QApplication app(argc, argv);
        TestPlacementFrame test;
        result = QTest::qExec(&test, argc, argv);
    }
    stopDisplay();
    return result;
}

#include "tst_placement_frame.moc"
