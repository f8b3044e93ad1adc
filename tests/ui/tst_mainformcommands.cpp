// The main window's commands. Without a server: the number-carrying actions with and
// without a number (fake command handlers record what they are handed), entries disabled
// while their window has no handler, the status bar's panels and animation, the
// notification-area icon, the heap section of the debug dump and Help "&Index". Against a
// private lyskomd, through the main window's own actions: copy conference name and number,
// read, delete and mark text, the trace log, the debug dump, and the administrator
// commands as a plain user (refused) and as the administrator.
#include "ui/main/mainform.h"

#include "ui/main/commandregistry.h"
#include "ui/main/debugdump.h"
#include "ui/main/icontaskbar.h"
#include "ui/main/mainformcommands.h"
#include "ui/main/statusbar.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconference.h"
#include "core/lyskommembership.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"

#include "lyskomserver.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

// The name dialog as a test answers it: numbers in order, -1 once they run out.
class FakeNameDialog : public Core::IWriteWindowOpener {
public:
    // Records the caption and kinds before it answers, so a test sees the question even when the
    // dialog is cancelled. Answers are used up from the front. With {9} queued, the first call
    // returns 9 and the next one -1, which callers treat as a cancel.
    int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initialText, int kinds) override
    {
        asked.append({caption, kinds});
        Q_UNUSED(initialText);
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    // Tests assign a whole new list here instead of appending, so an answer a previous case left
    // unused cannot reach the next one.
    QList<int32_t> answers;
    // Caption and kinds of each question in the order asked. Nothing in this class empties it, so
    // a test that compares the whole list clears it first.
    QList<QPair<QByteArray, int>> asked;
};

// The reading window's ShowText as the "&Read text" action calls it.
class RecordingReadingWindow : public Core::IReadingWindow {
public:
    // Only records the call. The test can then check both that a text was requested and that
    // addToHistory was passed as true.
    void ShowText(int textNo, bool addToHistory) override { shown.append({textNo, addToHistory}); }
    QList<QPair<int, bool>> shown;
};

// What each registered fake handler was handed.
QList<QPair<QByteArray, int32_t>> &ran()
{
    // One list for the whole program, since the fake handlers outlive the test that registered
    // them. It is returned by reference, so tests clear it before they trigger anything. Otherwise
    // an earlier case's calls would show up in their comparison.
    static QList<QPair<QByteArray, int32_t>> list;
    return list;
}

void registerFake(const QByteArray &name)
{
    // The name is captured by value. The handler stays in the registry after this call returns,
    // while the argument is often a temporary built from a command constant. A captured reference
    // would dangle by the time the command runs.
    Ui::RegisterCommand(name, [name](int32_t number) { ran().append({name, number}); });
}

// The commands that get a fake handler together and lose it together. A command that a test
// registers but that is absent here would keep its fake through logOnAsUser, which expects no
// handlers, and through cleanupTestCase. A new command used by a test therefore belongs in this
// list too.
const QList<QByteArray> &allCommands()
{
    static const QList<QByteArray> names{
        Ui::Commands::CreateNewUser,       Ui::Commands::CreateConferenceDialog, Ui::Commands::DeleteConferenceDialog,
        Ui::Commands::ChangeNameDialog,    Ui::Commands::ChangePasswordDialog,   Ui::Commands::AddMemberDialog,
        Ui::Commands::RemoveMemberDialog,  Ui::Commands::GoToConference,         Ui::Commands::ViewConferenceFAQ,
        Ui::Commands::ViewPresentation,    Ui::Commands::ChangePresentation,     Ui::Commands::ChangeFAQ,
        Ui::Commands::SetMessageOfTheDay,  Ui::Commands::RemoveMessageOfTheDay,  Ui::Commands::Settings,
        Ui::Commands::WindowSettings,      Ui::Commands::TextProperties,         Ui::Commands::ConferenceProperties,
        Ui::Commands::FindText,            Ui::Commands::ViewMarkedTexts,        Ui::Commands::ShowStatistics,
        Ui::Commands::ShowUserStatistics,  Ui::Commands::ShowConfStatistics,     Ui::Commands::About};
    return names;
}

// The part of a trace line after its time stamp.
QList<QByteArray> traceLines(const QString &path)
{
    // A file that cannot be opened gives an empty list, the same as an empty log. The tests
    // compare the filtered result with requests they expect to find, so a log that was never
    // written still fails them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The first 24 bytes are cut off as the time stamp. A piece of 24 bytes or fewer holds
        // nothing after it and is dropped, as is the empty piece that split leaves after the last
        // line break.
        if (line.size() > 24)
            lines.append(line.mid(24));
    }
    return lines;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and this class depends on it. The
// cases before connectClearsViews pretend a session with SetConnected. logOnAsUser then opens a
// real one that the following cases share until adminRefused cuts the link. administrator logs on
// again and ends by shutting the server down, so a new case that needs the server has to stand
// before it.
class TestMainFormCommands : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    std::unique_ptr<TestSupport::LyskomServer> server;
    // Used to create the person, to log the main window on and to open the second sessions, so all
    // three must read it from here.
    const QByteArray password = "commands secret";
    QByteArray user;
    QByteArray adminName;
    int person = 0;
    int conference = 0;
    // Three texts created by the user, each with its own part. The first is deleted in deleteText,
    // the second is read and marked, and the third is marked and shows up in the trace. Later
    // cases may not use the first one as an existing text.
    QList<int> texts;
    // Written by the administrator, so the server refuses when the plain user tries to delete it.
    // deleteText uses it for the refusal message.
    int foreignText = 0;
    // The same object is handed to Core::SetPrompts and kept here, so the tests can queue answers
    // and read the questions the program asked. Its list of questions grows over the whole run,
    // which is why cases compare against a count taken beforehand or look at the last entry.
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<FakeNameDialog> names;
    std::shared_ptr<RecordingReadingWindow> reading;

    // Stores a connection configuration that logOn later names with -c. It may run only after
    // initTestCase has set XDG_CONFIG_HOME, or it would write into the real user's settings, and
    // only after the server has started, because the port is read from it.
    void writeConfiguration(const QString &name, const QByteArray &userName)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"),
                           QStringLiteral("Ombrel"));
        settings.beginGroup(QStringLiteral("0.x/") + name);
        settings.setValue(QStringLiteral("_"), QString());
        settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
        settings.setValue(QStringLiteral("Port"), QString::number(server->port()));
        // Names are held as code page 1252 bytes, while QSettings stores Unicode strings, so the
        // name is converted here. Storing the raw bytes would garble letters outside ASCII.
        settings.setValue(QStringLiteral("User"), Platform::fromCp1252(userName));
        settings.setValue(QStringLiteral("Pwd"), QString());
        settings.endGroup();
        // Writes the entries out at once, so the configuration is complete on disk before the main
        // window looks it up.
        settings.sync();
    }

    // Prepares what the later cases find on the server. The administrator's connection comes
    // first, to fetch its name and write the text the user may not delete. A second connection
    // then creates the user, the conference, the membership and the three texts. Any step that
    // fails makes the whole function return false, and initTestCase stops the run with the error
    // text.
    bool startServer(QString *error)
    {
        server = std::make_unique<TestSupport::LyskomServer>();
        if (!server->start(error))
            return false;
        const ILKCommunicationPtr admin = TestSupport::connectAndLogin(server->port(), 5, "gazonk", error);
        if (!admin)
            return false;
        // The configuration logs on by name, not by number, so the administrator's name is fetched
        // from the server instead of being assumed.
        adminName = GetNodeText(TestSupport::request(admin, 91, "5"), "result.name");
        qDebug("administrator: %s", adminName.constData());
        // A text the user may not delete.
        foreignText = TestSupport::createText(admin, "Not yours\nbody", {1}, error);
        admin->Shutdown();
        const ILKCommunicationPtr c = TestSupport::connectTo(server->port(), error);
        if (!c)
            return false;
        person = TestSupport::createPerson(c, user, password, error);
        // The ampersand in the name is deliberate. In Qt menu and label texts it marks a mnemonic,
        // and copyConference checks that the copied name still contains it.
        conference = TestSupport::createConference(c, TestSupport::uniqueName("Commands & co"), "00000000", error);
        if (!conference || !TestSupport::addMember(c, conference, person, error))
            return false;
        // The loop does not stop on an error. A failed creation leaves a 0 in the list, and the
        // final return statement looks for it.
        for (int i = 0; i < 3; ++i)
            texts.append(TestSupport::createText(c, "Text " + QByteArray::number(i) + "\nbody", {conference}, error));
        c->Shutdown();
        writeConfiguration(QStringLiteral("Test"), user);
        writeConfiguration(QStringLiteral("Admin"), adminName);
        // Collects the results that were not tested on the way: the user, the administrator's text
        // and name, and the three texts, none of which may be 0 or empty.
        return person && foreignText && !adminName.isEmpty() && !texts.contains(0);
    }

    // Logs the main window on through its command line and waits until the session is usable. It
    // is void because the QTRY macros return from the enclosing function when they fail.
    void logOn(const QString &configuration, const QByteArray &pwd, int expectedPerson)
    {
        // The answer has to be queued before the command line is handled, since the password
        // question can come up while ParseCommandLine is still running.
        prompts->addAnswer(Core::PromptResult::Ok, pwd);
        MainForm->ParseCommandLine({QStringLiteral("-a"), QStringLiteral("-c"), configuration});
        // The log-on goes on after ParseCommandLine returns, so the state is polled for up to 20
        // seconds. Comparing the person number matters in the second log-on of the run: it shows
        // that the session belongs to the expected person and is not left over from the previous
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(MainForm->SessionDisconnectAction->isEnabled() && MyPersonNo.load() == expectedPerson
                                     && MainForm->Connected() && MainForm->Online1->isEnabled(),
                                 20000);
        // The membership load ends the log-on.
        QTRY_VERIFY_WITH_TIMEOUT(!MainForm->LogonThread() || MainForm->LogonThread()->isFinished(), 20000);
    }

    // A second session of the user, for what the server holds.
    ILKCommunicationPtr secondSession(int who = 0, const QByteArray &pwd = QByteArray())
    {
        // A who of 0 and an empty pwd stand for the test user and its password, because C++ does
        // not allow non-static members as default arguments. A failed log-on is printed and
        // returns null, so callers check the pointer. They also end the session with Shutdown when
        // done.
        QString error;
        const ILKCommunicationPtr c =
            TestSupport::connectAndLogin(server->port(), who ? who : person, pwd.isEmpty() ? password : pwd, &error);
        if (!c)
            qWarning("%s", qPrintable(error));
        return c;
    }

    // Finds an action of the main window by name. For an unknown name it returns null after a
    // warning. Most callers use the result directly, so the warning is what tells which name was
    // wrong.
    QAction *action(const char *name)
    {
        QAction *found = MainForm->Action(name);
        if (!found)
            qWarning("no action %s", name);
        return found;
    }

