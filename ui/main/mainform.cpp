#include "ui/main/mainform.h"

#include "core/asyncmsgthread.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/mainwindowhost.h"
#include "core/markasread.h"
#include "core/membershiploading.h"
#include "core/prompts.h"
#include "core/readnextthread.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/sessioninfo.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usermessagequeue.h"
#include "core/utilities.h"
#include "core/windowhooks.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/gui/standardicons.h"
#include "platform/threads.h"
#include "ui/main/commandregistry.h"
#include "ui/main/eventlogform.h"
#include "ui/main/icontaskbar.h"
#include "ui/main/statusbar.h"
#include "ui/main/windowprompts.h"
#include "ui/logon/logondialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QStatusTipEvent>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <mutex>

#include <unistd.h>

QPointer<TMainForm> MainForm;
QPointer<QWidget> ActiveUsersForm;
QPointer<QWidget> MessagesForm;
QPointer<QWidget> ReadArticleForm;
QPointer<TEventLogForm> EventLogForm;
QPointer<QWidget> GetNameForm;

namespace {

// How long the close waits for the workers in all.
constexpr int WorkerJoinBoundMs = 4000;

std::mutex factoryLock;
QMap<QByteArray, Ui::ChildWindowFactory> &factories()
{
    static QMap<QByteArray, Ui::ChildWindowFactory> map;
    return map;
}

// The main window's side of what the log-on needs.
class MainWindowHostImpl : public Core::IMainWindowHost {
public:
    explicit MainWindowHostImpl(TMainForm *form) : mForm(form) {}
    void SetConnected(bool connected) override
    {
        if (mForm)
            mForm->SetConnected(connected);
    }
    void EnableDisconnect() override
    {
        if (mForm)
            mForm->SessionDisconnectAction->setEnabled(true);
    }
    void StartTimer() override
    {
        if (mForm)
            mForm->Timer1->start();
    }
    void PostApplySettings() override { Platform::postWindowMessage(QPointer<QObject>(mForm.data()), WM_APPLYSETTINGS); }
    // The user's own presentation, in the write window the writing windows registered.
    void WritePresentation() override { Ui::RunCommand(Ui::Commands::WritePresentation, MyPersonNo); }
    void ShowPresentation(int conference) override
    {
        if (!Ui::RunCommand(Ui::Commands::ViewPresentation, conference))
            return;
        if (ReadArticleForm && mForm) {
            ReadArticleForm->show();
            mForm->ActivateReadingWindow();
            ReadArticleForm->raise();
        }
    }

private:
    QPointer<TMainForm> mForm;
};

// What the core hands to the reading window and the events log, as far as the main window
// carries it: the events-log lines and the Disconnect command.
class MainReadingWindow : public Core::IReadingWindow {
public:
    void AddEventLogLine(const QByteArray &line) override
    {
        if (EventLogForm)
            EventLogForm->AddEventLogLine(line);
    }
    void Disconnect() override
    {
        if (MainForm && MainForm->SessionDisconnectAction->isEnabled())
            MainForm->SessionDisconnectActionExecute();
    }
};

class MainWindowAlertsImpl : public Core::IMainWindowAlerts {
public:
    void ShowTrayIcon(int kind) override
    {
        if (MainForm)
            MainForm->ShowAlertIcon(kind);
    }
    void BringToFront() override
    {
        if (MainForm)
            MainForm->BringToFront();
    }
    void Beep() override { QApplication::beep(); }
};

QWidget *makeChildWindow(const QByteArray &formName, const QString &caption, TMainForm *mainForm)
{
    Ui::ChildWindowFactory factory;
    {
        std::lock_guard<std::mutex> locker(factoryLock);
        factory = factories().value(formName);
    }
    QWidget *window = factory ? factory(mainForm) : nullptr;
    if (!window) {
        window = new QWidget(mainForm, Qt::Window);
        window->setWindowTitle(caption);
        window->hide();
    }
    window->setObjectName(QString::fromLatin1(formName));
    return window;
}

} // namespace

