// The active-users window: one row per session logged on to the server. A worker fetches
// the whole list with who-is-on-dynamic when the user asks for a refresh, then the names
// and the sessions' static facts (all asked for together); between refreshes the rows
// follow the login, logout and i-am-on messages, and a one-minute timer ages the idle
// times.
#pragma once

#include "core/dynamicsessioninfo.h"
#include "core/sessioninfo.h"
#include "core/sortedlist.h"
#include "core/windowhooks.h"
#include "platform/threads.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTreeWidgetItem>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QAction;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;
class QTreeWidget;
class TActiveUsersForm;

// The values of one row that the name step hands to the window thread.
struct TActiveUserNames {
    int32_t Session = 0;
    int32_t Person = 0;
    int32_t Conference = 0;
    QByteArray PersonName;
    QByteArray ConferenceName;
    QByteArray WhatAmIDoing;
    StaticSessionInfoPtr Info; // null: the row keeps its numbers
};

class TAsyncUpdateActiveUsersThread : public Platform::Thread {
public:
    explicit TAsyncUpdateActiveUsersThread(TActiveUsersForm *form);
    ~TAsyncUpdateActiveUsersThread() override;

    void RequestRefresh() { mRefresh = true; }
    // Asks for the name of a session's person, which the window then shows in its row.
    void RequestName(int32_t session, int32_t person);
    // Refreshes done (failed ones included), for tests and the benchmark.
    int RefreshesDone() const { return mDone; }

    std::atomic<bool> mRefresh{false};
    TSortedIntegerMap<std::shared_ptr<DynamicSessionInfo>> mSessions{true};

protected:
    void Execute() override;

private:
    void Refresh();
    bool ReadSessions(const ILKTransactionPtr &transaction);
    bool FillRows(quint64 generation, int epoch, quint64 changesBefore);
    void ResolveNames(quint64 generation, int epoch);
    void NamePending();

    TActiveUsersForm *const mForm; // outlives the thread
    std::atomic<int> mDone{0};
    std::mutex mPendingLock;
    QList<QPair<int32_t, int32_t>> mPendingNames; // (session, person)
    std::atomic<bool> mHasPending{false};
};

// A row: the session's caption, the idle value, and the person and conference numbers the
// row commands act on.
class TActiveUserItem : public QTreeWidgetItem {
public:
    TActiveUserItem(int32_t session, const int *sortColumn);
    bool operator<(const QTreeWidgetItem &other) const override;

    int32_t Session() const;
    int IdleValue = 0;
    int32_t Person = 0;
    int32_t Conference = 0;

private:
    const int *mSortColumn;
};

class TActiveUsersForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TActiveUsersForm(QWidget *parent = nullptr);
    // FormDestroy: the worker is told to stop and waited for.
    ~TActiveUsersForm() override;

    enum Column { ColSession, ColUser, ColConference, ColActivity, ColIdle, ColClient, ColAccount, ColHost, ColIdent };

    void PostNewSession(const StaticSessionInfoType &info);
    void RemoveSession(int32_t session);
    void UpdateSessionActivity(const Core::StringWhoInfoType &info);
    void SetConnected(bool connected);
    Q_INVOKABLE void ApplySettings();
    Q_INVOKABLE void SaveSettings();

    void RefreshActiveActionExecute();
    void InstantUpdateActiveActionExecute();
    void IdleTimerTimer();
    void ListViewColumnClick(int column);
    void PinActiveUsersActionExecute();

    // The row commands on the selected row.
    void SendMessage1Click();
    void ViewUserPresentation1Click();
    void JoinConference1Click();
    void ConferencePresentation1Click();

    TActiveUserItem *FindRow(int32_t session) const;
    TActiveUserItem *AddRow(int32_t session);

    // Window thread: the worker's hand-overs. False when the results belong to an ended
    // connection (the worker then stops this refresh). A row that a login or an i-am-on
    // message touched after change number changesBefore stays though the reply lacks it.
    bool FillRows(const QList<std::shared_ptr<DynamicSessionInfo>> &sessions, int epoch,
                  quint64 changesBefore = ~quint64(0));
    // The name of a row's person, fetched by the worker after a login.
    void ShowPersonName(int32_t session, int32_t person, const QByteArray &name, int epoch);
    // Changes made to rows by messages so far; read by the worker before it asks.
    quint64 RowChanges() const { return mRowChanges; }
    // A log-on has completed: every session is listed afresh.
    void LoggedOn();
    bool ShowNames(const QList<TActiveUserNames> &rows, int epoch);
    // Counts connections: results of an older one are dropped.
    int Epoch() const { return mEpoch; }

    TAsyncUpdateActiveUsersThread *Worker() const { return mWorker.get(); }

    int mSortColumn = 0;
    QTreeWidget *ListView = nullptr;
    QLineEdit *NrUsersEdit = nullptr;
    QTimer *IdleTimer = nullptr;
    QAction *RefreshActiveAction = nullptr;
    QAction *InstantUpdateActiveAction = nullptr;
    QAction *PinActiveUsersAction = nullptr;
    QAction *SendMessage1 = nullptr;
    QAction *ViewUserPresentation1 = nullptr;
    QAction *JoinConference1 = nullptr;
    QAction *ConferencePresentation1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *CopyList1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QToolBar *ToolBar1 = nullptr;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormActivate();
    void WMNewSession(const StaticSessionInfoType &info);
    void SortRows();
    void UpdateCount();
    void RemoveRow(int32_t session);
    TActiveUserItem *SelectedRow() const;
    // The selected row's person or working conference; 0 without a selected row, what the
    // name lookup gives (0 or -1) when the row has no number.
    int32_t SelectedNumber(bool conference) const;
    void PopupMenu1Popup();

    void RowChanged(int32_t session);

    QHash<int32_t, TActiveUserItem *> mRows;
    QHash<int32_t, quint64> mRowChange;
    std::atomic<quint64> mRowChanges{0};
    std::atomic<int> mEpoch{0};
    std::unique_ptr<TAsyncUpdateActiveUsersThread> mWorker;
};

// The idle text of a number of seconds: the duration, in parentheses when the session's
// client does not report user activity.
QByteArray IdleText(int seconds, bool inParentheses);
