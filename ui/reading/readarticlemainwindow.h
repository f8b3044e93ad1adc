// The reading window inside the main window, for the program's start-up:
//
//     InstallReadArticleForm();                    // before Ui::CreateApplicationWindows()
//     TMainForm *main = Ui::CreateApplicationWindows();
//     ActivateReadArticleForm();                   // after it
//
// or, with the main window shown first: Ui::CreateMainWindow(), show(), and then
// Ui::CreateDocumentWindows(main) and ActivateReadArticleForm().
//
// The main window makes the reading window through its factory and places it in its
// document area; the reading window's host reaches the main window's status bar, Connect,
// Disconnect, notification icon, events log and document area. The reading window follows
// the main window's settings and connection state. Kept in a header so that only the
// program links the two windows' libraries together.
#pragma once

#include "ui/main/commandregistry.h"
#include "ui/main/eventlogform.h"
#include "ui/main/icontaskbar.h"
#include "ui/main/mainform.h"
#include "ui/main/mainformcommands.h"
#include "ui/main/menumerge.h"
#include "ui/reading/mainviewcommands.h"
#include "ui/reading/textlinks.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/reading/readarticleform.h"

#include "core/windowhooks.h"
#include "platform/threads.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>

class TMainReadWindowHost : public IReadWindowHost {
public:
    // The status bar's panels after the first: 1 the key sequence, 2 "Working...".
    void SetStatusPanel(int panel, const QString &text) override
    {
        if (MainForm && panel >= 1 && panel <= 2)
            MainForm->SetStatusPanel(panel, text);
    }
    void Connect() override
    {
        if (MainForm && MainForm->SessionConnectAction->isEnabled())
            MainForm->SessionConnectActionExecute();
    }
    void AutoLogonRequested() override
    {
        if (MainForm)
            MainForm->AutoLogonRequested();
    }
    void Disconnect() override
    {
        if (MainForm && MainForm->SessionDisconnectAction->isEnabled())
            MainForm->SessionDisconnectActionExecute();
    }
    void AddEventLogLine(const QByteArray &line) override
    {
        if (EventLogForm)
            EventLogForm->AddEventLogLine(line);
    }
    void HideTrayAlert() override
    {
        if (MainForm && MainForm->IconTaskBar1)
            MainForm->IconTaskBar1->HideIcon();
    }
    QMdiArea *MdiArea() override { return MainForm ? MainForm->MdiArea() : nullptr; }
    void ConferenceProperties(int32_t conference) override
    {
        if (MainForm)
            MainForm->RunWithTag(MainForm->Action("ConfPropertiesAction"), conference);
    }
    // The statistics key commands run the main window's actions; the rest go to the
    // windows that registered them.
    void RunCommand(const QByteArray &name, int32_t number) override
    {
        if (MainForm && name == Ui::Commands::ShowConfStatistics)
            MainForm->RunWithTag(MainForm->Action("ConfStatAction"), number);
        else if (MainForm && name == Ui::Commands::ShowUserStatistics)
            MainForm->RunWithTag(MainForm->Action("PersStatAction"), number);
        else if (!Ui::RunCommand(name, number))
            QApplication::beep(); // a key command whose window is missing
    }
};

namespace ReadArticleWiring {

// Follows the main window's messages: settings applied, connected, disconnected.
class MainWindowFollower : public QObject {
public:
    explicit MainWindowFollower(TReadArticleForm *form) : QObject(form), mForm(form) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!mForm)
            return false;
        switch (int(event->type())) {
        case QEvent::Show:
            MainWindowShown();
            break;
        case WM_APPLYSETTINGS:
            mForm->ApplySettings();
            break;
        case WM_SERVERDISCONNECTED:
            mForm->ResetReading();
            break;
        default:
            break;
        }
        return false;
    }

    // The settings are applied as the main window is first shown, or at once when it was
    // shown before the reading window was made.
    void MainWindowShown()
    {
        if (mForm && !mShown) {
            mShown = true;
            mForm->ApplySettings();
        }
    }

    // The reading window's menus join the main window's menu bar while the reading window
    // is the active document, in the order of their merge groups.
    void MergeMenus(QMdiSubWindow *active)
    {
        if (mForm)
            Ui::MergeMenus(mForm, mForm->MergedMenus(), active && active->widget() == mForm);
    }

    // The commands that need a session follow the main window's SetConnected (the log-on
    // done, the session ended): the "&Actions" menu with every command in it, the writing
    // commands; those that run another window's command also need that window.
    void Connected(bool state)
    {
        if (!mForm)
            return;
        mForm->SetConnected(state);
        QMenu *actions = mForm->MergedMenus().last();
        for (QAction *action : actions->actions()) {
            // These two follow the list and the shown text once connected.
            const QString name = action->objectName();
            if (action->isSeparator() || (state && name == QLatin1String("ReadPreviousAction")))
                continue;
            if (name == QLatin1String("ReadNextAction"))
                action->setEnabled(state && mForm->ConfListView->topLevelItemCount() > 0);
            else
                action->setEnabled(state);
        }
        for (const char *name : {"MarkCommentsReadAction", "WriteNewTextAction", "WriteLetterAction",
                                 "FollowUpTextAction", "PrivateReplyToTextAction", "AddFootnoteAction",
                                 "DebugAutoReadAction"})
            mForm->Action(name)->setEnabled(state);
        const QList<QPair<const char *, const char *>> registered{
            {"Joinconference1", Ui::Commands::JoinConferenceDialog},
            {"LeaveconferenceL1", Ui::Commands::LeaveConferenceDialog},
            {"SetUnreadAction", Ui::Commands::SetUnread},
            {"DeferedReadingAction", Ui::Commands::Postpone},
            {"SendMessage", Ui::Commands::SendMessage},
            {"ConfViewFAQ", Ui::Commands::ViewConferenceFAQ},
            {"ConfViewPresentation", Ui::Commands::ViewPresentation},
            {"ConfUnsubscribe", Ui::Commands::LeaveConferenceDialog},
            {"ConfProperties", Ui::Commands::ConferenceProperties}};
        for (const auto &[name, command] : registered) {
            if (QAction *action = mForm->Action(name))
                action->setEnabled(state && Ui::HasCommand(command));
        }
        actions->setEnabled(state);
    }

