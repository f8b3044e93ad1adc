// The conference, user and conference-information commands against a private lyskomd: the
// requests the program sends (recorded below the program), the server's state afterwards
// as a second connection sees it, the messages queued, and what a cancel or a refusal
// leaves. Dialogs are answered by a script; the name dialog by the opener below.
#include "../core/tst_model_counting.h"
#include "../core/tst_readorder_fixture.h"

#include "core/caches.h"
#include "core/conferencecommands.h"
#include "core/prompts.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/main/windowprompts.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/reading/readarticleform.h"
#include "ui/writing/conferencecommands.h"
#include "ui/writing/conferenceinfo.h"
#include "ui/writing/createconfform.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writewindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <mutex>

using namespace ReadingTest;

namespace {

// The communication below the program, recording every request it is handed.
class RecordingCommunication : public ModelTest::CountingCommunication {
public:
    // The base class holds the inner communication and calls `watch` for each transaction. The
    // hook captures `this`, which stays right because the mutex member makes the object impossible
    // to copy or move.
    explicit RecordingCommunication(ILKCommunicationPtr inner) : CountingCommunication(std::move(inner))
    {
        watch = [this](const ILKTransactionPtr &transaction) { record(transaction); };
    }

    // Returns a copy made under the lock, so a test can compare the list at leisure while further
    // requests are being recorded.
    QList<QByteArray> requests()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_requests;
    }
    // Tests call this after their own preparation, so that the next comparison covers just the
    // command being tried.
    void clear()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_requests.clear();
    }


private:
    // An entry is the request number, a space and the arguments as the transaction carries them:
    // request 17 with the arguments "5 0" becomes "17 5 0". It is written from the request alone,
    // so a request that the server goes on to refuse is in the list too.
    void record(const ILKTransactionPtr &transaction)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_requests.append(QByteArray::number(transaction->GetRequest()) + ' ' + transaction->GetArguments());
    }

    // Guards m_requests. It is held for one list operation at a time and never while calling out,
    // so it cannot block the communication for long or lock itself.
    std::mutex m_lock;
    QList<QByteArray> m_requests;
};

// Wraps the communication and passes transactions and caches through from the test support's own
// factory, so the program works as usual and merely has its requests noted on the way down.
class RecordingFactory : public ITervaxFactory {
public:
    // `communication` follows the newest object made. If the program creates another, sent() reads
    // that one's list, and the entries of the one before are not carried over.
    ILKCommunicationPtr CreateCommunication() override
    {
        communication = std::make_shared<RecordingCommunication>(TestSupport::factory()->CreateCommunication());
        return communication;
    }
    ILKTransactionPtr CreateTransaction() override { return TestSupport::factory()->CreateTransaction(); }
    ILKCachePtr CreateCache() override { return TestSupport::factory()->CreateCache(); }
    // Null until CreateCommunication has run, so sent(), commands() and init() need the program's
    // session to exist first.
    std::shared_ptr<RecordingCommunication> communication;
};

// Answers the name dialogs from a list (-1, a cancel, when it runs out) and records the
// write windows asked for; with `real` set they are opened.
class Opener : public Core::IWriteWindowOpener {
public:
    // Used up from the front, one for each name dialog. A test that runs a command twice therefore
    // sets it again before the second run, or leaves it empty to make that run a cancel.
    QList<int32_t> names;
    QList<QByteArray> asked;  // "caption|initial text|kinds"
    QList<QByteArray> opened; // "presentation C kinds", "motd C"
    bool real = false;
    // A QPointer, so it turns null when the form is deleted and a test can see that a window has
    // gone. It keeps its old value when a window is asked for while `real` is false.
    QPointer<TWriteTextForm> last;

    // The entry is made before the window is opened and whether or not it is, so a test reads
    // `opened` the same way in both modes.
    void WritePresentation(int32_t conference, int kinds) override
    {
        opened.append("presentation " + QByteArray::number(conference) + ' ' + QByteArray::number(kinds));
        if (real)
            last = Ui::WritePresentation(conference, kinds);
    }
    void WriteMessageOfTheDay(int32_t conference) override
    {
        opened.append("motd " + QByteArray::number(conference));
        if (real)
            last = Ui::WriteMessageOfTheDay(conference);
    }
    // Records the question before answering it, so a cancelled dialog still shows up in `asked`.
    // The three parts are joined with bars: "Join conference||2" is a dialog with no initial text.
    int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initialText, int kinds) override
    {
        asked.append(caption + '|' + initialText + '|' + QByteArray::number(kinds));
        return names.isEmpty() ? -1 : names.takeFirst();
    }
};

// The decimal form the requests use, so an expected line can be put together as "11 " + n(conf),
// which for conference 57 is "11 57".
QByteArray n(qint64 value)
{
    return QByteArray::number(value);
}

} // namespace

// The slots share one server, one program session and the process-wide registrations. initTestCase
// builds these once and init() puts back what a slot may have changed: server version and info,
// memberships, message queue, prompts, opener and recording. What a slot creates on the server
// stays there, so new conferences and persons get unique names and no slot may count on an empty
// server.
class TestConferenceCommands : public QObject {
    Q_OBJECT
    QTemporaryDir config;
    // Holds the server, the administrator's connection and the reader's number and password. The
    // last two are not constant: changePassword() swaps them for a while and must put them back.
    Fixture fx;
    RecordingFactory factory;
    ILKCommunicationPtr second; // the reader's second session
    // Kept here as well as registered with the core, so that a slot can add answers and read what
    // was asked. A slot that makes a new script has to register it too, or the commands go on
    // using the old one.
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<Opener> opener;
    // init() empties its log but leaves the `updates` counter running, so a slot that wants to see
    // a rebuild notes the count first and compares with that.
    std::shared_ptr<RecordingWindow> window;
    // Read from the server once in initTestCase and set again before every slot. createNewUser()
    // takes the expected conferences from it.
    ServerInfoType info;

    // The complete list, loads included. Use it where not even a name may be fetched, or where a
    // load is itself the thing to check; use commands() otherwise.
    QList<QByteArray> sent() { return factory.communication->requests(); }

    // The requests sent, without the name and status loads that showing a name may cost.
    QList<QByteArray> commands()
    {
        // Whether these loads happen depends on what earlier slots left in the caches, so an exact
        // comparison with them included would vary with the order of the slots.
        QList<QByteArray> result;
        for (const QByteArray &r : sent()) {
            // The number is what stands before the first space, so "78 57" is dropped and "11 57"
            // stays. Comparing whole numbers keeps a request such as "9 5 57" from being mistaken
            // for one of the others.
            const int number = r.left(r.indexOf(' ')).toInt();
            if (number != 78 && number != 50 && number != 91 && number != 49)
                result.append(r);
        }
        return result;
    }

    // Empties the queue while reading it, so a second call gives an empty list and each check
    // covers the messages since the one before. The first character tells the kind: the texts
    // expected below have an "i" before information and a "!" before a failure or a rejected
    // entry.
    QList<QByteArray> queued()
    {
        QList<QByteArray> messages;
        while (PendingMessageCount() > 0)
            messages.append(UserMessageQueue.Take());
        return messages;
    }

    // The reader's membership as the server has it: its mark, or -1 when there is none.
    int serverMark(int conference)
    {
        // Goes through the second connection, which the recording does not see, so a test may look
        // at the server between a command and its check of commands().
        const ILKTransactionPtr t = TestSupport::execute(second, 9, n(fx.readerNo) + ' ' + n(conference));
        // A failed reply for whatever reason counts as no membership. 0 is a different answer: a
        // member whose mark has not moved yet, which is what a fresh join must give.
        return t->Failed() ? -1 : VariantToInt(GetReplyValue(t, "result.last_text_read"));
    }

    QByteArray serverType(int conference)
    {
        // The reader created it: a secret conference is seen by its members only.
        const ILKCollectionPtr reply = TestSupport::request(second, 91, n(conference));
        // Joined in the order of the flags in the type, which gives the same eight digits that the
        // create request sends. A conference with rd_prot and secret set reads "10100000".
        QByteArray bits;
        for (const char *bit : {"rd_prot", "original", "secret", "letterbox", "allow_anonymous", "forbid_secret",
                                "reserved2", "reserved3"})
            bits += VariantToText(reply->GetValue(QByteArray("result.type.") + bit));
        return bits;
    }

    // Asks the server instead of the program's name cache, so after a rename it shows what was
    // really stored and can be compared with what the windows show.
    QByteArray serverName(int conference)
    {
        return VariantToText(TestSupport::request(second, 78, n(conference))->GetValue("result.name"));
    }

