// Answers the core's log-on questions with the log-on windows: the dialogs "login",
// "choose-name", "new-account" and "no-presentation", and the progress window.
#pragma once

#include "core/prompts.h"

#include <QByteArray>

#include <functional>

class QWidget;

namespace Ui {

using LogonDialogHandler = std::function<Core::PromptReply(const Core::PromptRequest &request)>;
using LogonDialogRegistrar = std::function<void(const QByteArray &name, LogonDialogHandler handler)>;

// Called by the main window at start-up, on the window thread: registers each dialog's
// handler through registrar (the prompts' dialog registration) and the progress window, all
// owned by mainWindow.
void RegisterLogonDialogs(QWidget *mainWindow, const LogonDialogRegistrar &registrar);

// The handlers themselves, run on the window thread.
Core::PromptReply RunLoginDialog(QWidget *parent);
Core::PromptReply RunChooseNameDialog(QWidget *parent, const Core::PromptRequest &request);
Core::PromptReply RunNewAccountDialog(QWidget *parent, const Core::PromptRequest &request);
Core::PromptReply RunNoPresentationDialog(QWidget *parent);

} // namespace Ui
