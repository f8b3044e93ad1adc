// The main window: a multiple-document frame that carries the session. It owns the
// communication and cache objects' lifetime, the asynchronous-message thread and the
// subject scanner, runs Connect and Disconnect, follows the connection status, re-applies
// the stored settings, clears the caches, minimises into the notification area where there
// is one, and closes everything down in order.
//
// The program's six windows are made by CreateApplicationWindows in this order: the main
// window, the active users, the messages, the reading window, the events log and the name
// entry. The program itself makes the main window, shows it, and makes the other five after
// its first frame (CreateMainWindow, CreateDocumentWindows). Windows that other families provide are made through the factory registered for
// their form name; without one an empty window stands in.
#pragma once

#include "core/logon.h"
#include "core/sortedlist.h"

#include <tervax/tervax.h>

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QMenu;
class QTimer;
class TIconTaskBar;
class TStatusBar;
class SubjectTreeAsyncThread;
class TAsyncMsgThread;
class TEventLogForm;
class TMainForm;

// The connection-status receiver: posts WM_SERVERCONNECTED and WM_SERVERDISCONNECTED to the
// main window; called on the library's thread, it touches no window. WM_SERVERDISCONNECTED
// carries the reason of a lost link as its QString payload (empty when the program closed
// the link itself), read from the communication object inside the call.
class TLKEventSink : public ILKEventSink {
public:
    explicit TLKEventSink(QObject *target, std::weak_ptr<ILKCommunication> communication = {})
        : mTarget(target), mCommunication(std::move(communication))
    {
    }
    int OnEvent(int number, const ILKCollectionPtr &event) override;
    int OnStatus(int status) override;

private:
    QPointer<QObject> mTarget;
    std::weak_ptr<ILKCommunication> mCommunication;
};

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // FormCreate. Without a communication object the window still opens; Connect then fails.
    explicit TMainForm(QWidget *parent = nullptr);
    // FormDestroy: the ordered close when it has not run yet, then the objects are released.
    ~TMainForm() override;

    void SetConnected(bool state);
    void ApplySettings();
    void SaveSettings();
    void ParseCommandLine(const QStringList &arguments);
    // Whether these arguments ask for the automatic log-on, read as ParseCommandLine reads them.
    static bool AsksAutoLogon(const QStringList &arguments);
    // Reads the command line once: the program before the window is first shown, or else
    // FormShow. With `now` and "-a" for a valid configuration name, the trace file's name is
    // applied and the automatic log-on's step runs at once, so that the connection is on its way while
    // the window is laid out and shown; otherwise the step is queued (AutoLogonRequested), so
    // that a box it opens comes after the window.
    void ReadCommandLine(const QStringList &arguments, bool now);

    void SessionConnectActionExecute();
    void SessionDisconnectActionExecute();
    void Timer1Timer();
    // The automatic-log-on flag was set (the command line as the window is first shown, or
    // the reading window's connect drop-down): the timer's log-on step runs on the next
    // pass of the event loop instead of waiting for a tick. Ticks stay as they are.
    void AutoLogonRequested();
    void MinimizeToTray();
    void ShowAlertIcon(int kind);
    void BringToFront();
    // Makes the reading window the active document window (when it is one).
    void ActivateReadingWindow();
    // The reading window is the one the user starts in: activated now and once more after
    // the document area's own activations of this pass.
    void StartInReadingWindow();

    // The ordered close: dispatching off, shutdown started (boxes closed, window calls
    // cancelled), every worker told to stop, then log off when logged on (bounded), the
    // connection closed, the threads joined while events are still delivered. Idempotent.
    void Shutdown();
    bool ShutdownDone() const { return mShutdownDone; }
    // SIGTERM or SIGINT arrived (its handler armed a 5 s watchdog): the close the user would
    // do. The watchdog waits while the user is asked about unsent text and is armed again
    // for the close itself; No keeps the program.
    void CloseOnStopSignal();

    QMdiArea *MdiArea() const { return mMdiArea; }
    TAsyncMsgThread *AsyncMsgThread() const { return mAsyncMsgThread.get(); }
    SubjectTreeAsyncThread *SubjectScanner() const { return mSubjectScanner.get(); }
    TLogonThread *LogonThread() const { return mLogonThread.get(); }
    bool Connected() const { return mConnected; }
    int32_t Tick() const { return mTick; }

    // --- commands ---------------------------------------------------------------------
    // Runs a number-carrying action with the number as its Tag (a pop-up menu's way).
    void RunWithTag(QAction *action, int32_t number);
    // The action's Tag, set back to 0.
    static int32_t TakeTag(QAction *action);
    // Enables each command whose window exists (a command handler is registered) and whose
    // session state allows it; run when a menu opens and when the session state changes.
    void UpdateCommandStates();
    // An action or menu item of this window by its object name (null when none).
    QAction *Action(const char *name) const;
    // The status bar's panels: 0 the events-log line, 1 the key sequence, 2 "Working...".
    void SetStatusPanel(int panel, const QString &text);
    TStatusBar *StatusBar1 = nullptr;

    void DeleteTextActionExecute();
    void MarkTextActionExecute();
    void ReadTextActionExecute();
    void TextPropertiesActionExecute();
    void ConfPropertiesActionExecute();
    void ViewPresentationActionExecute();
    void PersStatActionExecute();
    void ConfStatActionExecute();
    void ViewFAQActionExecute();
    void GoToConfActionExecute();
    void CopyConfNameActionExecute();
    void CopyConfNumberActionExecute();
    void OpenURLActionExecute();
    void EnableAdminPrivilegesClick();
    void SyncKomClick();
    void ShutdownKOMActionExecute();
    void ToggleTraceLogActionExecute();
    void SelectTraceFileActionExecute();
    void DumpDebugStatusExecute();
    void HelpIndexClick();
    void WindowSettingsActionExecute();
    // The conferences' and the users' "&View presentation..." items.
    void ViewPresentationMenuClick(bool persons);
    // "Tile &horisontal" (side by side) and "Tile &vertical" (one above the other).
    void TileDocuments(bool horizontal);
    void FillWindowList(QMenu *menu);

    // The help file that "&Index" opens.
    static QString HelpFileName();