// --- the connection-status receiver -------------------------------------------------------------

int TLKEventSink::OnEvent(int, const ILKCollectionPtr &)
{
    return 0;
}

int TLKEventSink::OnStatus(int status)
{
    if (status == Tervax::StatusConnected) {
        Platform::postWindowMessage(mTarget, WM_SERVERCONNECTED);
    } else if (status == Tervax::StatusConnectionLost) {
        // Read now: by the time the window thread handles the message a new link may be up.
        QString reason;
        if (const auto loss = std::dynamic_pointer_cast<ILKConnectionLoss>(mCommunication.lock()))
            reason = loss->LastLossReason();
        auto message = std::make_unique<Platform::WindowMessageEvent>(WM_SERVERDISCONNECTED);
        message->setPayload(std::make_unique<QString>(reason));
        Platform::postWindowMessage(mTarget, std::move(message));
    }
    return 0;
}

// --- creation and destruction -------------------------------------------------------------------

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Ombrel"));
    resize(638, 450);

    mMdiArea = new QMdiArea(this);
    mMdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mMdiArea);

    const QIcon mainIcon = Platform::standardIcon(QStyle::SP_ComputerIcon);
    const QIcon alertIcon = Platform::standardIcon(QStyle::SP_MessageBoxInformation);
    setWindowIcon(mainIcon);

    SessionConnectAction = new QAction(QStringLiteral("&Connect"), this);
    SessionConnectAction->setObjectName(QStringLiteral("SessionConnectAction"));
    SessionConnectAction->setStatusTip(QStringLiteral("Connect to a server"));
    SessionConnectAction->setIcon(Platform::standardIcon(QStyle::SP_DialogYesButton));
    connect(SessionConnectAction, &QAction::triggered, this, [this] { SessionConnectActionExecute(); });

    SessionDisconnectAction = new QAction(QStringLiteral("&Disconnect"), this);
    SessionDisconnectAction->setObjectName(QStringLiteral("SessionDisconnectAction"));
    SessionDisconnectAction->setStatusTip(QStringLiteral("Disconnect from the server"));
    SessionDisconnectAction->setIcon(Platform::standardIcon(QStyle::SP_DialogNoButton));
    SessionDisconnectAction->setEnabled(false);
    connect(SessionDisconnectAction, &QAction::triggered, this, [this] {
        // The user's Disconnect ends the session only once unsent text may go.
        if (Ui::ConfirmSessionEnd())
            SessionDisconnectActionExecute();
    });

    Settings2 = new QAction(QStringLiteral("&Settings..."), this);
    Settings2->setObjectName(QStringLiteral("Settings2"));
    Settings2->setEnabled(false);

    ClearCacheStatusAction = new QAction(QStringLiteral("Refresh &caches"), this);
    ClearCacheStatusAction->setObjectName(QStringLiteral("ClearCacheStatusAction"));
    ClearCacheStatusAction->setShortcut(QKeySequence(Qt::Key_F5));
    ClearCacheStatusAction->setStatusTip(QStringLiteral("Clear all caches to syncronize status with the server"));
    connect(ClearCacheStatusAction, &QAction::triggered, this, [this] { ClearCacheStatusActionExecute(); });
    addAction(ClearCacheStatusAction);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    IconTaskBar1 = new TIconTaskBar(this);
    IconTaskBar1->setObjectName(QStringLiteral("IconTaskBar1"));
    IconTaskBar1->SetIcon(alertIcon);
    connect(IconTaskBar1, &TIconTaskBar::OnDblClick, this, [this] { AlertIconDblClick(); });
    MainWndIconTaskBar = new TIconTaskBar(this);
    MainWndIconTaskBar->setObjectName(QStringLiteral("MainWndIconTaskBar"));
    MainWndIconTaskBar->SetIcon(mainIcon);
    connect(MainWndIconTaskBar, &TIconTaskBar::OnDblClick, this, [this] { MainIconDblClick(); });

    // The menu bar, the two action lists and the status bar.
    CreateCommands();

    // Messages queued for windows that went before belong to no one here.
    UserMessageQueue.Clear();
    // The communication and cache objects, then the two long-lived workers.
    CreateCommunication();
    CreateCache();
    mAsyncMsgThread = std::make_unique<TAsyncMsgThread>();
    mSubjectScanner = std::make_unique<SubjectTreeAsyncThread>();
    mAsyncMsgThread->SetSubjectScanner(mSubjectScanner.get());
    Core::RegisterSubjectScanner(mSubjectScanner.get());

    if (const ILKCommunicationPtr communication = GetCommunication()) {
        communication->SetTraceLog(false);
        mStatusSink = std::make_shared<TLKEventSink>(this, communication);
        mStatusCookie = communication->Advise(Tervax::AdviseConnectionStatus, mStatusSink);
    }
    Timer1->start();
}

