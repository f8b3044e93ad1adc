#include "ui/main/commandregistry.h"

#include <QMap>

namespace Ui {

namespace {

QMap<QByteArray, CommandHandler> &handlers()
{
    static QMap<QByteArray, CommandHandler> map;
    return map;
}

} // namespace

void RegisterCommand(const QByteArray &name, CommandHandler handler)
{
    if (handler)
        handlers().insert(name, std::move(handler));
    else
        handlers().remove(name);
}

bool HasCommand(const QByteArray &name)
{
    return handlers().contains(name);
}

bool RunCommand(const QByteArray &name, int32_t number)
{
    // A copy: the handler may register or remove commands while it runs.
    const CommandHandler handler = handlers().value(name);
    if (!handler)
        return false;
    handler(number);
    return true;
}

QList<QByteArray> RegisteredCommands()
{
    return handlers().keys(); // QMap keeps them sorted
}

} // namespace Ui
