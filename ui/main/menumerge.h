// A document window's menus in the main window's menu bar: while the window is the active
// document of the main window's document area, its menus stand in the main menu bar among
// the main window's own, in the order of their merge groups (the property "mergeGroup");
// otherwise, and while the window stands on its own, they are in its own menu bar.
#pragma once

#include <QList>

class QMainWindow;
class QMenu;

namespace Ui {

// Moves the menus into the main window's menu bar (merge) or back into the window's own.
void MergeMenus(QMainWindow *window, const QList<QMenu *> &menus, bool merge);

// The menus of the window's own menu bar follow its activation from now on.
void MergeMenusWhileActive(QMainWindow *window);

} // namespace Ui
