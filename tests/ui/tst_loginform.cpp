// The log-on windows headless: the log-on dialog's fields from the configurations, the host
// list's default and its refusals, the host properties, the choose-name dialog's filter,
// images, choice and sorting, the new-account hints, the presentation prompt's setting, and
// the progress window's life.
#include "ui/logon/choosenameform.h"
#include "ui/logon/connectingform.h"
#include "ui/logon/loginform.h"
#include "ui/logon/logondialogs.h"
#include "ui/logon/newuserform.h"
#include "ui/logon/nopresentationform.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/logon.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "ui/main/windowprompts.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QApplication>
#include <QTimer>
#include <QtTest>

namespace {

bool shiftUp() { return false; }
bool shiftDown() { return true; }

// The names recordProperties was called with, in call order; init empties it so that a case sees
// its own calls.
QList<QByteArray> openedProperties;
// Takes the place of the host properties dialog. It returns at once, so AddConfiguration does not
// wait for a user.
int recordProperties(const QByteArray &name, QWidget *)
{
    openedProperties.append(name);
    return 1;
}

// Gives the caller a configuration object of its own for one key, with the empty name used for the
// root. Cases read and write settings through it, so the key of the shared RegistryConfiguration
// stays where it was and can itself be checked.
std::unique_ptr<TLyskomRegistryConfiguration> configurationOf(const QByteArray &name)
{
    auto c = std::make_unique<TLyskomRegistryConfiguration>();
    c->SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(name));
    return c;
}

// Collects one column's texts from top to bottom as the list holds them, so one comparison checks
// both the contents and the order after sorting or filtering.
QStringList column(QTreeWidget *view, int c)
{
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        texts.append(view->topLevelItem(i)->text(c));
    return texts;
}

} // namespace

// Every case runs on the same core module, which is started once, but with an emptied settings
// file, the shared key back at the root and new scripted prompts. A case that needs certain
// answers, or real windows, puts in its own prompts.
class TestLoginForm : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;