TMainForm::~TMainForm()
{
    if (!mShutdownDone)
        Shutdown();
    if (mStatusCookie) {
        if (const ILKCommunicationPtr communication = GetCommunication())
            communication->Unadvise(mStatusCookie);
        mStatusCookie = 0;
    }
    mStatusSink.reset();
    if (mAsyncMsgThread)
        mAsyncMsgThread->SetDispatching(false);
    Core::RegisterSubjectScanner(nullptr);
    if (mAsyncMsgThread)
        mAsyncMsgThread->SetSubjectScanner(nullptr);
    mLogonThread.reset();
    mRefreshThread.reset();
    // The dispatch holds a pointer to the scanner: it is joined first.
    mAsyncMsgThread.reset();
    mSubjectScanner.reset();
    ClearAllCaches();
    ReleaseCache();
    ReleaseCommunication();
}

void TMainForm::Shutdown()
{
    BeginShutdown();
    FinishShutdown();
}

void TMainForm::BeginShutdown()
{
    if (mShuttingDown)
        return;
    mShuttingDown = true;
    Timer1->stop();
    if (mAsyncMsgThread)
        mAsyncMsgThread->SetDispatching(false);

    // First every worker is told to stop, and what they hand to the window thread is
    // refused from here on: the log-off below waits in a local loop, in which no worker
    // may show, mark or ask anything.
    Platform::beginShutdown();
    Ui::TWindowPrompts::CloseOpenBoxes();
    const bool logonRunning = mLogonThread && mLogonThread->isRunning();
    if (mLogonThread)
        mLogonThread->Terminate();
    if (mRefreshThread)
        mRefreshThread->Terminate();
    if (mSubjectScanner)
        mSubjectScanner->Stop();
    if (mAsyncMsgThread)
        mAsyncMsgThread->Terminate();
    TReadNextTextThread::RequestStop();

    // Closing the window runs Disconnect; while a log-on runs it is disabled and the log-on
    // was stopped above instead.
    if (!logonRunning && SessionDisconnectAction->isEnabled())
        SessionDisconnectActionExecute();
    else
        Ui::RunDisconnectHandlers(); // the session's windows close with the program all the same
    // Fails what is pending, so that no worker waits for the server.
    if (const ILKCommunicationPtr communication = GetCommunication())
        communication->Disconnect();
}

void TMainForm::FinishShutdown()
{
    if (mShutdownDone || mFinishing)
        return;
    mFinishing = true;
    // The read-next workers free themselves; this waits for them within the same bound.
    TReadNextTextThread::StopAll(WorkerJoinBoundMs / 2);

    const auto finished = [](QThread *thread) { return !thread || thread->isFinished() || !thread->isRunning(); };
    const bool joined = Platform::waitLocallyUntil(
        [&] {
            return finished(mLogonThread.get()) && finished(mRefreshThread.get()) && finished(mSubjectScanner.get())
                && finished(mAsyncMsgThread.get()) && TReadNextTextThread::RunningCount() == 0
                && Platform::retiredWorkersRunning() == 0;
        },
        WorkerJoinBoundMs);
    if (!joined)
        qWarning("Ombrel: still running at close: log-on %d, refresh %d, scanner %d, messages %d, read-next %d",
                 !finished(mLogonThread.get()), !finished(mRefreshThread.get()), !finished(mSubjectScanner.get()),
                 !finished(mAsyncMsgThread.get()), TReadNextTextThread::RunningCount());
    WaitForReadNextWorkers();
    Platform::freeRetiredWorkers();
    mShutdownDone = true;
}

