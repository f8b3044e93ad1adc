// The find window: searches one conference on the client side. A worker walks the
// conference's local numbers, fetching statuses and bodies ahead in batches, tests each
// text against the criteria and hands every match to the window as a row, in order.
#pragma once

#include "core/lyskomconference.h"
#include "core/lyskommembership.h"
#include "core/requests.h"
#include "core/textstat.h"
#include "platform/threads.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TFindTextForm;
class TFrame1;

// The search parameters, copied into the worker before it runs.
struct TDialogData {
    QPointer<QTreeWidget> ResultList;
    TLyskomConferencePtr Conference;
    TLyskomMembershipPtr Membership;
    // -1 when "By" is empty, 0 when its name gave no number.
    int32_t Author = -1;
    QByteArray SubjectPattern;
    QByteArray BodyPattern;
    // -1: the whole conference.
    int32_t LastCount = -1;
    QDateTime Date;
    bool IncludeRead = true;
    bool IncludeUnread = true;
    bool Regexp = false;
};

// One match as the worker prepares it for the window.
struct TFindMatch {
    int32_t TextNo = 0;
    QByteArray AuthorName;
    QByteArray Subject;
    QByteArray DateText;
};

class TFindTextFormThread : public Platform::Thread {
public:
    TFindTextFormThread(TFindTextForm *form, const TDialogData &data);
    ~TFindTextFormThread() override;

    // How many local numbers are fetched ahead together.
    static constexpr int BatchSize = 250;

protected:
    void Execute() override;

private:
    struct Compiled;
    // Whether the text passes the date and read-state filters and then the criteria.
    bool Tested(int32_t localNo, int32_t textNo, const TextStatPtr &status);
    bool Matches(int32_t textNo, const TextStatPtr &status, const Compiled &compiled);
    // Local numbers with their text numbers, and the texts whose bodies the criteria need.
    struct Batch {
        QList<QPair<int32_t, int32_t>> items;
        QList<int32_t> bodies;
        bool bodiesPosted = false;
    };
    // Posts the batch's statuses without waiting.
    void PostStatusesAhead(TPostedAhead &posted, const Batch &batch);
    // Takes the batch's statuses, then posts without waiting the bodies the criteria will need.
    void PostBodiesAhead(TPostedAhead &posted, Batch &batch);
    void SetProgress(int percent);
    void SearchDone();

    QPointer<TFindTextForm> mForm;
    TDialogData mData;
    int32_t mCurrentLocal = 0;
    int32_t mStartLocal = 0;
    int mLastProgress = -1;
    int32_t mTextNo = 0;
    TextStatPtr mTextStat;
    QByteArray mAuthorName;
    QByteArray mSubject;
    QByteArray mDateText;
};

class TFindTextForm : public QWidget {
    Q_OBJECT

public:
    explicit TFindTextForm(QWidget *parent = nullptr);
    ~TFindTextForm() override;

    void FormShow();
    void RcptLKEditChange();
    void FindButtonClick();
    void StopButtonClick();
    void DoneButtonClick();
    void FormClose();
    void ListView1DblClick(QTreeWidgetItem *item);
    void ListView1ColumnClick(int column);

    // Called on the window thread by the worker.
    void AddMatch(const TFindMatch &match);
    void SetProgress(int percent);
    void SearchDone(TFindTextFormThread *worker);

    bool Searching() const { return mWorker != nullptr; }
    // What the session's end does: the worker is told to stop but not waited for (its
    // requests fail with the connection), and the window is hidden.
    void StopAndHide();
    // Tells every worker of the window to stop and waits for them, at most boundMs in a
    // local loop; true once none is left.
    bool StopAndJoin(int boundMs);
    // Makes a closed window free itself once its workers have ended (the commands' windows).
    void FreeWhenClosed();

    TFrame1 *RcptFrame = nullptr;
    TFrame1 *ByFrame = nullptr;
    QComboBox *SubjCombo = nullptr;
    QComboBox *BodyCombo = nullptr;
    QCheckBox *RegexpCheckBox = nullptr;
    QLabel *Animate1 = nullptr;
    QLineEdit *LLastEdit = nullptr;
    QDateTimeEdit *DateTimePicker1 = nullptr;
    QCheckBox *IncludeReadCheckBox = nullptr;
    QCheckBox *IncludeUnreadCheckBox = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QPushButton *DoneButton = nullptr;
    QPushButton *FindButton = nullptr;
    QPushButton *StopButton = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Copylist1 = nullptr;
    int mSortColumn = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void FreeIfDone();
    // Stops the worker and waits for it a bounded time; a worker still in a request is
    // left to end by itself and freed when it reports its end.
    void StopWorker(bool wait);
    void ResetIdle();
    void FreeFinished();

    TFindTextFormThread *mWorker = nullptr;
    // Workers that were stopped but had not ended yet, and ended ones not yet freed.
    QList<TFindTextFormThread *> mStopped;
    QList<TFindTextFormThread *> mFinished;
    bool mWaiting = false;
    bool mClosingForDisconnect = false;
    bool mFreeWhenClosed = false;
    bool mClosed = false;
    bool mFocusOnActivate = false;
};

// The row order of the result list: column 0 by text number, the others by text without
// regard to case, ties by text number; negative when a sorts first.
int FindListCompare(const QTreeWidgetItem &a, const QTreeWidgetItem &b, int column);

// The preset patterns of the subject and body boxes.
extern const char *const FindTextPresets[4];
