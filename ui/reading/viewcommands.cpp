/*
 * Keeps the one registered IViewCommands and lets pop-up menu items follow it. BindViewCommand
 * stores a command name on the item, and the opening menu asks whichever implementation is
 * registered at that moment, so a later RegisterViewCommands needs no rebinding.
 */
#include "ui/reading/viewcommands.h"

#include <QAction>
#include <QMenu>

namespace {

std::shared_ptr<IViewCommands> &registered()
{
    static std::shared_ptr<IViewCommands> commands = std::make_shared<IViewCommands>();
    return commands;
}

} // namespace

void RegisterViewCommands(std::shared_ptr<IViewCommands> commands)
{
    registered() = commands ? std::move(commands) : std::make_shared<IViewCommands>();
}

std::shared_ptr<IViewCommands> ViewCommands()
{
    // Window thread only, so no lock.
    return registered();
}

void BindViewCommand(QAction *item, const char *command)
{
    item->setProperty("viewCommand", QByteArray(command));
    auto *menu = qobject_cast<QMenu *>(item->parent());
    // An item whose parent is no menu only gets the property. The first bound item connects its
    // menu; later ones rely on that handler, which walks the menu's whole action list.
    if (!menu || menu->property("viewCommandsBound").toBool())
        return;
    menu->setProperty("viewCommandsBound", true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        const std::shared_ptr<IViewCommands> commands = ViewCommands();
        for (QAction *action : menu->actions()) {
            const QByteArray name = action->property("viewCommand").toByteArray();
            if (name.isEmpty())
                continue;
            action->setEnabled(commands->Available(name.constData()));
            if (const QString caption = commands->Caption(name.constData()); !caption.isEmpty())
                action->setText(caption);
        }
    });
}
