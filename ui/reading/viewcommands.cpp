#include "ui/reading/viewcommands.h"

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