signals:
    // The window was closed and the ordered close has ended.
    void closed();
    // SetConnected ran (the log-on ended, or the session ended).
    void connectedChanged(bool connected);
    // Connect's first step and the cache refresh empty the reading window's views.
    void clearViewsRequested();

public:

    QAction *SessionConnectAction = nullptr;
    QAction *SessionDisconnectAction = nullptr;
    QAction *Settings2 = nullptr;
    QAction *ClearCacheStatusAction = nullptr;
    QMenu *Online1 = nullptr;
    QTimer *Timer1 = nullptr;
    TIconTaskBar *IconTaskBar1 = nullptr;
    TIconTaskBar *MainWndIconTaskBar = nullptr;
    // The two lists of actions: the session and administration commands, and the commands
    // the text views' pop-up menus run with a number.
    QList<QAction *> MainActionList;
    QList<QAction *> TextActionList;

    LKLoginInfo mLoginInfo;
    TSortedIntegerList mSuppressedNotes{true};

protected:
    bool event(QEvent *event) override;
    // A double click on the status bar shows or hides the events window.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BeginShutdown();
    void FinishShutdown();
    void WaitForReadNextWorkers();
    // The steps of Disconnect.
    void StopSessionWork();
    void LogOffAndDisconnect();
    void AwaitSessionWork();
    void ResetSessionWindows();
    void ReportConnectionLost(const QString &reason);
    void FormShow();
    // The "TraceFileName" setting, handed to the communication object.
    void ApplyTraceFileName();
    // The timer's step for the automatic log-on: the timer is off while Connect runs.
    void AutoLogonStep();
    void WMClearCaches();
    void ClearCacheStatusActionExecute();
    void JoinFinishedWorkers();
    void AlertIconDblClick();
    void MainIconDblClick();
    void CreateCommands();
    QAction *AddCommand(QList<QAction *> &list, const char *name, const QString &caption, const QKeySequence &shortcut,
                        const QString &hint, void (TMainForm::*handler)());
    QAction *AddRegistryItem(QMenu *menu, const char *name, const QString &caption, const QByteArray &command);

    QMdiArea *mMdiArea = nullptr;
    std::unique_ptr<TAsyncMsgThread> mAsyncMsgThread;
    std::unique_ptr<SubjectTreeAsyncThread> mSubjectScanner;
    std::unique_ptr<TLogonThread> mLogonThread;
    std::unique_ptr<TRefreshMembershipThread> mRefreshThread;
    ILKEventSinkPtr mStatusSink;
    int mStatusCookie = 0;
    bool mConnected = false;
    int32_t mTick = 0;
    bool mShownBefore = false;
    bool mCommandLineRead = false;
    bool mShuttingDown = false;
    bool mFinishing = false;
    bool mShutdownDone = false;
};

// The windows, each in a process-wide variable of its form name. The ones other families
// provide are plain widgets here.
extern QPointer<TMainForm> MainForm;
extern QPointer<QWidget> ActiveUsersForm;
extern QPointer<QWidget> MessagesForm;
extern QPointer<QWidget> ReadArticleForm;
extern QPointer<TEventLogForm> EventLogForm;
extern QPointer<QWidget> GetNameForm;

namespace Ui {

// Makes the window of a form name; the main window is its parent (the reading window and
// the events log are placed in its document area).
using ChildWindowFactory = std::function<QWidget *(TMainForm *mainForm)>;
// For "ActiveUsersForm", "MessagesForm", "ReadArticleForm" and "GetNameForm"; an empty
// factory restores the empty window.
void RegisterChildWindowFactory(const QByteArray &formName, ChildWindowFactory factory);

// Makes the six windows in their order and registers the main window's side of the core's
// interfaces. Returns the main window (not shown yet). The same as CreateMainWindow and
// then CreateDocumentWindows.
TMainForm *CreateApplicationWindows();
// The main window alone, with the main window's side of the core's interfaces registered.
TMainForm *CreateMainWindow();
// The other five windows, in their order. Once the main window has been shown, the
// reading window is made the active document as the first show does. Does nothing when
// they exist already.
void CreateDocumentWindows(TMainForm *main);
// Frees the windows again (after the ordered close), in reverse order.
void DestroyApplicationWindows();

// The default trace file: $XDG_STATE_HOME/Ombrel/om.log.
QString DefaultTraceFileName();

} // namespace Ui