    // A conference the reader created (and so supervises), with the reader as a member.
    int ownConference(const QByteArray &name)
    {
        // The conference is made over the second connection, so the program does not know of the
        // membership yet. A slot that needs it in the table calls fx.loadMemberships() afterwards.
        QString error;
        const int c = TestSupport::createConference(second, TestSupport::uniqueName(name), "00000000", &error);
        // The left side is tested first, so no member is added to a conference that was not
        // created. A failure is printed and the number still returned; the caller's own checks
        // then stop the slot.
        if (c <= 0 || !TestSupport::addMember(second, c, fx.readerNo, &error))
            qWarning("%s: %s", name.constData(), qPrintable(error));
        return c;
    }

    // A reading window that is the program's, as in the running program.
    TReadArticleForm *readingWindow()
    {
        // Registering this form takes the place of the recording window, so until
        // dropReadingWindow() runs, `window` gets no log lines or updates from the commands.
        auto *form = RegisterReadArticleForm();
        // The global pointer is a second way to the form beside the registration, and code that
        // uses it must find the same window.
        ReadArticleForm = form;
        form->show();
        form->ApplySettings();
        form->SetConnected(true);
        return form;
    }
    void dropReadingWindow(TReadArticleForm *form)
    {
        // The form goes first and the recording window is registered after it, so that the slots
        // that follow, which read window->log and window->updates, find the commands reporting
        // there again.
        delete form;
        Core::RegisterReadingWindow(window);
    }

private slots:
    void initTestCase()
    {
        // The windows' settings go to a folder of the test's own.
        QVERIFY(config.isValid());
        // Set before the core module starts and before a window is made, so that no settings are
        // read from or written to the user's own folders.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        InitializeCoreModule();
        // Must come before fx.start(): the program's session is made through this factory there,
        // and init() relies on factory.communication being set.
        fx.programFactory = &factory;
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        SetServerVersion({11, "lyskomd", "2.1.2"});
        // Logged on as the same reader as the program. It sees what the reader may see, secret
        // conferences of its own included, and what it changes on the server the program has not
        // been told by its own commands.
        second = TestSupport::connectAndLogin(fx.server.port(), fx.readerNo, fx.readerPassword, &error);
        QVERIFY2(second, qPrintable(error));
        // The numbers of the server's special conferences are taken from the running server and
        // not written into the test, so a server set up with other numbers still passes.
        const ILKTransactionPtr t = TestSupport::execute(second, 36);
        QVERIFY(!t->Failed());
        info.ConfPresConf = VariantToInt(GetReplyValue(t, "result.conf_pres_conf"));
        info.PersPresConf = VariantToInt(GetReplyValue(t, "result.pers_pres_conf"));
        info.MotdConf = VariantToInt(GetReplyValue(t, "result.motd_conf"));
        info.KomNewsConf = VariantToInt(GetReplyValue(t, "result.kom_news_conf"));
        SetServerInfo(info);
        window = std::make_shared<RecordingWindow>();
        // Stands in for the reading window in the slots that open none: it collects the event
        // lines and counts the list updates.
        Core::RegisterReadingWindow(window);
        opener = std::make_shared<Opener>();
        Core::RegisterWriteWindowOpener(opener);
        // Fills the table that Ui::RunCommand looks names up in. Without it every RunCommand in
        // the slots would find nothing to run.
        Ui::RegisterConferenceCommands();
    }

    // The test's objects are taken out of the registrations before the core module is closed, so
    // nothing is left pointing at them, and the server stops last, after the module that talks to
    // it.
    void cleanupTestCase()
    {
        Core::RegisterWriteWindowOpener(nullptr);
        Core::RegisterReadingWindow(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void init()
    {
        // A log-on of the program (changePassword) starts a session without them.
        SetServerVersion({11, "lyskomd", "2.1.2"});
        SetServerInfo(info);
        // Done before the queue and the recording are emptied, so that neither the load's requests
        // nor a message from it is counted in the slot. It also does away with memberships that a
        // slot put in the table by hand.
        QVERIFY(fx.loadMemberships());
        UserMessageQueue.Clear();
        window->log.clear();
        // A new script for each slot, so answers that were left unused cannot reach the next slot
        // and asked() starts at index 0.
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        opener->names.clear();
        opener->asked.clear();
        opener->opened.clear();
        opener->real = false;
        // Last on purpose: everything above that may talk to the server is then already out of the
        // list.
        factory.communication->clear();
    }

    // The name is also the failure message, so the report tells which command is missing and not
    // just that one is.
    void everyCommandIsRegistered()
    {
        namespace C = Ui::Commands;
        for (const char *name :
             {C::JoinConferenceDialog, C::LeaveConferenceDialog, C::CreateNewUser, C::CreateConferenceDialog,
              C::DeleteConferenceDialog, C::ChangeNameDialog, C::ChangePasswordDialog, C::AddMemberDialog,
              C::RemoveMemberDialog, C::GoToConference, C::SetUnread, C::Postpone, C::ViewConferenceFAQ,
              C::ViewPresentation, C::WritePresentation, C::ChangePresentation, C::ChangeFAQ, C::SetMessageOfTheDay,
              C::RemoveMessageOfTheDay, C::WriteMessageOfTheDay})
            QVERIFY2(Ui::HasCommand(name), name);
    }

    // Join: the request, the membership on the server and in the table; already a member
    // and a cancel send nothing.
    void joinConference()
    {
        QString error;
        // Created by the administrator, so the reader starts as no member; a conference from
        // ownConference() would already have the reader in it.
        const int conf = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Joinable"), "00000000", &error);
        QVERIFY2(conf > 0, qPrintable(error));
        QCOMPARE(serverMark(conf), -1);
        opener->names = {conf};
        QVERIFY(Ui::RunCommand(Ui::Commands::JoinConferenceDialog));
        QCOMPARE(opener->asked, QList<QByteArray>{"Join conference||2"});
        QCOMPARE(commands(), QList<QByteArray>{"14 " + n(conf) + ' ' + n(fx.readerNo) + " 100 0"});
        // Checked on the server and again in the program's table below, since the command has to
        // bring both along: the request alone would leave the window without the conference.
        QCOMPARE(serverMark(conf), 0);
        const TLyskomMembershipPtr membership = GetMembership(conf);
        QVERIFY(membership);
        QCOMPARE(membership->mPriority, 100);
        QCOMPARE(queued(), QList<QByteArray>());

        factory.communication->clear();
        opener->names = {conf};
        Ui::RunCommand(Ui::Commands::JoinConferenceDialog);
        // Compared with sent() and not commands(): the membership is found in the table, so not
        // even a name has to be loaded.
        QCOMPARE(sent(), QList<QByteArray>());
        QCOMPARE(queued(), QList<QByteArray>{"iYou are already a member of that conference"});

        opener->names.clear();
        Ui::RunCommand(Ui::Commands::JoinConferenceDialog);
        QCOMPARE(sent(), QList<QByteArray>());
        QCOMPARE(queued(), QList<QByteArray>());
    }

    // Leave: the read marks waiting go first, then sub-member; the membership leaves the
    // server and the table.
    void leaveConference()
    {
        // A new conference with a single text, whose local number there is 1. That is the number
        // queued as read below.
        const int conf = fx.conference("Leavable");
        const int text = fx.text("Read here\nbody", {{0, conf}});
        QVERIFY(conf > 0 && text > 0);
        QVERIFY(fx.loadMemberships());
        factory.communication->clear();
        // Leaves a read mark waiting, so that the leave has something to send first. Once the
        // membership is gone the server has nowhere to put the mark.
        QueueReadMark(conf, 1);
        opener->names = {conf};
        // The number given with the command becomes the dialog's initial text, as the conference's
        // name. The answer still comes from the opener.
        QVERIFY(Ui::RunCommand(Ui::Commands::LeaveConferenceDialog, conf));
        QCOMPARE(opener->asked, QList<QByteArray>{"Leave conference|" + serverName(conf) + "|2"});
        // The order is part of the check. The first request carries a list of one local number, {
        // 1 }, and the second takes the reader out of the conference.
        QCOMPARE(commands(), (QList<QByteArray>{"27 " + n(conf) + " 1 { 1 }", "15 " + n(conf) + ' ' + n(fx.readerNo)}));
        QCOMPARE(serverMark(conf), -1);
        QVERIFY(!GetMembership(conf));
        QCOMPARE(window->updates > 0, true);
        QCOMPARE(queued(), QList<QByteArray>{"iLeave conference complete."});

        // No longer a member: nothing is sent.
        factory.communication->clear();
        // The server still has the conference, so the choice itself is valid; it is the missing
        // row in the membership table that stops the command.
        opener->names = {conf};
        Ui::RunCommand(Ui::Commands::LeaveConferenceDialog, 0);
        QCOMPARE(opener->asked.last(), QByteArray("Leave conference||2"));
        QCOMPARE(commands(), QList<QByteArray>());
        QCOMPARE(queued(), QList<QByteArray>{"iYou are not a member of that conference."});
    }

    // A refused leave (the server has no such membership) reports the server's error and
    // keeps the membership.
    void leaveRefused()
    {
        QString error;
        const int conf = TestSupport::createConference(fx.admin, TestSupport::uniqueName("NotMine"), "00000000", &error);
        QVERIFY(conf > 0);
        // Put in the table by hand, so the table says member while the server says otherwise. This
        // gets the command past its own membership check and makes the server do the refusing.
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = conf;
        PutMembership(membership);
        opener->names = {conf};
        Ui::LeaveConferenceDialog(0);
        QCOMPARE(commands(), QList<QByteArray>{"15 " + n(conf) + ' ' + n(fx.readerNo)});
        QCOMPARE(queued(), QList<QByteArray>{"!Failed to leave the conference\r\n" + LyskomErrorText(13)});
        QVERIFY(GetMembership(conf));
        // The membership must also not be left marked as deleted, since it would then be in the
        // table and yet count as gone.
        QVERIFY(!membership->mbDeleted);
    }

    // Create conference: the type from the four boxes, the events-log line, the join and
    // the presentation's write window.
    void createConference_data()
    {
        // The first two boxes work the other way round: a cleared "open" sets the first digit and
        // a cleared "comments" the second, while a ticked "secret" sets the third and a ticked
        // "anonymous" the fifth. Closed, no comments, secret and anonymous gives 1, 1, 1, 0, 1 and
        // so 11101000; the reset dialog gives eight zeros.
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("comments");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("as reset") << true << true << false << false << QByteArray("00000000");
        QTest::newRow("closed, original, secret, anonymous") << false << false << true << true << QByteArray("11101000");
        QTest::newRow("closed only") << false << true << false << false << QByteArray("10000000");
    }
    void createConference()
    {
        QFETCH(bool, open);
        QFETCH(bool, comments);
        QFETCH(bool, secret);
        QFETCH(bool, anonymous);
        QFETCH(QByteArray, type);
        // Three bytes above 127, so the name also shows that text goes out as Windows-1252 bytes
        // and comes back from the server unchanged.
        const QByteArray name = TestSupport::uniqueName("Created \xE5\xE4\xF6");
        // The script answers the dialog as a whole: the values the form would have returned, by
        // name, with no window shown.
        prompts->addAnswer(Core::PromptResult::Ok, {},
                           QVariantMap{{"name", name}, {"open", open}, {"comments", comments}, {"secret", secret},
                                       {"anonymous", anonymous}});
        QVERIFY(Ui::RunCommand(Ui::Commands::CreateConferenceDialog));
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].dialog, QByteArray("create-conference"));
        const QList<QByteArray> requests = commands();
        // The name and status loads are already left out, so exactly two commands are expected,
        // the create and the join; opening the presentation window is recorded by the opener and
        // sends nothing here.
        QCOMPARE(requests.size(), 2);
        // hollerith() writes a string the way the protocol wants it: the number of bytes, an H and
        // the bytes. "Mine now" becomes 8HMine now.
        QCOMPARE(requests[0], "10 " + TestSupport::hollerith(name) + ' ' + type);
        // The join names the new conference; the server confirms it is the one created.
        const int conf = requests[1].split(' ').value(1).toInt();
        // value(1) and toInt() give 0 if the request has another shape, so the slot stops here
        // before it asks the server about conference 0.
        QVERIFY(conf > 0);
        QCOMPARE(requests[1], "14 " + n(conf) + ' ' + n(fx.readerNo) + " 100 0");
        QCOMPARE(serverType(conf), type);
        QCOMPARE(serverName(conf), name);
        QCOMPARE(serverMark(conf), 0);
        QCOMPARE(window->log, QList<QByteArray>{"Conference " + n(conf) + " was created\r\n"});
        // The last number is the kind: 2 goes with a conference, as here, and 1 with a person, as
        // when the reader's own presentation is written.
        QCOMPARE(opener->opened, QList<QByteArray>{"presentation " + n(conf) + " 2"});
        QCOMPARE(queued(), QList<QByteArray>());
    }