void TMainForm::WaitForReadNextWorkers()
{
    // A read-next worker points at the reading window's position and at the caches, which
    // go once the close ends. By now it can wait neither for the window thread (shutdown
    // refuses its steps) nor for the server (the link is closed), so it ends soon: wait for
    // it plainly rather than free what it uses.
    while (TReadNextTextThread::RunningCount() > 0)
        QThread::msleep(5);
}

// --- showing, settings and the command line -------------------------------------------------------

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!mShownBefore) {
        mShownBefore = true;
        FormShow();
    }
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == statusBar() && event->type() == QEvent::MouseButtonDblClick && EventLogForm) {
        EventLogForm->setVisible(!EventLogForm->isVisible());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormShow()
{
    IconTaskBar1->SetIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    StartInReadingWindow();
    ApplySettings();
    ReadCommandLine(QCoreApplication::arguments().mid(1), false);
    statusBar()->update();
}

void TMainForm::ReadCommandLine(const QStringList &arguments, bool now)
{
    if (mCommandLineRead)
        return;
    mCommandLineRead = true;
    ParseCommandLine(arguments);
    if (!AutoLogon)
        return;
    if (now && TLyskomRegistryConfiguration::IsValidConfigurationName(Platform::toCp1252(AutoLogonProfile))) {
        // The trace goes where the settings say from the first request; the placement waits
        // for the show.
        ApplyTraceFileName();
        AutoLogonStep();
    } else {
        AutoLogonRequested();
    }
}

void TMainForm::StartInReadingWindow()
{
    // Whatever the document area activated first as it was shown.
    ActivateReadingWindow();
    QTimer::singleShot(0, this, [this] { ActivateReadingWindow(); });
}

void TMainForm::ActivateReadingWindow()
{
    if (!ReadArticleForm)
        return;
    if (auto *frame = qobject_cast<QMdiSubWindow *>(ReadArticleForm->parentWidget()))
        mMdiArea->setActiveSubWindow(frame);
}

void TMainForm::ApplyTraceFileName()
{
    if (!RegistryConfiguration)
        return;
    const QByteArray traceFile =
        RegistryConfiguration->ReadString("TraceFileName", Platform::toCp1252(Ui::DefaultTraceFileName()));
    if (const ILKCommunicationPtr communication = GetCommunication())
        communication->SetTraceFileName(Platform::fromCp1252(traceFile));
}

void TMainForm::ApplySettings()
{
    if (!RegistryConfiguration)
        return;
    ApplyTraceFileName();

    // The position is the frame's (move() places the frame), the size the window's inside it
    // (resize()), as SaveSettings stores them: a round trip leaves the window where it was.
    QRect placement(pos(), size());
    const QByteArray top = RegistryConfiguration->ReadString("WindowPosTop", "30");
    const QByteArray left = RegistryConfiguration->ReadString("WindowPosLeft", "30");
    const QByteArray width = RegistryConfiguration->ReadString("WindowPosWidth", "600");
    const QByteArray height = RegistryConfiguration->ReadString("WindowPosHeight", "400");
    if (!top.isEmpty())
        placement.moveTop(StrToIntLax(top));
    if (!left.isEmpty())
        placement.moveLeft(StrToIntLax(left));
    if (!width.isEmpty())
        placement.setWidth(StrToIntLax(width));
    if (!height.isEmpty())
        placement.setHeight(StrToIntLax(height));
    move(placement.topLeft());
    resize(placement.size());
    // Before the window manager has framed the window (as it is first shown) move() places
    // the inside there; the window system itself places the frame.
    if (QWindow *handle = windowHandle(); handle && handle->frameMargins().isNull())
        handle->setFramePosition(placement.topLeft());

    bool ok = false;
    int mode = RegistryConfiguration->ReadString("StartWindowSizeMode", "2").toInt(&ok);
    if (!ok)
        mode = 2;
    if (mode == 0)
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    else if (mode == 1)
        setWindowState(windowState() | Qt::WindowMinimized);
    else if (mode == 2)
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void TMainForm::SaveSettings()
{
    if (!RegistryConfiguration)
        return;
    const QRect placement(pos(), size());
    RegistryConfiguration->WriteString("WindowPosTop", QByteArray::number(placement.top()));
    RegistryConfiguration->WriteString("WindowPosLeft", QByteArray::number(placement.left()));
    RegistryConfiguration->WriteString("WindowPosWidth", QByteArray::number(placement.width()));
    RegistryConfiguration->WriteString("WindowPosHeight", QByteArray::number(placement.height()));
}

namespace {

// The log-on options of a command line, in order: "-a" and "-c" with the name after it.
template <class OnAutoLogon, class OnProfile>
void ForEachLogonOption(const QStringList &arguments, OnAutoLogon onAutoLogon, OnProfile onProfile)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.size() < 2 || argument.at(0) != QLatin1Char('-'))
            continue;
        if (argument.at(1) == QLatin1Char('a')) {
            onAutoLogon();
        } else if (argument.at(1) == QLatin1Char('c')) {
            if (i + 1 >= arguments.size())
                return;
            onProfile(arguments.at(++i));
        }
    }
}

} // namespace