private:
    QPointer<TReadArticleForm> mForm;
    bool mShown = false;
};

// A message that no messages window took goes to the reading window's main view.
class MainViewMessages : public Core::IUserMessageView {
public:
    explicit MainViewMessages(TReadArticleForm *form) : mForm(form) {}
    bool HasMainTextView() override { return mForm && mForm->MainView; }
    void ShowUserMessage(const QByteArray &text, int32_t sender, const QByteArray &senderName, int32_t recipient,
                         const QByteArray &recipientName, const QDateTime &time) override
    {
        if (mForm && mForm->MainView)
            mForm->MainView->ShowNamedUserMessage(text, sender, senderName, recipient, recipientName, time);
    }

private:
    QPointer<TReadArticleForm> mForm;
};

} // namespace ReadArticleWiring

inline void InstallReadArticleForm(std::shared_ptr<IReadWindowHost> host = std::make_shared<TMainReadWindowHost>())
{
    RegisterReadWindowHost(std::move(host));
    Ui::RegisterChildWindowFactory("ReadArticleForm",
                                   [](TMainForm *main) -> QWidget * { return CreateReadArticleForm(main); });
}

// The main window registers a stand-in reading window while it makes its windows; this
// puts the real one in its place. False when the main window made no reading window.
inline bool ActivateReadArticleForm()
{
    auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
    if (!form || !MainForm)
        return false;
    RegisterReadingWindowFor(form);
    Core::RegisterUserMessageView(std::make_shared<ReadArticleWiring::MainViewMessages>(form));
    auto *follower = new ReadArticleWiring::MainWindowFollower(form);
    MainForm->installEventFilter(follower);
    QObject::connect(MainForm.data(), &TMainForm::connectedChanged, follower,
                     [follower](bool state) { follower->Connected(state); });
    QObject::connect(MainForm.data(), &TMainForm::clearViewsRequested, form, [form] { form->ClearViews(); });
    RegisterViewCommands(std::make_shared<TMainViewCommands>(form));
    // The tool bar's Connect and Disconnect follow the main window's two commands.
    if (auto *bar = form->findChild<QToolBar *>(QStringLiteral("ConnectToolBar")); bar && bar->actions().size() >= 2) {
        const QList<QPair<QAction *, QAction *>> pairs{{bar->actions()[0], MainForm->SessionConnectAction},
                                                        {bar->actions()[1], MainForm->SessionDisconnectAction}};
        for (const auto &[tool, command] : pairs) {
            tool->setEnabled(command->isEnabled());
            QObject::connect(command, &QAction::enabledChanged, tool, &QAction::setEnabled);
        }
    }
    Ui::SetMainUrlOpener([](const QString &address) { return OpenURL(address); });
    QObject::connect(form->Action("ReformatTextAction"), &QAction::triggered, form,
                     [form] { TMainViewCommands::ReshowLastText(form); });
    QObject::connect(MainForm->MdiArea(), &QMdiArea::subWindowActivated, follower,
                     [follower](QMdiSubWindow *active) { follower->MergeMenus(active); });
    // The keys reach the reading window as soon as it is active, unless the user put the
    // focus somewhere in it already.
    QObject::connect(MainForm->MdiArea(), &QMdiArea::subWindowActivated, form, [form](QMdiSubWindow *active) {
        if (active && active->widget() == form)
            form->FocusWhenActivated();
    });
    follower->MergeMenus(MainForm->MdiArea()->activeSubWindow());
    follower->Connected(MainForm->SessionDisconnectAction->isEnabled() && MainForm->Connected());
    if (MainForm->isVisible())
        follower->MainWindowShown();
    return true;
}