    // A refused create reports the server's error and does nothing else; a cancel sends
    // nothing.
    void createConferenceRefusedOrCancelled()
    {
        // The name is read back from the server, so the one sent again is exactly the one that is
        // taken, whatever the fixture made of "Taken".
        const QByteArray name = serverName(fx.conference("Taken"));
        prompts->addAnswer(Core::PromptResult::Ok, {},
                           QVariantMap{{"name", name}, {"open", true}, {"comments", true}, {"secret", false},
                                       {"anonymous", false}});
        Ui::CreateConferenceDialog();
        QCOMPARE(commands(), QList<QByteArray>{"10 " + TestSupport::hollerith(name) + " 00000000"});
        QCOMPARE(queued(), QList<QByteArray>{"!Failed to create the conference\r\n" + LyskomErrorText(20)});
        // No line in the events log and no write window: both would speak of a conference that
        // does not exist.
        QCOMPARE(window->log, QList<QByteArray>());
        QCOMPARE(opener->opened, QList<QByteArray>());

        factory.communication->clear();
        Ui::CreateConferenceDialog(); // the script has run out: Cancel
        QCOMPARE(sent(), QList<QByteArray>());
        QCOMPARE(queued(), QList<QByteArray>());
    }

    // The create-conference dialog itself: it opens reset; a name it cannot send is said so
    // and the dialog comes back with what was typed; the boxes as ticked make the type.
    void createConferenceThroughItsDialog()
    {
        // The real dialogs replace the script. They are modal, so RunCommand does not return until
        // they are closed, and all the handling has to be planted beforehand with timers that fire
        // inside the dialogs' own event loops.
        Core::SetPrompts(std::make_shared<Ui::TWindowPrompts>());
        // The first word can be sent, since Windows-1252 has the accented letter at E9; the cup
        // has no place there. The dialog must refuse the name as a whole and not drop the one
        // character.
        const QString unsendable = QStringLiteral("Caf\u00e9 \u2615");
        const QByteArray name = TestSupport::uniqueName("Dialogue \xE9");
        QStringList seen;
        bool reset = false;
        QString kept;
        // The lambdas use the slot's variables by reference. That works because the slot is still
        // inside RunCommand, with these variables alive, while the timers fire.
        QTimer::singleShot(50, [&] {
            auto *form = qobject_cast<TCreateConfForm *>(QApplication::activeModalWidget());
            if (!form)
                return;
            reset = form->NameEdit->text().isEmpty() && form->OpenCheckBox->isChecked()
                    && form->CommentsCheckBox->isChecked() && !form->SecretCheckBox->isChecked()
                    && !form->AnonymousCheckBox->isChecked();
            form->NameEdit->setText(unsendable);
            // Set before form->accept() below. Accepting brings up the message box, which blocks
            // in turn, so a timer started after it would not run until the box had been closed by
            // hand.
            QTimer::singleShot(50, [&] {
                if (auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    seen << message->text();
                    message->accept();
                }
                // A further round of the event loop lets the message box finish and the create
                // dialog open again before it is looked for.
                QTimer::singleShot(50, [&] {
                    auto *again = qobject_cast<TCreateConfForm *>(QApplication::activeModalWidget());
                    if (!again)
                        return;
                    kept = again->NameEdit->text();
                    // The edit holds Unicode while `name` is Windows-1252 bytes, so it is
                    // converted here and must come out as the same bytes in the request.
                    again->NameEdit->setText(Platform::fromCp1252(name));
                    again->OpenCheckBox->setChecked(false);
                    again->SecretCheckBox->setChecked(true);
                    again->accept();
                });
            });
            form->accept();
        });
        QVERIFY(Ui::RunCommand(Ui::Commands::CreateConferenceDialog));
        QVERIFY(reset);
        // If one of the dialogs did not turn up, its step above was passed over and `seen` or
        // `kept` is still empty, so these comparisons also tell that each dialog appeared.
        QCOMPARE(seen, QStringList{QStringLiteral("These characters cannot be sent: \u2615 (U+2615)")});
        QCOMPARE(kept, unsendable);
        const QList<QByteArray> requests = commands();
        QCOMPARE(requests.size(), 2);
        // "Open" cleared gives the first digit and "secret" ticked the third, with comments left
        // as reset: 10100000.
        QCOMPARE(requests[0], "10 " + TestSupport::hollerith(name) + " 10100000");
        const int conf = requests[1].split(' ').value(1).toInt();
        QVERIFY(conf > 0);
        QCOMPARE(serverName(conf), name);
        QCOMPARE(serverType(conf), QByteArray("10100000"));
        QCOMPARE(opener->opened, QList<QByteArray>{"presentation " + n(conf) + " 2"});
    }

