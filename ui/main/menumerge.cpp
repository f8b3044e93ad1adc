#include "ui/main/menumerge.h"

#include "ui/main/mainform.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace Ui {

void MergeMenus(QMainWindow *window, const QList<QMenu *> &menus, bool merge)
{
    if (!window || !MainForm)
        return;
    QMenuBar *bar = MainForm->menuBar();
    for (QMenu *menu : menus) {
        bar->removeAction(menu->menuAction());
        window->menuBar()->removeAction(menu->menuAction());
    }
    for (QMenu *menu : menus) {
        if (!merge) {
            window->menuBar()->addMenu(menu);
            continue;
        }
        const int group = menu->property("mergeGroup").toInt();
        QAction *before = nullptr;
        for (QAction *action : bar->actions()) {
            if (action->menu() && action->menu()->property("mergeGroup").toInt() > group) {
                before = action;
                break;
            }
        }
        bar->insertMenu(before, menu);
    }
    window->menuBar()->setVisible(!merge);
}

namespace {

// Follows the document area's activation and the window's moves in and out of it.
class MenuFollower : public QObject {
public:
    MenuFollower(QMainWindow *window, QMdiArea *area) : QObject(window), mWatched(window), mWindow(window), mArea(area)
    {
        for (QAction *action : window->menuBar()->actions()) {
            if (action->menu())
                mMenus.append(action->menu());
        }
        window->installEventFilter(this);
        connect(area, &QMdiArea::subWindowActivated, this,
                [this](QMdiSubWindow *active) { Follow(active && active->widget() == mWatched); });
        Follow(Active());
    }
    // Freed with the window: the window must not call the filter of a follower half gone.
    ~MenuFollower() override
    {
        // Through the plain object: the window may be half destroyed by now.
        mWatched->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Unpinned, the window shows its own menus at once; pinned, once it is active.
        if (event->type() == QEvent::ParentChange && watched == mWatched)
            Follow(Active());
        return false;
    }

private:
    bool Active() const
    {
        auto *frame = mWindow ? qobject_cast<QMdiSubWindow *>(mWindow->parentWidget()) : nullptr;
        return frame && mArea && frame == mArea->activeSubWindow();
    }
    void Follow(bool merge)
    {
        QList<QMenu *> menus;
        for (const QPointer<QMenu> &menu : mMenus) {
            if (menu)
                menus.append(menu);
        }
        MergeMenus(mWindow, menus, merge);
    }

    QObject *mWatched; // the window, which is this follower's parent
    QPointer<QMainWindow> mWindow;
    QPointer<QMdiArea> mArea;
    QList<QPointer<QMenu>> mMenus;
};

} // namespace

void MergeMenusWhileActive(QMainWindow *window)
{
    if (window && MainForm && MainForm->MdiArea())
        new MenuFollower(window, MainForm->MdiArea());
}

} // namespace Ui
