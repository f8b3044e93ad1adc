// What the reading window's commands hand to the main window and to windows and dialogs
// that live elsewhere (writing, conference dialogs, statistics, messages, active users).
// The application registers its implementation at start-up; until then a default that
// does nothing (and cancels every dialog) stands in. Every method is called on the window
// thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class QMdiArea;
class QWidget;

// A write window to open, filled as the command asks.
struct TReadWriteRequest {
    QList<int32_t> recipients; // queued with AddRecipient, in this order
    int32_t commentTo = 0;     // AddCommentTo
    int32_t footnoteTo = 0;    // AddFootnoteTo
    QByteArray initialSubject;
    bool focusBody = false;
    bool operator==(const TReadWriteRequest &) const = default;
};

class IReadWindowHost {
public:
    virtual ~IReadWindowHost() = default;

    // The main window.
    virtual void SetStatusPanel(int panel, const QString &text) {}
    virtual void Connect() {}
    // The automatic-log-on flag was set: the main window logs on without waiting for its
    // timer's next tick.
    virtual void AutoLogonRequested() {}
    virtual void Disconnect() {}
    virtual void AddEventLogLine(const QByteArray &line) {}
    virtual void HideTrayAlert() {}
    // The MDI area the window is pinned into (null: it stands free).
    virtual QMdiArea *MdiArea() { return nullptr; }
    // "Conference &properties" with the conference as its tag.
    virtual void ConferenceProperties(int32_t conference) {}

    // The write window: a new one, filled, shown, ApplyPending called.
    virtual void OpenWriteWindow(const TReadWriteRequest &request) {}
    // The name picker; the chosen number, 0 when cancelled.
    virtual int32_t GetNameDialog(const QByteArray &caption, bool persons, bool conferences,
                                  const QByteArray &initialName)
    {
        return 0;
    }
    // The conference and user commands, by their names: "JoinConferenceDialog",
    // "LeaveConferenceDialog", "ChangeNameDialog", "CreateNewUser", "ChangePasswordDialog",
    // "CreateConferenceDialog", "DeleteConferenceDialog", "ShowConfStatistics",
    // "ShowUserStatistics", "AddMemberDialog", "RemoveMemberDialog", "ViewPresentation",
    // "ViewConferenceFAQ", "GoToConference", "SetUnread", "Postpone", "ShowActiveUsers",
    // "SendMessage". The number is the command's conference or person (0: none).
    virtual void RunCommand(const QByteArray &name, int32_t number) {}
};

void RegisterReadWindowHost(std::shared_ptr<IReadWindowHost> host);
// Never null.
std::shared_ptr<IReadWindowHost> ReadWindowHost();

class TReadArticleForm;

// Makes the reading window (caption "Read").
TReadArticleForm *CreateReadArticleForm(QWidget *parent = nullptr);
// Makes the reading window and registers it as the core's reading window; the caller owns
// it.
TReadArticleForm *RegisterReadArticleForm(QWidget *parent = nullptr);
// Makes the window the core's reading window (null restores the default). The events-log
// lines and the Disconnect command that the core hands it go on to the host.
void RegisterReadingWindowFor(TReadArticleForm *form);
