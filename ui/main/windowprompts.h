// The windows' answer to the core's questions: each question is asked on the window thread
// as a message box or an input box (plain text, captioned as asked) while the asking
// thread waits; named dialogs are run by the handler registered for their name. Once
// shutdown has started every question is answered Cancel without showing anything, and a
// box that is open is closed with Cancel.
#pragma once

#include "core/prompts.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Ui {

// Runs a named dialog on the window thread and gives its reply.
using PromptDialogHandler = std::function<Core::PromptReply(const Core::PromptRequest &request)>;

// Registers the handler of a dialog name (replacing an earlier one); an empty handler
// removes it. A dialog without a handler is answered Cancel.
void RegisterPromptDialog(const QByteArray &name, PromptDialogHandler handler);

class TWindowPrompts : public Core::IPrompts {
public:
    Core::PromptReply Ask(const Core::PromptRequest &request) override;
    // Closes with Cancel every box that is open now (the start of shutdown).
    static void CloseOpenBoxes();
    // Closes with Cancel every box open now for a worker's question (the start of Disconnect).
    static void CloseWorkerBoxes();
    // Questions whose box (or dialog) is still running on the window thread, closed or not:
    // their modal loops have not returned yet. Window thread only.
    static int OpenQuestionCount();
};

// Installs TWindowPrompts as the core's prompts.
void InstallWindowPrompts();

// The message for characters Windows-1252 cannot hold, each named by its code point (the
// message itself is Windows-1252 text): "These characters cannot be sent: U+2603 U+0141".
QByteArray UnsendableMessage(const QString &characters);
// The same with each character as typed before its code point, for the windows:
// "These characters cannot be sent: ☃ (U+2603) Ł (U+0141)".
QString UnsendableText(const QString &characters);
// Says it in a box captioned "Ombrel" that shows the characters themselves.
void ShowUnsendable(const QString &characters, Core::PromptIcon icon = Core::PromptIcon::None);

} // namespace Ui
