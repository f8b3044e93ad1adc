// The reading window inside the main window, for the program's start-up:
//
//     InstallReadArticleForm();                    // before Ui::CreateApplicationWindows()
//     TMainForm *main = Ui::CreateApplicationWindows();
//     ActivateReadArticleForm();                   // after it
//
// The main window makes the reading window through its factory and places it in its
// document area; the reading window's host reaches the main window's status bar, Connect,
// Disconnect, notification icon, events log and document area. The reading window follows
// the main window's settings and connection state. Kept in a header so that only the
// program links the two windows' libraries together.
#pragma once

#include "ui/main/eventlogform.h"
#include "ui/main/mainform.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/reading/readarticleform.h"

#include "core/windowhooks.h"
#include "platform/threads.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <memory>

class TMainReadWindowHost : public IReadWindowHost {
public:
    // The status bar's panels after the first: 1 the key sequence, 2 "Working...".
    void SetStatusPanel(int panel, const QString &text) override
    {
        if (!MainForm || panel < 1 || panel > 2)
            return;
        QStatusBar *bar = MainForm->statusBar();
        for (int i = 1; i <= 2; ++i) {
            const QString name = QStringLiteral("StatusPanel%1").arg(i);
            if (!bar->findChild<QLabel *>(name)) {
                auto *label = new QLabel;
                label->setObjectName(name);
                label->setTextFormat(Qt::PlainText);
                bar->addPermanentWidget(label);
            }
        }
        bar->findChild<QLabel *>(QStringLiteral("StatusPanel%1").arg(panel))->setText(text);
    }
    void Connect() override
    {
        if (MainForm && MainForm->SessionConnectAction->isEnabled())
            MainForm->SessionConnectActionExecute();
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
        if (MainForm && MainForm->IconTaskBar1 && MainForm->IconTaskBar1->isVisible())
            MainForm->IconTaskBar1->hide();
    }
    QMdiArea *MdiArea() override { return MainForm ? MainForm->MdiArea() : nullptr; }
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
            if (!mShown) {
                mShown = true;
                mForm->ApplySettings();
            }
            break;
        case WM_APPLYSETTINGS:
            mForm->ApplySettings();
            break;
        case WM_SERVERCONNECTED:
            Connected(true);
            break;
        case WM_SERVERDISCONNECTED:
            Connected(false);
            mForm->ResetReading();
            break;
        default:
            break;
        }
        return false;
    }

    // The reading window's menus join the main window's menu bar while the reading window
    // is the active document, in the order of their merge groups.
    void MergeMenus(QMdiSubWindow *active)
    {
        if (!mForm || !MainForm)
            return;
        const bool merge = active && active->widget() == mForm;
        QMenuBar *bar = MainForm->menuBar();
        const QList<QMenu *> menus = mForm->MergedMenus();
        for (QMenu *menu : menus) {
            bar->removeAction(menu->menuAction());
            mForm->menuBar()->removeAction(menu->menuAction());
        }
        for (QMenu *menu : menus) {
            if (!merge) {
                mForm->menuBar()->addMenu(menu);
                continue;
            }
            const int group = menu->property("mergeGroup").toInt();
            QAction *before = nullptr;
            for (QAction *action : bar->actions()) {
                if (action->menu() && action->menu()->property("mergeGroup").toInt() > group) {
                    before = action;
                    break;
                }
            }
            bar->insertMenu(before, menu);
        }
        mForm->menuBar()->setVisible(!merge);
    }

    // The commands that need a connection follow it.
    void Connected(bool state)
    {
        mForm->SetConnected(state);
        for (const char *name : {"MarkCommentsReadAction", "WriteNewTextAction", "WriteLetterAction",
                                 "FollowUpTextAction", "PrivateReplyToTextAction", "AddFootnoteAction",
                                 "DebugAutoReadAction"})
            mForm->Action(name)->setEnabled(state);
        mForm->MergedMenus().last()->setEnabled(state);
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
    QObject::connect(MainForm->MdiArea(), &QMdiArea::subWindowActivated, follower,
                     [follower](QMdiSubWindow *active) { follower->MergeMenus(active); });
    follower->MergeMenus(MainForm->MdiArea()->activeSubWindow());
    follower->Connected(MainForm->Connected());
    return true;
}
