// The marked-texts window: the texts the user has marked on the server, one row per
// recipient, with a preview of the selected text, and commands to view, unmark and mark
// again with another type. A worker loads the list, fetching ahead in batches.
#pragma once

#include "platform/threads.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class TLyskomTextEdit;
class TViewMarksForm;

// One row as the worker hands it over.
struct TMarkedTextRow {
    int32_t TextNo = 0;
    int32_t MarkType = 0;
    QByteArray Subject;
    QByteArray AuthorName;
    QByteArray RecipientName;
};

class TAsyncUpdateMarkedTextsThread : public Platform::Thread {
public:
    explicit TAsyncUpdateMarkedTextsThread(TViewMarksForm *form) : mForm(form) {}
    ~TAsyncUpdateMarkedTextsThread() override;

    static constexpr int BatchSize = 100;

protected:
    void Execute() override;

private:
    void Post(std::function<void(TViewMarksForm *)> work);
    QPointer<TViewMarksForm> mForm;
    TMarkedTextRow mRow;
};

// Fetches the body the preview shows, so that the window never waits on the server.
class TMarkPreviewThread : public Platform::Thread {
public:
    TMarkPreviewThread(TViewMarksForm *form, int32_t textNo) : mForm(form), mTextNo(textNo) {}
    ~TMarkPreviewThread() override;

protected:
    void Execute() override;

private:
    QPointer<TViewMarksForm> mForm;
    const int32_t mTextNo;
};

class TViewMarksForm : public QWidget {
    Q_OBJECT

public:
    explicit TViewMarksForm(QWidget *parent = nullptr);
    ~TViewMarksForm() override;

    void RefreshMarks();
    void View1Click();
    void Delete1Click();
    void Changetype1Click();
    void AttachButtonClick();
    void ListView1Change();
    void ListView1ColumnClick(int column);

    // On the window thread, from the worker.
    void AddRow(const TMarkedTextRow &row);
    void SetWorking(bool working);
    void WorkerDone(TAsyncUpdateMarkedTextsThread *worker);
    // The preview's text, reformatted; found false when it could not be fetched.
    void PreviewFetched(int32_t textNo, bool found, const QByteArray &body);
    // True while a preview's text is being fetched.
    bool Previewing() const { return mPreview != nullptr; }
    // Tells the loading and preview workers to stop and waits for their ends, at most
    // boundMs in a local loop; true once neither is left (what the session's end needs).
    bool StopAndJoin(int boundMs);

    bool Loading() const { return mWorker != nullptr; }
    bool Attached() const;
    // Hidden, attached or not (what the session's end does).
    void HideWindow();
    // Disconnect: the worker stops at its next step (it is joined when it reports its end).
    void StopWorker();

    QTreeWidget *ListView1 = nullptr;
    TLyskomTextEdit *RichEdit1 = nullptr;
    QToolButton *AttachButton = nullptr;
    QLabel *WorkingLabel = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *View1 = nullptr;
    QAction *Delete1 = nullptr;
    QAction *Changetype1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Copylist1 = nullptr;

    TAsyncUpdateMarkedTextsThread *mWorker = nullptr;
    int mSortColumn = 0;
    bool mSortDescending = false;

protected:
    void showEvent(QShowEvent *event) override;
    // Closing hides a free-standing window and minimises an attached one.
    void closeEvent(QCloseEvent *event) override;

private:
    QTreeWidgetItem *Selected() const;
    // Ended workers, freed once their thread has returned.
    void FreeFinished();
    QList<TAsyncUpdateMarkedTextsThread *> mFinished;
    void StartPreview(int32_t textNo);
    std::unique_ptr<TMarkPreviewThread> mPreview;
    int32_t mPreviewWanted = 0;
};

// The row order: columns 0 and 1 by number, 2 to 4 by text without regard to case; no
// tie-break. Negative when a sorts first.
int MarksListCompare(const QTreeWidgetItem &a, const QTreeWidgetItem &b, int column);
