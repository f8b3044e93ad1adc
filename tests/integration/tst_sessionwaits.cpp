// The whole program in-process against a private lyskomd that is stopped (SIGSTOP) while a
// command runs: refreshing the caches, pinning the reading window, leaving a conference,
// submitting a comment, the conference list after a conference's first new text, the
// choose-name dialog, marking a text read while a worker flushes read marks, and setting
// a conference's unread count. The window thread must keep running (a 10 ms timer never
// pauses past 2.5 s), the command must fail with a message where it needs the server, and
// the program works on after SIGCONT.
#include "ui/controls/lyskomtextedit.h"
#include "ui/logon/choosenameform.h"
#include "ui/main/mainform.h"
#include "ui/reading/readarticlemainwindow.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writewindows.h"

#include "core/caches.h"
#include "core/conferencecommands.h"
#include "core/globals.h"
#include "core/markasread.h"
#include "core/prompts.h"
#include "core/subjecttreeasyncthread.h"
#include "platform/threads.h"

#include "lyskomserver.h"
#include "windowgap.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <thread>

class TestSessionWaits : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    std::unique_ptr<TestSupport::LyskomServer> server;
    ILKCommunicationPtr other; // another person's session, for new texts
    const QByteArray password = "waits secret";
    QByteArray user;
    int person = 0;
    int readConference = 0;  // unread texts, scanned by the subject scanner
    int emptyConference = 0; // a membership without texts until a row writes one
    int leaveConference = 0;
    int strangerConference = 0; // no membership: not cached after the log-on
    int commentedText = 0;
    std::shared_ptr<Core::ScriptedPrompts> prompts;

    bool setUp(QString *error)
    {
        server = std::make_unique<TestSupport::LyskomServer>();
        if (!server->start(error))
            return false;
        const ILKCommunicationPtr c = TestSupport::connectTo(server->port(), error);
        if (!c)
            return false;
        person = TestSupport::createPerson(c, user, password, error);
        if (!person)
            return false;
        readConference = TestSupport::createConference(c, TestSupport::uniqueName("Read"), "00000000", error);
        emptyConference = TestSupport::createConference(c, TestSupport::uniqueName("Empty"), "00000000", error);
        leaveConference = TestSupport::createConference(c, TestSupport::uniqueName("Leave"), "00000000", error);
        strangerConference = TestSupport::createConference(c, TestSupport::uniqueName("Stranger"), "00000000", error);
        for (const int conference : {readConference, emptyConference, leaveConference})
            if (!conference || !TestSupport::addMember(c, conference, person, error))
                return false;
        for (int i = 0; i < 30; ++i)
            TestSupport::createText(c, "Read " + QByteArray::number(i) + "\nbody", {readConference}, error);
        TestSupport::createText(c, "Leave\nbody", {leaveConference}, error);
        c->Shutdown();
        other = TestSupport::connectTo(server->port(), error);
        if (!other || !TestSupport::createPerson(other, TestSupport::uniqueName("Other"), "other", error))
            return false;
        commentedText = TestSupport::createText(other, "Commented\nbody", {readConference}, error);
        return commentedText != 0;
    }

    void writeConfiguration()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"),
                           QStringLiteral("Ombrel"));
        settings.beginGroup(QStringLiteral("0.x/Waits"));
        settings.setValue(QStringLiteral("_"), QString());
        settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
        settings.setValue(QStringLiteral("Port"), QString::number(server->port()));
        settings.setValue(QStringLiteral("User"), QString::fromUtf8(user));
        settings.setValue(QStringLiteral("Pwd"), QString());
        settings.endGroup();
        settings.sync();
    }

    static bool scannerIdle() { return MainForm->SubjectScanner()->mIdleEvent.WaitFor(0) == WAIT_OBJECT_0; }

    // With the server stopped: the scanner starts a scan of the unread conference whose
    // first request then waits for the server.
    void makeScannerWait()
    {
        ClearTextStatCache();
        ClearTextCache();
        SubjectTreeAsyncThread *scanner = MainForm->SubjectScanner();
        scanner->QueueConferences({readConference});
        scanner->Restart();
        QTRY_VERIFY_WITH_TIMEOUT(!scannerIdle(), 5000);
    }

    bool asked(const QByteArray &text) const
    {
        for (const Core::PromptRequest &request : prompts->asked())
            if (request.text.startsWith(text))
                return true;
        return false;
    }

    // After SIGCONT: whatever waited for the server ends, and nothing is left running.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(scannerIdle(), 10000);
        QTest::qWait(200);
    }

    // The highest local text number of a conference, as the server has it now.
    int highestLocal(int conference)
    {
        const ILKCollectionPtr reply = TestSupport::request(other, 78, QByteArray::number(conference));
        return reply ? reply->GetValue("result.highest_local_no").toInt() : -1;
    }

    void reportGap(TestSupport::WindowGapProbe &probe)
    {
        const qint64 gap = probe.largestMs();
        QVERIFY2(gap < 2500, qPrintable(QStringLiteral("the window thread paused %1 ms").arg(gap)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        user = TestSupport::uniqueName("Waits user");
        QString error;
        QVERIFY2(setUp(&error), qPrintable(error));
        writeConfiguration();
        InitializeCoreModule();
        SetTervaxFactory(TestSupport::factory());
        Platform::resetShutdownState();
        Ui::RegisterWritingWindows();
        InstallReadArticleForm();
        TMainForm *form = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptKind::Password, Core::PromptResult::Ok, password);
        Core::SetPrompts(prompts);
        form->ParseCommandLine({QStringLiteral("-a"), QStringLiteral("-c"), QStringLiteral("Waits")});
        QTRY_VERIFY_WITH_TIMEOUT(MainForm->Connected() && MainForm->SessionDisconnectAction->isEnabled()
                                     && MyPersonNo.load() == person,
                                 20000);
        settle();
    }

    void cleanupTestCase()
    {
        if (MainForm) {
            QVERIFY(MainForm->close());
            Ui::DestroyApplicationWindows();
        }
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
        if (other)
            other->Shutdown();
        other.reset();
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    // Refresh caches pauses the scanner and flushes the read marks, waiting for both.
    void refreshCaches()
    {
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            makeScannerWait();
            QueueReadMark(readConference, 1);
            TestSupport::WindowGapProbe probe;
            QCoreApplication::postEvent(MainForm, new Platform::WindowMessageEvent(WM_CLEARCACHES));
            QTest::qWait(300);
            reportGap(probe);
        }
        // The refresh then reloads the memberships and the list works on.
        QTRY_VERIFY_WITH_TIMEOUT(GetMembership(readConference) != nullptr, 20000);
        settle();
    }

    // Pinning pauses the scanner while the window moves.
    void pinning()
    {
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(form);
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            makeScannerWait();
            TestSupport::WindowGapProbe probe;
            form->PinReadForm();
            QTest::qWait(100);
            reportGap(probe);
            QVERIFY(!form->IsPinned());
        }
        settle();
        form->PinReadForm();
        QVERIFY(form->IsPinned());
    }

    // Leaving waits for the read marks and the leave itself, and tells the scanner to
    // forget the conference it is scanning.
    void leave()
    {
        prompts->addAnswer(Core::PromptKind::Message, Core::PromptResult::Ok);
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            ClearTextStatCache();
            MainForm->SubjectScanner()->QueueConferences({leaveConference});
            QTRY_VERIFY_WITH_TIMEOUT(!scannerIdle(), 5000);
            QueueReadMark(leaveConference, 1);
            TestSupport::WindowGapProbe probe;
            QVERIFY(!Core::LeaveConference(leaveConference));
            QTest::qWait(100);
            reportGap(probe);
        }
        // Reported as a failure, not as done.
        QTRY_VERIFY_WITH_TIMEOUT(asked("Failed to leave the conference"), 10000);
        QVERIFY(!asked("Leave conference complete."));
        settle();
    }

    // Submitting a comment checks the commented authors' memberships, then creates the text.
    void submitComment()
    {
        Core::TWriteRequest request;
        request.recipients = {readConference};
        request.comments = {commentedText};
        TWriteTextForm *writer = Ui::OpenWriteWindow(request);
        QVERIFY(writer);
        QVERIFY(Platform::waitLocallyUntil([&] { return !writer->ThreadRunning; }, 10000));
        writer->WriteTextEdit->setPlainText(QStringLiteral("A comment\nwritten while the server is stopped"));
        const QPointer<TWriteTextForm> alive(writer);
        const int highest = highestLocal(readConference);
        QVERIFY(highest > 0);
        prompts->addAnswer(Core::PromptKind::Message, Core::PromptResult::Ok);
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            TestSupport::WindowGapProbe probe;
            writer->SubmitText();
            QTest::qWait(100);
            reportGap(probe);
        }
        // The submit failed: the window and its text stay, and the user is told.
        QVERIFY(alive);
        QCOMPARE(writer->WriteTextEdit->toPlainText(), QStringLiteral("A comment\nwritten while the server is stopped"));
        QTRY_VERIFY_WITH_TIMEOUT(asked("A error occured while submitting the text."), 10000);
        // With the server back the same window submits.
        settle();
        // Its author is no member of the recipient: not added.
        prompts->addAnswer(Core::PromptKind::Question, Core::PromptResult::No);
        writer->SubmitText();
        QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->isVisible(), 10000);
        // One text: the create that failed was never sent, so the server did not do it later.
        QCOMPARE(highestLocal(readConference), highest + 1);
    }

    // A conference whose first text arrives after the log-on: the list is rebuilt.
    void firstNewText()
    {
        QVERIFY(!IsConferenceCached(emptyConference) || !GetConference(emptyConference)->bFullLoaded);
        QString error;
        {
            // The text is in before the server stops; what the program does with it runs
            // while the server is stopped.
            QVERIFY2(TestSupport::createText(other, "New\nbody", {emptyConference}, &error), qPrintable(error));
            // Until the dispatch has taken the new text, without running the window thread's
            // events: the list's rebuild comes only once the server is stopped.
            const TLyskomMembershipPtr membership = GetMembership(emptyConference);
            QVERIFY(membership);
            QElapsedTimer clock;
            clock.start();
            while (!membership->mHasUnread && clock.elapsed() < 5000)
                QThread::msleep(5);
            QVERIFY(membership->mHasUnread);
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            TestSupport::WindowGapProbe probe;
            QTest::qWait(1500);
            reportGap(probe);
        }
        // Loaded by the dispatch once the server answers: the list then counts it.
        QTRY_VERIFY_WITH_TIMEOUT(GetMembership(emptyConference) && GetMembership(emptyConference)->UnreadCount() == 1,
                                 10000);
        settle();
    }

    // The choose-name dialog fills its statistics from a worker; typing in its filter and
    // closing it do not wait for that worker.
    void chooseName()
    {
        auto *dialog = new TChooseNameForm(MainForm);
        ConfZInfoType match;
        match.name = "Stranger";
        match.conf_no = strangerConference;
        dialog->Matches = {match};
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            QVERIFY(!IsConferenceCached(strangerConference));
            dialog->show();
            QTest::qWait(200);
            TestSupport::WindowGapProbe probe;
            dialog->FilterEdit->setText(QStringLiteral("Str"));
            delete dialog;
            QTest::qWait(100);
            reportGap(probe);
        }
        settle();
    }

    // A worker's waited flush of the read marks does not keep the window thread from
    // marking a text read.
    void markWhileWorkerFlushes()
    {
        std::thread worker;
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            QueueReadMark(readConference, 2);
            worker = std::thread([] { FlushReadMarks(true); });
            QTest::qWait(300);
            TestSupport::WindowGapProbe probe;
            QueueReadMark(readConference, 3);
            QTest::qWait(100);
            reportGap(probe);
        }
        worker.join();
        QCOMPARE(ReadMarkConf(), readConference);
        settle();
    }

    // Setting the unread count sends set-unread and reloads the membership: within the
    // command's bound, the old membership kept when the reload fails.
    void setUnread()
    {
        const TLyskomMembershipPtr before = GetMembership(readConference);
        QVERIFY(before);
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            TestSupport::WindowGapProbe probe;
            Core::SetUnreadOnServer(readConference, 5);
            QTest::qWait(100);
            reportGap(probe);
            QCOMPARE(GetMembership(readConference), before);
        }
        settle();
        Core::SetUnreadOnServer(readConference, 5);
        const TLyskomMembershipPtr after = GetMembership(readConference);
        QVERIFY(after && after != before);
        QVERIFY(after->mbDirty);
    }

    // The debug auto-read does not read on inside Disconnect's waits: the session is ending.
    // Last: it ends the session.
    void autoReadStopsAtDisconnect()
    {
        auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(form);
        form->Action("DebugAutoReadAction")->trigger();
        QVERIFY(form->AutoReadTimer->isActive());
        {
            TestSupport::StoppedServer stopped(*server);
            QVERIFY(stopped.stopped());
            MainForm->SessionDisconnectActionExecute();
        }
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        QVERIFY(!form->AutoReadTimer->isActive());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestSessionWaits test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionwaits.moc"
