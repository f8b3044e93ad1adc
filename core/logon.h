// The log-on: taking the parameters from the log-on dialog or from a saved connection
// configuration, the log-on thread with its progress window, the new-account thread, the
// membership reload after the caches were cleared, and logging off.
//
// Dialogs are asked through the prompts (core/prompts.h) by name:
//   "login"           no arguments; Ok with a QVariantMap of the dialog's fields:
//                     "Configuration", "Server", "Port", "ProxyServer", "ProxyPort", "User",
//                     "Pwd" (QByteArray) and "IsNumber", "Invisible", "UseProxy" (bool);
//   "new-account"     a QVariantList {user, password, confirmation} to show; Ok with the
//                     same list as entered;
//   "no-presentation" Yes or No.
// The progress window is reached through ILogonWindows, on the window thread.
#pragma once

#include "platform/threads.h"

#include <QByteArray>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>

class TSavedPasswordRead;

struct LKLoginInfo {
    QByteArray Server;
    QByteArray Port;
    QByteArray ProxyServer;
    QByteArray ProxyPort;
    QByteArray User;
    // Held in memory for the log-on only; never stored.
    QByteArray Pwd;
    bool IsNumber = false;
    bool Invisible = false;
    bool UseProxy = false;
    // The connection configuration the values came from (empty: the root).
    QByteArray Configuration;
    // The automatic log-on's saved password, still being read from the keyring: the log-on
    // takes it once connected and asks for the password when none is saved.
    std::shared_ptr<TSavedPasswordRead> SavedPassword;
};

namespace Core {

// The progress window (TConnectingForm). Called on the window thread only.
class ILogonWindows {
public:
    virtual ~ILogonWindows() = default;
    // Creates the window as a child of the main window, the gauge at 0, and shows it.
    virtual void ShowConnectingForm() {}
    // Sets the step text and the percentage and lets the window paint.
    virtual void UpdateConnectingForm(const QByteArray &text, int percent) {}
    // Hides and frees it; nothing when none is shown.
    virtual void HideConnectingForm() {}
};

void RegisterLogonWindows(std::shared_ptr<ILogonWindows> windows);
std::shared_ptr<ILogonWindows> LogonWindows();

// The log-on dialog's reply as a record.
LKLoginInfo LoginInfoFromDialog(const QVariantMap &fields);
QVariantMap LoginInfoToDialog(const LKLoginInfo &info);

} // namespace Core

// On the window thread: 1 go on, 2 cancelled by the user. The automatic log-on reads the
// configuration AutoLogonProfile and starts reading its saved password (SavedPassword; the
// window thread does not wait for the keyring); the interactive one shows the log-on dialog
// and points RegistryConfiguration at the chosen configuration.
int32_t GetLoginInfo(LKLoginInfo &info);

class TLogonNewUserThread;

// Created by the Connect command and started there (start()). It starts a new session
// generation, reports TMainForm.SetConnected through the main window host on every outcome
// that reaches the end, and ends early, without crashing or hanging, once told to stop
// (Terminate) or once shutdown has started.
class TLogonThread : public Platform::Thread {
public:
    explicit TLogonThread(const LKLoginInfo &info);
    ~TLogonThread() override;

    std::atomic<bool> mSuccess{false};
    QByteArray mStatusText;
    int32_t mProgress = 0;

protected:
    void Execute() override;

private:
    bool LogonSteps();
    // Stores the step and shows it; false once the log-on should stop.
    bool Progress(const QByteArray &text, int32_t percent);
    bool OnWindow(const std::function<void()> &work);
    void DisconnectServer();
    // Told to stop, or shutdown has started: nothing more is reported to the user.
    bool Stopping() const;
    // The link this log-on opened is gone: the main window says so, once, and the failed
    // steps report nothing of their own.
    bool LinkLost() const;
    void Report(const QByteArray &message);
    // The saved password read meanwhile, or the one the user types when none is saved; false
    // when the user cancelled.
    bool TakePassword();

    LKLoginInfo mLoginInfo;
    quint64 mGeneration = 0;
    std::atomic<bool> mLinkUp{false};
    std::atomic<TLogonNewUserThread *> mNewUserThread{nullptr};
};

// Asks (when mAsk) whether to create an account, shows the new-account dialog until the two
// passwords agree or it is cancelled, and creates the person. The creator starts it and waits
// (from the window thread with Platform::waitLocally).
class TLogonNewUserThread : public Platform::Thread {
public:
    TLogonNewUserThread(const LKLoginInfo &info, bool ask);
    ~TLogonNewUserThread() override;

    std::atomic<bool> mResult{false};
    bool mAsk;
    LKLoginInfo mLoginInfo;
    std::atomic<int32_t> mNewPersonNo{0};

protected:
    void Execute() override;
};

// Reloads the memberships after the caches were cleared and restarts the subject scanner.
class TRefreshMembershipThread : public Platform::Thread {
public:
    TRefreshMembershipThread() = default;
    ~TRefreshMembershipThread() override;

protected:
    void Execute() override;
};

// On the window thread, while connected: logout with the progress window shown. Always true.
bool Logout();
