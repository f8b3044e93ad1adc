// The settings dialog in the program's windows against a private lyskomd: a person without
// a user area gets the first one with the single section "Ombrel"; a person whose user area
// holds other programs' sections changes a key binding and an activity message, the other
// sections come back byte for byte and a new log-on reads the changes (the key works in the
// reading window); the key list's edge cases; user areas that are not in the format are
// never written over.
#include "ui/reading/readarticlemainwindow.h"
#include "ui/settings/configform.h"
#include "ui/settings/settingswindows.h"

#include "core/asyncmsgthread.h"
#include "core/globals.h"
#include "core/keybindings.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/main/commandregistry.h"
#include "ui/reading/readarticleform.h"

#include "lyskomserver.h"
#include "windowgap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using TestSupport::hollerith;
using Pairs = QMap<QByteArray, QByteArray>;

namespace {

// The reading window's host of the program, recording the commands it is asked to run.
class RecordingHost : public TMainReadWindowHost {
public:
    QList<QByteArray> commands;
    void RunCommand(const QByteArray &name, int32_t) override { commands.append(name); }
};

struct Person {
    QByteArray name;
    QByteArray password;
    int number = 0;
    ILKCommunicationPtr raw; // the test's own session as this person
};

// The settings a first confirmation stores when nothing was changed: what the dialog shows
// for a person without a user area, the values in effect without any stored (the readers'
// defaults; the dialog's own for keys nothing else reads).
Pairs DefaultsSaved()
{
    QMap<QByteArray, QByteArray> keys;
    for (const LyskomKeyboardShortcut &shortcut : DefaultKeyboardShortcuts)
        keys.insert(shortcut.Keys, UserCommandKey(shortcut.CommandId));
    QByteArray keymapping;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        keymapping += hollerith(it.key()) + hollerith(it.value());
    return {
        {"Activity-add", "Submitting a new text"},
        {"Activity-inactive", "Inactive"},
        {"Activity-override", ""},
        {"Activity-read", "Reading"},
        {"Activity-reread", "Looking back"},
        {"Activity-wait", "Waiting"},
        {"Activity-write", "Writing"},
        {"Activity-writecomment", "Writing a comment"},
        {"AlignTextsToTop", "1"},
        {"AutoInactiveMsg", "0"},
        {"AutomaticLineWrap", "1"},
        {"FilterAddedTexts", "1"},
        {"FocusAllMsg", "0"},
        {"FocusPersMsg", "0"},
        {"FocusPriText", "1"},
        {"FocusPriTextLvl", "250"},
        {"IndicateThreadLeaveMembership", "1"},
        {"Keymapping2", keymapping},
        {"MarkReadTexts", "1"},
        {"MinimizeMainWinToTray", "0"},
        {"ReformatTexts", "0"},
        {"ShowCommentedText", "1"},
        {"ShowSubjTree", "1"},
        {"SoundAllMsg", "0"},
        {"SoundPersMsg", "0"},
        {"SoundPriText", "0"},
        {"SoundPriTextLvl", "255"},
        {"ThreadIntoNonMemberConf", "0"},
        {"TrayAllMsg", "0"},
        {"TrayPersMsg", "0"},
        {"TrayPriText", "0"},
        {"TrayPriTextLvl", "255"},
    };
}

// This program's section in the line form (the values here hold no line feed or backslash).
QByteArray OwnSection(const Pairs &pairs)
{
    QByteArray text;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        text += ' ' + hollerith(it.key()) + ' ' + it.value() + '\n';
    return text;
}

QList<QPair<QString, QString>> Rows(const QTreeWidget *list)
{
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.append({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
    return rows;
}

QTreeWidgetItem *RowWithKeys(QTreeWidget *list, const QString &keys)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == keys)
            return list->topLevelItem(i);
    }
    return nullptr;
}

} // namespace

