#include "about/aboutbox.h"
#include "app/exitonexpose.h"
#include "app/exitonlist.h"
#include "core/globals.h"
#include "core/prompts.h"
#include "platform/gui/standardicons.h"
#include "platform/keyring.h"
#include "platform/tervaxloader.h"
#include "ui/find/findwindows.h"
#include "ui/main/firstframe.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/main/windowprompts.h"
#include "ui/messages/messagewindows.h"
#include "ui/reading/readarticlemainwindow.h"
#include "ui/settings/settingswindows.h"
#include "ui/stats/statswindows.h"
#include "ui/writing/conferencecommands.h"
#include "ui/writing/propertieswindows.h"
#include "ui/writing/writewindows.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The reading window's host as the program has it: the main window's side from the reading
// library, the write window and the name dialog from the writing library above it.
class ProgramReadWindowHost : public TMainReadWindowHost {
public:
    void OpenWriteWindow(const TReadWriteRequest &request) override
    {
        Ui::OpenWriteWindow(Ui::WriteRequestFrom(request));
    }
    int32_t GetNameDialog(const QByteArray &caption, bool persons, bool conferences,
                          const QByteArray &initialName) override
    {
        // The name dialog gives -1 for a cancel; the reading window knows only 0 for that.
        const int32_t chosen = Core::WriteWindowOpener()->GetNameDialog(
            caption, initialName, (persons ? 1 : 0) | (conferences ? 2 : 0));
        return chosen > 0 ? chosen : 0;
    }
    void RunCommand(const QByteArray &name, int32_t number) override { Ui::RunCommand(name, number); }
};

// Shows the start-up failure box. OMBREL_DISMISS_MS lets headless checks close it.
void showStartupFailure(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ombrel"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    bool ok = false;
    const int dismissMs = qEnvironmentVariableIntValue("OMBREL_DISMISS_MS", &ok);
    if (ok)
        QTimer::singleShot(dismissMs, &box, &QMessageBox::accept);
    box.exec();
}

// SIGTERM and SIGINT close the main window as the user would; the handler only writes a
// byte to a pipe that the window thread reads. Should the close not end within 5 s, the
// process ends anyway.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    ::alarm(5);
}

void onWatchdog(int)
{
    ::_exit(0);
}

void installStopSignals(QObject *context, const std::function<void()> &stop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        stop();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction watchdog = {};
    watchdog.sa_handler = onWatchdog;
    sigemptyset(&watchdog.sa_mask);
    ::sigaction(SIGALRM, &watchdog, nullptr);
}


} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    // The automatic log-on reads the saved password from the keyring: the keyring's
    // connection is made meanwhile, while the windows are built.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool early = TMainForm::AsksAutoLogon(arguments);
    if (early)
        Platform::Keyring::prepare();
    // Standard icons are read from their files when first drawn, once per kind.
    Platform::installSharedIconStyle();

    // The core's process-wide objects exist before any window.
    InitializeCoreModule();

    QString error;
    ITervaxFactory *factory = Platform::loadTervax(Platform::tervaxLibraryPath(), &error);
    if (factory)
        SetTervaxFactory(factory);
    // A library that loads but makes no communication object is as unusable as none; the
    // main window takes the object made here.
    if (!factory || !CreateCommunication()) {
        showStartupFailure(QStringLiteral(
            "Failed to register communications server.\r\nCannot find the server \"Tervax.DLL\""));
        FinalizeCoreModule();
        return 1;
    }

    Ui::InstallWindowPrompts();

    // Hidden windows (the main window in the notification area) must not end the program.
    app.setQuitOnLastWindowClosed(false);
    Ui::RegisterWritingWindows();
    Ui::RegisterSettingsWindows();
    Ui::RegisterConferenceCommands();
    Ui::RegisterPropertiesWindows();
    Ui::RegisterAboutBox();
    Ui::RegisterMessageWindows();
    Ui::RegisterFindWindows();
    Ui::RegisterStatisticsWindows();
    InstallReadArticleForm(std::make_shared<ProgramReadWindowHost>());
    TMainForm *mainForm = Ui::CreateMainWindow();
    QObject::connect(mainForm, &TMainForm::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    installStopSignals(mainForm, [] {
        if (MainForm)
            MainForm->CloseOnStopSignal();
    });
    // For the benchmarks only; nothing else reads them.
    const int exitOnExpose = qEnvironmentVariableIntValue("OMBREL_EXIT_ON_EXPOSE");
    const QByteArray exitOnList = qgetenv("OMBREL_EXIT_ON_LIST");
    // The windows inside the main window, once it is on the screen or before.
    const auto documentWindows = [mainForm, exitOnExpose] {
        Ui::CreateDocumentWindows(mainForm);
        ActivateReadArticleForm();
        if (exitOnExpose == 2 && ReadArticleForm)
            ReadArticleForm->installEventFilter(new ExitOnPaint(ReadArticleForm));
    };
    // The automatic log-on connects before the window is first shown (the connection is
    // made while the window is laid out and painted) and fills the reading window, so that
    // one is made first. Otherwise the main window comes on the screen first and the
    // windows inside it right after its first frame.
    if (early)
        documentWindows();
    mainForm->ReadCommandLine(arguments, true);
    mainForm->show();
    if (exitOnExpose == 1 && mainForm->windowHandle())
        mainForm->windowHandle()->installEventFilter(new ExitOnExpose(mainForm));
    if (!early)
        Ui::RunAfterFirstFrame(mainForm, documentWindows);
    if (!exitOnList.isEmpty()) {
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        if (!early || !ExitOnListComplete::Install(exitOnList, mainForm->windowHandle(), form ? form->ConfListView : nullptr))
            std::fprintf(stderr, "OMBREL_EXIT_ON_LIST: two positive numbers expected (rows, unread), with -a\n");
    }
    const int result = app.exec();

    Ui::DestroyApplicationWindows();
    Core::SetPrompts(nullptr);
    FinalizeCoreModule();
    return result;
}
