// The main window in-process against a private lyskomd: the automatic log-on from a stored
// connection configuration (the password answered at its prompt), Connect and Disconnect,
// the server going away and a later Connect, and the ordered close while idle, during a
// log-on and during a read-next.
#include "ui/main/mainform.h"

#include "ui/main/commandregistry.h"
#include "ui/main/eventlogform.h"
#include "ui/main/statusbar.h"
#include "ui/main/windowprompts.h"

#include "core/asyncmsgthread.h"
#include "core/logon.h"
#include "core/caches.h"
#include "core/currentreadstatus.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/markasread.h"
#include "core/usermessagequeue.h"
#include "ui/controls/lyskomtextedit.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/readnextthread.h"
#include "core/subjecttreeasyncthread.h"
#include "platform/threads.h"

#include "lyskomserver.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QMenu>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QMessageBox>
#include <QApplication>

#include <atomic>
#include <thread>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

// Accepts connections and never answers: a log-on to it stays in its first step.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                held.append(s);
        });
    }
    QList<QTcpSocket *> held;
};

// Stands between the program and lyskomd, in a thread of its own, and breaks the link when
// the program sends the first request with a given call number: that request and all after
// it go nowhere, and the link is closed as a server going away does, the server is killed,
// or the program gets a reply to a reference number it never used.
class CuttingProxy : public QThread {
public:
    enum Cut { Close, KillServer, StrayReply };

    // Everything the proxy's thread uses lives in that thread or is set before it starts.
    CuttingProxy(quint16 target, int call, Cut cut, qint64 serverPid)
        : mTarget(target), mCall(call), mCut(cut), mServerPid(serverPid)
    {
        start();
        while (mPort.load() == 0)
            QThread::msleep(1);
    }
    ~CuttingProxy() override
    {
        quit();
        wait();
        // The end of a QThread is one of the hand-overs the thread sanitizer cannot see.
        Platform::handOverAcquire(this);
    }
    quint16 port() const { return mPort.load(); }
    bool cut() const { return mCutDone.load(); }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHostIPv6, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                auto *upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHostIPv6, mTarget);
                upstream->waitForConnected(5000);
                QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] {
                    client->write(upstream->readAll());
                });
                QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, pending] {
                    fromProgram(client, upstream, *pending);
                });
            }
        });
        mPort = server.serverPort();
        exec();
        Platform::handOverRelease(this);
    }

private:
    void fromProgram(QTcpSocket *client, QTcpSocket *upstream, QByteArray &pending)
    {
        pending += client->readAll();
        if (mCutDone)
            return;
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end + 1);
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.size() >= 2 && words[1].toInt() == mCall && !line.startsWith('A')) {
                mCutDone = true;
                if (mCut == StrayReply) {
                    client->write("=999999 0\n");
                } else if (mCut == KillServer) {
                    ::kill(pid_t(mServerPid), SIGKILL);
                } else {
                    upstream->abort();
                    client->disconnectFromHost();
                }
                return;
            }
            upstream->write(line);
            pending.remove(0, end + 1);
        }
    }

    const quint16 mTarget;
    const int mCall;
    const Cut mCut;
    const qint64 mServerPid;
    std::atomic<quint16> mPort{0};
    std::atomic<bool> mCutDone{false};
};