class TestConfigForm : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    TestSupport::LyskomServer server;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    Person fresh, other, broken;
    // What the test does with the dialog while the command runs it.
    std::function<void(TConfigForm &)> onDialog;
    int dialogsRun = 0;

    bool makePerson(Person &person, const QByteArray &name, QString *error)
    {
        person.name = TestSupport::uniqueName(name);
        person.password = "pw " + name;
        const ILKCommunicationPtr c = TestSupport::connectTo(server.port(), error);
        if (!c)
            return false;
        person.number = TestSupport::createPerson(c, person.name, person.password, error);
        c->Shutdown();
        if (!person.number)
            return false;
        person.raw = TestSupport::connectAndLogin(server.port(), person.number, person.password, error);
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"), QStringLiteral("Ombrel"));
        settings.beginGroup(QStringLiteral("0.x/") + QString::fromUtf8(name));
        settings.setValue(QStringLiteral("_"), QString());
        settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
        settings.setValue(QStringLiteral("Port"), QString::number(server.port()));
        settings.setValue(QStringLiteral("User"), QString::fromUtf8(person.name));
        settings.endGroup();
        settings.sync();
        return person.raw != nullptr;
    }

    // The person's user-area number and text as the server has them.
    static bool UserArea(const Person &person, int &textNo, QByteArray &text)
    {
        const ILKTransactionPtr stat = TestSupport::execute(person.raw, 49, QByteArray::number(person.number));
        if (stat->Failed())
            return false;
        textNo = VariantToInt(stat->GetResponse()->GetValue("result.user_area"));
        text.clear();
        if (textNo == 0)
            return true;
        const ILKTransactionPtr got = TestSupport::execute(person.raw, 25, QByteArray::number(textNo) + " 0 2147483647");
        if (got->Failed())
            return false;
        text = VariantToText(got->GetResponse()->GetValue("result"));
        return true;
    }

    // As another program writes it: create-text-old and set-user-area.
    static int WriteUserArea(const Person &person, const QByteArray &userArea)
    {
        const ILKTransactionPtr created = TestSupport::execute(person.raw, 28, hollerith(userArea) + " 0 { }");
        if (created->Failed())
            return 0;
        const int textNo = VariantToInt(created->GetResponse()->GetValue("result"));
        const ILKTransactionPtr set = TestSupport::execute(
            person.raw, 57, QByteArray::number(person.number) + ' ' + QByteArray::number(textNo));
        return set->Failed() ? 0 : textNo;
    }

    // The program's automatic log-on with the person's configuration, the password typed.
    bool LogOn(const Person &person, const QByteArray &configuration)
    {
        if (MainForm->SessionDisconnectAction->isEnabled())
            MainForm->SessionDisconnectAction->trigger();
        if (!QTest::qWaitFor([] { return MainForm->SessionConnectAction->isEnabled() && !MainForm->Connected(); },
                             10000))
            return false;
        prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptResult::Ok, person.password);
        Core::SetPrompts(prompts);
        MainForm->ParseCommandLine({QStringLiteral("-a"), QStringLiteral("-c"), QString::fromUtf8(configuration)});
        const bool on = QTest::qWaitFor(
            [&] {
                return MainForm->Connected() && MainForm->SessionDisconnectAction->isEnabled()
                    && MyPersonNo.load() == person.number && MainForm->Online1->isEnabled();
            },
            20000);
        // The settings the log-on loaded are applied (the reading window's keys among them).
        QCoreApplication::processEvents();
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        return on;
    }

    // Runs the "Settings" command; the dialog is shown, handed to onDialog, then closed as
    // onDialog left it (it clicks Ok or Cancel itself).
    void RunSettings()
    {
        dialogsRun = 0;
        QVERIFY(Ui::RunCommand(Ui::Commands::Settings));
        QCOMPARE(dialogsRun, 1);
    }

    static QList<QByteArray> AskedTexts(const Core::ScriptedPrompts &p)
    {
        QList<QByteArray> texts;
        for (const Core::PromptRequest &r : p.asked())
            texts.append(r.caption + ": " + r.text);
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY2(makePerson(fresh, "Fresh", &error), qPrintable(error));
        QVERIFY2(makePerson(other, "Other", &error), qPrintable(error));
        QVERIFY2(makePerson(broken, "Broken", &error), qPrintable(error));
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        Platform::resetShutdownState();
        Ui::RegisterSettingsWindows();
        Ui::SetModalDialogRunner([this](QDialog &dialog) {
            ++dialogsRun;
            dialog.show();
            if (onDialog)
                onDialog(static_cast<TConfigForm &>(dialog));
            if (dialog.isVisible())
                dialog.reject();
            return dialog.result();
        });
        InstallReadArticleForm(host);
        TMainForm *main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
    }

    void cleanupTestCase()
    {
        if (MainForm) {
            MainForm->close();
            Ui::DestroyApplicationWindows();
        }
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
        Ui::SetModalDialogRunner({});
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        for (Person *p : {&fresh, &other, &broken}) {
            if (p->raw)
                p->raw->Shutdown();
        }
        server.stop();
    }

    void init() { onDialog = nullptr; }

    // No user area yet is no failure: no message, the settings in effect, and Ok creates the
    // first user area with the single section "Ombrel" and leaves the reading window as it
    // was. Each confirmation makes a new text.
    void firstUserArea()
    {
        QVERIFY(LogOn(fresh, "Fresh"));
        auto *reading = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(reading);
        const auto panels = [reading] {
            return QList<bool>{reading->findChild<QAction *>("ShowCommentedTextAction")->isChecked(),
                               reading->findChild<QAction *>("ShowCommentTreeAction")->isChecked()};
        };
        QCOMPARE(panels(), (QList<bool>{true, true}));
        onDialog = [this](TConfigForm &form) {
            QCOMPARE(AskedTexts(*prompts), QList<QByteArray>());
            QCOMPARE(form.windowTitle(), QStringLiteral("Configuration"));
            QCOMPARE(form.size(), QSize(440, 392));
            QCOMPARE(form.PageControl1->currentIndex(), 0);
            QStringList tabs;
            for (int i = 0; i < form.PageControl1->count(); ++i)
                tabs << form.PageControl1->tabText(i);
            QCOMPARE(tabs, (QStringList{"Alerts", "Activity msg", "Keyboard", "Filter", "Misc"}));
            QStringList checked, unchecked;
            for (QCheckBox *box : form.findChildren<QCheckBox *>())
                (box->checkState() == Qt::Checked ? checked : unchecked) << box->objectName();
            checked.sort();
            unchecked.sort();
            QCOMPARE(checked, (QStringList{"AlignTextsToTopCheckBox", "AutomaticLineWrapCheckBox",
                                           "FilterAddedTextsCheckBox", "FocusPriTextCheckBox",
                                           "IndicateThreadLeaveMembershipCheckBox", "MarkReadTextsCheckBox",
                                           "ShowCommentedTextCheckBox", "ShowSubjTreeCheckBox"}));
            QCOMPARE(unchecked.size(), 12);
            QCOMPARE(form.SoundPriorityEdit->text(), QStringLiteral("255"));
            QCOMPARE(form.TrayPriorityEdit->text(), QStringLiteral("255"));
            QCOMPARE(form.FocusPriorityEdit->text(), QStringLiteral("250"));
            QVERIFY(form.ThreadIntoNonMemberConfCheckBox->isHidden());
            QCOMPARE(Rows(form.ListView1),
                     (QList<QPair<QString, QString>>{{"Submitting a new text", "Submitting a new text"},
                                                     {"Looking back", "Looking back"},
                                                     {"Override", ""},
                                                     {"Reading", "Reading"},
                                                     {"Waiting", "Waiting"},
                                                     {"Writing", "Writing"},
                                                     {"Writing a comment", "Writing a comment"},
                                                     {"Inactive", "Inactive"}}));
            QCOMPARE(form.KeyMapListView->topLevelItemCount(), DefaultKeyboardShortcutCount);
            QCOMPARE(form.KeyMapListView->topLevelItem(0)->text(0), QStringLiteral(" "));
            QCOMPARE(form.KeyMapListView->topLevelItem(0)->text(1), QStringLiteral("Read next unread text"));
            QCOMPARE(form.KeyboardCmdComboBox->count(), LyskomUserCommandCount);
            QCOMPARE(form.KeyboardCmdComboBox->itemText(0), QStringLiteral("Add a user to a conference"));
            QCOMPARE(form.KeyboardCmdComboBox->currentIndex(), -1);
            QVERIFY(!form.RemoveButton->isEnabled());
            QVERIFY(!form.SetButton->isEnabled());
            form.OkButton->click();
        };
        RunSettings();
        int textNo = 0;
        QByteArray text;
        QVERIFY(UserArea(fresh, textNo, text));
        QVERIFY(textNo > 0);
        QCOMPARE(text, hollerith(" 6HOmbrel") + ' ' + hollerith(OwnSection(DefaultsSaved())));
        QCOMPARE(panels(), (QList<bool>{true, true}));
        // A never-edited activity is now stored as its text, so it is what is sent.
        QCOMPARE(ServerConfiguration->ReadString("Activity-read", "d"), QByteArray("Reading"));

        // Apply, then Cancel: a new text, the first one left on the server.
        onDialog = [](TConfigForm &form) {
            form.ApplyButton->click();
            form.CancelButton->click();
        };
        RunSettings();
        int second = 0;
        QByteArray secondText;
        QVERIFY(UserArea(fresh, second, secondText));
        QVERIFY(second > textNo);
        QCOMPARE(secondText, text);
        QVERIFY(!TestSupport::execute(fresh.raw, 25, QByteArray::number(textNo) + " 0 100")->Failed());
    }

    // Other programs' sections come back byte for byte; a changed key binding and activity
    // message reach the server and a new log-on, where the key runs its command.
    void otherProgramsKept()
    {
        const QByteArray common = "language 2Hsv\nsignature " + hollerith("-- \nMed v\xE4nliga h\xE4lsningar\n\xE5\xE4\xF6")
                                  + "\nkom-x " + hollerith("\xFF\xFE\x80\r\n}{ 3H") + "\n";
        const QByteArray elisp = "(setq kom-keys '((\"q\" . kom-quit)))\n" + hollerith("multi\nline\n\xE5")
                                 + " \x01\x02\x7F\xA0 no line end";
        const QByteArray own = " 14HActivity-write Old writing\n 11HKeymapping2 " + hollerith(" ") + hollerith("readnext")
                               + hollerith("k") + hollerith("writecom") + "\n 20HNoPresentationPrompt 1\n";
        const QByteArray names = " 6Hcommon 6HOmbrel 12Helisp-client";
        const int before = WriteUserArea(other, hollerith(names) + ' ' + hollerith(common) + ' ' + hollerith(own) + ' '
                                                    + hollerith(elisp));
        QVERIFY(before > 0);

        QVERIFY(LogOn(other, "Other"));
        const QString message = QStringLiteral("Skriver p\u00e5 ett inl\u00e4gg \u20ac");
        onDialog = [&](TConfigForm &form) {
            QCOMPARE(AskedTexts(*prompts), QList<QByteArray>());
            // The bindings in memory: the ones the log-on loaded.
            QCOMPARE(Rows(form.KeyMapListView), (QList<QPair<QString, QString>>{{" ", "Read next unread text"},
                                                                                 {"k", "Write comment to"}}));
            QCOMPARE(Rows(form.ListView1)[5], (QPair<QString, QString>{"Writing", "Old writing"}));
            // A new key, and the same sequence again: the row listed later wins.
            form.NewKeymapEdit->setText(QStringLiteral("q"));
            form.KeyboardCmdComboBox->setCurrentText(QStringLiteral("Show active users window"));
            form.AddButton->click();
            form.NewKeymapEdit->setText(QStringLiteral("k"));
            form.KeyboardCmdComboBox->setCurrentText(QStringLiteral("Read next unread text"));
            form.AddButton->click();
            QCOMPARE(Rows(form.KeyMapListView), (QList<QPair<QString, QString>>{{" ", "Read next unread text"},
                                                                                 {"k", "Write comment to"},
                                                                                 {"k", "Read next unread text"},
                                                                                 {"q", "Show active users window"}}));
            form.ListView1->topLevelItem(5)->setSelected(true);
            QVERIFY(form.SetButton->isEnabled());
            QCOMPARE(form.MessageEdit->text(), QStringLiteral("Old writing"));
            form.MessageEdit->setText(message);
            form.SetButton->click();
            QCOMPARE(form.ListView1->topLevelItem(5)->text(1), message);
            form.OkButton->click();
        };
        RunSettings();

        int after = 0;
        QByteArray text;
        QVERIFY(UserArea(other, after, text));
        QVERIFY(after > before);
        Pairs expected = DefaultsSaved();
        expected["Activity-write"] = Platform::toCp1252(message);
        expected["Keymapping2"] = hollerith(" ") + hollerith("readnext") + hollerith("k") + hollerith("readnext")
                                  + hollerith("q") + hollerith("showactive");
        expected["NoPresentationPrompt"] = "1";
        QCOMPARE(text, hollerith(names) + ' ' + hollerith(common) + ' ' + hollerith(OwnSection(expected)) + ' '
                           + hollerith(elisp));

        // A new log-on of the same person: the key runs its command in the reading window.
        QVERIFY(LogOn(other, "Other"));
        QCOMPARE(ServerConfiguration->ReadString("Activity-write", "d"), Platform::toCp1252(message));
        auto *reading = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(reading);
        host->commands.clear();
        QVERIFY(reading->KeyTyped('q'));
        QCOMPARE(host->commands, QList<QByteArray>{"ShowActiveUsers"});
        // "v" is a default binding, and these are not the defaults.
        QVERIFY(!reading->KeyTyped('v'));
        QCOMPARE(host->commands, QList<QByteArray>{"ShowActiveUsers"});
    }

    // The key list: "Default" with its question, removing, a command the table does not
    // know, level texts as typed, characters that cannot be sent.
    void keyListAndLevels()
    {
        QVERIFY(LogOn(fresh, "Fresh"));
        const QList<QPair<QByteArray, QByteArray>> custom{{"z", "nosuchcommand"}, {"\xE5x", "viewpres"}};
        auto setCustom = [&] {
            TSortedList &bindings = ServerConfiguration->mKeymapping;
            bindings.Lock();
            bindings.Clear();
            for (const auto &pair : custom)
                bindings.Add(std::make_shared<TSortedStringStringItem>(pair.first, pair.second));
            bindings.Unlock();
        };
        const QByteArray customText = hollerith("z") + hollerith("nosuchcommand") + hollerith("\xE5x") + hollerith("viewpres");
        auto storedBindings = [] {
            QByteArray text;
            ServerConfiguration->mKeymapping.Lock();
            TSortedList::ToText(ServerConfiguration->mKeymapping, text);
            ServerConfiguration->mKeymapping.Unlock();
            return text;
        };
        QByteArray defaultsText;
        {
            TSortedList defaults(true);
            SetDefaultKeyBindings(defaults);
            TSortedList::ToText(defaults, defaultsText);
        }

        // "Default" answered No, then Yes, then Cancel: nothing changes.
        setCustom();
        ServerConfiguration->WriteString("Keymapping2", customText);
        onDialog = [&](TConfigForm &form) {
            QCOMPARE(Rows(form.KeyMapListView), (QList<QPair<QString, QString>>{{"z", ""}, {"\u00e5x", "Read presentation"}}));
            prompts->addAnswer(Core::PromptResult::No);
            form.DefaultButton->click();
            QCOMPARE(form.KeyMapListView->topLevelItemCount(), 2);
            const Core::PromptRequest asked = prompts->asked().last();
            QCOMPARE(asked.caption, QByteArray("Set default mappings"));
            QCOMPARE(asked.text, QByteArray("This will remove all your custom settings. Ary you sure?"));
            QCOMPARE(asked.buttons, Core::PromptButtons::YesNo);
            prompts->addAnswer(Core::PromptResult::Yes);
            form.DefaultButton->click();
            QCOMPARE(form.KeyMapListView->topLevelItemCount(), DefaultKeyboardShortcutCount);
            form.CancelButton->click();
        };
        RunSettings();
        QCOMPARE(storedBindings(), customText);

        // "Default" then Ok: exactly the defaults.
        onDialog = [&](TConfigForm &form) {
            prompts->addAnswer(Core::PromptResult::Yes);
            form.DefaultButton->click();
            form.OkButton->click();
        };
        RunSettings();
        QCOMPARE(storedBindings(), defaultsText);
        QCOMPARE(ServerConfiguration->ReadString("Keymapping2", "d"), defaultsText);

        // A row whose command the table does not know keeps its command key; a removed row is
        // gone; levels are stored as typed; a key that cannot be sent is refused.
        setCustom();
        onDialog = [&](TConfigForm &form) {
            QTreeWidgetItem *row = RowWithKeys(form.KeyMapListView, QStringLiteral("\u00e5x"));
            QVERIFY(row);
            row->setSelected(true);
            QVERIFY(form.RemoveButton->isEnabled());
            QCOMPARE(form.NewKeymapEdit->text(), QStringLiteral("\u00e5x"));
            QCOMPARE(form.KeyboardCmdComboBox->currentText(), QStringLiteral("Read presentation"));
            form.RemoveButton->click();
            QCOMPARE(Rows(form.KeyMapListView), (QList<QPair<QString, QString>>{{"z", ""}}));
            RowWithKeys(form.KeyMapListView, QStringLiteral("z"))->setSelected(true);
            QCOMPARE(form.KeyboardCmdComboBox->currentIndex(), -1);
            // Nothing chosen in the list of commands: nothing is added.
            form.NewKeymapEdit->setText(QStringLiteral("y"));
            form.AddButton->click();
            QCOMPARE(form.KeyMapListView->topLevelItemCount(), 1);
            form.NewKeymapEdit->setText(QStringLiteral("\u2603"));
            form.KeyboardCmdComboBox->setCurrentText(QStringLiteral("Find root text"));
            form.AddButton->click();
            QCOMPARE(form.KeyMapListView->topLevelItemCount(), 1);
            QCOMPARE(prompts->asked().last().text, QByteArray("These characters cannot be sent: U+2603"));
            // The empty sequence is not refused.
            form.NewKeymapEdit->clear();
            form.AddButton->click();
            QCOMPARE(Rows(form.KeyMapListView), (QList<QPair<QString, QString>>{{"", "Find root text"}, {"z", ""}}));
            form.SoundPriorityEdit->setText(QStringLiteral("high"));
            form.TrayPriorityEdit->setText(QStringLiteral(" 12x"));
            form.FocusPriorityEdit->setText(QString());
            form.OkButton->click();
        };
        RunSettings();
        QCOMPARE(storedBindings(), hollerith("") + hollerith("findroot") + hollerith("z") + hollerith("nosuchcommand"));
        int textNo = 0;
        QByteArray text;
        QVERIFY(UserArea(fresh, textNo, text));
        TLyskomServerConfiguration readBack;
        readBack.LoadUserArea(text);
        QCOMPARE(readBack.ReadString("SoundPriTextLvl", "d"), QByteArray("high"));
        QCOMPARE(readBack.ReadString("TrayPriTextLvl", "d"), QByteArray(" 12x"));
        QCOMPARE(readBack.ReadString("FocusPriTextLvl", "d"), QByteArray(""));
        QCOMPARE(readBack.ReadString("Keymapping2", "d"), storedBindings());
    }

    // A user area that is not in the format is never written over: the dialog says it could
    // not be read, the settings still apply in memory, and the user is told they were not
    // saved on the server.
    // A server that stops answering holds the window thread at most 2 s for the load and
    // for the save: the load then fails into its message and the dialog opens with the
    // settings in memory; the save reports that no answer came. Once the server goes on, the
    // session does too.
    void stoppedServer()
    {
        QVERIFY(LogOn(other, "Other"));
        TestSupport::WindowGapProbe probe;
        qint64 saveGap = -1;
        onDialog = [&](TConfigForm &form) {
            TestSupport::StoppedServer stopped(server);
            QVERIFY(stopped.stopped());
            probe.reset();
            form.ShowSubjTreeCheckBox->setChecked(false);
            form.OkButton->click();
            saveGap = probe.largestMs();
        };
        RunSettings();
        QVERIFY2(saveGap >= 0 && saveGap < 2500, qPrintable(QString::number(saveGap)));
        QTRY_VERIFY_WITH_TIMEOUT(AskedTexts(*prompts).contains("Ombrel: No answer from the server in time"), 10000);

        qint64 loadGap = -1;
        QList<QByteArray> asked;
        prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptResult::Ok);
        Core::SetPrompts(prompts);
        onDialog = [&](TConfigForm &form) {
            loadGap = probe.largestMs();
            asked = AskedTexts(*prompts);
            // What is in memory, the change above among it.
            QVERIFY(!form.ShowSubjTreeCheckBox->isChecked());
            form.CancelButton->click();
        };
        {
            TestSupport::StoppedServer stopped(server);
            QVERIFY(stopped.stopped());
            probe.reset();
            RunSettings();
        }
        QVERIFY2(loadGap >= 0 && loadGap < 2500, qPrintable(QString::number(loadGap)));
        QCOMPARE(asked, QList<QByteArray>{"Ombrel: Failed to get configuration from the server"});

        // The session works on: a load and a save that reach the server.
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        onDialog = [](TConfigForm &form) {
            form.ShowSubjTreeCheckBox->setChecked(false);
            form.OkButton->click();
        };
        RunSettings();
        QCOMPARE(AskedTexts(*prompts), QList<QByteArray>());
        int textNo = 0;
        QByteArray text;
        QVERIFY(UserArea(other, textNo, text));
        TLyskomServerConfiguration stored;
        stored.LoadUserArea(text);
        QCOMPARE(stored.ReadString("ShowSubjTree", "d"), QByteArray("0"));
        QVERIFY(MainForm->Connected());
    }

    // The dialog belongs to the session: Disconnect closes it, and nothing it holds is saved.
    void sessionEndCloses()
    {
        QVERIFY(LogOn(other, "Other"));
        int before = 0;
        QByteArray text;
        QVERIFY(UserArea(other, before, text));
        bool closed = false;
        onDialog = [&](TConfigForm &form) {
            form.ShowSubjTreeCheckBox->setChecked(true);
            MainForm->SessionDisconnectAction->trigger();
            closed = QTest::qWaitFor([&] { return !form.isVisible(); }, 5000);
            QCOMPARE(form.result(), int(QDialog::Rejected));
        };
        RunSettings();
        QVERIFY(closed);
        int after = 0;
        QVERIFY(UserArea(other, after, text));
        QCOMPARE(after, before);
    }

    void malformedUserArea_data()
    {
        QTest::addColumn<QByteArray>("userArea");
        QTest::newRow("truncated hollerith")
            << hollerith(" 6Hcommon 6HOmbrel") + ' ' + hollerith("language 2Hsv\n") + " 400H 13HMarkReadTexts 1\n";
        QTest::newRow("more sections than texts")
            << hollerith(" 6Hcommon 6HOmbrel 5Helisp") + ' ' + hollerith("language 2Hsv\n");
        QByteArray random;
        quint32 seed = 12345;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245u + 12345u;
            random += char(seed >> 16);
        }
        QTest::newRow("random bytes") << random;
    }

    void malformedUserArea()
    {
        QFETCH(QByteArray, userArea);
        const int written = WriteUserArea(broken, userArea);
        QVERIFY(written > 0);
        QVERIFY(LogOn(broken, "Broken"));
        prompts->addAnswer(Core::PromptResult::Ok);
        onDialog = [&](TConfigForm &form) {
            QCOMPARE(AskedTexts(*prompts),
                     (QList<QByteArray>{"Ombrel: Failed to get configuration from the server"}));
            form.ShowSubjTreeCheckBox->setChecked(true);
            form.OkButton->click();
        };
        RunSettings();
        // Shown by the asynchronous-message thread.
        QTRY_COMPARE_WITH_TIMEOUT(prompts->asked().size(), 2, 10000);
        QCOMPARE(prompts->asked()[1].text, QByteArray("The settings were not saved on the server: the configuration "
                                                      "stored there could not be read"));
        QCOMPARE(prompts->asked()[1].icon, Core::PromptIcon::Error);
        int textNo = 0;
        QByteArray text;
        QVERIFY(UserArea(broken, textNo, text));
        QCOMPARE(textNo, written);
        QCOMPARE(text, userArea);
        QCOMPARE(ServerConfiguration->ReadString("ShowSubjTree", "d"), QByteArray("1"));
        auto *reading = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(reading->Action("ShowCommentTreeAction")->isChecked());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestConfigForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_configform.moc"
