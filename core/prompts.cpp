/*
 * Carries questions from the core to the installed IPrompts object and reduces the replies to what
 * callers need. The convenience functions fill in a PromptRequest and pass it to Prompts()->Ask,
 * so replacing that object redirects them all. The global pointer has its own lock, which is
 * released before Ask runs; a question waiting for the user therefore does not block SetPrompts.
 * ScriptedPrompts guards its script and records with a separate lock for each object.
 */
#include "core/prompts.h"

namespace Core {

namespace {

std::mutex g_promptsLock;
std::shared_ptr<IPrompts> g_prompts;

} // namespace

PromptReply DefaultPrompts::Ask(const PromptRequest &)
{
    return PromptReply();
}

PromptReply ScriptedPrompts::Ask(const PromptRequest &request)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded before an answer is sought, so asked() also lists the questions that are cancelled.
    m_asked.append(request);
    // This return comes before the unexpected list is touched: running out of answers is not
    // reported, a mismatch with waiting answers is.
    if (m_answers.isEmpty())
        return PromptReply();
    // With a script of an Input answer followed by a kindless one, a Message question passes over
    // the first and takes the second; the Input answer stays for a later question.
    for (qsizetype i = 0; i < m_answers.size(); ++i) {
        const Answer &answer = m_answers.at(i);
        // Answers are taken in order: a kindless answer stands for whatever comes next.
        if (!answer.kind || *answer.kind == request.kind)
            return m_answers.takeAt(i).reply;
    }
    m_unexpected.append(request);
    qWarning("ScriptedPrompts: unexpected question (kind %d) \"%s\": \"%s\"", int(request.kind),
             request.caption.constData(), request.text.constData());
    return PromptReply();
}

void ScriptedPrompts::addAnswer(const PromptReply &reply)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.append(Answer{std::nullopt, reply});
}

void ScriptedPrompts::addAnswer(PromptResult result, const QByteArray &text, const QVariant &value)
{
    // m_lock is not taken here, because the overload called takes it and a std::mutex cannot be
    // locked twice by one thread.
    addAnswer(PromptReply{result, text, value});
}

void ScriptedPrompts::addAnswer(PromptKind kind, PromptResult result, const QByteArray &text, const QVariant &value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.append(Answer{kind, PromptReply{result, text, value}});
}

QList<PromptRequest> ScriptedPrompts::asked() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_asked;
}

QList<PromptRequest> ScriptedPrompts::unexpected() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unexpected;
}

int ScriptedPrompts::pendingAnswers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_answers.size());
}

// The previous pointer is null when nothing was installed and Prompts() has not yet created the
// default; passing it back later restores that state.
std::shared_ptr<IPrompts> SetPrompts(std::shared_ptr<IPrompts> prompts)
{
    std::lock_guard<std::mutex> lock(g_promptsLock);
    std::shared_ptr<IPrompts> previous = std::move(g_prompts);
    g_prompts = std::move(prompts);
    return previous;
}

std::shared_ptr<IPrompts> Prompts()
{
    std::lock_guard<std::mutex> lock(g_promptsLock);
    if (!g_prompts)
        g_prompts = std::make_shared<DefaultPrompts>();
    // The caller gets its own shared reference, so an implementation replaced during a question
    // lives until its Ask returns.
    return g_prompts;
}

PromptResult MessageBox(const QByteArray &caption, const QByteArray &text, PromptButtons buttons, PromptIcon icon,
                        PromptResult defaultButton)
{
    PromptRequest request;
    // The kind follows from the buttons: a YesNo box takes a scripted Question answer, an OkCancel
    // box a Message one.
    request.kind = (buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel) ? PromptKind::Question
                                                                                               : PromptKind::Message;
    request.caption = caption;
    request.text = text;
    request.buttons = buttons;
    request.icon = icon;
    request.defaultButton = defaultButton;
    return Prompts()->Ask(request).result;
}

bool AskYesNo(const QByteArray &caption, const QByteArray &text)
{
    // Both No and Cancel give false.
    return MessageBox(caption, text, PromptButtons::YesNo, PromptIcon::Question) == PromptResult::Yes;
}

std::optional<QByteArray> InputBox(const QByteArray &caption, const QByteArray &prompt, const QByteArray &defaultText)
{
    PromptRequest request;
    request.kind = PromptKind::Input;
    request.caption = caption;
    request.text = prompt;
    request.defaultText = defaultText;
    request.buttons = PromptButtons::OkCancel;
    const PromptReply reply = Prompts()->Ask(request);
    // Ok with an empty text returns an empty byte array, which callers can tell from the nullopt
    // of a cancelled box.
    if (reply.result != PromptResult::Ok)
        return std::nullopt;
    return reply.text;
}

std::optional<QByteArray> PasswordPrompt(const QByteArray &caption, const QByteArray &prompt)
{
    PromptRequest request;
    request.kind = PromptKind::Password;
    request.caption = caption;
    request.text = prompt;
    request.buttons = PromptButtons::OkCancel;
    const PromptReply reply = Prompts()->Ask(request);
    if (reply.result != PromptResult::Ok)
        return std::nullopt;
    return reply.text;
}

// The whole reply is returned, so the caller must check result before it uses value, as the name
// lookup does.
PromptReply RunDialog(const QByteArray &dialog, const QVariant &arguments)
{
    PromptRequest request;
    request.kind = PromptKind::Dialog;
    request.dialog = dialog;
    request.arguments = arguments;
    return Prompts()->Ask(request);
}

} // namespace Core