void TMainForm::ParseCommandLine(const QStringList &arguments)
{
    ForEachLogonOption(arguments, [] { AutoLogon = true; }, [](const QString &profile) { AutoLogonProfile = profile; });
}

bool TMainForm::AsksAutoLogon(const QStringList &arguments)
{
    bool asks = false;
    ForEachLogonOption(arguments, [&asks] { asks = true; }, [](const QString &) {});
    return asks;
}

void TMainForm::Timer1Timer()
{
    ++mTick;
    AutoLogonStep();
    StatusBar1->Animate(mTick);
}

namespace {
const QEvent::Type AutoLogonStepEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

void TMainForm::AutoLogonRequested()
{
    // Queued: the window is shown first and the caller's own handling ends before the
    // log-on dialog or password prompt may open. Ahead of the layout and paint that the show
    // queued: the connection is on its way while the window is laid out and painted.
    QCoreApplication::postEvent(this, new QEvent(AutoLogonStepEvent), Qt::HighEventPriority);
}

void TMainForm::AutoLogonStep()
{
    if (!AutoLogon || mShuttingDown)
        return;
    Timer1->stop();
    if (SessionConnectAction->isEnabled())
        SessionConnectActionExecute();
    if (!mShuttingDown)
        Timer1->start();
}

// --- Connect and Disconnect ---------------------------------------------------------------------------

void TMainForm::JoinFinishedWorkers()
{
    if (mLogonThread && mLogonThread->isFinished())
        mLogonThread.reset();
    if (mRefreshThread && mRefreshThread->isFinished())
        mRefreshThread.reset();
}

void TMainForm::SessionConnectActionExecute()
{
    if (mShuttingDown)
        return;
    JoinFinishedWorkers();
    if (mLogonThread) {
        // The last log-on is still ending (it re-enabled Connect as its last step). Connect is
        // off during the wait: the automatic log-on's timer runs in it and must not come back in.
        SessionConnectAction->setEnabled(false);
        if (!Platform::waitLocally(mLogonThread.get(), WorkerJoinBoundMs)) {
            SessionConnectAction->setEnabled(!mShuttingDown);
            return;
        }
        mLogonThread.reset();
    }
    SessionConnectAction->setEnabled(false);
    SessionDisconnectAction->setEnabled(false);
    emit clearViewsRequested();

    if (GetLoginInfo(mLoginInfo) == 2 || mShuttingDown) {
        mLoginInfo.Pwd.fill('\0');
        mLoginInfo.Pwd.clear();
        mLoginInfo.SavedPassword.reset();
        if (!mShuttingDown)
            SessionConnectAction->setEnabled(true);
        return;
    }
    const QString title = QStringLiteral("Ombrel (%1) %2")
                              .arg(Platform::fromCp1252(mLoginInfo.Server), Platform::fromCp1252(mLoginInfo.User));
    // Only the main window's caption: Qt would add an application display name to the
    // caption of every box and dialog.
    setWindowTitle(title);

    mAsyncMsgThread->SetDispatching(true);
    mLogonThread = std::make_unique<TLogonThread>(mLoginInfo);
    // The log-on has its own copy; the password is not kept here.
    mLoginInfo.Pwd.fill('\0');
    mLoginInfo.Pwd.clear();
    mLoginInfo.SavedPassword.reset();
    mLogonThread->start();
}

void TMainForm::SessionDisconnectActionExecute()
{
    // Connect comes back only once the disconnect is complete (SetConnected below): an
    // automatic log-on must not start inside it.
    SessionConnectAction->setEnabled(false);
    SessionDisconnectAction->setEnabled(false);
    StopSessionWork();
    if (IconTaskBar1->isVisible())
        IconTaskBar1->hide();
    Ui::RunDisconnectHandlers();
    if (mConnected)
        LogOffAndDisconnect();
    AwaitSessionWork();
    SetConnected(false);
    ResetSessionWindows();
    ClearAllCaches();
}

void TMainForm::StopSessionWork()
{
    // Before anything waits: no event is dispatched, no worker's step reaches the windows,
    // the read-next workers are told to stop and the scanner starts no new scan.
    mAsyncMsgThread->SetDispatching(false);
    EndSessionWindowWork();
    // Boxes asked by the session's workers close; new ones are dropped (EndSessionWindowWork).
    Ui::TWindowPrompts::CloseWorkerBoxes();
    TReadNextTextThread::RequestStop();
    // A refresh that ended later would resume the scanner paused here.
    if (mRefreshThread)
        mRefreshThread->Terminate();
    mSubjectScanner->BeginPause(true);
}

void TMainForm::LogOffAndDisconnect()
{
    // The read marks go out before the log-off, whose bounded wait is the only wait on the
    // server; its reply comes after theirs. Marks without an answer are kept for the next
    // session of this person on this server.
    FlushReadMarks(false);
    Logout();
    if (const ILKCommunicationPtr communication = GetCommunication())
        communication->Disconnect();
}

void TMainForm::AwaitSessionWork()
{
    // The disconnect failed what they waited for, so they end soon.
    TReadNextTextThread::StopAll(WorkerJoinBoundMs / 2);
    mSubjectScanner->WaitUntilIdle(WorkerJoinBoundMs / 2);
    if (mRefreshThread && Platform::waitLocally(mRefreshThread.get(), WorkerJoinBoundMs / 2))
        mRefreshThread.reset();
}

void TMainForm::ResetSessionWindows()
{
    // The reading window follows the disconnected state and resets its reading now, not
    // when the connection's own report arrives.
    QEvent disconnected{QEvent::Type(WM_SERVERDISCONNECTED)};
    QCoreApplication::sendEvent(this, &disconnected);
}

void TMainForm::ReportConnectionLost(const QString &reason)
{
    if (EventLogForm)
        EventLogForm->AddEventLogLine("The connection to the server was lost: " + Platform::toCp1252(reason) + '\r');
    QueueUserMessage("!The connection to the server was lost");
}

void TMainForm::SetConnected(bool state)
{
    SessionConnectAction->setEnabled(!state && !mShuttingDown);
    SessionDisconnectAction->setEnabled(state);
    Online1->setEnabled(state);
    Online1->menuAction()->setEnabled(state);
    UpdateCommandStates();
    emit connectedChanged(state);
}

// --- window messages --------------------------------------------------------------------------------

bool TMainForm::event(QEvent *event)
{
    switch (int(event->type())) {
    case QEvent::StatusTip:
        // Hints never replace the events-log line in the first panel.
        return true;
    case WM_SERVERCONNECTED:
        mConnected = true;
        Settings2->setEnabled(true);
        UpdateCommandStates();
        return true;
    case WM_SERVERDISCONNECTED: {
        mConnected = false;
        Settings2->setEnabled(false);
        UpdateCommandStates();
        // Also during a log-on, which then ends as failed and leaves the saying to this.
        const auto *message = dynamic_cast<Platform::WindowMessageEvent *>(event);
        const QString *reason = message ? message->payload<QString>() : nullptr;
        if (reason && !reason->isEmpty() && !mShuttingDown)
            ReportConnectionLost(*reason);
        if (SessionDisconnectAction->isEnabled())
            SessionDisconnectActionExecute();
        return true;
    }
    case WM_APPLYSETTINGS:
        ApplySettings();
        return true;
    case WM_CLEARCACHES:
        WMClearCaches();
        return true;
    default:
        break;
    }
    if (event->type() == AutoLogonStepEvent) {
        AutoLogonStep();
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::ClearCacheStatusActionExecute()
{
    if (Core::MessageBox("Ombrel", "This will clear all caches, including the edit buffer.\r\nAre you sure?",
                         Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
        == Core::PromptResult::Yes)
        Platform::postWindowMessage(QPointer<QObject>(this), WM_CLEARCACHES);
}

void TMainForm::WMClearCaches()
{
    if (mShuttingDown)
        return;
    if (mRefreshThread && !Platform::waitLocally(mRefreshThread.get(), WorkerJoinBoundMs))
        return;
    mRefreshThread.reset();
    // The scanner's pause and the read marks' flush wait on the server within one bound.
    const Core::TServerWaitBound bound;
    mSubjectScanner->PauseScan(false);
    emit clearViewsRequested();
    if (const ILKCachePtr cache = GetCache())
        cache->Clear();
    FlushReadMarks(true);
    ClearNameCache();
    ClearTextStatCache();
    ClearTextCache();
    ClearSessionInfoCache();
    ClearMemberships();
    ClearConferences();
    mSuppressedNotes.Clear();
    if (EventLogForm)
        EventLogForm->Clearlist1Click();
    // Reloads the memberships and resumes the scanner.
    mRefreshThread = std::make_unique<TRefreshMembershipThread>();
    mRefreshThread->start();
}

// --- closing -----------------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (mFinishing && !mShutdownDone) {
        // A second close (a signal, say) while the first is still joining the workers.
        event->ignore();
        return;
    }
    // Text written and not sent is lost only when the user says so; No keeps the program.
    if (!mShuttingDown && !Ui::ConfirmSessionEnd()) {
        event->ignore();
        return;
    }
    BeginShutdown();
    if (Ui::TWindowPrompts::OpenQuestionCount() > 0) {
        // Closed from inside a box that a worker waits for: that worker is released only
        // when the box's loop has returned, so the rest waits until then.
        event->ignore();
        QTimer::singleShot(20, this, [this] { close(); });
        return;
    }
    FinishShutdown();
    event->accept();
    emit closed();
}

void TMainForm::CloseOnStopSignal()
{
    // A second signal while the question is open leaves the watchdog it armed running.
    static bool asking = false;
    if (asking)
        return;
    ::alarm(0);
    asking = true;
    const bool close = Ui::ConfirmSessionEnd();
    asking = false;
    if (!close)
        return;
    ::alarm(5);
    QMainWindow::close();
}

// --- the notification area ------------------------------------------------------------------------------

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { MinimizeToTray(); });
}

