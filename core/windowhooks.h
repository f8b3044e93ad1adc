// How the asynchronous-message dispatch reaches windows of its own: the active-users window,
// the messages windows with their away mode, the reading window's main text view, and the
// main window's alerts (notification-area icon, bringing the program to the front, the
// beep). Each window registers its implementation when it is made; until then a default
// that does nothing stands in.
//
// Methods of IActiveUsersHooks, IAwayHooks, IUserMessageView and IMainWindowAlerts run on
// the window thread only. TMessagesWindowOffer::OfferMessage runs on the
// asynchronous-message thread.
#pragma once

#include "core/sessioninfo.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <memory>

namespace Core {

// One row of the active-users window, as an i-am-on message fills it.
struct StringWhoInfoType {
    QByteArray PersonName;
    QByteArray ConferenceName;
    int32_t Session = 0;
    QByteArray WhatAmIDoing;
    QByteArray UserName;
};

class IActiveUsersHooks {
public:
    virtual ~IActiveUsersHooks() = default;
    virtual void UpdateSessionActivity(const StringWhoInfoType &info) {}
    virtual void PostNewSession(const StaticSessionInfoType &info) {}
    virtual void RemoveSession(int32_t session) {}
};

// The messages window's away mode.
class IAwayHooks {
public:
    virtual ~IAwayHooks() = default;
    // The go-offline action.
    virtual void GoOffline() {}
    virtual void CloseOfflineWindow() {}
};

// The reading window's main text view, for a message no messages window took.
class IUserMessageView {
public:
    virtual ~IUserMessageView() = default;
    virtual bool HasMainTextView() { return false; }
    // The names come resolved by the dispatch, on its own thread: the window thread never
    // waits for the server to learn them.
    virtual void ShowUserMessage(const QByteArray &text, int32_t sender, const QByteArray &senderName,
                                 int32_t recipient, const QByteArray &recipientName, const QDateTime &time)
    {
    }
};

class IMainWindowAlerts {
public:
    virtual ~IMainWindowAlerts() = default;
    // The alert icon: kind 1 new text, kind 2 message.
    virtual void ShowTrayIcon(int kind) {}
    // Restores the program and brings it to the front.
    virtual void BringToFront() {}
    virtual void Beep() {}
};

// A messages window offered incoming user messages; registered with the
// asynchronous-message thread (TAsyncMsgThread::AddMessagesWindow).
class TMessagesWindowOffer {
public:
    virtual ~TMessagesWindowOffer() = default;
    // True when the window took the message.
    virtual bool OfferMessage(int32_t sender, int32_t recipient, bool personalChatPass, const QByteArray &text) = 0;
};

// Registration; null restores the default. The getters never give null.
void RegisterActiveUsersHooks(std::shared_ptr<IActiveUsersHooks> hooks);
std::shared_ptr<IActiveUsersHooks> ActiveUsersHooks();
void RegisterAwayHooks(std::shared_ptr<IAwayHooks> hooks);
std::shared_ptr<IAwayHooks> AwayHooks();
void RegisterUserMessageView(std::shared_ptr<IUserMessageView> view);
std::shared_ptr<IUserMessageView> UserMessageView();
void RegisterMainWindowAlerts(std::shared_ptr<IMainWindowAlerts> alerts);
std::shared_ptr<IMainWindowAlerts> MainWindowAlerts();

} // namespace Core
