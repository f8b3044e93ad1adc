// The messages window: sends LysKOM messages to a person, a conference or everyone and
// shows those that arrive. One instance lives in the main window from start-up; further
// instances are chat windows bound to one person or conference. A window in away mode
// answers the messages it takes with a stored away text, at most once a minute per sender.
//
// Incoming messages are offered on the asynchronous-message thread: each window registers
// an offer endpoint that holds everything the offer needs (chat target, away text and
// switch), kept up to date by the window thread, so the offer never waits for the window
// thread. Accepted messages are posted to the window as WM_SHOWUSERMESSAGE.
#pragma once

#include "core/windowhooks.h"

#include <QByteArray>
#include <QDateTime>
#include <QWidget>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QAction;
class QCheckBox;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QSplitter;
class QToolBar;
class QTextDocument;
class TAsyncMsgThread;
class TFrame1;
class TLyskomTextEdit;
class TMessagesForm;
struct ALyskomUserMessage;

// The away-message window.
class TOfflineMessageForm : public QWidget {
    Q_OBJECT

public:
    explicit TOfflineMessageForm(QWidget *parent = nullptr);

    // Adds one to the count of automatic replies (an empty or unparsable count is 0).
    void CountReply();

    TLyskomTextEdit *MessageMemo = nullptr;
    QLineEdit *SendCountEdit = nullptr;
    QCheckBox *ReplyToAllCheckBox = nullptr;
    QPushButton *Button1 = nullptr;

    // Called when the window closes (OfflineFormClose of its messages window).
    std::function<void()> OnClose;

signals:
    // The away text or the switch changed.
    void changed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

// What the asynchronous-message thread reads of one messages window; every field is
// safe to read from any thread.
class TMessagesOfferEndpoint : public Core::TMessagesWindowOffer {
public:
    explicit TMessagesOfferEndpoint(TMessagesForm *form) : mForm(form) {}
    bool OfferMessage(int32_t sender, int32_t recipient, bool personalChatPass, const QByteArray &text) override;

    std::atomic<bool> mChat{false};
    std::atomic<int32_t> mTarget{0};

    // The away window as the window thread last saw it.
    void SetAway(bool open, const QByteArray &text, bool replyToAll, bool sendable);

private:
    void AutoReply(int32_t sender, int32_t recipient);

    TMessagesForm *const mForm; // alive while registered
    std::mutex mAwayLock;
    bool mAwayOpen = false;
    QByteArray mAwayText;
    bool mReplyToAll = false;
    bool mAwaySendable = true;
};

class TMessagesForm : public QMainWindow {
    Q_OBJECT

public:
    // FormCreate: registers with the asynchronous-message thread when one is given.
    explicit TMessagesForm(QWidget *parent = nullptr, TAsyncMsgThread *asyncThread = nullptr);
    // FormDestroy.
    ~TMessagesForm() override;

    void SetChatMode(bool on);
    void SetTargetNo(int32_t number);
    Q_INVOKABLE void ApplySettings();
    Q_INVOKABLE void SaveSettings();
    void SetConnected(bool connected);
    void CloseOfflineWindow();

    void SendMessageActionExecute();
    void StartChatActionExecute();
    void GoOfflineActionExecute();
    void PinMessagesActionExecute();
    void SentToAllCheckBoxClick();
    // Brings the window to the front with the focus in the write area.
    void FocusWriteArea();

    // The chat target (0 for a window that is not a chat window).
    int32_t ChatTarget() const { return mEndpoint->mTarget; }
    TMessagesOfferEndpoint *Endpoint() const { return mEndpoint.get(); }

    // The clocks of the stamps and of the once-a-minute limit; null restores the real ones.
    static void SetNowClock(std::function<QDateTime()> clock);
    static void SetTickClock(std::function<qint64()> clock);
    static QDateTime Now();
    static qint64 TickCount();

    bool mChat = false;
    bool mOffline = false;
    QPointer<TOfflineMessageForm> mOfflineForm;
    QDateTime mLastIncoming; // invalid: nothing shown yet
    QTextDocument *mWriteDocument = nullptr;

    TLyskomTextEdit *IncomingEdit = nullptr;
    QWidget *WriteMessagePanel = nullptr;
    TLyskomTextEdit *WriteMessageEdit = nullptr;
    QWidget *Panel2 = nullptr;
    QCheckBox *SentToAllCheckBox = nullptr;
    TFrame1 *TargetFrame = nullptr;
    QSplitter *Splitter1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QAction *SendMessageAction = nullptr;
    QAction *StartChatAction = nullptr;
    QAction *GoOfflineAction = nullptr;
    QAction *PinMessagesAction = nullptr;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Focus given to the window itself (the main window's window list does that) goes on to
    // the field the window's activation would pick, so that no keystroke is lost.
    void focusInEvent(QFocusEvent *event) override;

private:
    void FormActivate();
    void EnableActions();
    void EnableTarget();
    void WMShowUserMessage(const ALyskomUserMessage &message);
    void OfflineFormClose();
    void UpdateAwaySnapshot();
    void AppendRun(const QString &text, bool sent);

    std::unique_ptr<TMessagesOfferEndpoint> mEndpoint;
    QPointer<TAsyncMsgThread> mAsyncThread;
};

// The shared record of when each sender was last answered automatically (tick counts).
void ClearAutoReplyTimes();

namespace Ui {

// The long time of the locale without its time zone ("14:05:09").
QByteArray LongTimeText(const QTime &time);
// Places a window in the document area as a child window, or frees it as a window of its
// own; the window keeps its pin action's check mark in step.
void PinToDocumentArea(QMainWindow *window, QMdiArea *area, bool pinned);
// Restores the window (and its frame in the document area), shows it and brings it up.
void BringWindowToFront(QWidget *window);
// While the focus is in one of the widgets, the actions' keys run the actions even where the
// main window has an action on the same key (Qt would run neither).
void ClaimShortcuts(const QList<QWidget *> &widgets, const QList<QAction *> &actions);

} // namespace Ui
