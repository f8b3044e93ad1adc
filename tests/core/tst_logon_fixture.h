// Shared by the log-on tests: a main window host and progress window that record what the
// log-on hands them, and running one log-on thread to its end from the window thread.
#pragma once

#include "core/logon.h"
#include "core/mainwindowhost.h"
#include "core/prompts.h"
#include "core/usermessagequeue.h"

#include "platform/threads.h"

#include <QtTest>

#include <memory>

namespace LogonTest {

// Every call arrives on the window thread.
class RecordingHost : public Core::IMainWindowHost {
public:
    QList<bool> connected;
    int disconnectEnabled = 0;
    int timers = 0;
    int applySettings = 0;
    int presentations = 0;
    void SetConnected(bool c) override { connected.append(c); }
    void EnableDisconnect() override { ++disconnectEnabled; }
    void StartTimer() override { ++timers; }
    void PostApplySettings() override { ++applySettings; }
    void WritePresentation() override { ++presentations; }
};

class RecordingProgress : public Core::ILogonWindows {
public:
    int shown = 0;
    int hidden = 0;
    // The steps already shown when the window was (-1: not shown).
    int stepsWhenShown = -1;
    QList<QByteArray> steps;
    QList<int> percents;
    void ShowConnectingForm() override
    {
        ++shown;
        stepsWhenShown = int(steps.size());
    }
    void UpdateConnectingForm(const QByteArray &text, int percent) override
    {
        steps.append(text);
        percents.append(percent);
    }
    void HideConnectingForm() override { ++hidden; }
};

struct Recorders {
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::shared_ptr<Core::ScriptedPrompts> prompts = std::make_shared<Core::ScriptedPrompts>();

    Recorders()
    {
        Core::RegisterMainWindowHost(host);
        Core::RegisterLogonWindows(progress);
        Core::SetPrompts(prompts);
    }
    ~Recorders()
    {
        Core::RegisterMainWindowHost(nullptr);
        Core::RegisterLogonWindows(nullptr);
        Core::SetPrompts(nullptr);
    }
};

// Runs the log-on thread to its end, waiting on the window thread as the main window does.
inline bool runLogon(const LKLoginInfo &info, int boundMs = 30000)
{
    TLogonThread thread(info);
    thread.start();
    return Platform::waitLocally(&thread, boundMs);
}

inline QList<QByteArray> takeMessages()
{
    QList<QByteArray> messages;
    while (PendingMessageCount() > 0)
        messages.append(TakePendingMessage());
    return messages;
}

// The question kinds and texts (dialog names for dialogs) in the order they were asked.
inline QList<QByteArray> askedTexts(const Core::ScriptedPrompts &prompts)
{
    QList<QByteArray> texts;
    for (const Core::PromptRequest &r : prompts.asked())
        texts.append(r.kind == Core::PromptKind::Dialog ? "dialog " + r.dialog : r.text);
    return texts;
}

} // namespace LogonTest
