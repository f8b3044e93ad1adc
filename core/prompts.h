// The one way the core asks the user something or hands work to a window: message boxes,
// yes/no questions, input boxes, password prompts and named dialogs ("choose-name",
// "new-account", ...), which later windows answer. The window layer installs its
// implementation at start-up (which runs each question on the window thread and gives
// Cancel once shutdown has started); tests install a ScriptedPrompts. Without either the
// default answers nothing: every question is cancelled.
//
// Texts are the program's 8-bit text (Windows-1252); the window layer converts them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace Core {

enum class PromptKind { Message, Question, Input, Password, Dialog };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptResult { Cancel, Ok, Yes, No };

struct PromptRequest {
    PromptKind kind = PromptKind::Message;
    QByteArray caption;
    QByteArray text;
    // Shown in place of text when set: a text that holds what the 8-bit text cannot (the
    // characters a user typed that cannot be sent).
    QString displayText;
    // Input: the proposed text.
    QByteArray defaultText;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    // Yes/No boxes: the button that Return presses, Yes or No, as each question names it.
    PromptResult defaultButton = PromptResult::No;
    // Dialog: its name and arguments.
    QByteArray dialog;
    QVariant arguments;
};

struct PromptReply {
    PromptResult result = PromptResult::Cancel;
    // Input and password: the text entered.
    QByteArray text;
    // Dialog: its result.
    QVariant value;
};

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // Called from any thread; returns when the user answered.
    virtual PromptReply Ask(const PromptRequest &request) = 0;
};

// Answers every question with Cancel.
class DefaultPrompts : public IPrompts {
public:
    PromptReply Ask(const PromptRequest &request) override;
};

// Answers from a script and records every question. An answer given with a kind goes only
// to a question of that kind: the first such answer in the script; an answer without one
// goes to the next question of any kind, in order. A question that finds no answer of its
// kind while answers of other kinds wait is unexpected: it is recorded, reported as a
// warning starting "ScriptedPrompts: unexpected" (tests make that fail them) and
// cancelled. When the script has run out the answer is Cancel.
class ScriptedPrompts : public IPrompts {
public:
    PromptReply Ask(const PromptRequest &request) override;
    void addAnswer(const PromptReply &reply);
    void addAnswer(PromptResult result, const QByteArray &text = QByteArray(), const QVariant &value = QVariant());
    void addAnswer(PromptKind kind, PromptResult result, const QByteArray &text = QByteArray(),
                   const QVariant &value = QVariant());
    QList<PromptRequest> asked() const;
    QList<PromptRequest> unexpected() const;
    int pendingAnswers() const;

private:
    struct Answer {
        std::optional<PromptKind> kind;
        PromptReply reply;
    };
    mutable std::mutex m_lock;
    QList<Answer> m_answers;
    QList<PromptRequest> m_asked;
    QList<PromptRequest> m_unexpected;
};

// Installs the implementation (null restores the default). Returns the previous one.
std::shared_ptr<IPrompts> SetPrompts(std::shared_ptr<IPrompts> prompts);
std::shared_ptr<IPrompts> Prompts();

// Conveniences over Prompts()->Ask.
// defaultButton: for Yes/No boxes, Yes or No.
PromptResult MessageBox(const QByteArray &caption, const QByteArray &text, PromptButtons buttons = PromptButtons::Ok,
                        PromptIcon icon = PromptIcon::None, PromptResult defaultButton = PromptResult::No);
// True only for Yes.
bool AskYesNo(const QByteArray &caption, const QByteArray &text);
// The entered text, or nothing when cancelled.
std::optional<QByteArray> InputBox(const QByteArray &caption, const QByteArray &prompt,
                                   const QByteArray &defaultText = QByteArray());
std::optional<QByteArray> PasswordPrompt(const QByteArray &caption, const QByteArray &prompt);
PromptReply RunDialog(const QByteArray &dialog, const QVariant &arguments = QVariant());

} // namespace Core
