// The choose-name dialog: the matches of a name lookup with a substring filter, and each
// match's statistics gathered by a worker while the dialog is open.
#pragma once

#include "core/namelookup.h"

#include "platform/threads.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>

#include <mutex>

class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TChooseNameForm;

class TConfStatGatherThread : public Platform::Thread {
public:
    TConfStatGatherThread() = default;
    ~TConfStatGatherThread() override;
    QList<ConfZInfoType> WorkList;
    QPointer<TChooseNameForm> Form;
    std::atomic<int32_t> Current{0};

protected:
    void Execute() override;
};

class TChooseNameForm : public QDialog {
public:
    explicit TChooseNameForm(QWidget *parent = nullptr);
    // Tells the worker to stop and leaves it to end by itself (Platform::retireWorker).
    ~TChooseNameForm() override;

    void UpdateList();
    // Fills the statistics of the row of the number, when there is one (window thread).
    void FillStatistics(int32_t number);
    // The selected row's number, 0 when none.
    void TakeChoice();
    void SortBy(int column);

    QList<ConfZInfoType> Matches;
    QHash<int32_t, QTreeWidgetItem *> RowOfNumber;
    int SortColumn = 0;
    bool SortDescending = false;
    int32_t ChosenNumber = 0;
    TConfStatGatherThread *GatherThread = nullptr;

    QTreeWidget *ConfListView;
    QLineEdit *FilterEdit;
    QPushButton *OkButton;
    QPushButton *CancelButton;
    QPushButton *PresentationButton;
    QListWidget *Legend;
    QMenu *PopupMenu;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Sort();
};