private slots:
    // The order matters. The environment is set first, because the settings and the log read it.
    // Then comes the server, whose port goes into the configurations, then the core module with
    // its factory, prompts and name dialog, and only then the windows that use them.
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        // The address leads to no socket, so no desktop service can be reached over D-Bus.
        // minimiseWithoutTray needs this, because it requires that there is no notification area
        // even on a developer's own desktop.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        // A value inherited from the caller's environment must not decide what the help case
        // finds. helpIndex sets the variable itself.
        qunsetenv("OMBREL_HELP_FILE");
        // Chosen before startServer, which creates the person under this name and writes it into
        // the configuration.
        user = TestSupport::uniqueName("Commands user");
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        names = std::make_shared<FakeNameDialog>();
        Core::RegisterWriteWindowOpener(names);
        Platform::resetShutdownState();
        TMainForm *form = Ui::CreateApplicationWindows();
        reading = std::make_shared<RecordingReadingWindow>();
        Core::RegisterReadingWindow(reading);
        form->show();
        // Later cases send keys to the window and grab its pixels, which needs a window that is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    // Takes things down in the reverse order: handlers first, then the windows, then the prompts
    // and the name dialog, and the core module last. While the windows close they may still need
    // the core module and the prompts.
    void cleanupTestCase()
    {
        for (const QByteArray &name : allCommands())
            Ui::RegisterCommand(name, {});
        // Qt Test calls this function even when initTestCase failed, and then there may be no
        // window yet, for example when the server did not start.
        if (MainForm) {
            QVERIFY(MainForm->close());
            Ui::DestroyApplicationWindows();
        }
        Core::RegisterWriteWindowOpener(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    // The menu bar as built: menus, their entries and separators in order.
    void menuBar()
    {
        QStringList menus;
        for (QAction *a : MainForm->menuBar()->actions())
            menus.append(a->text());
        // The stand-in reading window merges no menus.
        QCOMPARE(menus, (QStringList{"&Session", "O&nline", "&Tools", "&Windows", "&Help"}));
        // Turns a menu into a list of strings with "-" for each separator, so one comparison
        // covers the entries, their order and their grouping.
        const auto entries = [](QMenu *menu) {
            QStringList list;
            for (QAction *a : menu->actions()) {
                if (!a->property("windowListEntry").toBool()) // the frame's window list comes and goes
                    list.append(a->isSeparator() ? QStringLiteral("-") : a->text());
            }
            return list;
        };
        // Looks the menus up by object name. The visible title would not do, since "&Session"
        // occurs both in the menu bar and below "O&nline".
        const auto menu = [](const char *name) { return MainForm->findChild<QMenu *>(QLatin1String(name)); };
        QCOMPARE(entries(menu("Session1")), (QStringList{"&Connect", "&Disconnect", "-", "De&bug", "-", "&Exit"}));
        QCOMPARE(entries(menu("Debug1")),
                 (QStringList{"Select &trace file...", "Toggle D&ebug log", "-", "&Dump debug info to file"}));
        QCOMPARE(entries(MainForm->Online1), (QStringList{"&Conferences", "&Users", "&Texts", "&Session"}));
        QCOMPARE(entries(menu("Conferences1")),
                 (QStringList{"Create &new...", "&Delete existing...", "&Rename...", "Conference &properties", "-",
                              "&Change presentation...", "&View presentation...", "-", "Change &FAQ...", "View FA&Q",
                              "-", "Set &Message Of The Day...", "Remove MO&TD...", "-", "Conference &statistics", "-",
                              "&Add member...", "R&emove member..."}));
        QCOMPARE(entries(menu("Users1")),
                 (QStringList{"Create &new...", "&Delete existing...", "&Rename...", "-", "Change &presentation...",
                              "&View presentation...", "-", "Set &Message Of The Day...", "Remove MO&TD...", "-",
                              "&Change password...", "-", "&User statistics..."}));
        QCOMPARE(entries(menu("Texts1")),
                 (QStringList{"Text &properties", "-", "&Mark text", "&View marked texts", "-", "&Find text..."}));
        QCOMPARE(entries(menu("OnlineSession1")),
                 (QStringList{"Enable admin &priviliges", "&Syncronize the database", "S&hutdown server", "-",
                              "Refresh &caches"}));
        QCOMPARE(entries(menu("Tools1")), (QStringList{"&Window settings...", "S&ervers...", "&Settings..."}));
        QCOMPARE(entries(menu("Windows1")), (QStringList{"&Cascade", "Tile &horisontal", "Tile &vertical"}));
        QCOMPARE(entries(menu("Help1")), (QStringList{"&Index", "-", "&Statistics...", "&About"}));

        // Shortcuts and hints of the two action lists.
        QCOMPARE(action("FindTextAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
        QCOMPARE(action("ViewMarkedAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
        QCOMPARE(action("TextPropertiesAction")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Return));
        QCOMPARE(action("ConfPropertiesAction")->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Return));
        // The hint is compared character by character, including the two spaces before "list".
        // Tidying the text in the program breaks this comparison.
        QCOMPARE(action("MarkTextAction")->statusTip(),
                 QStringLiteral("Adds the selected text to your  list of marked texts"));
        QCOMPARE(action("DeleteTextAction")->statusTip(), QStringLiteral("Deletes the selected text from the server"));
        // The sizes catch an action that was added to or dropped from a list. Whoever changes one
        // of the lists has to adjust these numbers as well.
        QCOMPARE(MainForm->MainActionList.size(), 20);
        QCOMPARE(MainForm->TextActionList.size(), 4);
    }

    // The frame's window list: an entry per document window after the tilings, rebuilt each
    // time the menu opens; choosing one activates that window.
    void windowList()
    {
        QMenu *windows = MainForm->findChild<QMenu *>(QStringLiteral("Windows1"));
        QVERIFY(windows);
        // The ampersand in the title is there for the menu text. A single one would become a
        // mnemonic, so the entry has to double it to show it.
        auto *extra = new QWidget;
        extra->setWindowTitle(QStringLiteral("Tom & Jerry"));
        // The area wraps the widget in a sub-window that owns it. Deleting the frame at the end of
        // the case therefore deletes the widget too.
        QMdiSubWindow *frame = MainForm->MdiArea()->addSubWindow(extra);
        frame->show();
        // The separator in front of the entries carries the same property, so it is left out here.
        // Otherwise the number of entries would be one more than the number of windows.
        const auto listed = [&] {
            QList<QAction *> list;
            for (QAction *a : windows->actions()) {
                if (a->property("windowListEntry").toBool() && !a->isSeparator())
                    list.append(a);
            }
            return list;
        };
        // The second round shows that the entries are replaced. If opening the menu only added to
        // them, the count would be twice the number of windows by then.
        for (int round = 0; round < 2; ++round) {
            emit windows->aboutToShow();
            // No event loop runs between the two rounds, so pending deleteLater calls are
            // delivered by hand. Entries dropped that way are really gone before they are counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QList<QAction *> entries = listed();
            // Hidden windows get no entry, so only the others are counted. The new window was
            // added last and must come last: with three windows shown, its entry reads "&3 Tom &&
            // Jerry", with the number as the mnemonic.
            int shown = 0;
            for (QMdiSubWindow *w : MainForm->MdiArea()->subWindowList())
                shown += w->isHidden() ? 0 : 1;
            QCOMPARE(int(entries.size()), shown);
            QCOMPARE(entries.last()->text(), QStringLiteral("&%1 Tom && Jerry").arg(shown));
        }
        QMdiSubWindow *other = nullptr;
        for (QMdiSubWindow *w : MainForm->MdiArea()->subWindowList()) {
            if (w != frame && !w->isHidden())
                other = w;
        }
        QVERIFY(other);
        // Another window is made active first. Without that step the new window could already be
        // active, and the check after the trigger would pass even if the entry did nothing.
        MainForm->MdiArea()->setActiveSubWindow(other);
        listed().last()->trigger();
        QCOMPARE(MainForm->MdiArea()->activeSubWindow(), frame);
        delete frame;
    }

    void numberCarrying_data()
    {
        QTest::addColumn<QByteArray>("actionName");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("ask");   // "", "name:N" (the dialog's answer), "input:T", "cancel"
        QTest::addColumn<QByteArray>("askedCaption");
        QTest::addColumn<int>("askedKinds"); // name dialog; 0 for the input box
        QTest::addColumn<QByteArray>("command");
        // The marker for "nothing run" cannot be 0, because 0 is a number some commands really
        // receive, as in the rows with 0 typed for the text properties and with no number for the
        // go-to action.
        QTest::addColumn<int>("handed");    // -99: nothing run

        QTest::newRow("text properties, tagged") << QByteArray("TextPropertiesAction") << 42 << "" << QByteArray() << 0
                                                 << QByteArray(Ui::Commands::TextProperties) << 42;
        // The typed number has a blank on each side. It must still arrive as 17, so the input is
        // trimmed or read leniently before it is used.
        QTest::newRow("text properties, 17 typed") << QByteArray("TextPropertiesAction") << 0 << "input: 17 "
                                                   << QByteArray("Edit text properties") << 0
                                                   << QByteArray(Ui::Commands::TextProperties) << 17;
        // Typing 0 is accepted for text properties and reaches the handler. For conference
        // properties a 0 from the name dialog stops the command, as a row further down shows. The
        // two limits differ and are both kept on purpose.
        QTest::newRow("text properties, 0 typed") << QByteArray("TextPropertiesAction") << 0 << "input:0"
                                                  << QByteArray("Edit text properties") << 0
                                                  << QByteArray(Ui::Commands::TextProperties) << 0;
        QTest::newRow("text properties, letters") << QByteArray("TextPropertiesAction") << 0 << "input:abc"
                                                  << QByteArray("Edit text properties") << 0 << QByteArray() << -99;
        // A tag of -1 counts as no number, just like 0, so the input box still comes up. The -3
        // typed there is then refused.
        QTest::newRow("text properties, negative") << QByteArray("TextPropertiesAction") << -1 << "input:-3"
                                                   << QByteArray("Edit text properties") << 0 << QByteArray() << -99;
        QTest::newRow("text properties, cancelled") << QByteArray("TextPropertiesAction") << 0 << "cancel"
                                                    << QByteArray("Edit text properties") << 0 << QByteArray() << -99;
        QTest::newRow("conference properties, tagged") << QByteArray("ConfPropertiesAction") << 7 << "" << QByteArray()
                                                       << 0 << QByteArray(Ui::Commands::ConferenceProperties) << 7;
        QTest::newRow("conference properties, chosen")
            << QByteArray("ConfPropertiesAction") << 0 << "name:9" << QByteArray("Edit conference properties") << 2
            << QByteArray(Ui::Commands::ConferenceProperties) << 9;
        QTest::newRow("conference properties, 0 chosen") << QByteArray("ConfPropertiesAction") << 0 << "name:0"
                                                         << QByteArray("Edit conference properties") << 2
                                                         << QByteArray() << -99;
        QTest::newRow("conference properties, cancelled") << QByteArray("ConfPropertiesAction") << 0 << "name:-1"
                                                          << QByteArray("Edit conference properties") << 2
                                                          << QByteArray() << -99;
        QTest::newRow("presentation, tagged") << QByteArray("ViewPresentationAction") << 6 << "" << QByteArray() << 0
                                              << QByteArray(Ui::Commands::ViewPresentation) << 6;
        QTest::newRow("presentation, chosen") << QByteArray("ViewPresentationAction") << 0 << "name:12"
                                              << QByteArray("View presentation") << 2
                                              << QByteArray(Ui::Commands::ViewPresentation) << 12;
        QTest::newRow("presentation, cancelled") << QByteArray("ViewPresentationAction") << 0 << "name:-1"
                                                 << QByteArray("View presentation") << 2 << QByteArray() << -99;
        QTest::newRow("user statistics, chosen") << QByteArray("PersStatAction") << 0 << "name:6"
                                                 << QByteArray("View statistics") << 1
                                                 << QByteArray(Ui::Commands::ShowUserStatistics) << 6;
        QTest::newRow("conference statistics, tagged") << QByteArray("ConfStatAction") << 3 << "" << QByteArray() << 0
                                                       << QByteArray(Ui::Commands::ShowConfStatistics) << 3;
        QTest::newRow("conference statistics, chosen") << QByteArray("ConfStatAction") << 0 << "name:8"
                                                       << QByteArray("View statistics") << 2
                                                       << QByteArray(Ui::Commands::ShowConfStatistics) << 8;
        // The FAQ rows ask the name dialog with kinds 3, while the other conference rows use 2 and
        // the user statistics row uses 1.
        QTest::newRow("FAQ, chosen") << QByteArray("ViewFAQAction") << 0 << "name:4" << QByteArray("View FAQ") << 3
                                     << QByteArray(Ui::Commands::ViewConferenceFAQ) << 4;
        QTest::newRow("FAQ, cancelled") << QByteArray("ViewFAQAction") << 0 << "name:-1" << QByteArray("View FAQ") << 3
                                        << QByteArray() << -99;
        QTest::newRow("go to, tagged") << QByteArray("GoToConfAction") << 15 << "" << QByteArray() << 0
                                       << QByteArray(Ui::Commands::GoToConference) << 15;
        // With no number, this action asks neither dialog and hands 0 on, leaving the question to
        // the command itself.
        QTest::newRow("go to, none: its own dialog asks") << QByteArray("GoToConfAction") << 0 << "" << QByteArray()
                                                          << 0 << QByteArray(Ui::Commands::GoToConference) << 0;
    }

    // Pretending a session (no server here), each action with and without its number.
    void numberCarrying()
    {
        QFETCH(QByteArray, actionName);
        QFETCH(int, tag);
        QFETCH(QString, ask);
        QFETCH(QByteArray, askedCaption);
        QFETCH(int, askedKinds);
        QFETCH(QByteArray, command);
        QFETCH(int, handed);
        // Every command gets a fake, not just the expected one. An action wired to the wrong
        // command then shows up under that name instead of silently doing nothing.
        for (const QByteArray &name : allCommands())
            registerFake(name);
        MainForm->SetConnected(true);
        ran().clear();
        names->asked.clear();
        // The prompts remember the questions of all earlier cases, so only the difference from
        // this count says what the present row asked.
        const int askedBefore = int(prompts->asked().size());
        // Turns the ask column into a queued answer. From "name:9" the part after five characters
        // gives 9, and "name:-1" gives -1, the dialog's cancel. From "input: 17 " the part after
        // six characters keeps its blanks and goes to the input box as typed.
        if (ask.startsWith(QLatin1String("name:")))
            names->answers = {ask.mid(5).toInt()};
        else if (ask.startsWith(QLatin1String("input:")))
            prompts->addAnswer(Core::PromptResult::Ok, ask.mid(6).toUtf8());
        else if (ask == QLatin1String("cancel"))
            prompts->addAnswer(Core::PromptResult::Cancel);

        QAction *a = action(actionName.constData());
        QVERIFY(a && a->isEnabled());
        MainForm->RunWithTag(a, tag);

        if (ask.startsWith(QLatin1String("name:"))) {
            QCOMPARE(names->asked, (QList<QPair<QByteArray, int>>{{askedCaption, askedKinds}}));
        } else {
            // A tagged row must not open the name dialog at all, nor must one that asks through
            // the input box.
            QCOMPARE(names->asked.size(), 0);
        }
        if (ask.startsWith(QLatin1String("input:")) || ask == QLatin1String("cancel")) {
            QCOMPARE(prompts->asked().size(), askedBefore + 1);
            const Core::PromptRequest asked = prompts->asked().last();
            QCOMPARE(asked.kind, Core::PromptKind::Input);
            QCOMPARE(asked.caption, askedCaption);
            QCOMPARE(asked.text, QByteArray("Global text number:"));
        } else {
            QCOMPARE(prompts->asked().size(), askedBefore);
        }
        // On success the list must hold exactly one call, so a command that runs twice fails here
        // as well as one that receives the wrong number.
        if (handed == -99)
            QCOMPARE(ran(), (QList<QPair<QByteArray, int32_t>>{}));
        else
            QCOMPARE(ran(), (QList<QPair<QByteArray, int32_t>>{{command, handed}}));
        // The number belongs to a single run. If the tag stayed on the action, the next plain
        // click in the menu would act on the old text or conference without asking.
        QCOMPARE(a->property("Tag").toInt(), 0);
        // An answer left over would be taken by the next question in a later case, and the failure
        // would then appear far from its cause.
        QCOMPARE(prompts->pendingAnswers(), 0);
        MainForm->SetConnected(false);
    }

    // The menu entries and actions whose window another family provides: enabled only with
    // a handler and (all but the tools and help entries) in a session; what they hand over.
    void registryEntries_data()
    {
        // The handed column tells entries apart that share a command. The presentation and
        // message-of-the-day commands receive -2 from the conference menu and -1 from the user
        // menu. The remaining entries pass 0.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("needsSession");
        QTest::addColumn<int>("handed");
        QTest::newRow("create conference") << QByteArray("CreateConference1") << QByteArray(Ui::Commands::CreateConferenceDialog) << true << 0;
        QTest::newRow("delete conference") << QByteArray("DeleteConference1") << QByteArray(Ui::Commands::DeleteConferenceDialog) << true << 0;
        QTest::newRow("rename conference") << QByteArray("RenameConference1") << QByteArray(Ui::Commands::ChangeNameDialog) << true << 0;
        QTest::newRow("conference presentation") << QByteArray("ChangeConfPresentation1") << QByteArray(Ui::Commands::ChangePresentation) << true << -2;
        QTest::newRow("change FAQ") << QByteArray("ChangeFAQ1") << QByteArray(Ui::Commands::ChangeFAQ) << true << 0;
        QTest::newRow("conference MOTD") << QByteArray("SetConfMOTD1") << QByteArray(Ui::Commands::SetMessageOfTheDay) << true << -2;
        QTest::newRow("remove conference MOTD") << QByteArray("RemoveConfMOTD1") << QByteArray(Ui::Commands::RemoveMessageOfTheDay) << true << -2;
        QTest::newRow("add member") << QByteArray("AddMember1") << QByteArray(Ui::Commands::AddMemberDialog) << true << 0;
        QTest::newRow("remove member") << QByteArray("RemoveMember1") << QByteArray(Ui::Commands::RemoveMemberDialog) << true << 0;
        QTest::newRow("create user") << QByteArray("CreateUser1") << QByteArray(Ui::Commands::CreateNewUser) << true << 0;
        // Deleting a user goes through the same command as deleting a conference, and both entries
        // hand over 0.
        QTest::newRow("delete user") << QByteArray("DeleteUser1") << QByteArray(Ui::Commands::DeleteConferenceDialog) << true << 0;
        QTest::newRow("user presentation") << QByteArray("ChangeUserPresentation1") << QByteArray(Ui::Commands::ChangePresentation) << true << -1;
        QTest::newRow("user MOTD") << QByteArray("SetUserMOTD1") << QByteArray(Ui::Commands::SetMessageOfTheDay) << true << -1;
        QTest::newRow("remove user MOTD") << QByteArray("RemoveUserMOTD1") << QByteArray(Ui::Commands::RemoveMessageOfTheDay) << true << -1;
        QTest::newRow("change password") << QByteArray("ChangePassword1") << QByteArray(Ui::Commands::ChangePasswordDialog) << true << 0;
        QTest::newRow("find text") << QByteArray("FindTextAction") << QByteArray(Ui::Commands::FindText) << true << 0;
        QTest::newRow("marked texts") << QByteArray("ViewMarkedAction") << QByteArray(Ui::Commands::ViewMarkedTexts) << true << 0;
        QTest::newRow("change FAQ action") << QByteArray("ChangeFAQAction") << QByteArray(Ui::Commands::ChangeFAQ) << true << 0;
        // From here on the entries need a handler but no session, so they must stay enabled while
        // disconnected.
        QTest::newRow("window settings") << QByteArray("WindowSettingsAction") << QByteArray(Ui::Commands::WindowSettings) << false << 0;
        QTest::newRow("statistics") << QByteArray("Statistics1") << QByteArray(Ui::Commands::ShowStatistics) << false << 0;
        QTest::newRow("about") << QByteArray("About1") << QByteArray(Ui::Commands::About) << false << 0;
    }

    void registryEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, command);
        QFETCH(bool, needsSession);
        QFETCH(int, handed);
        QAction *a = action(entry.constData());
        QVERIFY(a);
        // An empty handler takes the command out of the registry. The session is switched on right
        // after, so a missing handler is the only reason left for the entry to be disabled.
        Ui::RegisterCommand(command, {});
        MainForm->SetConnected(true);
        QVERIFY(!a->isEnabled());
        ran().clear();
        a->trigger();
        // Running the action with a number is a second way in beside the click. It must respect
        // the disabled state too, or a context menu could start a command that has no window.
        MainForm->RunWithTag(a, 5);
        QCOMPARE(ran().size(), 0);

        registerFake(command);
        // Tried disconnected first and then connected, so both sides of the rule are seen with the
        // handler in place. Only the entries marked in the data table depend on the session.
        MainForm->SetConnected(false);
        QCOMPARE(a->isEnabled(), !needsSession);
        MainForm->SetConnected(true);
        QVERIFY(a->isEnabled());
        a->trigger();
        QCOMPARE(ran(), (QList<QPair<QByteArray, int32_t>>{{command, handed}}));
        MainForm->SetConnected(false);
    }

    // The two "&View presentation..." items: conferences go on with any choice but -1,
    // persons only with a number above 0.
    void viewPresentationItems_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("kinds");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("runs");
        // The pair of rows with 0 shows the difference: the conference item passes 0 on to the
        // command, and the person item stops there.
        QTest::newRow("conference 0") << QByteArray("ViewConfPresentation1") << 2 << 0 << true;
        QTest::newRow("conference cancelled") << QByteArray("ViewConfPresentation1") << 2 << -1 << false;
        QTest::newRow("person 0") << QByteArray("ViewUserPresentation1") << 1 << 0 << false;
        QTest::newRow("person 6") << QByteArray("ViewUserPresentation1") << 1 << 6 << true;
    }

    void viewPresentationItems()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, kinds);
        QFETCH(int, chosen);
        QFETCH(bool, runs);
        registerFake(Ui::Commands::ViewPresentation);
        MainForm->SetConnected(true);
        ran().clear();
        names->asked.clear();
        // Assigning the list leaves exactly one answer queued, whatever an earlier row did with
        // its own.
        names->answers = {chosen};
        action(entry.constData())->trigger();
        QCOMPARE(names->asked, (QList<QPair<QByteArray, int>>{{"View presentation", kinds}}));
        if (runs)
            QCOMPARE(ran(), (QList<QPair<QByteArray, int32_t>>{{Ui::Commands::ViewPresentation, chosen}}));
        else
            QCOMPARE(ran().size(), 0);
        MainForm->SetConnected(false);
    }

    // A session command's shortcut is disabled with its entry: while disconnected F5 asks
    // nothing; in a session it asks once.
    void sessionShortcutsFollowTheSession()
    {
        // Entries without a handler would be disabled for that reason alone. With fakes
        // everywhere, the session is the only thing that changes between the two checks of the
        // keyed entries.
        for (const QByteArray &name : allCommands())
            registerFake(name);
        MainForm->SetConnected(false);
        QList<QAction *> keyed;
        // findChildren also searches nested menus, so the shortcuts of all submenus below Online
        // are collected, not just those of its direct entries.
        for (QMenu *menu : MainForm->Online1->findChildren<QMenu *>()) {
            for (QAction *a : menu->actions()) {
                if (!a->shortcut().isEmpty())
                    keyed.append(a);
            }
        }
        // Protects the loops below from passing on an empty list, and makes sure that the action
        // F5 belongs to is among those checked.
        QVERIFY(keyed.contains(MainForm->ClearCacheStatusAction));
        for (QAction *a : keyed)
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));

        // Qt delivers a window's shortcuts only while that window is active, so without this wait
        // the key presses could be lost and the first half of the case would pass for the wrong
        // reason.
        MainForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(MainForm));
        const qsizetype before = prompts->asked().size();
        QTest::keyClick(MainForm, Qt::Key_F5);
        QCOMPARE(prompts->asked().size(), before);

        MainForm->SetConnected(true);
        for (QAction *a : keyed)
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        // The answer is No, so the caches are left alone. Exactly one question means that the key
        // triggered one action once.
        prompts->addAnswer(Core::PromptResult::No);
        QTest::keyClick(MainForm, Qt::Key_F5);
        QCOMPARE(prompts->asked().size(), before + 1);
        QCOMPARE(prompts->asked().last().text,
                 QByteArray("This will clear all caches, including the edit buffer.\r\nAre you sure?"));
        QCOMPARE(prompts->pendingAnswers(), 0);
        MainForm->SetConnected(false);
    }

    void heapSection()
    {
        // Two figures are left unset, TotalUncommitted and HeapErrorCode, and must print as 0. The
        // others have different lengths to test the padding to eight places: 42 gets six blanks in
        // front, while 99999999 fills the field.
        Ui::HeapFigures figures;
        figures.TotalAddrSpace = 1234567;
        figures.TotalCommitted = 99999999;
        figures.TotalAllocated = 42;
        figures.TotalFree = 7;
        figures.FreeSmall = 3;
        figures.FreeBig = 4;
        figures.Overhead = 100;
        QCOMPARE(Ui::HeapStatusText(figures), QByteArray("Main program memory status\r\n"
                                                         "==========================\r\n"
                                                         "TotalAddrSpace    :  1234567\r\n"
                                                         "TotalUncommitted  :        0\r\n"
                                                         "TotalCommitted    : 99999999\r\n"
                                                         "TotalAllocated    :       42\r\n"
                                                         "TotalFree         :        7\r\n"
                                                         "FreeSmall         :        3\r\n"
                                                         "FreeBig           :        4\r\n"
                                                         "Overhead          :      100\r\n"
                                                         "HeapErrorCode     :        0\r\n"
                                                         "\r\n"));
    }

    void stripColours_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("tick");
        QTest::addColumn<QColor>("colour");
        // round(sin((8k+t)/20)*64+191), round(sin((7k-t)/23)*64+191), round(sin((6k+t)/36)*64+191)
        QTest::newRow("k0 t0") << 0 << 0 << QColor(191, 191, 191);
        // Traced for k 1 and t 0: sin(0.4) * 64 is 24.9 and gives 216, sin(7/23) * 64 is 19.2 and
        // gives 210, sin(6/36) * 64 is 10.6 and gives 202. Since a sine lies between -1 and 1,
        // each channel stays within 127 to 255 and needs no clamping.
        QTest::newRow("k1 t0") << 1 << 0 << QColor(216, 210, 202);
        QTest::newRow("k0 t10") << 0 << 10 << QColor(222, 164, 209);
        // At tick 31 the three channels have drifted apart. The blue sine is almost at its peak,
        // 63.5 before the offset, so the channel rounds up to the upper limit of 255.
        QTest::newRow("k5 t31") << 5 << 31 << QColor(166, 202, 255);
    }

    void stripColours()
    {
        QFETCH(int, k);
        QFETCH(int, tick);
        QFETCH(QColor, colour);
        QCOMPARE(TStatusBar::StripColour(k, tick), colour);
    }

    void statusBar()
    {
        TStatusBar *bar = MainForm->StatusBar1;
        QVERIFY(bar);
        QCOMPARE(MainForm->statusBar(), bar);
        // The first panel takes what the other two leave.
        MainForm->resize(700, 400);
        // The new width reaches the panels with later events, so it is polled. The fixed panels
        // take 100 and 50 of the 200 pixels left over.
        QTRY_COMPARE(bar->PanelWidth(0), bar->width() - 200);
        QCOMPARE(bar->PanelWidth(1), 100);
        QCOMPARE(bar->PanelWidth(2), 50);

        // A menu hint does not wipe the events-log line.
        MainForm->SetStatusPanel(0, QStringLiteral("[line] something happened"));
        // QMainWindow normally shows such a hint as a temporary message in its status bar, which
        // would cover the panels. Both the panel text and the bar's current message are checked,
        // so a hint that gets in by either way is noticed.
        QStatusTipEvent tip(QStringLiteral("Connect to a server"));
        QCoreApplication::sendEvent(MainForm, &tip);
        QCOMPARE(bar->PanelText(0), QStringLiteral("[line] something happened"));
        QCOMPARE(bar->currentMessage(), QString());

        // The text's 30 positions, from 13 pixels above the band downwards.
        QList<int> tops;
        // One step more than the 30 positions is collected to see the wrap-around. Step 0 gives
        // -13, step 29 gives -13 + 29 = 16, and step 30 starts again at -13.
        for (int t = 0; t < 31; ++t)
            tops.append(TStatusBar::TextTop(t));
        QCOMPARE(tops.first(), -13);
        QCOMPARE(tops[29], 16);
        QCOMPARE(tops[30], -13);

        // The band: strip k from x = 4k, 5 wide, in its colour.
        const QImage band = TStatusBar::WorkingImage(60, 15, 31, QString(), bar->font());
        QCOMPARE(band.size(), QSize(60, 15));
        QCOMPARE(QColor(band.pixel(0, 5)), TStatusBar::StripColour(0, 31));
        // Each strip is 5 wide but starts only 4 pixels after the previous one, so neighbours
        // share a column. Pixel 4 lies in strip 0 (0 to 4) and in strip 1 (4 to 8) and must show
        // strip 1: the later strip is painted over the earlier one. Pixel 23 falls in strip 5,
        // which starts at 20, and pixel 59 in strip 14, which starts at 56.
        QCOMPARE(QColor(band.pixel(4, 5)), TStatusBar::StripColour(1, 31));
        QCOMPARE(QColor(band.pixel(23, 14)), TStatusBar::StripColour(5, 31));
        QCOMPARE(QColor(band.pixel(59, 0)), TStatusBar::StripColour(14, 31));

        // Drawn on the bar: plain without a text, moving with "Working...".
        const QRect area = bar->WorkingRect();
        QVERIFY(area.width() > 0);
        // The timer drives the same animation. If it fired between an Animate call and the grab,
        // the image would show another tick than the one compared.
        MainForm->Timer1->stop();
        bar->Animate(10);
        QImage plain = bar->grab().toImage();
        const QColor face = bar->palette().color(QPalette::Button);
        // With no text in the third panel the band must not be painted, so the pixel shows the
        // palette's button colour even though Animate was called.
        QCOMPARE(QColor(plain.pixel(area.left() + 5, area.top() + 2)), face);
        MainForm->SetStatusPanel(2, QStringLiteral("Working..."));
        bar->Animate(10);
        const QImage first = bar->grab().toImage();
        bar->Animate(11);
        const QImage second = bar->grab().toImage();
        // A point one pixel inside the area lies in strip 0, so its colour depends on the tick
        // alone. At tick 10 that is the (222, 164, 209) listed for k0 t10 in the colour table.
        QCOMPARE(QColor(first.pixel(area.left() + 1, area.top() + 1)), TStatusBar::StripColour(0, 10));
        QCOMPARE(QColor(second.pixel(area.left() + 1, area.top() + 1)), TStatusBar::StripColour(0, 11));
        QVERIFY(first.copy(area) != second.copy(area));
        // Writes the images only when the variable names a folder, so an ordinary run leaves no
        // files behind.
        if (const QString shots = qEnvironmentVariable("OMBREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QVERIFY(first.save(shots + QStringLiteral("/statusbar-working-10.png")));
            QVERIFY(second.save(shots + QStringLiteral("/statusbar-working-11.png")));
            QVERIFY(bar->grab().save(shots + QStringLiteral("/statusbar-working-grab.png")));
        }
        // Clears the panels and starts the timer again, because the later cases use the same main
        // window.
        MainForm->SetStatusPanel(2, QString());
        MainForm->SetStatusPanel(0, QString());
        MainForm->Timer1->start();
    }

    void iconTaskBar()
    {
        TIconTaskBar icon;
        QSignalSpy shown(&icon, &TIconTaskBar::OnShow);
        QSignalSpy closed(&icon, &TIconTaskBar::OnClose);
        QVERIFY(!icon.Visible);
        // The second call finds the icon already visible. It takes over the new kind but does not
        // announce the icon again, so OnShow has fired only once. HideIcon works the same way:
        // only the first of the two calls emits OnClose.
        icon.ShowIcon(1);
        icon.ShowIcon(2);
        QVERIFY(icon.Visible);
        QCOMPARE(icon.mKind, 2);
        QCOMPARE(shown.size(), 1);
        icon.HideIcon();
        icon.HideIcon();
        QVERIFY(!icon.Visible);
        QCOMPARE(closed.size(), 1);

        // A new image while hidden is only kept, and shown by the next ShowIcon.
        QPixmap red(16, 16);
        red.fill(Qt::red);
        icon.SetIcon(QIcon(red));
        QVERIFY(!icon.Visible);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(icon.mIcon.pixmap(16, 16).toImage().pixel(3, 3), QColor(Qt::red).rgb());
        icon.ShowIcon(1);
        QCOMPARE(shown.size(), 2);
        // Shown: the icon is removed and added again with its kind.
        QPixmap blue(16, 16);
        blue.fill(Qt::blue);
        // Changing the image of a visible icon goes through hiding and showing, so each signal
        // fires once more: OnClose rises from 1 to 2 and OnShow from 2 to 3. The kind must survive
        // this, otherwise the icon would come back as another one.
        icon.SetIcon(QIcon(blue));
        QVERIFY(icon.Visible);
        QCOMPARE(icon.mKind, 1);
        QCOMPARE(closed.size(), 2);
        QCOMPARE(shown.size(), 3);

        // The tip on display is cut to 63 characters, while the Hint member keeps all 100. Code
        // that reads the hint back therefore gets the full text.
        icon.SetHint(QString(100, QLatin1Char('h')));
        QCOMPARE(icon.ShownTip(), QString(63, QLatin1Char('h')));
        QCOMPARE(icon.Hint.size(), 100);
        // The alert icon of the main window remembers its kind for the double click.
        MainForm->ShowAlertIcon(2);
        QCOMPARE(MainForm->IconTaskBar1->mKind, 2);
        QVERIFY(MainForm->IconTaskBar1->Visible);
        // Hidden again, because the main window lives on through the remaining cases.
        MainForm->IconTaskBar1->HideIcon();
    }

    // Every button's release on the icon is a click; OnEvent comes first in each case.
    void iconTaskBarClicks_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("left release") << int(QSystemTrayIcon::Trigger) << QStringList{"event", "click"};
        QTest::newRow("right release") << int(QSystemTrayIcon::Context) << QStringList{"event", "click"};
        QTest::newRow("middle release") << int(QSystemTrayIcon::MiddleClick) << QStringList{"event", "click"};
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << QStringList{"event", "double"};
        QTest::newRow("other") << int(QSystemTrayIcon::Unknown) << QStringList{"event"};
    }

    // The slot is called directly, since without a notification area no real click can arrive. All
    // three signals append to one list, so the comparison covers their order as well as which of
    // them fire.
    void iconTaskBarClicks()
    {
        QFETCH(int, reason);
        QFETCH(QStringList, events);
        TIconTaskBar icon;
        QStringList seen;
        connect(&icon, &TIconTaskBar::OnEvent, this, [&] { seen << "event"; });
        connect(&icon, &TIconTaskBar::OnClick, this, [&] { seen << "click"; });
        connect(&icon, &TIconTaskBar::OnDblClick, this, [&] { seen << "double"; });
        icon.TrayActivated(reason);
        QCOMPARE(seen, events);
    }

    void helpIndex()
    {
        const int before = int(prompts->asked().size());
        QStringList opened;
        // The opener only records the file, so no viewer starts during the test. It holds a
        // reference to a local list and has to be replaced before this function returns, which the
        // last line does.
        Ui::SetHelpOpener([&opened](const QString &file) { opened.append(file); });
        // First the missing file: one message box with the full path, and the opener is not
        // called.
        qputenv("OMBREL_HELP_FILE", QFile::encodeName(config.path() + QStringLiteral("/missing.htm")));
        action("Index1")->trigger();
        QCOMPARE(prompts->asked().size(), before + 1);
        QCOMPARE(prompts->asked().last().text,
                 Platform::toCp1252(QStringLiteral("No help file is installed (\"%1/missing.htm\" was not found).")
                                        .arg(config.path())));
        QCOMPARE(opened, QStringList());

        const QString help = config.path() + QStringLiteral("/introduc.htm");
        QFile file(help);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
        file.close();
        // Now the file exists. The question count stays where it was, so no second message came
        // up, and the opener receives exactly this path.
        qputenv("OMBREL_HELP_FILE", QFile::encodeName(help));
        action("Index1")->trigger();
        QCOMPARE(prompts->asked().size(), before + 1);
        QCOMPARE(opened, QStringList{help});
        qunsetenv("OMBREL_HELP_FILE");
        Ui::SetHelpOpener({});
    }

    // --- against lyskomd ------------------------------------------------------------------

    // Connect's first step empties the reading window's views, also when the log-on dialog
    // is then cancelled.
    void connectClearsViews()
    {
        QSignalSpy cleared(MainForm, &TMainForm::clearViewsRequested);
        // An empty queue is a precondition here. A scripted dialog with no answer waiting comes
        // back as cancelled, so a stray answer could start a real log-on instead.
        QCOMPARE(prompts->pendingAnswers(), 0);
        MainForm->SessionConnectAction->trigger();
        QCOMPARE(cleared.size(), 1);
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        QVERIFY(!MainForm->SessionDisconnectAction->isEnabled());
    }

    void logOnAsUser()
    {
        // The fakes of the earlier cases are removed. The checks at the end of this case expect
        // entries without a handler to stay disabled, and a fake left behind would enable them.
        for (const QByteArray &name : allCommands())
            Ui::RegisterCommand(name, {});
        logOn(QStringLiteral("Test"), password, person);
        // The session is the main window's caption only: an application display name would
        // be added to every box's and dialog's caption.
        QCOMPARE(MainForm->windowTitle(), "Ombrel (::1) " + Platform::fromCp1252(user));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        // The administrator entries depend on the enabled privilege, not on the session alone, so
        // they are still disabled right after the log-on.
        QVERIFY(!action("Syncronizethedatabase1")->isEnabled());
        QVERIFY(!action("ShutdownKOMAction")->isEnabled());
        QVERIFY(action("DeleteTextAction")->isEnabled());
        // Entries whose window is missing stay disabled in the session too.
        QVERIFY(!action("FindTextAction")->isEnabled());
        QVERIFY(!action("TextPropertiesAction")->isEnabled());
    }

    void copyConference()
    {
        QClipboard *clipboard = QApplication::clipboard();
        // A known text is placed on the clipboard first. With the number 0 neither action may copy
        // anything, and only a clipboard that still says "before" proves it.
        clipboard->setText(QStringLiteral("before"));
        MainForm->RunWithTag(action("CopyConfNameAction"), 0);
        MainForm->RunWithTag(action("CopyConfNumberAction"), 0);
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
        QByteArray name;
        GetConfName(conference, name);
        QVERIFY(name.startsWith("Commands & co"));
        MainForm->RunWithTag(action("CopyConfNameAction"), conference);
        QCOMPARE(clipboard->text(), Platform::fromCp1252(name));
        MainForm->RunWithTag(action("CopyConfNumberAction"), conference);
        QCOMPARE(clipboard->text(), QString::number(conference));
        // A number with no conference behind it still copies something, namely the placeholder
        // name, so the clipboard does not keep the previous conference's name.
        MainForm->RunWithTag(action("CopyConfNameAction"), 999999);
        QCOMPARE(clipboard->text(), QStringLiteral("*Unknown*"));
    }

    void readText()
    {
        reading->shown.clear();
        MainForm->RunWithTag(action("ReadTextAction"), texts[1]);
        // The call with 0 must be ignored. The list below holds one entry only, from the call
        // before it.
        MainForm->RunWithTag(action("ReadTextAction"), 0);
        QCOMPARE(reading->shown, (QList<QPair<int, bool>>{{texts[1], true}}));
    }

    void deleteText()
    {
        // Loads the text and its status into the caches before deleting. Without this the checks
        // at the end that both are gone from the caches would pass even if the deletion never
        // touched them.
        QVERIFY(GetTextStat(texts[0]));
        QVERIFY(GetText(texts[0]));
        // Asked for the number: a cancel, letters and 0 stop before the question.
        for (const QByteArray &typed : {QByteArray("abc"), QByteArray("0")})
            prompts->addAnswer(Core::PromptResult::Ok, typed);
        prompts->addAnswer(Core::PromptResult::Cancel);
        const int before = int(prompts->asked().size());
        // Each run takes the next answer in turn: letters, then 0, then the cancel. Three
        // questions for three runs means that none of them got as far as the deletion question.
        for (int i = 0; i < 3; ++i)
            MainForm->RunWithTag(action("DeleteTextAction"), 0);
        QCOMPARE(prompts->asked().size(), before + 3);
        for (int i = before; i < before + 3; ++i) {
            QCOMPARE(prompts->asked()[i].caption, QByteArray("Delete text"));
            QCOMPARE(prompts->asked()[i].text, QByteArray("Global text number:"));
        }

        // No keeps the text.
        prompts->addAnswer(Core::PromptResult::No);
        MainForm->RunWithTag(action("DeleteTextAction"), texts[0]);
        const Core::PromptRequest question = prompts->asked().last();
        QCOMPARE(question.caption, QByteArray("Ombrel"));
        QCOMPARE(question.text, "Really delete text " + QByteArray::number(texts[0]) + "?");
        QCOMPARE(question.buttons, Core::PromptButtons::YesNo);
        QCOMPARE(question.icon, Core::PromptIcon::Warning);
        // Yes is the preselected button here, unlike the shutdown question in administrator, which
        // preselects No.
        QCOMPARE(question.defaultButton, Core::PromptResult::Yes);
        const ILKCommunicationPtr second = secondSession();
        QVERIFY(second);
        // The second session asks the server itself. The main window's own session could answer
        // from its cache and hide what really happened to the text.
        QVERIFY(!TestSupport::execute(second, 90, QByteArray::number(texts[0]))->Failed());

        // Yes deletes it on the server and from the caches.
        prompts->addAnswer(Core::PromptResult::Yes);
        MainForm->RunWithTag(action("DeleteTextAction"), texts[0]);
        const ILKTransactionPtr gone = TestSupport::execute(second, 90, QByteArray::number(texts[0]));
        QVERIFY(gone->Failed());
        QCOMPARE(GetNodeInt(GetReplyRoot(gone), "error_no"), 14);
        QVERIFY(!HasTextStat(texts[0]));
        QCOMPARE(FindCachedText(texts[0]), -1);

        // Typed, then refused by the server: its error text, nothing else changes.
        while (PendingMessageCount() > 0)
            TakePendingMessage();
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray::number(foreignText));
        prompts->addAnswer(Core::PromptResult::Yes);
        // Uses two answers in one run, the typed number and then Yes. The server's refusal arrives
        // as a queued message, which is why the queue was emptied first. The text must still exist
        // afterwards for the second session.
        MainForm->RunWithTag(action("DeleteTextAction"), 0);
        QCOMPARE(PendingMessageCount(), 1);
        QCOMPARE(TakePendingMessage(), QByteArray("!Only the author may add footnotes or delete texts."));
        QVERIFY(!TestSupport::execute(second, 90, QByteArray::number(foreignText))->Failed());
        second->Shutdown();
    }

    // Marks one text by its tag and one by typing its number, then tries a negative number. The
    // marks are read back through a second session, so they are known to have reached the server.
    void markText()
    {
        MainForm->RunWithTag(action("MarkTextAction"), texts[1]);
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray::number(texts[2]));
        MainForm->RunWithTag(action("MarkTextAction"), 0);
        // Not a number above 0: nothing is sent.
        prompts->addAnswer(Core::PromptResult::Ok, "-4");
        MainForm->RunWithTag(action("MarkTextAction"), 0);
        QCOMPARE(prompts->asked().last().caption, QByteArray("Mark text"));
        const ILKCommunicationPtr second = secondSession();
        QVERIFY(second);
        const ILKCollectionPtr marks = GetNodeChild(TestSupport::request(second, 23), "result");
        QList<QPair<int, int>> found;
        for (int i = 0; i < GetNodeCount(marks); ++i) {
            const ILKCollectionPtr mark = GetNodeItemNode(marks, i);
            found.append({GetNodeInt(mark, "text_no"), GetNodeInt(mark, "type")});
        }
        // The order of the marks in the reply is not relied on. Pairs sort by text number first,
        // and the expected list is ascending because the texts were created in that order.
        std::sort(found.begin(), found.end());
        QCOMPARE(found, (QList<QPair<int, int>>{{texts[1], 100}, {texts[2], 100}}));
        second->Shutdown();
    }

    void traceLog()
    {
        const QString trace = config.path() + QStringLiteral("/chosen.log");
        QAction *toggle = action("ToggleTraceLogAction");
        QVERIFY(!toggle->isChecked());
        // The proposal, then the choice goes to the library and is stored.
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), trace);
        // The chosen path travels as the third argument of the queued answer, the dialog's result
        // value, while the second one, the typed text, stays empty.
        action("SelectTraceFileAction")->trigger();
        const Core::PromptRequest asked = prompts->asked().last();
        QCOMPARE(asked.kind, Core::PromptKind::Dialog);
        QCOMPARE(asked.dialog, QByteArray(Ui::SaveDialogName));
        QCOMPARE(asked.arguments.toMap().value(QStringLiteral("defaultExt")).toString(), QStringLiteral("log"));
        QCOMPARE(asked.arguments.toMap().value(QStringLiteral("fileName")).toString(), QStringLiteral("ombrel.log"));
        QCOMPARE(RegistryConfiguration->ReadString("TraceFileName", ""), Platform::toCp1252(trace));
        toggle->trigger();
        QVERIFY(toggle->isChecked());
        QVERIFY(GetCommunication()->GetTraceLog());
        // One request is made while the log is on and another after it was switched off. Only the
        // first may appear in the file, which shows that the toggle works in both directions.
        MainForm->RunWithTag(action("MarkTextAction"), texts[2]);
        toggle->trigger();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!GetCommunication()->GetTraceLog());
        MainForm->RunWithTag(action("MarkTextAction"), texts[1]);
        // Only this test's own requests: an earlier case's login may still have the window
        // fetch session information meanwhile.
        QList<QByteArray> sent;
        for (const QByteArray &line : traceLines(trace)) {
            if (!line.startsWith("> "))
                continue;
            // Skips the reference number between the marker and the request. In "> 12 72 45 100"
            // the search from position 2 finds the blank after 12, and what remains is "72 45
            // 100".
            const QByteArray request = line.mid(line.indexOf(' ', 2) + 1);
            if (request.startsWith("72 "))
                sent.append(request);
        }
        QCOMPARE(sent, (QList<QByteArray>{"72 " + QByteArray::number(texts[2]) + " 100"}));
        // The log contains the session's traffic, so the group and other users must not be able to
        // read it.
        QCOMPARE(QFile(trace).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        // Cancelled: nothing changes.
        action("SelectTraceFileAction")->trigger();
        QCOMPARE(RegistryConfiguration->ReadString("TraceFileName", ""), Platform::toCp1252(trace));

        // A file in a folder that cannot be made (a file stands in its place, which stops
        // root too): said so, and the log stays off.
        const QString blocked = config.path() + QStringLiteral("/not a folder/om.log");
        QFile blocker(config.path() + QStringLiteral("/not a folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), blocked);
        action("SelectTraceFileAction")->trigger();
        const qsizetype before = prompts->asked().size();
        // Choosing the file was accepted without complaint. The problem appears only when the log
        // is switched on, and then the entry has to fall back to unchecked so that it matches the
        // library's state.
        toggle->trigger();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!GetCommunication()->GetTraceLog());
        QCOMPARE(prompts->asked().size(), before + 1);
        // The reason is built from the same system error text instead of a fixed string, so the
        // comparison holds whatever wording the platform uses.
        QCOMPARE(prompts->asked().last().text,
                 Platform::toCp1252(QStringLiteral("The trace log cannot be written to \"%1\": %2. It stays off.")
                                        .arg(blocked, QString::fromLocal8Bit(std::strerror(ENOTDIR)))));
        QCOMPARE(prompts->asked().last().icon, Core::PromptIcon::Error);
        // Puts a writable file back as the chosen trace file, so the blocked path does not stay
        // behind for later cases.
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), trace);
        action("SelectTraceFileAction")->trigger();
    }

    void debugDump()
    {
        const QString path = config.path() + QStringLiteral("/dump.txt");
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), path);
        action("DumpDebugStatus")->trigger();
        const Core::PromptRequest asked = prompts->asked().last();
        QCOMPARE(asked.dialog, QByteArray(Ui::SaveDialogName));
        QCOMPARE(asked.arguments.toMap().value(QStringLiteral("defaultExt")).toString(), QStringLiteral("txt"));
        // The proposal lies in the state folder that initTestCase redirected through
        // XDG_STATE_HOME, not in the real user's home.
        QCOMPARE(asked.arguments.toMap().value(QStringLiteral("fileName")).toString(),
                 config.path() + QStringLiteral("/state/Ombrel/omdump.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Qt reports the current user's rights in addition to the owner's, so the User flags are
        // masked out first. What remains must be reading and writing for the owner and nothing for
        // group or others.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray content = file.readAll();

        // The heap section: the labels in order, each figure right-aligned in 8 places.
        const QList<QByteArray> lines = content.split('\n');
        QCOMPARE(lines[0], QByteArray("Main program memory status\r"));
        QCOMPARE(lines[1], QByteArray("==========================\r"));
        const QList<QByteArray> labels{"TotalAddrSpace    : ", "TotalUncommitted  : ", "TotalCommitted    : ",
                                       "TotalAllocated    : ", "TotalFree         : ", "FreeSmall         : ",
                                       "FreeBig           : ", "Overhead          : ", "HeapErrorCode     : "};
        const QRegularExpression figure(QStringLiteral("^ *\\d+\\r$"));
        for (int i = 0; i < labels.size(); ++i) {
            QVERIFY2(lines[2 + i].startsWith(labels[i]), lines[2 + i].constData());
            const QByteArray value = lines[2 + i].mid(labels[i].size());
            // Eight places and the carriage return make at least nine characters. A figure with
            // more than eight digits widens the field instead of being cut, so the length is
            // checked as a lower limit.
            QVERIFY2(value.size() >= 9 && figure.match(QString::fromLatin1(value)).hasMatch(), value.constData());
        }
        QCOMPARE(lines[11], QByteArray("\r"));

        // Then each membership with its conference, in the table's order, and the cache's
        // status line.
        QList<int32_t> conferences;
        ListMembershipConfs(conferences);
        QCOMPARE(conferences, (QList<int32_t>{person, conference}));
        // The expected text is built with the same Dump functions in the same order. This checks
        // the order and the completeness of the file, not the wording of the single parts.
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        for (const int32_t number : conferences) {
            GetMembership(number)->Dump(expected);
            GetConference(number)->Dump(expected);
        }
        expected.write(GetCache()->DumpText() + "\n");
        // The heap section ends with the first empty line. The comparison starts after its four
        // bytes and runs to the end of the file, so anything extra at the end is found too.
        const int start = content.indexOf("\r\n\r\n") + 4;
        QCOMPARE(content.mid(start), expected.data());
        // Both sides come from the same functions and would also agree if these wrote nothing.
        // This line makes sure that there is real content.
        QVERIFY(expected.data().contains(" Conference number: " + QByteArray::number(conference)));

        // A file that cannot be written: the reason, and no file.
        const QString bad = config.path() + QStringLiteral("/no such folder/dump.txt");
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), bad);
        // The second answer closes the error box that follows the failed write.
        prompts->addAnswer(Core::PromptResult::Ok);
        action("DumpDebugStatus")->trigger();
        const Core::PromptRequest failure = prompts->asked().last();
        QCOMPARE(failure.kind, Core::PromptKind::Message);
        QCOMPARE(failure.icon, Core::PromptIcon::Error);
        QCOMPARE(failure.text, Platform::toCp1252(QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(bad)));
        QVERIFY(!QFile::exists(bad));
    }

    // Any person may enable; without the privilege bits it has no effect. A refused enable
    // (the link gone under it here) leaves the items as they were.
    void adminRefused()
    {
        // Messages left by earlier cases are thrown away, so the counts below refer to this case
        // alone.
        while (PendingMessageCount() > 0)
            TakePendingMessage();
        QAction *admin = action("Enableadminpriviliges1");
        QVERIFY(admin->isEnabled());
        admin->trigger();
        QVERIFY(admin->isChecked());
        QVERIFY(action("Syncronizethedatabase1")->isEnabled());
        admin->trigger();
        QVERIFY(!admin->isChecked());
        QVERIFY(!action("Syncronizethedatabase1")->isEnabled());
        QCOMPARE(PendingMessageCount(), 0);
        // Cuts the connection directly, without the main window's own disconnect. The entry is
        // triggered before the window has dealt with the loss, which is how the enable request
        // comes to fail.
        GetCommunication()->Disconnect();
        admin->trigger();
        QVERIFY(!admin->isChecked());
        QVERIFY(!action("Syncronizethedatabase1")->isEnabled());
        QVERIFY(!action("ShutdownKOMAction")->isEnabled());
        QCOMPARE(PendingMessageCount(), 1);
        QCOMPARE(TakePendingMessage(), QByteArray("!Enble administrator flags failed"));
        // The window notices the lost link only through later events, so this is polled. It also
        // leaves the window disconnected, ready for the next case to log on.
        QTRY_VERIFY(MainForm->SessionConnectAction->isEnabled());
        QVERIFY(!action("DeleteTextAction")->isEnabled());
    }

    void administrator()
    {
        logOn(QStringLiteral("Admin"), "gazonk", 5);
        const QString trace = config.path() + QStringLiteral("/admin.log");
        // The log is set on the new session's connection directly. Its file is separate from the
        // one in traceLog, so only this session's requests are counted.
        GetCommunication()->SetTraceFileName(trace);
        GetCommunication()->SetTraceLog(true);
        QAction *admin = action("Enableadminpriviliges1");
        QAction *sync = action("Syncronizethedatabase1");
        QAction *shutdown = action("ShutdownKOMAction");
        admin->trigger();
        QVERIFY(admin->isChecked());
        QVERIFY(sync->isEnabled());
        QVERIFY(shutdown->isEnabled());

        sync->trigger();
        // The shutdown question with No preselected; No sends nothing.
        prompts->addAnswer(Core::PromptResult::No);
        shutdown->trigger();
        const Core::PromptRequest asked = prompts->asked().last();
        QCOMPARE(asked.caption, QByteArray("Ombrel"));
        QCOMPARE(asked.text, QByteArray("Really shutdown server?"));
        QCOMPARE(asked.buttons, Core::PromptButtons::YesNo);
        QCOMPARE(asked.icon, Core::PromptIcon::Warning);
        QCOMPARE(asked.defaultText, QByteArray());
        // Pressing Enter by habit must not stop the server for everybody, so No has to be the
        // preselected button.
        QCOMPARE(asked.defaultButton, Core::PromptResult::No);

        admin->trigger();
        QVERIFY(!admin->isChecked());
        QVERIFY(!sync->isEnabled());
        QVERIFY(!shutdown->isEnabled());
        // The log is switched off before it is read, so no further requests are added while the
        // lines are compared.
        GetCommunication()->SetTraceLog(false);
        QList<QByteArray> sent;
        for (const QByteArray &line : traceLines(trace)) {
            if (!line.startsWith("> "))
                continue;
            const QByteArray request = line.mid(line.indexOf(' ', 2) + 1);
            // The prefixes have no blank after them because "43" is sent without an argument. A
            // request starting with 44 is collected as well, so a shutdown sent in spite of the No
            // would make the list longer and fail the comparison.
            if (request.startsWith("42") || request.startsWith("43") || request.startsWith("44"))
                sent.append(request);
        }
        // The exact sequence of the case so far: switching the privileges on, synchronizing, and
        // switching them off again with 0.
        QCOMPARE(sent, (QList<QByteArray>{"42 255", "43", "42 0"}));
        QVERIFY(server->isRunning());

        // Yes shuts the server down and says so; the session then ends.
        admin->trigger();
        // The privileges were switched off above, so they are enabled once more before the
        // shutdown entry can be used.
        QVERIFY(shutdown->isEnabled());
        prompts->addAnswer(Core::PromptResult::Yes);
        prompts->addAnswer(Core::PromptResult::Ok);
        shutdown->trigger();
        QCOMPARE(prompts->asked().last().text, QByteArray("Server is shutting down"));
        // Two separate waits: the server process has to end by itself, and only then does the
        // window find its connection gone and return to the disconnected state. Both take an
        // unknown time, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(!server->isRunning(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(MainForm->SessionConnectAction->isEnabled(), 15000);
        QVERIFY(!admin->isChecked());
        QVERIFY(!shutdown->isEnabled());
    }

    // Without a notification area the only window is never hidden.
    void minimiseWithoutTray()
    {
        // The case has a meaning only where there is no notification area, so it fails at once if
        // one is present.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        ServerConfiguration->WriteBool("MinimizeMainWinToTray", true);
        MainForm->showMinimized();
        // Gives the event loop time to handle the change of window state, including any reaction
        // that would hide the window.
        QTest::qWait(100);
        QVERIFY(MainForm->windowState() & Qt::WindowMinimized);
        // Called directly as well, so the refusal is checked in the function itself and not only
        // on the way there through minimizing. If the window were hidden here, no icon would exist
        // to bring it back.
        MainForm->MinimizeToTray();
        QVERIFY(MainForm->isVisible());
        QVERIFY(!MainForm->MainWndIconTaskBar->Visible);
        // Resets the setting and brings the window back, so that cleanupTestCase closes it in its
        // normal state.
        ServerConfiguration->WriteBool("MinimizeMainWinToTray", false);
        MainForm->showNormal();
    }
};

QTEST_MAIN(TestMainFormCommands)
#include "tst_mainformcommands.moc"