private slots:
    void initTestCase()
    {
        // Has to come before the core module starts, so that settings are kept in the temporary
        // directory and not in the user's own file. init and hostProperties build the path of the
        // file from the same directory.
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        // No keyring in this test: saved passwords are not found.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        InitializeCoreModule();
    }

    void init()
    {
        // Every case starts from an empty settings file.
        QFile::remove(mConfigHome.path() + "/Nostel/Ombrel.ini");
        // The shared configuration object outlives a case, and emptying the file does not move its
        // key.
        RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::RootKeyPath);
        openedProperties.clear();
        // A static hook: with the real dialog in place, hostList would stop at its first
        // AddConfiguration.
        TConfigListForm::OpenHostProperties = &recordProperties;
        // Keeps questions away from the screen; a case that counts or answers prompts installs an
        // object it can reach.
        Core::SetPrompts(std::make_shared<Core::ScriptedPrompts>());
    }

    // Qt Test calls this also after a failed comparison has left the case early, so prompts do not
    // leak into the next one.
    void cleanup() { Core::SetPrompts(nullptr); }

    void cleanupTestCase() { FinalizeCoreModule(); }

    // The fields show the configuration the list shows: the default one's own values (a
    // value it lacks from the root), whatever key the shared configuration points at, and
    // the only entry's when there is no default; choosing an entry loads its values and
    // leaves the shared key where it was.
    void loginFields()
    {
        const std::unique_ptr<TLyskomRegistryConfiguration> root = configurationOf("");
        root->WriteString("Server", "root.example");
        // User is written to the root alone. Home and Work lack it, so "Root User" in the form
        // shows the fallback, while Server is in all three and shows that a configuration's own
        // value wins.
        root->WriteString("User", "Root User");
        root->WriteString("DefaultConfiguration", "Work");
        for (const QByteArray name : {"Home", "Work"}) {
            const auto c = configurationOf(name);
            c->WriteString("Server", name.toLower() + ".example");
            c->WriteString("Port", "4000");
            c->WriteString("UseProxy", "1");
            c->WriteString("ProxyServer", "proxy." + name.toLower());
        }

        // Set before the form is made, so that the form sees Shift as released and keeps the
        // invisible check box hidden.
        TLoginForm::ShiftHeld = &shiftUp;
        TLoginForm form;
        form.show();
        QCOMPARE(form.CfgComboBox->count(), 2);
        QCOMPARE(form.CfgComboBox->currentText(), QStringLiteral("Work"));
        // The default is Work, so its "work.example" is shown, not the root's "root.example".
        QCOMPARE(form.HostEdit->text(), QStringLiteral("work.example"));
        QCOMPARE(form.PortEdit->text(), QStringLiteral("4000"));
        QCOMPARE(form.ProxyHostEdit->text(), QStringLiteral("proxy.work"));
        QCOMPARE(form.UserEdit->text(), QStringLiteral("Root User"));
        // No keyring can be reached, so no saved password turns up in the field.
        QCOMPARE(form.PwdEdit->text(), QString());
        QVERIFY(form.ProxyHostEdit->isEnabled());
        QVERIFY(!form.InvisibleCheckBox->isVisible());
        // The form's Fields and LoginInfoFromDialog must agree on the field names; this takes one
        // value through both.
        QCOMPARE(Core::LoginInfoFromDialog(form.Fields()).Server, QByteArray("work.example"));

        // After an interactive log-on with "Home" the list still shows the default, and so
        // do the fields.
        RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath("Home"));
        {
            // A second form beside the first. Showing it must neither follow the shared key, now
            // at Home, nor move it.
            TLoginForm again;
            again.show();
            QCOMPARE(again.CfgComboBox->currentText(), QStringLiteral("Work"));
            QCOMPARE(again.HostEdit->text(), QStringLiteral("work.example"));
            QCOMPARE(RegistryConfiguration->GetKey(), TLyskomRegistryConfiguration::ConfigurationKeyPath("Home"));
        }
        RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::RootKeyPath);

        const int home = form.CfgComboBox->findText(QStringLiteral("Home"));
        form.CfgComboBox->setCurrentIndex(home);
        // Setting the index from code does not send the combo box's activated signal, which is
        // kept for a user's choice, so the loading of the values is called directly.
        form.ChooseConfiguration(home);
        QCOMPARE(form.HostEdit->text(), QStringLiteral("home.example"));
        QCOMPARE(form.PortEdit->text(), QStringLiteral("4000"));
        QCOMPARE(form.ProxyHostEdit->text(), QStringLiteral("proxy.home"));
        QVERIFY(form.UseProxyCheckBox->isChecked());
        QVERIFY(form.ProxyHostEdit->isEnabled());
        QCOMPARE(form.UserEdit->text(), QStringLiteral("Root User"));
        QCOMPARE(RegistryConfiguration->GetKey(), TLyskomRegistryConfiguration::RootKeyPath);

        // Typed values must win over the loaded ones: "Me" replaces the root's "Root User" in the
        // result, while server, port and proxy still come from Home.
        form.UserEdit->setText(QStringLiteral("Me"));
        form.PwdEdit->setText(QStringLiteral("secret"));
        form.IsNumberCheckBox->setChecked(true);
        const LKLoginInfo info = Core::LoginInfoFromDialog(form.Fields());
        QCOMPARE(info.Configuration, QByteArray("Home"));
        QCOMPARE(info.Server, QByteArray("home.example"));
        QCOMPARE(info.Port, QByteArray("4000"));
        QCOMPARE(info.ProxyServer, QByteArray("proxy.home"));
        QCOMPARE(info.User, QByteArray("Me"));
        QCOMPARE(info.Pwd, QByteArray("secret"));
        QCOMPARE(info.IsNumber, true);
        QCOMPARE(info.UseProxy, true);
        QCOMPARE(info.Invisible, false);

        // The only configuration, no default: its values, not the root's.
        root->WriteString("DefaultConfiguration", "");
        // Leaves Home as the single entry. Its "home.example" must then be shown, although the
        // root has a Server value as well.
        configurationOf("")->DeleteConfiguration("Work");
        {
            TLoginForm only;
            only.show();
            QCOMPARE(only.CfgComboBox->count(), 1);
            QCOMPARE(only.CfgComboBox->currentText(), QStringLiteral("Home"));
            QCOMPARE(only.HostEdit->text(), QStringLiteral("home.example"));
            QCOMPARE(only.PortEdit->text(), QStringLiteral("4000"));
        }

        // With Shift held the check box appears, but it must still start unchecked: holding the
        // key offers an invisible log-on and does not choose it.
        TLoginForm::ShiftHeld = &shiftDown;
        TLoginForm shifted;
        shifted.show();
        QVERIFY(shifted.InvisibleCheckBox->isVisible());
        QVERIFY(!shifted.InvisibleCheckBox->isChecked());
        // The hook is static and outlives this form, so it is put back for the forms of later
        // cases.
        TLoginForm::ShiftHeld = &shiftUp;
    }

    // The interactive log-on points the registry configuration at the chosen subkey; a name
    // with a path separator is refused.
    void getLoginInfo()
    {
        // The scripted answers are used up in the order they were added, one for each GetLoginInfo
        // call below: "Work" is accepted and gives 1, "a/b" is refused and gives 2, and the
        // cancelled dialog gives 2 as well.
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        LKLoginInfo chosen;
        chosen.Configuration = "Work";
        chosen.User = "Me";
        prompts->addAnswer(Core::PromptResult::Ok, {}, Core::LoginInfoToDialog(chosen));
        chosen.Configuration = "a/b";
        prompts->addAnswer(Core::PromptResult::Ok, {}, Core::LoginInfoToDialog(chosen));
        prompts->addAnswer(Core::PromptResult::Cancel);
        LKLoginInfo info;
        QCOMPARE(GetLoginInfo(info), 1);
        QCOMPARE(info.User, QByteArray("Me"));
        // The key path joins the root and the name with a backslash, so a separator inside a name
        // would point at some other key.
        QCOMPARE(RegistryConfiguration->GetKey(), TLyskomRegistryConfiguration::RootKeyPath + "\\Work");
        QCOMPARE(GetLoginInfo(info), 2);
        QCOMPARE(GetLoginInfo(info), 2);
        RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::RootKeyPath);
    }

    // An automatic log-on with a name that cannot be a configuration's says so and asks
    // for no password.
    void automaticLogOnInvalidName_data()
    {
        // Both separators are tried, since either one makes a name unusable.
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }
    void automaticLogOnInvalidName()
    {
        QFETCH(QString, name);
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        // GetLoginInfo takes its input from these two globals, not from an argument. It must clear
        // AutoLogon even when it refuses the name, as checked below.
        AutoLogon = true;
        AutoLogonProfile = name;
        LKLoginInfo info;
        QCOMPARE(GetLoginInfo(info), 2);
        QCOMPARE(AutoLogon, false);
        const QList<Core::PromptRequest> asked = prompts->asked();
        // Exactly one request, and a message: this is what shows that no password was asked for.
        // The count is checked before the list is indexed.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].kind, Core::PromptKind::Message);
        QCOMPARE(asked[0].caption, QByteArray("Ombrel"));
        QCOMPARE(asked[0].text, "\"" + name.toUtf8()
                                    + "\" is not a valid configuration name: it may not contain \"/\" or \"\\\".");
        // The refusal must come before the shared key is moved.
        QCOMPARE(RegistryConfiguration->GetKey(), TLyskomRegistryConfiguration::RootKeyPath);
    }

    // The automatic log-on takes the configuration's values and only starts reading the
    // saved password: the window thread asks nothing and waits for no keyring (the log-on
    // takes the read, or asks, once connected).
    void automaticLogOn()
    {
        const auto c = configurationOf("Auto");
        c->WriteString("Server", "auto.example");
        c->WriteString("Port", "4894");
        c->WriteString("User", "Auto User");
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        AutoLogon = true;
        AutoLogonProfile = QStringLiteral("Auto");
        LKLoginInfo info;
        // Values left over from an earlier log-on. Pwd must come back empty and Invisible false,
        // while IsNumber is expected to be true afterwards.
        info.Pwd = "stale";
        info.IsNumber = true;
        info.Invisible = true;
        QCOMPARE(GetLoginInfo(info), 1);
        QCOMPARE(AutoLogon, false);
        QCOMPARE(prompts->asked().size(), 0);
        // Unlike the interactive log-on, which leaves the shared key at the chosen configuration,
        // the automatic one leaves it at the root and names the configuration in info.
        QCOMPARE(RegistryConfiguration->GetKey(), TLyskomRegistryConfiguration::RootKeyPath);
        QCOMPARE(info.Configuration, QByteArray("Auto"));
        QCOMPARE(info.Server, QByteArray("auto.example"));
        QCOMPARE(info.Port, QByteArray("4894"));
        QCOMPARE(info.User, QByteArray("Auto User"));
        QCOMPARE(info.Pwd, QByteArray());
        // The started read is handed on in SavedPassword while Pwd stays empty. It is set here
        // even though no keyring can be reached, so having it does not mean that a password was
        // found.
        QVERIFY(info.SavedPassword);
        QCOMPARE(info.IsNumber, true);
        QCOMPARE(info.Invisible, false);
    }

    // Takes the host list through adding, refusing, choosing a default and removing, and checks
    // both the stored settings and the rows after each step. The steps build on each other, so
    // their order matters.
    void hostList()
    {
        TConfigListForm form;
        form.show();
        QCOMPARE(form.ListView1->topLevelItemCount(), 0);
        QVERIFY(!form.RemoveButton->isEnabled());

        form.AddConfiguration("First");
        form.AddConfiguration("Second");
        QCOMPARE(openedProperties, (QList<QByteArray>{"First", "Second"}));
        // The first configuration added becomes the default by itself, and the second one does not
        // take its place.
        QCOMPARE(configurationOf("")->ReadString("DefaultConfiguration", ""), QByteArray("First"));
        QCOMPARE(column(form.ListView1, 0), (QStringList{"First", "Second"}));
        // The icon in column 0 marks the default, so one row has it and the other has none.
        QVERIFY(!form.ListView1->topLevelItem(0)->icon(0).isNull());
        QVERIFY(form.ListView1->topLevelItem(1)->icon(0).isNull());

        // New prompts, so that asked() counts the two refusals below and nothing else.
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        form.AddConfiguration("a/b");
        form.AddConfiguration("a\\b");
        QCOMPARE(prompts->asked().size(), 2);
        QCOMPARE(prompts->asked()[0].text, QByteArray(InvalidConfigurationNameText));
        QCOMPARE(form.ListView1->topLevelItemCount(), 2);

        form.ListView1->topLevelItem(1)->setSelected(true);
        QVERIFY(form.DefaultButton->isEnabled());
        form.MakeSelectedDefault();
        QCOMPARE(configurationOf("")->ReadString("DefaultConfiguration", ""), QByteArray("Second"));
        // Selected again, so that RemoveSelected has its row whatever MakeSelectedDefault did to
        // the list and its selection.
        form.ListView1->topLevelItem(1)->setSelected(true);
        form.RemoveSelected();
        // Removing the default clears the setting and does not pass it on to First, whose row
        // therefore stays without an icon.
        QCOMPARE(configurationOf("")->ReadString("DefaultConfiguration", ""), QByteArray());
        QCOMPARE(column(form.ListView1, 0), QStringList{"First"});
        QVERIFY(form.ListView1->topLevelItem(0)->icon(0).isNull());
    }

    // The form works on the configuration object it is given, which belongs to the test. That
    // object is declared first, so it is destroyed after the form.
    void hostProperties()
    {
        const auto c = configurationOf("Props");
        THostConfigForm form(c.get(), "Props");
        form.show();
        // Nothing is stored under "Props" yet, so the fields show the built-in host and port.
        QCOMPARE(form.HostEdit->text(), QString::fromLatin1(DefaultServerHost));
        QCOMPARE(form.PortEdit->text(), QStringLiteral("4894"));
        QVERIFY(!form.ProxyServerEdit->isEnabled());
        const QList<QAction *> servers = form.ServerMenu->actions();
        QCOMPARE(servers.size(), 9);
        QCOMPARE(servers[1]->text(), QStringLiteral("LysLysKOM"));
        // Picking a server from the menu fills in both host and port. The index counts the menu's
        // actions in order, so adding an entry before this one shifts it.
        servers[1]->trigger();
        QCOMPARE(form.HostEdit->text(), QStringLiteral("lyslyskom.lysator.liu.se"));
        QCOMPARE(form.PortEdit->text(), QStringLiteral("4894"));
        form.NameEdit->setText(QStringLiteral("Someone"));
        form.PwdEdit->setText(QStringLiteral("never-in-the-file"));
        // click sends the clicked signal as a user's press would, which setChecked does not.
        form.EnableProxyCheckBox->click();
        QVERIFY(form.ProxyServerEdit->isEnabled());
        form.Store();
        QCOMPARE(c->ReadString("Server", ""), QByteArray("lyslyskom.lysator.liu.se"));
        QCOMPARE(c->ReadString("User", ""), QByteArray("Someone"));
        QCOMPARE(c->ReadString("UseProxy", ""), QByteArray("1"));
        // Saving the password was not asked for, so the stored flag is "0" and the password must
        // stay out of the settings.
        QCOMPARE(c->ReadString("SavePwd", ""), QByteArray("0"));
        // Reads the raw file, not one named value, so the password is found under whatever key it
        // might have been written.
        QFile file(mConfigHome.path() + "/Nostel/Ombrel.ini");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("never-in-the-file"));
    }

    // Covers the list of matches when a name fits several: icons, sorting, filtering and the
    // number handed back in ChosenNumber.
    void chooseName()
    {
        // The membership goes into a shared cache. A new generation is started before and after,
        // to keep this case apart from the others.
        StartNewSessionGeneration();
        auto member = std::make_shared<TLyskomMembership>();
        // The same number as "alpha forum" below, which is what makes that row count as a
        // membership.
        member->mConfNo = 10;
        PutMembership(member);
        TChooseNameForm form;
        // The last value is the number shown in column 5. With 9, 10 and 100 a sort by text would
        // give 10, 100, 9, so the checks below can tell it from a sort by number.
        form.Matches = {{"alpha forum", true, false, false, false, 10},
                        {"Beta Person", false, false, false, true, 9},
                        {"Closed ALPHA", true, false, false, false, 100}};
        form.show();
        QCOMPARE(column(form.ConfListView, 0), (QStringList{"alpha forum", "Beta Person", "Closed ALPHA"}));
        QVERIFY(!form.ConfListView->topLevelItem(0)->icon(0).isNull()); // member, though closed
        QVERIFY(form.ConfListView->topLevelItem(1)->icon(0).isNull());
        QVERIFY(!form.ConfListView->topLevelItem(2)->icon(0).isNull());
        // Having an icon is not enough: the member's closed conference must look different from
        // the one the user is not a member of.
        QVERIFY(form.ConfListView->topLevelItem(0)->icon(0).cacheKey()
                != form.ConfListView->topLevelItem(2)->icon(0).cacheKey());

        // The first sort on a column is ascending and a second one on the same column reverses it.
        // Going to another column starts ascending again.
        form.SortBy(5);
        QCOMPARE(column(form.ConfListView, 5), (QStringList{"9", "10", "100"}));
        form.SortBy(5);
        QCOMPARE(column(form.ConfListView, 5), (QStringList{"100", "10", "9"}));
        form.SortBy(0);
        // Upper and lower case sort together; by character code "alpha forum" would come last,
        // after both capitals.
        QCOMPARE(column(form.ConfListView, 0), (QStringList{"alpha forum", "Beta Person", "Closed ALPHA"}));

        // The filter ignores case and matches anywhere in the name, so both "alpha forum" and
        // "Closed ALPHA" remain, still in their sorted order.
        form.FilterEdit->setText(QStringLiteral("ALPHA"));
        QCOMPARE(column(form.ConfListView, 5), (QStringList{"10", "100"}));
        // No row was picked by hand, and the first one listed, number 10, is taken.
        form.TakeChoice();
        QCOMPARE(form.ChosenNumber, 10);
        form.FilterEdit->setText(QStringLiteral("nothing like it"));
        QCOMPARE(form.ConfListView->topLevelItemCount(), 0);
        form.OkButton->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // OK on an empty list still accepts the dialog, but the earlier 10 must not survive. A
        // caller therefore has to treat 0 as no choice, even after Accepted.
        QCOMPARE(form.ChosenNumber, 0);
        StartNewSessionGeneration();
    }

    // The hint follows the keyboard focus. Focus changes reach a field when its window is active,
    // hence the wait, the activation and the event processing before each check.
    void newAccountHints()
    {
        TNewUserForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        form.PwdEdit->setFocus();
        QCoreApplication::processEvents();
        // Compared character for character, so a change of the form's wording has to be made here
        // too.
        QCOMPARE(form.HintEdit->toPlainText(),
                 QStringLiteral("Enter the password to use on this server.\nPlease note that is password is sent "
                                "unscrambled on the net. Dont use passwords from other systems!"));
        form.ConfirmPwdEdit->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(form.HintEdit->toPlainText(), QStringLiteral("Enter the same password again to confirm."));
        QCOMPARE(form.PwdEdit->echoMode(), QLineEdit::Password);
    }

    void noPresentationSetting_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("dontShow");
        QTest::newRow("no, do not show again") << false << true;
        QTest::newRow("yes, show again") << true << false;
    }

    void noPresentationSetting()
    {
        QFETCH(bool, yes);
        QFETCH(bool, dontShow);
        TNoPresenationForm form;
        form.show();
        form.DontShowCheckBox->setChecked(dontShow);
        (yes ? form.YesButton : form.NoButton)->click();
        QCOMPARE(form.mAnsweredYes, yes);
        // What is stored is the state of the check box: the first data row gives "1" and the
        // second "0".
        QCOMPARE(ServerConfiguration->ReadString("NoPresentationPrompt", ""), QByteArray(dontShow ? "1" : "0"));
    }

    void progressWindow()
    {
        // Declared first because the progress window becomes its child; findChildren below relies
        // on that.
        QWidget main;
        QMap<QByteArray, Ui::LogonDialogHandler> registered;
        // The callback both remembers each handler, so that the names can be checked and later
        // unregistered, and passes it on, so that RunDialog can find it.
        Ui::RegisterLogonDialogs(&main, [&](const QByteArray &name, Ui::LogonDialogHandler h) {
            registered[name] = h;
            Ui::RegisterPromptDialog(name, h);
        });
        // QMap returns its keys sorted, so the expected names are in alphabetical order, not in
        // order of registration.
        QCOMPARE(registered.keys(), (QList<QByteArray>{"choose-name", "login", "new-account", "no-presentation"}));
        // This case needs real windows, so the scripted prompts from init are replaced.
        Core::SetPrompts(std::make_shared<Ui::TWindowPrompts>());
        const auto windows = Core::LogonWindows();
        windows->ShowConnectingForm();
        QList<TConnectingForm *> forms = main.findChildren<TConnectingForm *>();
        QCOMPARE(forms.size(), 1);
        QVERIFY(forms[0]->isVisible());
        QCOMPARE(forms[0]->windowTitle(), QStringLiteral("Ombrel"));
        windows->UpdateConnectingForm("Logging on", 62);
        QCOMPARE(forms[0]->EventLabel->text(), QStringLiteral("Logging on"));
        QCOMPARE(forms[0]->Gauge1->value(), 62);
        // A log-on dialog opens with the progress window out of its way.
        bool progressHiddenMeanwhile = false;
        // Queued before RunDialog, which does not return until the dialog is answered. The timer
        // fires inside the dialog's own event loop and clicks No there; without it the test would
        // hang.
        QTimer::singleShot(0, [&] {
            progressHiddenMeanwhile = !forms[0]->isVisible();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *prompt = dynamic_cast<TNoPresenationForm *>(w); prompt && prompt->isVisible())
                    prompt->NoButton->click();
        });
        QCOMPARE(Core::RunDialog("no-presentation").result, Core::PromptResult::No);
        QVERIFY(progressHiddenMeanwhile);
        // The progress window has to come back by itself once the dialog is closed.
        QVERIFY(forms[0]->isVisible());
        windows->HideConnectingForm();
        // Hiding also takes the window out of main's children, so forms[0] must not be used from
        // here on. The second hide finds no window and must do nothing.
        QCOMPARE(main.findChildren<TConnectingForm *>().size(), 0);
        windows->HideConnectingForm();
        // The windows and handlers were registered for main, which is about to be destroyed, so
        // they are taken out first.
        Core::RegisterLogonWindows(nullptr);
        for (const QByteArray &name : registered.keys())
            Ui::RegisterPromptDialog(name, {});
    }

    // Every question of the log-on opens with the progress window out of its way, and a
    // Yes/No box has the default button its question names: Return answers with it.
    void questionsOverProgress_data()
    {
        QTest::addColumn<int>("kind"); // 0 Yes/No box, 1 password prompt, 2 plain message
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("answer");
        // The test presses Return, so in the Yes/No rows the answer equals the default button. For
        // the other kinds defaultButton is an unused 0.
        QTest::newRow("new account: Yes the default") << 0 << QByteArray("Unable to find this user. Do you want to create a new account?")
                                                      << int(Core::PromptResult::Yes) << int(Core::PromptResult::Yes);
        QTest::newRow("No the default") << 0 << QByteArray("This will clear all caches, including the edit buffer.\r\nAre you sure?")
                                        << int(Core::PromptResult::No) << int(Core::PromptResult::No);
        QTest::newRow("password") << 1 << QByteArray("Password for Anna:") << 0 << int(Core::PromptResult::Ok);
        QTest::newRow("message") << 2 << QByteArray("Failed to connect") << 0 << int(Core::PromptResult::Ok);
    }

    void questionsOverProgress()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        QFETCH(int, defaultButton);
        QFETCH(int, answer);
        QWidget main;
        main.show();
        // The dialog handlers are dropped, because these questions do not go through them; the
        // call is made for the log-on windows it sets up.
        Ui::RegisterLogonDialogs(&main, [](const QByteArray &, Ui::LogonDialogHandler) {});
        Core::SetPrompts(std::make_shared<Ui::TWindowPrompts>());
        const auto windows = Core::LogonWindows();
        windows->ShowConnectingForm();
        TConnectingForm *progress = main.findChild<TConnectingForm *>();
        QVERIFY(progress && progress->isVisible());

        // The timer's lambda writes these by reference. That works because it runs while this
        // function is still waiting in the prompt call below.
        bool progressHidden = false;
        bool seen = false;
        QMessageBox::StandardButton boxDefault = QMessageBox::NoButton;
        // Has to be queued before the question is asked, since the question blocks until it is
        // answered from here.
        QTimer::singleShot(0, [&] {
            progressHidden = !progress->isVisible();
            QWidget *box = QApplication::activeModalWidget();
            if (auto *message = qobject_cast<QMessageBox *>(box)) {
                seen = true;
                // Read before the key press, because Return closes the box.
                boxDefault = message->standardButton(message->defaultButton());
                QTest::keyClick(message, Qt::Key_Return);
            } else if (auto *input = qobject_cast<QInputDialog *>(box)) {
                // An input dialog is accepted directly with a text, so that PasswordPrompt reports
                // success.
                seen = true;
                input->setTextValue(QStringLiteral("pw"));
                input->accept();
            }
        });
        // Starts as Cancel, which no data row expects, so an answer that was never given cannot
        // pass.
        Core::PromptResult result = Core::PromptResult::Cancel;
        if (kind == 0)
            result = Core::MessageBox("Ombrel", text, Core::PromptButtons::YesNo, Core::PromptIcon::Warning,
                                      Core::PromptResult(defaultButton));
        else if (kind == 1)
            result = Core::PasswordPrompt("Ombrel", text) ? Core::PromptResult::Ok : Core::PromptResult::Cancel;
        else
            result = Core::MessageBox("Ombrel", text);
        // Checked first: it shows that the timer met an open question, without which
        // progressHidden would say nothing about one.
        QVERIFY(seen);
        QVERIFY(progressHidden);
        QCOMPARE(int(result), answer);
        if (kind == 0)
            QCOMPARE(boxDefault, Core::PromptResult(defaultButton) == Core::PromptResult::Yes ? QMessageBox::Yes
                                                                                              : QMessageBox::No);
        QVERIFY(progress->isVisible());
        windows->HideConnectingForm();
        Core::RegisterLogonWindows(nullptr);
    }
};

QTEST_MAIN(TestLoginForm)
#include "tst_loginform.moc"