    // Delete: the question with the number and name; Yes deletes, No and a cancelled name
    // send nothing.
    void deleteConference_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("yes") << true << int(Core::PromptResult::Yes) << true;
        QTest::newRow("no") << true << int(Core::PromptResult::No) << false;
        QTest::newRow("box closed") << true << int(Core::PromptResult::Cancel) << false;
        // A Yes lies ready in the script although the name is cancelled, so a command that went on
        // to the question would delete something and be caught.
        QTest::newRow("name cancelled") << false << int(Core::PromptResult::Yes) << false;
    }
    void deleteConference()
    {
        QFETCH(bool, named);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        // Supervised by the reader, so the server allows the deletion; a refusal here would hide
        // whether Yes works.
        const int conf = ownConference("Doomed");
        const QByteArray name = serverName(conf);
        QVERIFY(fx.loadMemberships());
        QVERIFY(GetMembership(conf));
        // GetConference also puts the conference in the cache. Without that the later check that a
        // deleted one has left the cache would pass without proving anything.
        QVERIFY(GetConference(conf));
        const int updates = window->updates;
        // With `named` false the opener's list stays empty and the name dialog answers -1.
        if (named)
            opener->names = {conf};
        prompts->addAnswer(Core::PromptResult(answer));
        factory.communication->clear();
        Ui::RunCommand(Ui::Commands::DeleteConferenceDialog);
        QCOMPARE(opener->asked, QList<QByteArray>{"Delete what conference or person?||3"});
        if (named) {
            QCOMPARE(prompts->asked().size(), 1);
            const Core::PromptRequest question = prompts->asked()[0];
            QCOMPARE(question.caption, QByteArray("Ombrel"));
            QCOMPARE(question.text, "This will permanently delete conference [" + n(conf) + "] " + name
                                        + ".\r\nAre you sure?");
            QCOMPARE(question.buttons, Core::PromptButtons::YesNo);
            QCOMPARE(question.icon, Core::PromptIcon::Warning);
        } else {
            QCOMPARE(prompts->asked().size(), 0);
        }
        // One flag decides all the expectations from here on: the request, the server's state, the
        // message, the table, the cache and the window's update either all happen or all stay
        // away.
        QCOMPARE(commands(), deleted ? QList<QByteArray>{"11 " + n(conf)} : QList<QByteArray>());
        // Asked over the administrator's connection. The name request fails once the conference is
        // gone, so Failed() has to equal `deleted`.
        QCOMPARE(TestSupport::execute(fx.admin, 78, n(conf))->Failed(), deleted);
        QCOMPARE(queued(), deleted ? QList<QByteArray>{"iSuccess!"} : QList<QByteArray>());
        // A deleted conference of mine leaves my list at once.
        QCOMPARE(GetMembership(conf) == nullptr, deleted);
        QCOMPARE(IsConferenceCached(conf), !deleted);
        QCOMPARE(window->updates > updates, deleted);
    }

    // The question box as the window prompts show it: No is the default, so Enter deletes
    // nothing.
    void deleteQuestionDefaultsToNo()
    {
        const int conf = ownConference("Kept");
        opener->names = {conf};
        Core::SetPrompts(std::make_shared<Ui::TWindowPrompts>());
        bool pressed = false;
        // Fires inside the message box's event loop, since DeleteConferenceDialog() does not
        // return while the box is open.
        QTimer::singleShot(50, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Compares the buttons themselves. `pressed` stays false if no box came up, so the
            // check below also catches a command that asked nothing.
            pressed = box->defaultButton() == box->button(QMessageBox::No);
            // Return presses the default button, which closes the box and lets the command go on
            // as after a real key press.
            QTest::keyClick(box, Qt::Key_Return);
        });
        factory.communication->clear();
        Ui::DeleteConferenceDialog();
        QVERIFY(pressed);
        QCOMPARE(commands(), QList<QByteArray>());
        QVERIFY(!TestSupport::execute(fx.admin, 78, n(conf))->Failed());
    }

    // Rename: the input box proposes the current name; OK renames, Cancel sends nothing; a
    // refusal reports the server's error.
    void changeName()
    {
        const int conf = ownConference("Old name");
        const QByteArray old = serverName(conf);
        const QByteArray renamed = TestSupport::uniqueName("New n\xE4me");
        // The name as the windows show it, cached before the rename.
        const TLyskomConferencePtr object = GetConference(conf);
        QVERIFY(object);
        QCOMPARE(object->Name(), old);
        QByteArray shown;
        // Fills the name cache, which is apart from the conference object. Both must be filled
        // before the rename, or the checks after it would simply load the new name and prove
        // nothing.
        GetConfNameOrUnknown(conf, shown);
        QCOMPARE(shown, old);
        const int updates = window->updates;
        opener->names = {conf};
        prompts->addAnswer(Core::PromptResult::Ok, renamed);
        Ui::RunCommand(Ui::Commands::ChangeNameDialog);
        QCOMPARE(opener->asked, QList<QByteArray>{"Change name on what conference or person?||3"});
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].caption, QByteArray("Change conference name"));
        QCOMPARE(prompts->asked()[0].text, QByteArray("New name on the conference?"));
        // The proposed text is the present name, so the user edits it and does not start from an
        // empty line.
        QCOMPARE(prompts->asked()[0].defaultText, old);
        QCOMPARE(commands(), QList<QByteArray>{"3 " + n(conf) + ' ' + TestSupport::hollerith(renamed)});
        QCOMPARE(serverName(conf), renamed);
        QCOMPARE(queued(), QList<QByteArray>{"iSuccess!"});
        // Every name already shown follows, and the conference list is rebuilt.
        GetConfNameOrUnknown(conf, shown);
        QCOMPARE(shown, renamed);
        QVERIFY(IsConferenceCached(conf));
        // Asked for again and not read from `object`, which is what the program had before the
        // rename and says nothing about the cache now.
        QCOMPARE(GetConference(conf)->Name(), renamed);
        QVERIFY(window->updates > updates);

        factory.communication->clear();
        // The conference is chosen but the script has no answer left, so it is the input box that
        // is cancelled this time and not the name dialog.
        opener->names = {conf};
        Ui::ChangeNameDialog();
        QCOMPARE(commands(), QList<QByteArray>());
        QCOMPARE(serverName(conf), renamed);

        // Someone else's conference: refused.
        const int theirs = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Theirs"), "00000000");
        opener->names = {theirs};
        prompts->addAnswer(Core::PromptResult::Ok, "Mine now");
        factory.communication->clear();
        Ui::ChangeNameDialog();
        // The program does not judge the right to rename; it sends the request and passes on the
        // server's answer. 8H counts the eight bytes of "Mine now", the space included.
        QCOMPARE(commands(), QList<QByteArray>{"3 " + n(theirs) + " 8HMine now"});
        QCOMPARE(queued(), QList<QByteArray>{"!Failed to change name\r\n" + LyskomErrorText(12)});
    }

    // A new name with a character Windows-1252 cannot hold is not sent changed: the input
    // box says so and comes back with what was typed.
    void changeNameUnsendable()
    {
        const int conf = ownConference("Plain");
        const QByteArray old = serverName(conf);
        opener->names = {conf};
        // The input box itself has to be real here, as the check of the characters is made where
        // the text is typed and a scripted answer would go round it.
        Core::SetPrompts(std::make_shared<Ui::TWindowPrompts>());
        const QString typed = QStringLiteral("Caf\u00e9 \u2615");
        QString note;
        QString kept;
        QTimer::singleShot(50, [&] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            box->setTextValue(typed);
            // Started before box->accept(), for the same reason as in the create dialog: the
            // message box that follows blocks until a timer closes it.
            QTimer::singleShot(50, [&] {
                if (auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    note = message->text();
                    message->accept();
                }
                QTimer::singleShot(50, [&] {
                    if (auto *again = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                        kept = again->textValue();
                        // Cancels the second round, which ends the command; otherwise it would
                        // wait for a user.
                        again->reject();
                    }
                });
            });
            box->accept();
        });
        factory.communication->clear();
        Ui::ChangeNameDialog();
        QCOMPARE(note, QStringLiteral("These characters cannot be sent: \u2615 (U+2615)"));
        QCOMPARE(kept, typed);
        QCOMPARE(commands(), QList<QByteArray>());
        QCOMPARE(serverName(conf), old);
    }

    // Change password: a mistyped confirmation and a name that matches nobody show the
    // message and the dialog again, nothing sent until both are right; a wrong old password
    // is refused; then the new password logs on and the old one no longer does.
    void changePassword()
    {
        QString error;
        // The person is created over a connection of its own, which is closed again before the
        // program logs on as that person.
        const ILKCommunicationPtr fresh = TestSupport::connectTo(fx.server.port(), &error);
        QVERIFY(fresh);
        const QByteArray name = TestSupport::uniqueName("Pwchanger");
        const int person = TestSupport::createPerson(fresh, name, "old-pw", &error);
        fresh->Shutdown();
        QVERIFY2(person > 0, qPrintable(error));
        // The program's session becomes the person's.
        const int reader = fx.readerNo;
        const QByteArray readerPassword = fx.readerPassword;
        // logOnProgram() takes its number and password from these two fields, so they are changed
        // first. Until they are put back, every helper that uses fx.readerNo speaks of the new
        // person.
        fx.readerNo = person;
        fx.readerPassword = "old-pw";
        QVERIFY2(fx.logOnProgram(&error), qPrintable(error));
        factory.communication->clear();
        // One filled-in change-password dialog. A number of 0 stands for a typed name that was not
        // picked from the server's list and has to be looked up.
        auto answer = [&](int number, const QByteArray &typed, const QByteArray &pwd, const QByteArray &confirm,
                          const QByteArray &old) {
            prompts->addAnswer(Core::PromptResult::Ok, {},
                               QVariantMap{{"person", number}, {"name", typed}, {"password", pwd},
                                           {"confirmation", confirm}, {"old", old}});
        };
        // These three are used by a single run of the command. The first fails on the confirmation
        // and the second on the name, and each brings the dialog back; the third is complete, so
        // it is sent, and the server's refusal ends the run.
        answer(person, name, "new-pw", "new-pq", "old-pw");
        answer(0, "Nobody by this name at all", "new-pw", "new-pw", "old-pw");
        answer(person, name, "new-pw", "new-pw", "wrong");
        QVERIFY(Ui::RunCommand(Ui::Commands::ChangePasswordDialog));
        QCOMPARE(prompts->asked().size(), 3);
        // The first dialog comes with the logged-on person filled in and the password empty.
        const QVariantMap first = prompts->asked()[0].arguments.toMap();
        QCOMPARE(prompts->asked()[0].dialog, QByteArray("change-password"));
        QCOMPARE(first.value("person").toInt(), person);
        QCOMPARE(first.value("name").toByteArray(), name);
        QCOMPARE(first.value("password").toByteArray(), QByteArray());
        // Shown again with what was typed.
        QCOMPARE(prompts->asked()[1].arguments.toMap().value("confirmation").toByteArray(), QByteArray("new-pq"));
        // The mistyped confirmation is found without asking the server, so it leaves no request.
        // The unknown name costs one lookup, and the change goes out with the old password before
        // the new one.
        QCOMPARE(commands(), (QList<QByteArray>{"76 " + TestSupport::hollerith("Nobody by this name at all") + " 1 0",
                                                "8 " + n(person) + " 5Hwrong 6Hnew-pw"}));
        QCOMPARE(queued(), (QList<QByteArray>{"!New passwords does not match", "!No matching names found",
                                              "!Failed to change password\r\n" + LyskomErrorText(4)}));
        // The refused change must leave the account as it was, and a log-on is the one way to tell
        // from outside.
        QVERIFY(!TestSupport::connectAndLogin(fx.server.port(), person, "new-pw", &error));

        factory.communication->clear();
        answer(person, name, "new-pw", "new-pw", "old-pw");
        Ui::ChangePasswordDialog();
        QCOMPARE(commands(), QList<QByteArray>{"8 " + n(person) + " 6Hold-pw 6Hnew-pw"});
        QCOMPARE(queued(), QList<QByteArray>{"iSuccessfuly changed password!"});
        QVERIFY(TestSupport::connectAndLogin(fx.server.port(), person, "new-pw", &error));
        // Both log-ons are needed: the first shows that the new password was stored, the second
        // that the old one was replaced.
        QVERIFY(!TestSupport::connectAndLogin(fx.server.port(), person, "old-pw", &error));

        factory.communication->clear();
        Ui::ChangePasswordDialog(); // cancelled
        QCOMPARE(sent(), QList<QByteArray>());

        // Back to the reader for the slots that follow. Without this they would create conferences
        // as the new person, while `second` is still logged on as the reader.
        fx.readerNo = reader;
        fx.readerPassword = readerPassword;
        QVERIFY2(fx.logOnProgram(&error), qPrintable(error));
    }

    // Add and remove another person's membership of a conference the reader supervises;
    // the membership table stays as it was. A conference of someone else is refused.
    void addAndRemoveMember()
    {
        const int conf = ownConference("Club");
        const int theirs = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Closed club"), "10000000");
        // The author's counterpart of serverMark(), asked through the administrator: -1 is no
        // member, 0 a member with the mark at the start.
        auto authorMark = [&](int c) {
            const ILKTransactionPtr t = TestSupport::execute(fx.admin, 9, n(fx.authorNo) + ' ' + n(c));
            return t->Failed() ? -1 : VariantToInt(GetReplyValue(t, "result.last_text_read"));
        };
        QCOMPARE(authorMark(conf), -1);
        // Both choices come from one dialog, so the name dialogs of the opener are not used here.
        prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantMap{{"user", fx.authorNo}, {"conference", conf}});
        Ui::RunCommand(Ui::Commands::AddMemberDialog);
        QCOMPARE(prompts->asked()[0].dialog, QByteArray("conference-member"));
        QCOMPARE(prompts->asked()[0].arguments.toByteArray(), QByteArray("Add member to conference"));
        QCOMPARE(authorMark(conf), 0);
        QCOMPARE(queued(), QList<QByteArray>{"iOperation Add Member successful"});

        // The same script goes on, so the dialog for the removal is asked()[1].
        prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantMap{{"user", fx.authorNo}, {"conference", conf}});
        Ui::RunCommand(Ui::Commands::RemoveMemberDialog);
        QCOMPARE(prompts->asked()[1].arguments.toByteArray(), QByteArray("Remove member from conference"));
        QCOMPARE(authorMark(conf), -1);
        QCOMPARE(queued(), QList<QByteArray>{"iOperation Remove Member successful"});

        prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantMap{{"user", fx.authorNo}, {"conference", theirs}});
        Ui::AddMemberDialog();
        QCOMPARE(authorMark(theirs), -1);
        QCOMPARE(queued(), QList<QByteArray>{"!Failed to add member\r\n" + LyskomErrorText(11)});
        Ui::RemoveMemberDialog(); // cancelled
        // The recording was not emptied between the four runs, so this is their whole sequence:
        // added, removed, tried and refused. The cancelled one leaves nothing.
        QCOMPARE(commands(), (QList<QByteArray>{"14 " + n(conf) + ' ' + n(fx.authorNo) + " 100 0",
                                                "15 " + n(conf) + ' ' + n(fx.authorNo),
                                                "14 " + n(theirs) + ' ' + n(fx.authorNo) + " 100 0"}));
        QVERIFY(!GetMembership(theirs));
    }

    // Set unread: the marks waiting go first, then set-unread and the reload; the server
    // and the table agree afterwards. Postpone changes only the table.
    void setUnreadAndPostpone()
    {
        const int conf = fx.conference("Unread");
        // The conference is new, so the texts get the local numbers 1 to 5, on which the marks
        // below are reckoned.
        for (int i = 1; i <= 5; ++i)
            QVERIFY(fx.text("Text " + n(i) + "\nbody", {{0, conf}}) > 0);
        QVERIFY(fx.loadMemberships());
        // Kept until the end, so the old object stays alive and the later test that the table
        // holds another one compares two addresses in use at the same time.
        const TLyskomMembershipPtr before = GetMembership(conf);
        QVERIFY(before);
        before->mPassive = true; // kept through the reload, which does not carry it
        factory.communication->clear();
        QueueReadMark(conf, 5);
        opener->names = {conf};
        prompts->addAnswer(Core::PromptResult::Ok, "2");
        // 0 means that no conference is given, so the command asks and hands the choice back
        // through the reference.
        int32_t chosen = 0;
        Ui::SetUnreadOrPostpone(chosen, false);
        QCOMPARE(chosen, conf);
        QCOMPARE(opener->asked, QList<QByteArray>{"Set unread in conference||3"});
        QCOMPARE(prompts->asked()[0].caption, QByteArray("Set unread in conference"));
        QCOMPARE(prompts->asked()[0].text, QByteArray("How many unread?"));
        // Sent after the set-unread, the waiting mark for text 5 would make that text read again
        // and leave one unread instead of two. The reload comes last, so that the table takes the
        // mark the server ended up with.
        QCOMPARE(commands(), (QList<QByteArray>{"27 " + n(conf) + " 1 { 5 }", "40 " + n(conf) + " 2",
                                                "9 " + n(fx.readerNo) + ' ' + n(conf)}));
        // Five texts with two unread leaves the mark at 5 - 2 = 3.
        QCOMPARE(serverMark(conf), 3);
        const TLyskomMembershipPtr after = GetMembership(conf);
        QVERIFY(after && after != before);
        QCOMPARE(after->iHighAllReadLMark, 3);
        // Text 5 was read on its own above the mark. It is among the two now unread, so the list
        // of single texts must be empty too.
        QCOMPARE(after->ReadTexts(), QList<int32_t>());
        QVERIFY(after->mPassive);
        QCOMPARE(queued(), QList<QByteArray>());

        // Postponing to 1 unread: the mark moves to 4 here only.
        factory.communication->clear();
        opener->names = {conf};
        // The spaces around the number are accepted; " 1 " counts as 1 and the mark becomes 5 - 1
        // = 4.
        prompts->addAnswer(Core::PromptResult::Ok, " 1 ");
        QVERIFY(Ui::RunCommand(Ui::Commands::Postpone, conf));
        QCOMPARE(opener->asked.last(), "Postpone reading|" + serverName(conf) + "|3");
        QCOMPARE(commands(), QList<QByteArray>());
        QCOMPARE(GetMembership(conf)->iHighAllReadLMark, 4);
        // The server keeps 3, so a postponement is forgotten as soon as the memberships are loaded
        // from it again.
        QCOMPARE(serverMark(conf), 3);
    }

    // What the answer and the membership leave: nothing is sent in any of these.
    void setUnreadRefusedInput_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QByteArray>("answer"); // "-" cancels the input box
        QTest::addColumn<QList<QByteArray>>("messages");
        // An answer that is wrong gets a message, while a cancelled box ends the command without a
        // word; the two must not be mixed up, although neither sends anything.
        QTest::newRow("not a number") << true << QByteArray("abc") << QList<QByteArray>{"!Not a valid number"};
        QTest::newRow("negative") << true << QByteArray("-5") << QList<QByteArray>{"!Not a valid number"};
        QTest::newRow("empty") << true << QByteArray("") << QList<QByteArray>{"!Not a valid number"};
        QTest::newRow("input cancelled") << true << QByteArray("-") << QList<QByteArray>();
        QTest::newRow("not a member") << false << QByteArray("3")
                                      << QList<QByteArray>{"iYou are not a member of that conference"};
    }
    void setUnreadRefusedInput()
    {
        QFETCH(bool, member);
        QFETCH(QByteArray, answer);
        QFETCH(QList<QByteArray>, messages);
        const int conf = member ? fx.conference("Counted")
                                : TestSupport::createConference(fx.admin, TestSupport::uniqueName("Foreign"), "00000000");
        QVERIFY(fx.loadMemberships());
        factory.communication->clear();
        // Setting unread and postponing share the checks on membership and number, so each row is
        // run for both.
        for (bool postpone : {false, true}) {
            opener->names = {conf};
            if (answer == "-")
                prompts->addAnswer(Core::PromptResult::Cancel);
            else
                prompts->addAnswer(Core::PromptResult::Ok, answer);
            int32_t chosen = conf;
            Ui::SetUnreadOrPostpone(chosen, postpone);
            QCOMPARE(commands(), QList<QByteArray>());
            // queued() empties the queue, so each of the two rounds has to produce its message by
            // itself.
            QCOMPARE(queued(), messages);
        }
        // A reader who is no member is told so before the number is asked for, which leaves the
        // answers of both rounds unused. A member's answers are all taken.
        QCOMPARE(prompts->pendingAnswers(), member ? 0 : 2);
    }

    // The postponed mark: only the last n texts stay unread, never fewer than before.
    void postponedMark_data()
    {
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("mark");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("expected");
        // The result is the larger of the old mark and highest - unread. Here 120 - 0 = 120, so
        // everything counts as read for now.
        QTest::newRow("none left") << 120 << 100 << 0 << 120;
        // 120 - 30 = 90 lies below the mark, which therefore stays at 100: texts 91 to 100 are
        // already read and must not come back as unread.
        QTest::newRow("below the mark") << 120 << 100 << 30 << 100;
        // 120 - 19 = 101 is just past the mark; the next row, with 20, lands on it. The pair fixes
        // the border to one text.
        QTest::newRow("just above") << 120 << 100 << 19 << 101;
        QTest::newRow("exactly the mark") << 120 << 100 << 20 << 100;
        QTest::newRow("all") << 120 << 0 << 120 << 0;
        // 120 - 500 would be negative, and the old mark of 0 keeps the result from going below it.
        QTest::newRow("more than there are") << 120 << 0 << 500 << 0;
        QTest::newRow("empty conference") << 0 << 0 << 0 << 0;
    }
    void postponedMark()
    {
        QFETCH(int, highest);
        QFETCH(int, mark);
        QFETCH(int, unread);
        QFETCH(int, expected);
        QCOMPARE(Core::PostponedMark(highest, mark, unread), expected);
    }

    // FAQ: two FAQ items are both shown, the second last; none, a failed status, and no
    // conference are each told in a box.
    void viewConferenceFAQ()
    {
        TReadArticleForm *reader = readingWindow();
        const int conf = ownConference("Asked");
        const int first = fx.text("Questions\none", {{0, conf}});
        const int secondText = fx.text("More questions\ntwo", {{0, conf}});
        QVERIFY(first > 0 && secondText > 0);
        // Adds one item and removes none: "0 { }" is the empty list of items to delete, and the
        // list of one that follows has the tag 14 and the text's number as a string. The second
        // call therefore adds to the first FAQ and does not replace it.
        auto faq = [&](int textNo) {
            const QByteArray data = n(textNo);
            return TestSupport::execute(second, 93, n(conf) + " 0 { } 1 { 14 00000000 0 " + TestSupport::hollerith(data) + " }");
        };
        QVERIFY(!faq(first)->Failed());
        QVERIFY(!faq(secondText)->Failed());
        // The window may have shown texts of its own when it opened, so just what comes after this
        // point is compared.
        const qsizetype shownBefore = reader->ShownTexts.size();
        QVERIFY(Ui::RunCommand(Ui::Commands::ViewConferenceFAQ, conf));
        // Tried repeatedly, since the texts may reach the window a little after the command has
        // returned.
        QTRY_COMPARE(reader->ShownTexts.mid(shownBefore), (QList<int32_t>{first, secondText}));
        QCOMPARE(reader->History.mid(reader->History.size() - 2), (QList<int32_t>{first, secondText}));
        // Taken from sent(), because commands() leaves out request 91, which is the status load
        // this line is about.
        QVERIFY(sent().contains("91 " + n(conf)));
        QCOMPARE(prompts->asked().size(), 0);

        // Each call gets a fresh script, so that asked() holds this one box alone. The script is
        // empty, and a box with just a text to read needs no answer.
        auto box = [&](int32_t number, const QByteArray &text) {
            prompts = std::make_shared<Core::ScriptedPrompts>();
            Core::SetPrompts(prompts);
            Ui::ViewConferenceFAQ(number);
            QCOMPARE(prompts->asked().size(), 1);
            QCOMPARE(prompts->asked()[0].caption, QByteArray("Ombrel"));
            QCOMPARE(prompts->asked()[0].text, text);
        };
        box(fx.conference("No FAQ"), "The conference has no FAQ");
        box(0, "No such conference");
        box(32000, "The server does not support this function\r\n" + LyskomErrorText(9));
        dropReadingWindow(reader);
    }

    // An FAQ item whose data is not a text number is skipped; the others are still shown.
    // (lyskomd refuses such an item with error 48, so the list is built here.)
    void faqItemsThatAreNoNumbers()
    {
        auto items = std::make_shared<Core::LocalCollection>();
        auto item = [](const QByteArray &tag, const QByteArray &data) {
            ILKCollectionPtr node = Core::LocalCollection::make({{"tag", tag}, {"data", data}});
            return node;
        };
        // A text counts if its tag is 14 and its data is as a whole a positive number that fits 32
        // bits. That drops a word, another tag, -4, a number of eleven digits, 0 and "7x", and
        // leaves 12 and 30 in their order.
        items->add("0", item("14", "abc"));
        items->add("1", item("14", "12"));
        items->add("2", item("1", "13"));
        items->add("3", item("14", "-4"));
        items->add("4", item("14", "99999999999"));
        items->add("5", item("14", "0"));
        items->add("6", item("14", "7x"));
        items->add("7", item("14", "30"));
        QCOMPARE(Core::FaqTextsOf(items), (QList<int32_t>{12, 30}));
        // A conference status without such a list gives a null collection, which has to read as no
        // FAQ.
        QCOMPARE(Core::FaqTextsOf(nullptr), QList<int32_t>());
    }

    // Presentation: shown in the reading window; without one the reading window says "No
    // such text"; 0 is no conference.
    void viewPresentation()
    {
        TReadArticleForm *reader = readingWindow();
        const int conf = ownConference("Presented");
        const int text = fx.text("About us\nbody", {{0, conf}});
        // Set over the second connection, so a conference object that the program already has does
        // not know of it; the reload that follows brings the presentation number in.
        QVERIFY(!TestSupport::execute(second, 16, n(conf) + ' ' + n(text))->Failed());
        ReloadConferenceForTest(conf);
        const qsizetype shownBefore = reader->ShownTexts.size();
        QVERIFY(Ui::RunCommand(Ui::Commands::ViewPresentation, conf));
        QTRY_COMPARE(reader->ShownTexts.mid(shownBefore), QList<int32_t>{text});
        QCOMPARE(reader->History.last(), text);

        const int bare = ownConference("Unpresented");
        // The conference exists but has no presentation, so the command hands on a text number
        // that the reading window turns down. With 0 the command itself stops. Both boxes end up
        // in the same script, in this order.
        Ui::ViewPresentation(bare);
        Ui::ViewPresentation(0);
        QCOMPARE(prompts->asked().size(), 2);
        QCOMPARE(prompts->asked()[0].text, QByteArray("No such text"));
        QCOMPARE(prompts->asked()[1].text, QByteArray("No such conference"));
        dropReadingWindow(reader);
    }

    // The main window asks for the name and hands over what its dialog gave: a 0 is no
    // conference, and the command asks no second time.
    void zeroChosenIsNotAskedAgain_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("presentation") << QByteArray(Ui::Commands::ViewPresentation);
        QTest::newRow("FAQ") << QByteArray(Ui::Commands::ViewConferenceFAQ);
    }
    void zeroChosenIsNotAskedAgain()
    {
        QFETCH(QByteArray, command);
        // A name lies ready although none should be asked for, so a command that did ask would go
        // on with conference 7 and fail the checks below.
        opener->names = {7};
        QVERIFY(Ui::RunCommand(command, 0));
        QCOMPARE(opener->asked, QList<QByteArray>());
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].text, QByteArray("No such conference"));
        QCOMPARE(commands(), QList<QByteArray>());
    }

    // The presentation and the message of the day written through the commands reach the
    // server.
    void writePresentationAndMessageOfTheDay()
    {
        // The windows are really opened here, as the texts have to be written and sent through
        // them to reach the server.
        opener->real = true;
        const int conf = ownConference("Noted");
        opener->names = {conf};
        // The negative number makes the command ask for a conference; a positive one, like the
        // reader's own number further down, is used as it is.
        QVERIFY(Ui::RunCommand(Ui::Commands::SetMessageOfTheDay, -2));
        QCOMPARE(opener->asked, QList<QByteArray>{"Change Message Of The Day||2"});
        QCOMPARE(opener->opened, QList<QByteArray>{"motd " + n(conf)});
        QPointer<TWriteTextForm> form = opener->last;
        QVERIFY(form);
        // The window works in a thread when it opens. Its fields are filled in after that has
        // ended, within twenty seconds at most, so the thread cannot write over them.
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000));
        form->SubjectEdit->setText(QStringLiteral("Closed"));
        form->WriteTextEdit->setPlainText(QStringLiteral("Until Monday"));
        // Not a member of the message conference, and not asked about it.
        form->SubmitTextAction->trigger();
        QCOMPARE(prompts->asked().size(), 0);
        // Submitting may have closed and deleted the form, which would make the pointer null; 0
        // then fails the next line instead of crashing the test.
        const int motd = form ? form->CreatedTextNo() : 0;
        QVERIFY(motd > 0);
        QCOMPARE(VariantToInt(TestSupport::request(second, 50, n(conf))->GetValue("result.msg_of_day")), motd);

        // The no-presentation prompt's way: the logged-on person's presentation.
        opener->opened.clear();
        QVERIFY(Ui::RunCommand(Ui::Commands::WritePresentation, fx.readerNo));
        QCOMPARE(opener->opened, QList<QByteArray>{"presentation " + n(fx.readerNo) + " 1"});
        form = opener->last;
        QVERIFY(form);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000));
        form->WriteTextEdit->setPlainText(QStringLiteral("That is me"));
        form->SubmitTextAction->trigger();
        QCOMPARE(prompts->asked().size(), 0);
        const int presentation = form ? form->CreatedTextNo() : 0;
        QVERIFY(presentation > 0);
        QCOMPARE(VariantToInt(TestSupport::request(second, 50, n(fx.readerNo))->GetValue("result.presentation")),
                 presentation);

        // A conference chosen in "Change presentation" for conferences.
        opener->opened.clear();
        opener->names = {conf};
        Ui::RunCommand(Ui::Commands::ChangePresentation, -2);
        QCOMPARE(opener->asked.last(), QByteArray("Change presentation||2"));
        QCOMPARE(opener->opened, QList<QByteArray>{"presentation " + n(conf) + " 2"});
        QVERIFY(opener->last);
        // No submit follows in this part, but the window still has to finish opening before text
        // is put in it and it is closed.
        QVERIFY(Platform::waitLocallyUntil([&] { return !opener->last->ThreadRunning; }, 20000));
        opener->last->WriteTextEdit->setPlainText(QStringLiteral("Not sent"));
        // Closing a window with text in it asks first. Without this answer the script would say
        // Cancel and the window would stay open.
        prompts->addAnswer(Core::PromptResult::Yes); // the unsent text may go
        QPointer<TWriteTextForm> unsent = opener->last;
        unsent->close();
        // The form is deleted from the event loop after close() has returned, so the pointer is
        // given time to become null.
        QTRY_VERIFY(unsent.isNull());
    }

    // Removing the message of the day sends text 0 also where there is none, and makes the
    // conference object afresh; a refusal is reported.
    void removeMessageOfTheDay()
    {
        const int conf = ownConference("Quiet");
        // Keeping the old object alive makes the later comparison of pointers reliable: a new
        // object cannot have been given the same address.
        const TLyskomConferencePtr before = GetConference(conf);
        opener->names = {conf};
        QVERIFY(Ui::RunCommand(Ui::Commands::RemoveMessageOfTheDay, -2));
        QCOMPARE(opener->asked, QList<QByteArray>{"Change Message Of The Day||2"});
        // Sent although the conference has no message of the day. The program does not look first,
        // so a message that someone else has set in the meantime is removed as well.
        QCOMPARE(commands(), QList<QByteArray>{"17 " + n(conf) + " 0"});
        QCOMPARE(queued(), QList<QByteArray>());
        QVERIFY(GetConference(conf) != before);
        QCOMPARE(VariantToInt(TestSupport::request(second, 50, n(conf))->GetValue("result.msg_of_day")), 0);

        const int theirs = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Loud"), "00000000");
        factory.communication->clear();
        opener->names = {theirs};
        Ui::RemoveMessageOfTheDay(3);
        QCOMPARE(commands(), QList<QByteArray>{"17 " + n(theirs) + " 0"});
        QCOMPARE(queued(),
                 QList<QByteArray>{"!A error occured while adding text as Message Of The Day.\r\n" + LyskomErrorText(12)});

        factory.communication->clear();
        Ui::RemoveMessageOfTheDay(1); // cancelled
        QCOMPARE(sent(), QList<QByteArray>());
    }

    // Go to: the reading window selects the conference; asked for when none is given.
    void goToConference()
    {
        const int a = fx.conference("Here");
        const int b = fx.conference("There");
        QVERIFY(fx.text("Unread\nbody", {{0, a}}) > 0 && fx.text("Unread\nbody", {{0, b}}) > 0);
        QVERIFY(fx.loadMemberships());
        TReadArticleForm *reader = readingWindow();
        // Builds the rows from the memberships just loaded; the window can select a conference
        // when it has a row for it.
        reader->UpdateConferenceList();
        QVERIFY(Ui::RunCommand(Ui::Commands::GoToConference, b));
        QCOMPARE(reader->CurrentConference(), b);
        opener->names = {a};
        Ui::RunCommand(Ui::Commands::GoToConference, 0);
        QCOMPARE(opener->asked, QList<QByteArray>{"Goto conference||3"});
        QCOMPARE(reader->CurrentConference(), a);
        // The opener's list is used up, so the dialog answers -1, and the selection must stay
        // where it was.
        Ui::RunCommand(Ui::Commands::GoToConference, 0); // cancelled
        QCOMPARE(reader->CurrentConference(), a);
        dropReadingWindow(reader);
    }

    // Create a person: the key command asks first, then the new-account dialog; the person
    // exists on the server and joins the server's presentation and news conferences.
    void createNewUser()
    {
        const QByteArray name = TestSupport::uniqueName("Newcomer");
        // Answers two questions in turn: whether to create an account, and the dialog itself,
        // which gives back a list of the name, the password and the password repeated.
        prompts->addAnswer(Core::PromptResult::Yes);
        prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantList{name, QByteArray("pw-1"), QByteArray("pw-1")});
        // The 1 makes the command ask first, as the key does. The direct calls further down pass
        // false and go straight to the dialog.
        QVERIFY(Ui::RunCommand(Ui::Commands::CreateNewUser, 1));
        QCOMPARE(prompts->asked().size(), 2);
        QCOMPARE(prompts->asked()[0].text, QByteArray("Unable to find this user. Do you want to create a new account?"));
        QCOMPARE(prompts->asked()[1].dialog, QByteArray("new-account"));
        const QList<QByteArray> requests = commands();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[0], "5 " + TestSupport::hollerith(name) + " 4Hpw-1");
        // The number the server gave is taken from the first join, "14 conference person ...",
        // where it is the third word and thus value(2).
        const int person = requests[1].split(' ').value(2).toInt();
        QVERIFY(person > 0);
        // The order is fixed: conference presentations, person presentations, news. All three name
        // the new person and not the reader, who stays logged on.
        QCOMPARE(requests.mid(1), (QList<QByteArray>{"14 " + n(info.ConfPresConf) + ' ' + n(person) + " 100 0",
                                                     "14 " + n(info.PersPresConf) + ' ' + n(person) + " 100 0",
                                                     "14 " + n(info.KomNewsConf) + ' ' + n(person) + " 100 0"}));
        QCOMPARE(serverName(person), name);
        QString error;
        QVERIFY2(TestSupport::connectAndLogin(fx.server.port(), person, "pw-1", &error), qPrintable(error));

        // The menu's way asks nothing first; a cancelled dialog creates no one.
        factory.communication->clear();
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        // A value that cannot be a result, so the check for 0 shows that the function itself
        // resets it when nobody is created.
        int32_t none = -7;
        QVERIFY(!Ui::CreateNewUser(false, none));
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].dialog, QByteArray("new-account"));
        QCOMPARE(none, 0);
        QCOMPARE(sent(), QList<QByteArray>());

        // A name that is taken: the server's refusal is told, no one is created.
        prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantList{name, QByteArray("pw-2"), QByteArray("pw-2")});
        // The name is the one created above, so it is the server that refuses: one request goes
        // out and, with no person to add, no joins follow it.
        QVERIFY(!Ui::CreateNewUser(false, none));
        QCOMPARE(commands(), QList<QByteArray>{"5 " + TestSupport::hollerith(name) + " 4Hpw-2"});
        QCOMPARE(none, 0);
        QCOMPARE(queued(), QList<QByteArray>{"!Failed to create the person\r\n" + LyskomErrorText(21)});
    }

    // Change FAQ: the write window for the conference's FAQ; once sent, the FAQ shows.
    void changeFAQ()
    {
        const int conf = ownConference("Frequently");
        opener->names = {conf};
        QVERIFY(Ui::RunCommand(Ui::Commands::ChangeFAQ));
        QCOMPARE(opener->asked, QList<QByteArray>{"Change FAQ||3"});
        QPointer<TWriteTextForm> form;
        // The FAQ window does not go through the opener, so `last` does not have it and it is
        // looked for among the program's windows. Hidden ones are passed over, as they may be left
        // from earlier slots.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = qobject_cast<TWriteTextForm *>(w); f && f->isVisible())
                form = f;
        }
        QVERIFY(form);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000));
        QList<QByteArray> rows;
        for (int i = 0; i < form->RowCount(); ++i)
            rows << form->RowKind(i) + ' ' + n(form->RowNumber(i));
        // The window opens with what the text is for and where it goes: a row that ties it to the
        // conference's FAQ and the conference as recipient.
        QCOMPARE(rows, (QList<QByteArray>{"FAQ for " + n(conf), "Recipient " + n(conf)}));
        QCOMPARE(Platform::toCp1252(form->SubjectEdit->text()), serverName(conf));
        form->WriteTextEdit->setPlainText(QStringLiteral("Read this first"));
        form->SubmitTextAction->trigger();
        const int text = form ? form->CreatedTextNo() : 0;
        QVERIFY(text > 0);
        // A window closes after its text is sent; waiting for the null pointer shows that the form
        // is deleted and not merely hidden.
        QTRY_VERIFY(form.isNull());
        QList<int32_t> faq;
        // The return value tells whether the status could be read, so an empty list from a failed
        // request is not taken for a missing FAQ.
        QVERIFY(Core::ConferenceFaqTexts(conf, faq));
        QCOMPARE(faq, QList<int32_t>{text});
    }

    // The reading window's keys and menu entries reach the commands through its host.
    void readingWindowReachesTheCommands()
    {
        // Passes name and number straight on to the commands, which is all the reading window
        // needs from its host here.
        class Host : public IReadWindowHost {
        public:
            void RunCommand(const QByteArray &name, int32_t number) override { Ui::RunCommand(name, number); }
        };
        RegisterReadWindowHost(std::make_shared<Host>());
        QString error;
        const int conf = TestSupport::createConference(fx.admin, TestSupport::uniqueName("By key"), "00000000", &error);
        TReadArticleForm *reader = readingWindow();
        opener->names = {conf};
        // Triggered through the window's own action, so the way from the key to the command is
        // tested and not just the command.
        reader->Action("Joinconference1")->trigger();
        QCOMPARE(serverMark(conf), 0);
        QVERIFY(GetMembership(conf));
        reader->UpdateConferenceList();
        // Selects the conference first, because the leave action takes the current one; the name
        // in the dialog's initial text below shows that it was handed over.
        reader->GoToConference(conf);
        QCOMPARE(reader->CurrentConference(), conf);
        opener->names = {conf};
        reader->Action("LeaveconferenceL1")->trigger();
        QCOMPARE(opener->asked.last(), "Leave conference|" + serverName(conf) + "|2");
        QCOMPARE(serverMark(conf), -1);
        QVERIFY(!GetMembership(conf));
        // The window keeps its rows beside the tree it shows. After a conference is taken out the
        // two must be equally long, or a click would pick the wrong row.
        QCOMPARE(reader->ConfRows.Count(), reader->ConfListView->topLevelItemCount());
        QCOMPARE(queued(), QList<QByteArray>{"iLeave conference complete."});
        // The host is taken away before the window is deleted, so the slots after this one start
        // without it.
        RegisterReadWindowHost(nullptr);
        dropReadingWindow(reader);
    }

private:
    void ReloadConferenceForTest(int conf) { Core::ReloadConference(conf); }
};

// Makes the QApplication that the windows need and runs the slots in the order they are declared.
// The moc include has to follow, because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestConferenceCommands)
#include "tst_conferencecommands.moc"