void TMainForm::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (IconTaskBar1->isVisible())
        IconTaskBar1->hide();
}

void TMainForm::MinimizeToTray()
{
    if (!(windowState() & Qt::WindowMinimized))
        return;
    if (!ServerConfiguration || !ServerConfiguration->ReadBool("MinimizeMainWinToTray", false))
        return;
    // Without a notification area the only window is never hidden.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    MainWndIconTaskBar->SetIcon(windowIcon());
    MainWndIconTaskBar->ShowIcon(0);
    hide();
}

void TMainForm::ShowAlertIcon(int kind)
{
    IconTaskBar1->ShowIcon(kind);
}

void TMainForm::BringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::MainIconDblClick()
{
    BringToFront();
    MainWndIconTaskBar->hide();
}

void TMainForm::AlertIconDblClick()
{
    BringToFront();
    const int kind = IconTaskBar1->mKind;
    QWidget *target = kind == 1 ? ReadArticleForm.data() : kind == 2 ? MessagesForm.data() : nullptr;
    if (target) {
        target->show();
        target->raise();
    }
    IconTaskBar1->hide();
    MainWndIconTaskBar->hide();
}

// --- the windows -------------------------------------------------------------------------------------

namespace Ui {

void RegisterChildWindowFactory(const QByteArray &formName, ChildWindowFactory factory)
{
    std::lock_guard<std::mutex> locker(factoryLock);
    if (factory)
        factories().insert(formName, std::move(factory));
    else
        factories().remove(formName);
}

TMainForm *CreateMainWindow()
{
    MainForm = new TMainForm;
    TMainForm *main = MainForm.data();
    Ui::RegisterLogonDialogs(main, &Ui::RegisterPromptDialog);
    Core::RegisterMainWindowHost(std::make_shared<MainWindowHostImpl>(main));
    Core::RegisterReadingWindow(std::make_shared<MainReadingWindow>());
    Core::RegisterMainWindowAlerts(std::make_shared<MainWindowAlertsImpl>());
    return main;
}

void CreateDocumentWindows(TMainForm *main)
{
    if (!main || ReadArticleForm)
        return;
    ActiveUsersForm = makeChildWindow("ActiveUsersForm", QStringLiteral("Active users"), main);
    MessagesForm = makeChildWindow("MessagesForm", QStringLiteral("Messages"), main);
    ReadArticleForm = makeChildWindow("ReadArticleForm", QStringLiteral("Read"), main);
    if (ReadArticleForm && ReadArticleForm->parentWidget() == main && ReadArticleForm->isWindow()) {
        // Pinned into the document area.
        ReadArticleForm->setWindowFlags(Qt::Widget);
        QMdiSubWindow *read = main->MdiArea()->addSubWindow(ReadArticleForm);
        read->showMaximized();
    }
    // The events window stands apart, hidden until the status bar is double-clicked.
    EventLogForm = new TEventLogForm(main);
    EventLogForm->setObjectName(QStringLiteral("EventLogForm"));
    QObject::connect(EventLogForm.data(), &TEventLogForm::statusText, main,
                     [main](const QString &text) { main->SetStatusPanel(0, text); });
    GetNameForm = makeChildWindow("GetNameForm", QStringLiteral("Choose name"), main);
    // Made after the first show, which found no reading window to start in.
    if (main->isVisible())
        main->StartInReadingWindow();
}

TMainForm *CreateApplicationWindows()
{
    TMainForm *main = CreateMainWindow();
    CreateDocumentWindows(main);
    return main;
}

void DestroyApplicationWindows()
{
    Core::RegisterMainWindowAlerts(nullptr);
    Core::RegisterReadingWindow(nullptr);
    Core::RegisterMainWindowHost(nullptr);
    for (QPointer<QWidget> *window : {&GetNameForm, &ReadArticleForm, &MessagesForm, &ActiveUsersForm}) {
        delete window->data();
        *window = nullptr;
    }
    delete EventLogForm.data();
    EventLogForm = nullptr;
    delete MainForm.data();
    MainForm = nullptr;
}

QString DefaultTraceFileName()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Ombrel/om.log");
}

} // namespace Ui
