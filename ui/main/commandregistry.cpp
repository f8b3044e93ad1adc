#include "ui/main/commandregistry.h"

#include <QMap>

namespace Ui {

namespace {

QMap<QByteArray, CommandHandler> &handlers()
{
    static QMap<QByteArray, CommandHandler> map;
    return map;
}

QList<std::function<void()>> &disconnectHandlers()
{
    static QList<std::function<void()>> list;
    return list;
}

std::function<bool()> &sessionEndQuestion()
{
    static std::function<bool()> question;
    return question;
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

void AddDisconnectHandler(std::function<void()> handler)
{
    if (handler)
        disconnectHandlers().append(std::move(handler));
}

void RunDisconnectHandlers()
{
    const QList<std::function<void()>> list = disconnectHandlers();
    for (const auto &handler : list)
        handler();
}

void SetSessionEndQuestion(std::function<bool()> question)
{
    sessionEndQuestion() = std::move(question);
}

bool ConfirmSessionEnd()
{
    // A copy: the question runs a box, in whose loop anything may be registered.
    const std::function<bool()> question = sessionEndQuestion();
    return !question || question();
}

} // namespace Ui
