// What the person and conference statistics windows share: a property list above a list
// of membership rows, the row format, the sorting and the copy commands.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QWidget>

#include <cstdint>

namespace Platform {
class Thread;
}

class QAction;
class QMenu;
class QStatusBar;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

// One membership row as a worker prepares it.
struct TStatsMemberRow {
    int32_t Number = 0; // the "#" column: the conference (person window) or member
    QByteArray Name;
    int32_t Priority = 0;
    int32_t Unread = 0;
    int32_t LastTextRead = 0;
    int32_t AddedBy = 0;
    QByteArray AddedByName;
    QDateTime AddedAt;
    bool Invitation = false;
    bool Passive = false;
    bool Secret = false;
};

// The eight cells of a row: number, name, priority, unread, last read, added by and added
// at (both empty when added by 0), and the membership type.
QStringList StatsMemberRowTexts(const TStatsMemberRow &row);

// Label and value of the property rows.
using TStatRows = QList<QPair<QByteArray, QByteArray>>;

// The order of two member rows by a column (before the direction is applied).
int StatsMemberCompare(const QTreeWidgetItem &a, const QTreeWidgetItem &b, int column);

class TStatisticsListsForm : public QWidget {
    Q_OBJECT

public:
    TStatisticsListsForm(QWidget *parent, const QString &nameHeading);

    void AddStatRows(const TStatRows &rows);
    void AddMemberRow(const TStatsMemberRow &row);
    // A click on the sort column reverses the direction; another column becomes the sort
    // column with the direction kept.
    void MemberListColumnClick(int column);
    void Copy1Click();
    void Copylist1Click();

    // Makes a closed window stop its worker and free itself once the worker has ended
    // (the commands' windows).
    void FreeWhenClosed();
    // Tells the worker to stop and waits for it, at most boundMs in a local loop; true
    // once it has ended (or there was none).
    bool StopAndJoin(int boundMs);

    QTreeWidget *StatListView = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTreeWidget *MemberList = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Copylist1 = nullptr;
    int32_t SortColumn = 2;
    int32_t SortDirection = 1;

protected:
    void closeEvent(QCloseEvent *event) override;
    // The window's worker, once started; it is stopped on close and joined before the
    // window is freed.
    void WatchWorker(Platform::Thread *worker);

private:
    void FreeIfDone();
    Platform::Thread *mWatched = nullptr;
    bool mFreeWhenClosed = false;
    bool mClosed = false;
};
