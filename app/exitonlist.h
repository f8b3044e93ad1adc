// Ends the process once its window has been exposed and the conference list shows the
// expected rows, each with the expected unread count: the stop of the benchmark from process
// start to the complete list (OMBREL_EXIT_ON_LIST="rows unread").
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QTreeWidget>
#include <QWindow>

#include <unistd.h>

class ExitOnListComplete : public QObject {
public:
    // Null when the setting is not two positive numbers.
    static ExitOnListComplete *Install(const QByteArray &setting, QWindow *window, QTreeWidget *list)
    {
        const QList<QByteArray> numbers = setting.simplified().split(' ');
        bool rowsOk = false, unreadOk = false;
        const int rows = numbers.size() == 2 ? numbers[0].toInt(&rowsOk) : 0;
        const int unread = numbers.size() == 2 ? numbers[1].toInt(&unreadOk) : 0;
        if (!window || !list || !rowsOk || !unreadOk || rows <= 0 || unread <= 0)
            return nullptr;
        return new ExitOnListComplete(window, list, rows, unread);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            mExposed = true;
            CheckSoon();
        }
        return false;
    }

private:
    ExitOnListComplete(QWindow *window, QTreeWidget *list, int rows, int unread)
        : QObject(list), mList(list), mRows(rows), mUnread(QString::number(unread))
    {
        mExposed = window->isExposed();
        window->installEventFilter(this);
        QAbstractItemModel *model = list->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { CheckSoon(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { CheckSoon(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { CheckSoon(); });
    }

    // Once per pass of the event loop, however many cells changed in it.
    void CheckSoon()
    {
        if (mCheckPending)
            return;
        mCheckPending = true;
        QMetaObject::invokeMethod(this, [this] { Check(); }, Qt::QueuedConnection);
    }

    void Check()
    {
        mCheckPending = false;
        if (!mExposed || mList->topLevelItemCount() < mRows)
            return;
        int complete = 0;
        for (int i = 0; i < mList->topLevelItemCount(); ++i)
            complete += mList->topLevelItem(i)->text(3) == mUnread;
        if (complete == mRows)
            ::_exit(0);
    }

    QTreeWidget *mList;
    int mRows;
    QString mUnread;
    bool mExposed = false;
    bool mCheckPending = false;
};
