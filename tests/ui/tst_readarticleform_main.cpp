// The reading window inside the main window: made by the main window's factory, in its
// document area, its menus merged while it is the active document, the commands that need
// a connection following it, the status-bar panels, settings applied when the main window
// shows, pinning out of the document area and back.
#include "ui/reading/readarticlemainwindow.h"
#include "ui/reading/articleformviewform.h"
#include "core/lyskomregistryconfiguration.h"
#include "ui/main/statusbar.h"
#include "ui/main/commandregistry.h"
#include "ui/reading/viewcommands.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writewindows.h"

#include "core/globals.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QtTest>

// Where the automatic log-on is started from.
enum class Start { AtFirstShow, BeforeFirstShow, DropDown };

class TestReadArticleFormMain : public QObject {
    Q_OBJECT

    static QString panel(int i)
    {
        return MainForm->StatusBar1->PanelText(i);
    }

    static QStringList lastMenus(QMenuBar *bar, int n)
    {
        QStringList texts;
        const QList<QAction *> actions = bar->actions();
        for (qsizetype i = qMax<qsizetype>(0, actions.size() - n); i < actions.size(); ++i)
            texts.append(actions[i]->text());
        return texts;
    }

    static QMdiSubWindow *subWindowOf(QWidget *widget)
    {
        for (QMdiSubWindow *sub : MainForm->MdiArea()->subWindowList()) {
            if (sub->widget() == widget)
                return sub;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { InitializeCoreModule(); }
    void cleanupTestCase() { FinalizeCoreModule(); }

    void insideTheMainWindow()
    {
        Platform::resetShutdownState();
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(form);
        QVERIFY(subWindowOf(form));
        form->CurrentConf = 77;
        QCOMPARE(Core::ReadingWindow()->CurrentConference(), 77);
        form->CurrentConf = 0;

        QVERIFY(!form->MainView);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(form->MainView);

        // Merged while active, the window's own again when another document is active.
        main->MdiArea()->setActiveSubWindow(subWindowOf(form));
        // Each in its merge group: "O&nline" (8) between "&View" (3) and "&Actions" (50).
        QCOMPARE(lastMenus(main->menuBar(), 8), (QStringList{"&Session", "&Edit", "&View", "O&nline", "&Actions",
                                                             "&Tools", "&Windows", "&Help"}));
        QVERIFY(form->menuBar()->isHidden());
        main->MdiArea()->setActiveSubWindow(subWindowOf(EventLogForm));
        QCOMPARE(lastMenus(form->menuBar(), 3), (QStringList{"&Edit", "&View", "&Actions"}));
        QVERIFY(!main->menuBar()->actions().contains(form->MergedMenus().first()->menuAction()));

        QVERIFY(!form->MergedMenus().last()->isEnabled());
        QVERIFY(!form->Action("WriteNewTextAction")->isEnabled());
        // The socket opening alone enables nothing; the log-on's end does, and the session's
        // end disables every reading command again.
        QCoreApplication::postEvent(main, new Platform::WindowMessageEvent(WM_SERVERCONNECTED));
        QTest::qWait(50);
        QVERIFY(!form->MergedMenus().last()->isEnabled());
        main->SetConnected(true);
        QVERIFY(form->MergedMenus().last()->isEnabled());
        QVERIFY(form->Action("WriteNewTextAction")->isEnabled());
        QVERIFY(form->Action("Readglobaltextnr1")->isEnabled());
        QCoreApplication::postEvent(main, new Platform::WindowMessageEvent(WM_SERVERDISCONNECTED));
        QTRY_VERIFY(!form->MergedMenus().last()->isEnabled());
        QVERIFY(!form->Action("Readglobaltextnr1")->isEnabled());
        QVERIFY(!form->Action("WriteNewTextAction")->isEnabled());

        QVERIFY(form->BeginBusy());
        QCOMPARE(panel(2), QStringLiteral("Working..."));
        QVERIFY(!form->BeginBusy());
        form->EndBusy();
        QCOMPARE(panel(2), QString());
        QVERIFY(form->KeyTyped('\xe5'));
        QCOMPARE(panel(1), QStringLiteral("\u00e5"));
        QVERIFY(form->KeyTyped(27));
        QCOMPARE(panel(1), QString());

        // A write window opened over the maximised reading window: once it is closed the
        // reading window is maximised again and has the keyboard.
        QVERIFY(subWindowOf(form)->isMaximized());
        TWriteTextForm *writer = Ui::OpenWriteWindow(Core::TWriteRequest());
        QVERIFY(Platform::waitLocallyUntil([&] { return !writer->ThreadRunning; }, 10000));
        main->MdiArea()->setActiveSubWindow(subWindowOf(writer));
        writer->WriteTextEdit->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() == static_cast<QWidget *>(writer->WriteTextEdit));
        // The second panel shows the write window's caret while it is open, and nothing after.
        writer->WriteTextEdit->setPlainText(QStringLiteral("ab\ncde"));
        writer->WriteTextEdit->moveCursor(QTextCursor::End);
        QCOMPARE(panel(1), QStringLiteral("1:3"));
        writer->WriteTextEdit->clear();
        QCOMPARE(panel(1), QStringLiteral("0:0"));
        QVERIFY(writer->close());
        QTRY_COMPARE(panel(1), QString());
        QTRY_VERIFY(!subWindowOf(writer));
        QTRY_VERIFY(QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(subWindowOf(form)->isMaximized());
        QCOMPARE(main->MdiArea()->activeSubWindow(), subWindowOf(form));

        // Unpinned from a frame larger than the screen and partly above it: the window
        // comes out whole on the screen, title bar first.
        main->setGeometry(-40, -300, 3000, 2400);
        QTRY_VERIFY(form->width() > main->screen()->availableGeometry().width());
        form->PinReadForm();
        QVERIFY(form->isWindow());
        QTRY_VERIFY(!subWindowOf(form));
        const QRect screen = form->screen()->availableGeometry();
        QVERIFY2(screen.contains(form->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(form->frameGeometry().x()).arg(form->frameGeometry().y())
                                .arg(form->frameGeometry().width()).arg(form->frameGeometry().height())));
        form->PinReadForm();
        QVERIFY(subWindowOf(form));
        QVERIFY(form->IsPinned());

        QVERIFY(main->close());
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
    }

    // The views' commands and the reading window's host reach the main window's actions and
    // the command registry; what has no handler is not available.
    void commandsReachTheMainWindow()
    {
        Platform::resetShutdownState();
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(form);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QList<QPair<QByteArray, int>> ran;
        const auto fake = [&ran](const QByteArray &name) {
            Ui::RegisterCommand(name, [&ran, name](int32_t number) { ran.append({name, number}); });
        };
        fake(Ui::Commands::GoToConference);
        fake(Ui::Commands::SetUnread);
        fake(Ui::Commands::ConferenceProperties);
        fake(Ui::Commands::ShowConfStatistics);
        main->SetConnected(true);

        // A followed conference link, the host's commands, and the statistics key command
        // through the main window's action.
        QVERIFY(ViewCommands()->Available("GoToConf"));
        ViewCommands()->GoToConference(42);
        ReadWindowHost()->RunCommand(Ui::Commands::SetUnread, 9);
        ReadWindowHost()->ConferenceProperties(5);
        ReadWindowHost()->RunCommand(Ui::Commands::ShowConfStatistics, 11);
        ViewCommands()->ConfProperties(6);
        QCOMPARE(ran, (QList<QPair<QByteArray, int>>{{Ui::Commands::GoToConference, 42},
                                                      {Ui::Commands::SetUnread, 9},
                                                      {Ui::Commands::ConferenceProperties, 5},
                                                      {Ui::Commands::ShowConfStatistics, 11},
                                                      {Ui::Commands::ConferenceProperties, 6}}));
        // Without its handler the command is not available and the link does nothing.
        Ui::RegisterCommand(Ui::Commands::GoToConference, {});
        QVERIFY(!ViewCommands()->Available("GoToConf"));
        QVERIFY(!ViewCommands()->Available("TextProperties"));
        ViewCommands()->GoToConference(43);
        QCOMPARE(ran.size(), 5);
        // The conference list's pop-up follows too.
        QVERIFY(form->Action("SetUnreadAction")->isEnabled());
        QVERIFY(!form->Action("Joinconference1")->isEnabled());

        // The reformat check mark is the reading window's.
        form->Action("ReformatTextAction")->setChecked(true);
        QVERIFY(ViewCommands()->ReformatText());
        form->Action("ReformatTextAction")->setChecked(false);
        QVERIFY(!ViewCommands()->ReformatText());

        main->SetConnected(false);
        QVERIFY(!ViewCommands()->Available("ConfProperties"));
        for (const char *name : {Ui::Commands::SetUnread, Ui::Commands::ConferenceProperties,
                                 Ui::Commands::ShowConfStatistics})
            Ui::RegisterCommand(name, {});
        QVERIFY(main->close());
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        RegisterViewCommands(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
    }

    // F7 shows the text again as reformatted and keeps the classic view's log, where the
    // user messages no chat window took are the only record; the view's menus carry the
    // main window's captions; after a box another window opened, the reading window that
    // comes to the front has the keyboard in its view.
    void viewKeepsItsLogAndKeyboard()
    {
        Platform::resetShutdownState();
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(form);
        RegistryConfiguration->WriteString("ReadingViewStyle", "1");
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(form->MainView);
        QVERIFY(form->MainView->inherits("TArticleViewForm"));
        form->MainView->ShowNamedUserMessage("Hello there", 6, "Alice", 0, "Everyone", QDateTime::currentDateTime());
        QCoreApplication::sendPostedEvents();
        form->ShownTexts = {4711};
        QString before;
        form->MainView->GetPlainText(before);
        QVERIFY(before.contains(QStringLiteral("From [6] Alice to [0] Everyone\nHello there")));
        form->Action("ReformatTextAction")->trigger();
        QString after;
        form->MainView->GetPlainText(after);
        QVERIFY(after.contains(QStringLiteral("From [6] Alice to [0] Everyone\nHello there")));
        QVERIFY(after.contains(QStringLiteral("\n4711\n")));
        form->Action("ReformatTextAction")->trigger();

        // The captions of the main window's actions.
        RegistryConfiguration->WriteString("ReadingViewStyle", "0");
        form->ApplySettings();
        auto *view = qobject_cast<TArticleFormViewForm *>(form->MainView);
        QVERIFY(view);
        emit view->ConfPopupMenu->aboutToShow();
        const QList<QAction *> items = view->ConfPopupMenu->actions();
        const QList<const char *> names{"CopyConfNumberAction", "CopyConfNameAction", "ViewPresentationAction",
                                        "ViewFAQAction", "ConfStatAction", "GoToConfAction", "ConfPropertiesAction"};
        QCOMPARE(items.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(items[i]->text(), main->Action(names[i])->text());

        // Another document has the keyboard, a box opens and closes, the reading window comes
        // to the front.
        auto *other = new QLineEdit;
        QMdiSubWindow *sub = main->MdiArea()->addSubWindow(other);
        sub->show();
        main->MdiArea()->setActiveSubWindow(sub);
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(other));
        {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Ombrel"), QStringLiteral("No such text"),
                            QMessageBox::Ok, main);
            QTimer::singleShot(100, &box, &QDialog::accept);
            box.exec();
        }
        main->ActivateReadingWindow();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->MainView->MainEdit));
        // The same when the reading window was the active document all along.
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(other));
        main->MdiArea()->setActiveSubWindow(subWindowOf(form));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->MainView->MainEdit));
        delete sub;

        QVERIFY(main->close());
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        RegisterViewCommands(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
    }

    // The program shows the main window first and makes the windows inside it after the
    // first frame (unless the automatic log-on needs them first). Either way the reading
    // window comes up the same: its settings applied, the active and maximised document,
    // its menus merged, the keyboard in it; and it follows a connection made later.
    void madeBeforeOrAfterTheFirstShow_data()
    {
        QTest::addColumn<bool>("afterFirstShow");
        QTest::newRow("before the first show") << false;
        QTest::newRow("after the first frame") << true;
    }
    void madeBeforeOrAfterTheFirstShow()
    {
        QFETCH(bool, afterFirstShow);
        Platform::resetShutdownState();
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateMainWindow();
        TReadArticleForm *form = nullptr;
        const auto documents = [main, &form] {
            Ui::CreateDocumentWindows(main);
            QVERIFY(ActivateReadArticleForm());
            form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        };
        if (!afterFirstShow)
            documents();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        if (afterFirstShow) {
            QVERIFY(!ReadArticleForm);
            documents();
        }
        QVERIFY(form);
        QVERIFY(form->MainView);
        QVERIFY(subWindowOf(form)->isMaximized());
        QTRY_COMPARE(main->MdiArea()->activeSubWindow(), subWindowOf(form));
        QCOMPARE(lastMenus(main->menuBar(), 8), (QStringList{"&Session", "&Edit", "&View", "O&nline", "&Actions",
                                                             "&Tools", "&Windows", "&Help"}));
        QTRY_VERIFY(QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!form->Action("WriteNewTextAction")->isEnabled());
        main->SetConnected(true);
        QVERIFY(form->Action("WriteNewTextAction")->isEnabled());
        main->SetConnected(false);

        QVERIFY(main->close());
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
    }

    // The automatic log-on starts on the next pass of the event loop once its flag is set,
    // from the command line as the main window is first shown or from the connect
    // drop-down, and Connect runs once; no tick of the main window's timer comes meanwhile.
    // The program reads the command line before the first show: a valid configuration's
    // log-on starts then (Connect runs at once), one with an invalid name waits for the
    // window (its box comes after it), and the first show reads the command line no more.
    void autoLogonWithoutATick_data()
    {
        QTest::addColumn<Start>("start");
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QByteArray>("said");
        const QByteArray failed("Failed to connect");
        QTest::newRow("command line") << Start::AtFirstShow << QStringLiteral("Auto") << failed;
        QTest::newRow("command line before the first show") << Start::BeforeFirstShow << QStringLiteral("Auto")
                                                            << failed;
        QTest::newRow("invalid name before the first show")
            << Start::BeforeFirstShow << QStringLiteral("a/b")
            << QByteArray("\"a/b\" is not a valid configuration name: it may not contain \"/\" or \"\\\".");
        QTest::newRow("connect drop-down") << Start::DropDown << QStringLiteral("Auto") << failed;
    }

    void autoLogonWithoutATick()
    {
        QFETCH(Start, start);
        QFETCH(QString, configuration);
        QFETCH(QByteArray, said);
        // Nothing listens on port 1: the log-on's "Failed to connect" shows that Connect ran.
        TLyskomRegistryConfiguration store;
        store.SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath("Auto"));
        store.WriteString("Server", "::1");
        store.WriteString("Port", "1");
        store.WriteString("User", "auto user");
        store.WriteString("SavePwd", "1");
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptKind::Message, Core::PromptResult::Ok);
        Core::SetPrompts(prompts);

        Platform::resetShutdownState();
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(form);
        main->Timer1->setInterval(3600 * 1000);
        if (start == Start::AtFirstShow) {
            // As "-a -c Auto" leaves them when the window is first shown.
            AutoLogon = true;
            AutoLogonProfile = configuration;
        } else if (start == Start::BeforeFirstShow) {
            main->ReadCommandLine({QStringLiteral("-a"), QStringLiteral("-c"), configuration}, true);
            const bool valid = configuration == QLatin1String("Auto");
            QCOMPARE(!main->SessionConnectAction->isEnabled(), valid);
            QCOMPARE(AutoLogon, !valid);
            if (!valid)
                QCOMPARE(prompts->asked().size(), 0);
        }
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        if (start == Start::DropDown) {
            QCOMPARE(form->ConnectMenuCaptions(), QList<QByteArray>{"Auto"});
            form->ConnectItemClick("Auto");
        }
        QTRY_COMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked().first().kind, Core::PromptKind::Message);
        QCOMPARE(prompts->asked().first().text, said);
        QVERIFY(!AutoLogon);
        QCOMPARE(main->Tick(), 0);
        QVERIFY(main->Timer1->isActive());
        QTRY_VERIFY(main->SessionConnectAction->isEnabled());
        QVERIFY(!main->SessionDisconnectAction->isEnabled());
        QTest::qWait(50);
        QCOMPARE(prompts->asked().size(), 1);

        QVERIFY(main->close());
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
        Core::SetPrompts(nullptr);
        AutoLogonProfile.clear();
        QVERIFY(store.DeleteConfiguration("Auto"));
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
    // No keyring: a saved password is never found.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QApplication app(argc, argv);
    TestReadArticleFormMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readarticleform_main.moc"