// The reading window as the read-next worker sees it: one conference in its list.
class OneConferenceWindow : public Core::IReadingWindow {
public:
    explicit OneConferenceWindow(int conference) : mConference(conference) {}
    QList<QByteArray> ConferenceItemCaptions() override { return {QByteArray::number(mConference) + " Unread"}; }
    int SelectedConferenceItem() override { return 0; }
    int CurrentConference() override { return mConference; }
    void ShowText(int, bool) override { ++shown; }
    void EndBusy() override { ++ended; }
    int shown = 0;
    int ended = 0;

private:
    int mConference;
};

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    std::unique_ptr<TestSupport::LyskomServer> server;
    const QByteArray password = "main secret";
    QByteArray user;
    int person = 0;
    int unreadConference = 0;
    std::shared_ptr<Core::ScriptedPrompts> prompts;

    void writeConfiguration(const QString &name, quint16 port)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"),
                           QStringLiteral("Ombrel"));
        settings.beginGroup(QStringLiteral("0.x/") + name);
        settings.setValue(QStringLiteral("_"), QString());
        settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
        settings.setValue(QStringLiteral("Port"), QString::number(port));
        settings.setValue(QStringLiteral("User"), QString::fromUtf8(user));
        settings.setValue(QStringLiteral("Pwd"), QString());
        settings.endGroup();
        settings.sync();
    }

    bool startServer(QString *error)
    {
        server = std::make_unique<TestSupport::LyskomServer>();
        if (!server->start(error))
            return false;
        const ILKCommunicationPtr c = TestSupport::connectTo(server->port(), error);
        if (!c)
            return false;
        person = TestSupport::createPerson(c, user, password, error);
        // Unread texts for the read-next worker.
        unreadConference = person ? TestSupport::createConference(c, TestSupport::uniqueName("Unread"), "00000000", error) : 0;
        if (unreadConference && TestSupport::addMember(c, unreadConference, person, error)) {
            for (int i = 0; i < 20; ++i)
                TestSupport::createText(c, "Unread " + QByteArray::number(i) + "\nbody", {unreadConference}, error);
        }
        c->Shutdown();
        writeConfiguration(QStringLiteral("Test"), server->port());
        return person != 0;
    }

    // The automatic log-on of the configuration, the password typed at its prompt.
    void autoLogon(const QString &configuration)
    {
        prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptKind::Password, Core::PromptResult::Ok, password);
        Core::SetPrompts(prompts);
        MainForm->ParseCommandLine({QStringLiteral("-a"), QStringLiteral("-c"), configuration});
    }

    bool loggedOn() const
    {
        return MainForm && MainForm->SessionDisconnectAction->isEnabled() && !MainForm->SessionConnectAction->isEnabled()
            && MyPersonNo.load() == person && MainForm->Connected() && MainForm->Online1->isEnabled();
    }

    // An events-log line without its time stamp.
    static QString unstamped(const QString &line)
    {
        const qsizetype end = line.indexOf(QStringLiteral("] "));
        return line.startsWith(u'[') && end > 0 ? line.mid(end + 2) : line;
    }
    static QStringList logLinesStartingWith(const QString &start)
    {
        QStringList found;
        for (const QString &line : EventLogForm->EventRichEdit()->toPlainText().split(u'\n')) {
            if (unstamped(line).startsWith(start))
                found.append(unstamped(line));
        }
        return found;
    }

    // What a lost link leaves, whenever it was lost: the disconnected state, said once in a
    // box, the reason in the events log, and no log-on reported as done.
    void checkLostLinkShown(const QSignalSpy &states, const QStringList &reasons)
    {
        QTRY_VERIFY_WITH_TIMEOUT(MainForm->SessionConnectAction->isEnabled(), 15000);
        QTRY_VERIFY(!MainForm->LogonThread() || MainForm->LogonThread()->isFinished());
        QTest::qWait(300); // nothing comes back after it
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        QVERIFY(!MainForm->SessionDisconnectAction->isEnabled());
        QVERIFY(!MainForm->Online1->isEnabled());
        QVERIFY(!MainForm->Connected());
        QVERIFY(!states.isEmpty());
        for (const QList<QVariant> &state : states)
            QCOMPARE(state.value(0).toBool(), false);
        QTRY_COMPARE(PendingMessageCount(), 0);
        QList<Core::PromptRequest> boxes;
        for (const Core::PromptRequest &asked : prompts->asked()) {
            if (asked.kind == Core::PromptKind::Message)
                boxes.append(asked);
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QByteArray("The connection to the server was lost"));
        QCOMPARE(boxes.first().icon, Core::PromptIcon::Error);
        QStringList expected;
        for (const QString &reason : reasons)
            expected.append(QStringLiteral("The connection to the server was lost: ") + reason);
        // Messages that came before the loss may be logged after it.
        const QStringList said = logLinesStartingWith(QStringLiteral("The connection to the server was lost"));
        QCOMPARE(said.size(), 1);
        QVERIFY2(expected.contains(said.first()), qPrintable(said.first()));
        QCOMPARE(logLinesStartingWith(QStringLiteral("The time is now")), QStringList());
    }

    void newWindows()
    {
        Platform::resetShutdownState();
        TMainForm *form = Ui::CreateApplicationWindows();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    // Closes the main window and checks that the close ended in order and in time.
    void closeAndCheck(int boundMs)
    {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(MainForm->close());
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(MainForm->ShutdownDone());
        QVERIFY(MainForm->AsyncMsgThread()->isFinished());
        QVERIFY(MainForm->SubjectScanner()->isFinished());
        QVERIFY(!MainForm->LogonThread() || MainForm->LogonThread()->isFinished());
        QCOMPARE(TReadNextTextThread::RunningCount(), 0);
        Ui::DestroyApplicationWindows();
        QVERIFY(!GetCommunication());
    }

private slots:
    // A question no script answer fits fails the test that caused it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^ScriptedPrompts: unexpected"))); }

    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        // No keyring: the password is asked for.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        user = TestSupport::uniqueName("Main user");
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        newWindows();
    }

    void cleanupTestCase()
    {
        if (MainForm)
            closeAndCheck(10000);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    void startsDisconnected()
    {
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        QVERIFY(!MainForm->SessionDisconnectAction->isEnabled());
        QVERIFY(!MainForm->Settings2->isEnabled());
        QVERIFY(!MainForm->Online1->isEnabled());
        // The maximised reading window adds its caption to the frame's, as a maximised
        // document window does.
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Ombrel - [Read]"));
        // The six windows, in their order, with the reading window maximised in the document
        // area and the events window apart and hidden; a double click on the status bar
        // shows it and hides it again.
        QVERIFY(ActiveUsersForm && MessagesForm && ReadArticleForm && EventLogForm && GetNameForm);
        QCOMPARE(MainForm->MdiArea()->subWindowList().size(), 1);
        QVERIFY(MainForm->MdiArea()->subWindowList().first()->isMaximized());
        QVERIFY(EventLogForm->isWindow());
        QVERIFY(!EventLogForm->isVisible());
        QTest::mouseDClick(MainForm->statusBar(), Qt::LeftButton);
        QVERIFY(EventLogForm->isVisible());
        QTest::mouseDClick(MainForm->statusBar(), Qt::LeftButton);
        QVERIFY(!EventLogForm->isVisible());
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("autoLogon");
        QTest::addColumn<QString>("profile");
        QTest::newRow("-a -c Home") << QStringList{"-a", "-c", "Home"} << true << "Home";
        QTest::newRow("-c last") << QStringList{"-a", "-c"} << true << "";
        QTest::newRow("capital A") << QStringList{"-A", "-c", "Work"} << false << "Work";
        QTest::newRow("empty and plain") << QStringList{"", "a", "-", "-x"} << false << "";
        QTest::newRow("long form") << QStringList{"-auto", "-cHome", "Other"} << true << "Other";
        QTest::newRow("-a as the name") << QStringList{"-c", "-a"} << false << "-a";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, autoLogon);
        QFETCH(QString, profile);
        // The timer must not act on it.
        MainForm->Timer1->stop();
        AutoLogon = false;
        AutoLogonProfile.clear();
        MainForm->ParseCommandLine(arguments);
        QCOMPARE(AutoLogon, autoLogon);
        QCOMPARE(AutoLogonProfile, profile);
        // What start-up reads to make the keyring's connection early agrees.
        QCOMPARE(TMainForm::AsksAutoLogon(arguments), autoLogon);
        AutoLogon = false;
        AutoLogonProfile.clear();
        MainForm->Timer1->start();
    }

    void placement_data()
    {
        QTest::addColumn<QStringList>("stored"); // top, left, width, height, size mode; "-" not stored
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("defaults") << QStringList{"-", "-", "-", "-", "-"} << QRect(30, 30, 600, 400);
        QTest::newRow("stored") << QStringList{"40", "50", "500", "300", "2"} << QRect(50, 40, 500, 300);
        QTest::newRow("size mode 7") << QStringList{"40", "50", "500", "300", "7"} << QRect(50, 40, 500, 300);
    }

    void placement()
    {
        QFETCH(QStringList, stored);
        QFETCH(QRect, geometry);
        const QList<QByteArray> names{"WindowPosTop", "WindowPosLeft", "WindowPosWidth", "WindowPosHeight",
                                      "StartWindowSizeMode"};
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"),
                           QStringLiteral("Ombrel"));
        for (int i = 0; i < names.size(); ++i) {
            const QString key = QStringLiteral("0.x/") + QString::fromLatin1(names[i]);
            if (stored[i] == QLatin1String("-"))
                settings.remove(key);
            else
                settings.setValue(key, stored[i]);
        }
        settings.sync();
        const Qt::WindowStates before = MainForm->windowState();
        MainForm->ApplySettings();
        // The position of the frame, the size of the window inside it.
        QCOMPARE(QRect(MainForm->pos(), MainForm->size()), geometry);
        QCOMPARE(MainForm->windowState(), before);
        for (const QByteArray &name : names)
            settings.remove(QStringLiteral("0.x/") + QString::fromLatin1(name));
    }

    void autoLogonThenDisconnect()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        QCOMPARE(prompts->asked().size() >= 1, true);
        const Core::PromptRequest asked = prompts->asked().first();
        QCOMPARE(asked.kind, Core::PromptKind::Password);
        QCOMPARE(asked.caption, QByteArray("Ombrel"));
        QCOMPARE(asked.text, "Password for " + user + ":");
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Ombrel (::1) ") + QString::fromUtf8(user) + " - [Read]");
        // "&Settings..." needs the settings window as well.
        QVERIFY(!MainForm->Settings2->isEnabled());
        Ui::RegisterCommand(Ui::Commands::Settings, [](int32_t) {});
        MainForm->UpdateCommandStates();
        QVERIFY(MainForm->Settings2->isEnabled());
        QVERIFY(MainForm->Online1->isEnabled());
        QVERIFY(!AutoLogon);
        // A picture of the logged-on window for people to look at, when asked for.
        if (const QString shots = qEnvironmentVariable("OMBREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QTest::qWait(1500);
            QVERIFY(MainForm->grab().save(shots + QStringLiteral("/mainform-logged-on.png")));
        }

        MainForm->SessionDisconnectAction->trigger();
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        QVERIFY(!MainForm->SessionDisconnectAction->isEnabled());
        QVERIFY(!MainForm->Online1->isEnabled());
        QTRY_VERIFY(!MainForm->Connected());
        QVERIFY(!MainForm->Settings2->isEnabled());
        Ui::RegisterCommand(Ui::Commands::Settings, {});
        QVERIFY(!MainForm->AsyncMsgThread()->mDispatching);
        QList<int32_t> memberships;
        ListMembershipConfs(memberships);
        QCOMPARE(memberships, QList<int32_t>());
    }

    // "Refresh caches": No changes nothing; Yes empties the events log and reloads the
    // memberships.
    void refreshCaches()
    {
        EventLogForm->Clearlist1Click();
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        // Our own login comes back as a message.
        QTRY_VERIFY_WITH_TIMEOUT(
            EventLogForm->EventRichEdit()->toPlainText().endsWith(" " + QString::fromUtf8(user) + " logged in."), 15000);
        QList<int32_t> memberships;
        ListMembershipConfs(memberships);
        QCOMPARE(memberships, (QList<int32_t>{person, unreadConference}));
        EventLogForm->AddEventLogLine("a line");
        const QString log = EventLogForm->EventRichEdit()->toPlainText();
        QVERIFY(!log.isEmpty());

        prompts->addAnswer(Core::PromptKind::Question, Core::PromptResult::No);
        MainForm->ClearCacheStatusAction->trigger();
        QTest::qWait(200);
        QCOMPARE(EventLogForm->EventRichEdit()->toPlainText(), log);
        QVERIFY(GetMembership(person));
        const Core::PromptRequest asked = prompts->asked().last();
        QCOMPARE(asked.text, QByteArray("This will clear all caches, including the edit buffer.\r\nAre you sure?"));
        QCOMPARE(asked.buttons, Core::PromptButtons::YesNo);
        QCOMPARE(asked.icon, Core::PromptIcon::Warning);
        QCOMPARE(asked.defaultButton, Core::PromptResult::No);

        const TLyskomMembershipPtr before = GetMembership(person);
        prompts->addAnswer(Core::PromptKind::Question, Core::PromptResult::Yes);
        MainForm->ClearCacheStatusAction->trigger();
        QTRY_COMPARE(EventLogForm->EventRichEdit()->toPlainText(), QString());
        QTRY_VERIFY(GetMembership(person) && GetMembership(person) != before);
        MainForm->SessionDisconnectAction->trigger();
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
    }

    // The server goes away: the window shows the disconnected state; a later Connect to a
    // server that is back works.
    void serverStopped()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        prompts->addAnswer(Core::PromptKind::Message, Core::PromptResult::Ok);
        QSignalSpy states(MainForm, &TMainForm::connectedChanged);
        server->stop();
        checkLostLinkShown(states, {QStringLiteral("closed by the server"),
                                    QStringLiteral("The remote host closed the connection")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!MainForm->Settings2->isEnabled());

        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
    }

    // The link breaks after the login, while the log-on still loads the session: the log-on
    // ends as failed and the window shows what a lost link after the log-on shows.
    void linkLostDuringLogon_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QStringList>("reasons");
        const QStringList closed{QStringLiteral("closed by the server"),
                                 QStringLiteral("The remote host closed the connection")};
        QTest::newRow("closed at the person status") << 49 << int(CuttingProxy::Close) << closed;
        QTest::newRow("closed at the membership list") << 99 << int(CuttingProxy::Close) << closed;
        QTest::newRow("closed at the unread conferences") << 52 << int(CuttingProxy::Close) << closed;
        // Its last request, posted and not awaited: the log-on itself sees nothing fail.
        QTest::newRow("closed at the activity") << 4 << int(CuttingProxy::Close) << closed;
        QTest::newRow("server killed at the membership list") << 99 << int(CuttingProxy::KillServer) << closed;
        QTest::newRow("stray reply at the membership list")
            << 99 << int(CuttingProxy::StrayReply)
            << QStringList{QStringLiteral("reply to reference number 999999, which no request has")};
    }

    void linkLostDuringLogon()
    {
        QFETCH(int, call);
        QFETCH(int, cut);
        QFETCH(QStringList, reasons);
        if (MainForm->SessionDisconnectAction->isEnabled())
            MainForm->SessionDisconnectAction->trigger();
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        EventLogForm->Clearlist1Click();
        CuttingProxy proxy(server->port(), call, CuttingProxy::Cut(cut), server->pid());
        writeConfiguration(QStringLiteral("Cut"), proxy.port());
        QSignalSpy states(MainForm, &TMainForm::connectedChanged);
        autoLogon(QStringLiteral("Cut"));
        prompts->addAnswer(Core::PromptKind::Message, Core::PromptResult::Ok);
        // A log-on that has not seen the loss yet may get as far as the presentation check.
        prompts->addAnswer(Core::PromptKind::Dialog, Core::PromptResult::No);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.cut(), 20000);
        checkLostLinkShown(states, reasons);
        if (QTest::currentTestFailed())
            return;
        if (cut == int(CuttingProxy::KillServer)) {
            QString error;
            QVERIFY2(startServer(&error), qPrintable(error));
        }
        // A later log-on works (and stays for the cases that follow).
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
    }

    // Closing while logged on logs off, disconnects and stops the threads before the objects
    // go; the window's Connect is never left to a worker.
    void closeWhileLoggedOn()
    {
        QVERIFY(loggedOn());
        closeAndCheck(8000);
        newWindows();
    }

    void closeDuringLogon()
    {
        SilentServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHostIPv6));
        writeConfiguration(QStringLiteral("Silent"), silent.serverPort());
        autoLogon(QStringLiteral("Silent"));
        QTRY_VERIFY(MainForm->LogonThread() && MainForm->LogonThread()->isRunning());
        QTRY_VERIFY(!silent.held.isEmpty());
        closeAndCheck(5000);
        // The stopped log-on reported nothing: no message waits for the next windows.
        QCOMPARE(PendingMessageCount(), 0);
        newWindows();
    }

    // The same worker left alone shows the first unread text: the close above did stop work.
    void readNextUninterrupted()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        auto window = std::make_shared<OneConferenceWindow>(unreadConference);
        Core::RegisterReadingWindow(window);
        TCurrentReadStatus position;
        TReadNextTextThread::Start(&position);
        QTRY_COMPARE_WITH_TIMEOUT(window->shown, 1, 10000);
        QTRY_COMPARE(TReadNextTextThread::RunningCount(), 0);
        QCOMPARE(window->ended, 1);
        MainForm->SessionDisconnectAction->trigger();
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
    }

    // The server stays connected but stops answering: Disconnect and the close return
    // within a few seconds, the window thread never stalls longer than that, and Connect
    // stays disabled until the disconnect is complete.
    void stalledServer_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("disconnect") << false;
        QTest::newRow("close") << true;
    }

    void stalledServer()
    {
        QFETCH(bool, close);
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        // Something for the flush of read marks to send.
        QueueReadMark(unreadConference, 1);
        QVERIFY(::kill(pid_t(server->pid()), SIGSTOP) == 0);
        auto resume = qScopeGuard([&] { ::kill(pid_t(server->pid()), SIGCONT); });

        QElapsedTimer probeClock;
        qint64 lastTick = 0;
        qint64 largestGap = 0;
        bool connectEnabledMeanwhile = false;
        bool running = true;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            const qint64 now = probeClock.elapsed();
            largestGap = qMax(largestGap, now - lastTick);
            lastTick = now;
            if (running && MainForm && MainForm->SessionConnectAction->isEnabled())
                connectEnabledMeanwhile = true;
        });
        probeClock.start();
        probe.start();
        QTest::qWait(50);

        QElapsedTimer clock;
        clock.start();
        if (close) {
            QVERIFY(MainForm->close());
            QVERIFY(MainForm->ShutdownDone());
        } else {
            MainForm->SessionDisconnectAction->trigger();
        }
        running = false;
        const qint64 elapsed = clock.elapsed();
        QTest::qWait(50);
        probe.stop();
        largestGap = qMax(largestGap, probeClock.elapsed() - lastTick);
        QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
        QVERIFY2(largestGap < 6000, qPrintable(QString::number(largestGap)));
        QVERIFY(!connectEnabledMeanwhile);
        resume.dismiss();
        QVERIFY(::kill(pid_t(server->pid()), SIGCONT) == 0);
        if (close) {
            QCOMPARE(TReadNextTextThread::RunningCount(), 0);
            Ui::DestroyApplicationWindows();
            QVERIFY(!GetCommunication());
            newWindows();
        } else {
            QVERIFY(MainForm->SessionConnectAction->isEnabled());
            QVERIFY(!MainForm->SessionDisconnectAction->isEnabled());
            QVERIFY(!MainForm->Online1->isEnabled());
        }
    }

    // Disconnect while a read-next worker waits for the window thread: the worker's steps
    // are refused from the first step of Disconnect on, so it shows nothing.
    void disconnectDuringReadNext()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        auto window = std::make_shared<OneConferenceWindow>(unreadConference);
        Core::RegisterReadingWindow(window);
        TCurrentReadStatus position;
        TReadNextTextThread::Start(&position);
        QCOMPARE(TReadNextTextThread::RunningCount(), 1);
        MainForm->SessionDisconnectAction->trigger();
        QCOMPARE(TReadNextTextThread::RunningCount(), 0);
        QCOMPARE(window->shown, 0);
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
    }

    // A box a worker asks for belongs to its session: Disconnect closes one that is open (the
    // worker hears Cancel), and one asked for after the session ended is dropped unshown.
    void workerBoxesEndWithTheSession()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        Core::SetPrompts(std::make_shared<Ui::TWindowPrompts>());
        const auto visibleBox = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                    return true;
            return false;
        };
        // The box's own loop runs inside the test's waits, so what the user does is done by
        // timers: Disconnect once the box shows; a box still open after 4 s is closed by force.
        bool disconnected = false;
        bool forced = false;
        QTimer user;
        user.setInterval(20);
        QElapsedTimer shown;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!visibleBox())
                return;
            if (!disconnected) {
                disconnected = true;
                shown.start();
                MainForm->SessionDisconnectActionExecute();
            } else if (shown.elapsed() > 4000) {
                forced = true;
                Ui::TWindowPrompts::CloseOpenBoxes();
            }
        });
        user.start();
        std::atomic<int> first{-1};
        std::thread asker([&] {
            first = int(Core::MessageBox("Ombrel", "A worker's box", Core::PromptButtons::Ok, Core::PromptIcon::Information));
        });
        QTRY_VERIFY_WITH_TIMEOUT(first.load() != -1, 10000);
        asker.join();
        QVERIFY(disconnected);
        QVERIFY(!forced);
        QCOMPARE(first.load(), int(Core::PromptResult::Cancel));
        QVERIFY(MainForm->SessionConnectAction->isEnabled());

        // The session has ended: nothing shows, the worker hears Cancel at once.
        shown.start();
        std::atomic<int> late{-1};
        std::thread lateAsker([&] {
            late = int(Core::MessageBox("Ombrel", "A late box", Core::PromptButtons::Ok, Core::PromptIcon::Information));
        });
        QTRY_VERIFY_WITH_TIMEOUT(late.load() != -1, 10000);
        lateAsker.join();
        user.stop();
        QVERIFY(!forced);
        QCOMPARE(late.load(), int(Core::PromptResult::Cancel));
        Core::SetPrompts(prompts);
    }

    // A membership refresh that Disconnect stopped leaves the scanner paused.
    void stoppedRefreshLeavesScannerPaused()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        SubjectTreeAsyncThread *scanner = MainForm->SubjectScanner();
        const int before = scanner->PauseCount();
        scanner->BeginPause(false);
        {
            TRefreshMembershipThread refresh;
            refresh.start();
            refresh.Terminate();
            QVERIFY(Platform::waitLocally(&refresh, 20000));
        }
        QCOMPARE(scanner->PauseCount(), before + 1);
        scanner->ResumeScan();
        MainForm->SessionDisconnectAction->trigger();
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
    }

    void closeDuringReadNext()
    {
        autoLogon(QStringLiteral("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedOn(), 20000);
        QVERIFY(unreadConference);
        auto window = std::make_shared<OneConferenceWindow>(unreadConference);
        Core::RegisterReadingWindow(window);
        TCurrentReadStatus position;
        TReadNextTextThread::Start(&position);
        // It waits for the window thread to hand it the conference list: closed meanwhile.
        QCOMPARE(TReadNextTextThread::RunningCount(), 1);
        closeAndCheck(8000);
        QCOMPARE(window->shown, 0);
        newWindows();
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
