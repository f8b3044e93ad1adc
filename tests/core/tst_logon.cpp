// The log-on sequence against a private lyskomd: by name, by number, through the
// choose-name dialog, a cancelled choice, a new account, a wrong password; the client
// version other sessions see; the memberships and unread conferences after the log-on.
#include "tst_logon_fixture.h"

#include "lyskomserver.h"

#include "core/caches.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/globals.h"
#include "core/lyskomconference.h"
#include "core/lyskommembership.h"
#include "core/membershiploading.h"
#include "core/namelookup.h"
#include "core/requests.h"
#include "core/readingwindow.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usercommands.h"

#include <QTemporaryDir>

using namespace TestSupport;
using namespace LogonTest;

namespace {

// Uses a connection of its own and closes it again, so that neither the admin's session nor the
// program's is involved. Returns 0 when no connection could be made, which initTestCase catches
// with its check for numbers above zero.
int newPerson(quint16 port, const QByteArray &name, const QByteArray &password)
{
    const ILKCommunicationPtr c = connectTo(port);
    if (!c)
        return 0;
    const int person = createPerson(c, name, password);
    c->Shutdown();
    return person;
}

// A prompt answer in a data table: the result and the dialog's value.
QVariant answer(Core::PromptResult result, const QVariant &value = QVariant())
{
    // Packed as a list of two variants so that it fits in a test data column: the result as an
    // int, then the value. logOn unpacks it in the same order.
    return QVariantList{int(result), value};
}

// Takes the reading window's place and counts the update calls, so that sessionCommands can check
// that one membership reload causes exactly one.
class ReadingCounter : public Core::IReadingWindow {
public:
    int updates = 0;
    void UpdateConferenceList() override { ++updates; }
};

} // namespace

// The persons, the conference and its three texts are made once and shared by the tests, so a test
// must not change them in a way that a later one notices. The admin's session is separate from the
// program's and shows what the server itself holds.
class TestLogon : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;
    LyskomServer mServer;
    ILKCommunicationPtr mAdmin;
    QByteArray mUniqueName;
    int mUnique = 0;
    QByteArray mTwinName;
    int mTwinA = 0;
    int mTwinB = 0;
    int mConference = 0;

    LKLoginInfo info(const QByteArray &user, const QByteArray &password, bool isNumber = false)
    {
        LKLoginInfo i;
        i.Server = "::1";
        i.Port = QByteArray::number(mServer.port());
        i.User = user;
        i.Pwd = password;
        // When set, User holds the person's number written as text instead of a name, and no name
        // lookup is expected.
        i.IsNumber = isNumber;
        return i;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        // No keyring: a saved password is never found.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(mConfigHome.path()) + "/no-bus");
        QString error;
        QVERIFY2(mServer.start(&error), qPrintable(error));
        mAdmin = connectAndLogin(mServer.port(), 5, "gazonk", &error);
        QVERIFY2(mAdmin, qPrintable(error));
        mUniqueName = uniqueName("Logon Unique");
        mUnique = newPerson(mServer.port(), mUniqueName, "unique-pw");
        mTwinName = uniqueName("Logon Twin");
        // The two names share their beginning, so logging on with the common part finds both. The
        // password is the same as well, so only the choice in the dialog decides who gets logged
        // on.
        mTwinA = newPerson(mServer.port(), mTwinName + " Alpha", "twin-pw");
        mTwinB = newPerson(mServer.port(), mTwinName + " Beta", "twin-pw");
        QVERIFY(mUnique > 0 && mTwinA > 0 && mTwinB > 0);
        mConference = createConference(mAdmin, uniqueName("Logon Unread"), "00000000", &error);
        // The membership is created before the texts, which is why all three count as unread at
        // the first log-on.
        QVERIFY2(mConference > 0 && addMember(mAdmin, mConference, mUnique, &error), qPrintable(error));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(createText(mAdmin, "Unread " + QByteArray::number(i) + "\nbody", {mConference}, &error) > 0,
                     qPrintable(error));

        // The core starts only once the server and its data exist; nothing of the setup above goes
        // through the program's own connection.
        SetTervaxFactory(factory());
        InitializeCoreModule();
        QVERIFY(CreateCommunication());
        QVERIFY(CreateCache());
    }

    void cleanup()
    {
        // Runs after each test function and each data row, so that the next log-on starts
        // unconnected.
        if (const ILKCommunicationPtr comm = GetCommunication())
            comm->Disconnect();
        // Throws away what is left of the messages, which would otherwise turn up in the next
        // row's comparison.
        takeMessages();
    }

    void cleanupTestCase()
    {
        FinalizeCoreModule();
        // The pointer is null when initTestCase gave up before the admin was logged on.
        if (mAdmin)
            mAdmin->Shutdown();
    }

    void logOn_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<QByteArray>("password");
        // The answers are given to the prompts in this order, and the next column lists the
        // prompts expected in the same order. A prompt too many or too few therefore fails the
        // row.
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QList<QByteArray>>("asked");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("person");
        QTest::addColumn<int>("presentations");
        QTest::addColumn<QList<QByteArray>>("messages");

        // A person without a presentation is asked about it after each successful log-on. No
        // leaves the count of presentations at 0, Yes in the "number" row makes it 1.
        const QVariantList no{answer(Core::PromptResult::No)};
        QTest::newRow("unique name") << mUniqueName << false << QByteArray("unique-pw") << no
                                     << QList<QByteArray>{"dialog no-presentation"} << true << mUnique << 0
                                     << QList<QByteArray>{};
        QTest::newRow("number") << QByteArray::number(mUnique) << true << QByteArray("unique-pw")
                                << QVariantList{answer(Core::PromptResult::Yes)}
                                << QList<QByteArray>{"dialog no-presentation"} << true << mUnique << 1
                                << QList<QByteArray>{};
        // The dialog returns the number of the chosen person. Picking the second match shows that
        // the choice is used and not simply the first one found.
        QTest::newRow("several matches")
            << mTwinName << false << QByteArray("twin-pw")
            << QVariantList{answer(Core::PromptResult::Ok, mTwinB), answer(Core::PromptResult::No)}
            << QList<QByteArray>{"dialog choose-name", "dialog no-presentation"} << true << mTwinB << 0
            << QList<QByteArray>{};
        // Cancelling the choice is treated like a name that was not found: the offer of a new
        // account follows, and declining it ends the log-on with no person set (-1).
        QTest::newRow("cancelled choice")
            << mTwinName << false << QByteArray("twin-pw")
            << QVariantList{answer(Core::PromptResult::Cancel), answer(Core::PromptResult::No)}
            << QList<QByteArray>{"dialog choose-name", "Unable to find this user. Do you want to create a new account?"}
            << false << -1 << 0 << QList<QByteArray>{};
        // The person is known here although the log-on fails, because the name is looked up before
        // the server refuses the password.
        QTest::newRow("wrong password") << mUniqueName << false << QByteArray("not-the-pw") << QVariantList{}
                                        << QList<QByteArray>{} << false << mUnique << 0
                                        << QList<QByteArray>{"!Wrong or illegal password"};
    }

    void logOn()
    {
        QFETCH(QByteArray, user);
        QFETCH(bool, isNumber);
        QFETCH(QByteArray, password);
        QFETCH(QVariantList, answers);
        QFETCH(QList<QByteArray>, asked);
        QFETCH(bool, success);
        QFETCH(int, person);
        QFETCH(int, presentations);
        QFETCH(QList<QByteArray>, messages);

        Recorders r;
        for (const QVariant &a : answers) {
            const QVariantList pair = a.toList();
            // Undoes the packing done by answer(). The text in the middle stays empty, since none
            // of these prompts asks for typed text.
            r.prompts->addAnswer(Core::PromptResult(pair[0].toInt()), QByteArray(), pair[1]);
        }
        QVERIFY(runLogon(info(user, password, isNumber)));

        QCOMPARE(askedTexts(*r.prompts), asked);
        // The list has exactly one entry, so the host hears of the outcome once, for a failure
        // too.
        QCOMPARE(r.host->connected, QList<bool>{success});
        QCOMPARE(r.progress->shown, 1);
        // The progress window must be closed on each way out, the cancelled choice and the wrong
        // password included.
        QCOMPARE(r.progress->hidden, 1);
        QCOMPARE(r.host->disconnectEnabled, 1);
        QCOMPARE(r.host->timers, success ? 1 : 0);
        QCOMPARE(r.host->presentations, presentations);
        QCOMPARE(MyPersonNo.load(), person);
        QCOMPARE(takeMessages(), messages);
        QCOMPARE(GetCommunication()->IsConnected(), success);
        if (QTest::currentDataTag() == QByteArray("several matches")) {
            // The matches offered are the arguments of the first prompt. Taking the first is valid
            // because the list of prompts was compared above.
            const QList<ConfZInfoType> matches =
                r.prompts->asked().first().arguments.value<QList<ConfZInfoType>>();
            QCOMPARE(matches.size(), 2);
            QCOMPARE(matches[0].name, mTwinName + " Alpha");
            QCOMPARE(matches[0].conf_no, mTwinA);
            QCOMPARE(matches[1].name, mTwinName + " Beta");
            QCOMPARE(matches[1].conf_no, mTwinB);
            QCOMPARE(matches[1].letterbox, true);
        }
        // Checked only for a success, as a failed log-on stops partway. Steps and percentages run
        // in parallel: "Connecting..." stands at 8, "Logging on" at 62, "Retrieving membership
        // info" at 70.
        if (success) {
            QCOMPARE(r.progress->steps, (QList<QByteArray>{"Connecting...", "Waiting for initial negotiation...",
                                                          "Retrieving server info", "Fetching user number",
                                                          "Logging on", "Retrieving membership info"}));
            QCOMPARE(r.progress->percents, (QList<int>{8, 23, 45, 50, 62, 70}));
        }
    }

    // The automatic log-on's saved password is read while it connects; with none saved the
    // log-on asks for it before the login, and a cancel ends it quietly, unconnected.
    void automaticLogOnWithoutSavedPassword_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed") << true;
        QTest::newRow("cancelled") << false;
    }
    void automaticLogOnWithoutSavedPassword()
    {
        QFETCH(bool, typed);
        Recorders r;
        if (typed) {
            // This answer is reserved for a password prompt; the one after it goes to the question
            // about the missing presentation.
            r.prompts->addAnswer(Core::PromptKind::Password, Core::PromptResult::Ok, "unique-pw");
            r.prompts->addAnswer(Core::PromptResult::No);
        } else {
            r.prompts->addAnswer(Core::PromptKind::Password, Core::PromptResult::Cancel);
        }
        LKLoginInfo automatic = info(mUniqueName, QByteArray());
        automatic.Configuration = "Auto";
        // Creating the object starts the read, before the log-on thread exists. No keyring can be
        // reached in this test, so it finds nothing and the log-on has to ask.
        automatic.SavedPassword =
            std::make_shared<TSavedPasswordRead>(automatic.Configuration, automatic.Server, automatic.Port, automatic.User);
        QVERIFY(runLogon(automatic));

        QList<QByteArray> asked{"Password for " + mUniqueName + ":"};
        if (typed)
            asked.append("dialog no-presentation");
        // After a cancel the password prompt is the only one: no error box and no offer of a new
        // account follows.
        QCOMPARE(askedTexts(*r.prompts), asked);
        QCOMPARE(r.prompts->asked().first().kind, Core::PromptKind::Password);
        QCOMPARE(r.host->connected, QList<bool>{typed});
        QCOMPARE(r.progress->shown, 1);
        QCOMPARE(r.progress->hidden, 1);
        QCOMPARE(takeMessages(), QList<QByteArray>{});
        QCOMPARE(GetCommunication()->IsConnected(), typed);
        if (typed)
            QCOMPARE(MyPersonNo.load(), mUnique);
    }

    // The log-on connects while the window thread is busy: it does not wait for the window
    // thread to show the progress window, which still comes before any step.
    void connectsWhileTheWindowThreadIsBusy()
    {
        Recorders r;
        r.prompts->addAnswer(Core::PromptResult::No);
        TLogonThread thread(info(mUniqueName, "unique-pw"));
        thread.start();
        // No event is handled meanwhile; the bound tells a wait for the window thread from none.
        QElapsedTimer busy;
        busy.start();
        // Sleeps without handling events, as a busy window thread would. If the log-on waited for
        // this thread before connecting, the loop would run out after five seconds with no
        // connection.
        while (!GetCommunication()->IsConnected() && busy.elapsed() < 5000)
            QThread::msleep(5);
        const bool connectedWhileBusy = GetCommunication()->IsConnected();
        // Copied now, because the wait below lets the thread's requests through and the count then
        // becomes 1.
        const int shownWhileBusy = r.progress->shown;
        QVERIFY(Platform::waitLocally(&thread, 30000));
        // Checked only after the thread has ended: a failed check returns at once, and the thread
        // object must not be destroyed while it runs.
        QVERIFY(connectedWhileBusy);
        QCOMPARE(shownWhileBusy, 0);
        QCOMPARE(r.progress->shown, 1);
        // No step had been reported when the window appeared, so the steps taken meanwhile were
        // held back and not lost.
        QCOMPARE(r.progress->stepsWhenShown, 0);
        QCOMPARE(r.progress->hidden, 1);
        QCOMPARE(r.host->connected, QList<bool>{true});
        QCOMPARE(MyPersonNo.load(), mUnique);
    }

    // An unknown name: the question, the dialog until the passwords agree, the account with
    // its three conferences, and the log-on with the password just chosen.
    void newAccount()
    {
        Recorders r;
        const QByteArray name = uniqueName("Logon Newcomer");
        r.prompts->addAnswer(Core::PromptResult::Yes);
        // The two passwords differ only in the case of the last letter, so this also shows that
        // they are compared exactly. The answer after it closes the message about the mismatch.
        r.prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantList{name, QByteArray("new-pw"), QByteArray("new-pW")});
        r.prompts->addAnswer(Core::PromptResult::Ok);
        r.prompts->addAnswer(Core::PromptResult::Ok, {}, QVariantList{name, QByteArray("new-pw"), QByteArray("new-pw")});
        r.prompts->addAnswer(Core::PromptResult::No);
        // The password given here is neither of those typed in the dialog, so the success shows
        // that the log-on went on with the one just chosen.
        QVERIFY(runLogon(info(name, "typed-at-the-log-on")));

        QCOMPARE(askedTexts(*r.prompts),
                 (QList<QByteArray>{"Unable to find this user. Do you want to create a new account?",
                                    "dialog new-account", "Password does not match Confirm password",
                                    "dialog new-account", "dialog no-presentation"}));
        const QList<Core::PromptRequest> asked = r.prompts->asked();
        QCOMPARE(asked[0].buttons, Core::PromptButtons::YesNo);
        QCOMPARE(asked[0].icon, Core::PromptIcon::Warning);
        QCOMPARE(asked[0].defaultButton, Core::PromptResult::Yes);
        QCOMPARE(asked[0].caption, QByteArray("Ombrel"));
        // The dialog opens with the name from the log-on and both passwords empty; after the
        // mismatch it comes back with everything as it was typed.
        QCOMPARE(asked[1].arguments.toList(), (QVariantList{name, QByteArray(), QByteArray()}));
        QCOMPARE(asked[3].arguments.toList(), (QVariantList{name, QByteArray("new-pw"), QByteArray("new-pW")}));
        QCOMPARE(r.host->connected, QList<bool>{true});
        QCOMPARE(r.progress->hidden, 1);
        QCOMPARE(takeMessages(), QList<QByteArray>{});

        // The lookup goes through the admin's session, so it asks the server and not the program's
        // caches. Exactly one match also rules out an account created twice, once for each round
        // of the dialog.
        const ILKCollectionPtr found = request(mAdmin, 76, hollerith(name) + " 1 0");
        const ILKCollectionPtr matches = found->GetNode("result");
        QVERIFY(matches && matches->GetCount() == 1);
        const int person = VariantToInt(matches->GetItemNode(0)->GetValue("conf_no"));
        QVERIFY(person > 0);
        QCOMPARE(MyPersonNo.load(), person);
        const ServerInfoType server = ServerInfo();
        QList<int32_t> conferences;
        ListMembershipConfs(conferences);
        // The three conferences come from the server's own information, and the fourth is the
        // person's letterbox, which has the person's number.
        QList<int32_t> expected{server.ConfPresConf, server.PersPresConf, server.KomNewsConf, person};
        // ListMembershipConfs gives ascending numbers, so the expected list is sorted to match.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(conferences, expected);
        // A fresh connection with the chosen password proves what the server stored, independently
        // of the program's session.
        const ILKCommunicationPtr again = connectAndLogin(mServer.port(), person, "new-pw");
        QVERIFY(again);
        again->Shutdown();
    }

    // What a second session sees of the client, and what the log-on loaded.
    void afterLogOn()
    {
        Recorders r;
        r.prompts->addAnswer(Core::PromptResult::No);
        QVERIFY(runLogon(info(mUniqueName, "unique-pw")));
        QCOMPARE(r.host->connected, QList<bool>{true});

        // The program's session is the only one of this person.
        const ILKCollectionPtr sessions = request(mAdmin, 83, "1 1 0")->GetNode("result");
        QByteArray session;
        // Goes through the server's sessions until it finds the one that belongs to the program's
        // person. If the reply has no list, the loop does not run and the check on the empty
        // session number fails.
        for (int i = 0; sessions && i < sessions->GetCount(); ++i) {
            const ILKCollectionPtr s = sessions->GetItemNode(i);
            if (VariantToInt(s->GetValue("person")) == mUnique)
                session = VariantToText(s->GetValue("session"));
        }
        QVERIFY(!session.isEmpty());
        QCOMPARE(VariantToText(request(mAdmin, 70, session)->GetValue("result")), QByteArray("Ombrel"));
        // This text carries the program's version and build, so it has to be changed together with
        // them.
        QCOMPARE(VariantToText(request(mAdmin, 71, session)->GetValue("result")), QByteArray("0.45 (build 127)"));

        const TLyskomMembershipPtr membership = GetMembership(mConference);
        QVERIFY(membership);
        QVERIFY(membership->mHasUnread);
        const TLyskomConferencePtr conference = GetConference(mConference);
        QVERIFY(conference->bFullLoaded);
        QVERIFY(conference->bULoaded);
        // The three texts from initTestCase, none of them read so far.
        QCOMPARE(membership->UnreadCount(), 3);
        const TLyskomMembershipPtr own = GetMembership(mUnique);
        QVERIFY(own);
        QVERIFY(!own->mHasUnread);
        // The person's own letterbox is a membership too, but has nothing unread, so it stays out
        // of the queue.
        QCOMPARE(Core::UnreadConferencesInQueueOrder(), QList<int32_t>{mConference});
    }

    // After a log-on: joining again sends nothing; a new conference joins the table; a
    // refusal for another person is reported; the membership reload and the log-off.
    void sessionCommands()
    {
        Recorders r;
        r.prompts->addAnswer(Core::PromptResult::No);
        QVERIFY(runLogon(info(mUniqueName, "unique-pw")));
        QCOMPARE(r.host->connected, QList<bool>{true});

        // Person 0 means the one logged on. The refusal comes from the program's own membership
        // table and is told to the user as information.
        QCOMPARE(JoinConference(mConference, 0), false);
        QCOMPARE(takeMessages(), QList<QByteArray>{"iYou are already a member of that conference"});
        QString error;
        const int fresh = createConference(mAdmin, uniqueName("Logon Fresh"), "00000000", &error);
        QVERIFY2(fresh > 0, qPrintable(error));
        QCOMPARE(JoinConference(fresh, 0), true);
        const TLyskomMembershipPtr joined = GetMembership(fresh);
        QVERIFY(joined);
        QCOMPARE(joined->mPriority, 100);
        // Joining marks the membership as unread although the conference has no texts. The reload
        // further down corrects this: its queue holds only mConference.
        QVERIFY(joined->mHasUnread);
        QVERIFY(joined->mbDirty);
        // For another person the request is always sent.
        QCOMPARE(JoinConference(mConference, mTwinA), true);
        QCOMPARE(takeMessages(), QList<QByteArray>{});
        // Only the first flag differs from the open conferences above, and it is enough for the
        // server to refuse another person's membership.
        const int closed = createConference(mAdmin, uniqueName("Logon Closed"), "10000000", &error);
        QVERIFY2(closed > 0, qPrintable(error));
        QCOMPARE(JoinConference(closed, mTwinA), false);
        // A refused request must not leave an entry in the program's table.
        QVERIFY(!GetMembership(closed));
        const QList<QByteArray> refused = takeMessages();
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused[0], QByteArray("iFailed to join the conference\r\nNo \"read/write permission\""));

        auto reading = std::make_shared<ReadingCounter>();
        Core::RegisterReadingWindow(reading);
        SubjectTreeAsyncThread scanner;
        // One pause more than the scanner starts with, so that the reload's resume leaves it
        // paused and the queue it fills can be read before a scan takes from it.
        QCOMPARE(scanner.PauseScan(false), 2);
        Core::RegisterSubjectScanner(&scanner);
        // Emptied first, so that whatever the checks below find must have come from the reload.
        ClearMemberships();
        {
            TRefreshMembershipThread refresh;
            refresh.start();
            QVERIFY(Platform::waitLocally(&refresh, 30000));
        }
        // The registration holds a plain pointer to a local object, so it has to be cleared before
        // the scanner goes away.
        Core::RegisterSubjectScanner(nullptr);
        Core::RegisterReadingWindow(nullptr);
        QCOMPARE(reading->updates, 1);
        QVERIFY(GetMembership(fresh));
        QVERIFY(GetMembership(mConference)->mHasUnread);
        // The scanner stood at two pauses and the reload resumed it once, 2 - 1 = 1, so it has not
        // taken anything from the queue yet.
        QCOMPARE(scanner.PauseCount(), 1);
        QCOMPARE(scanner.QueuedConferences(), QList<int32_t>{mConference});
        // The thread must have ended before its object leaves the scope; stopping has to work
        // while it is still paused.
        scanner.Stop();
        QVERIFY(scanner.WaitFor(10000));

        QCOMPARE(Logout(), true);
        QCOMPARE(r.progress->steps.last(), QByteArray("Logging off"));
        QCOMPARE(r.progress->percents.last(), 2);
        // Logging off shows the progress window a second time, hence 2 for both counts after the
        // one from the log-on.
        QCOMPARE(r.progress->shown, 2);
        QCOMPARE(r.progress->hidden, 2);
        const ILKCollectionPtr sessions = request(mAdmin, 83, "1 1 0")->GetNode("result");
        for (int i = 0; sessions && i < sessions->GetCount(); ++i)
            QVERIFY(VariantToInt(sessions->GetItemNode(i)->GetValue("person")) != mUnique);
    }

    // Conferences go to the scanner by priority, highest first, equal ones ascending; one
    // without unread texts is left out.
    void queueOrder()
    {
        // Starts from an empty membership table, so that only the invented entries below can reach
        // the queue.
        StartNewSessionGeneration();
        // Expected from these pairs: 3 with priority 255 first, then 7 and 12, which share 100 and
        // go by number, then 5 with 0. Conference 9 would come second with 200, but has nothing
        // unread. Priority 0 does not exclude a conference.
        const QList<QPair<int, int>> memberships{{12, 100}, {3, 255}, {7, 100}, {5, 0}, {9, 200}};
        for (const auto &[conference, priority] : memberships) {
            auto m = std::make_shared<TLyskomMembership>();
            m->mConfNo = conference;
            m->mPriority = priority;
            m->mHasUnread = conference != 9;
            PutMembership(m);
        }
        SubjectTreeAsyncThread scanner;
        Core::RegisterSubjectScanner(&scanner);
        QueueUnreadConferences();
        Core::RegisterSubjectScanner(nullptr);
        // The new scanner begins paused, so the queue can be read here before it takes anything.
        QCOMPARE(scanner.QueuedConferences(), (QList<int32_t>{3, 7, 12, 5}));
        scanner.Stop();
        QVERIFY(scanner.WaitFor(10000));
        // Removes the invented memberships again, as they belong to no conference on the server.
        StartNewSessionGeneration();
    }
};

QTEST_GUILESS_MAIN(TestLogon)
#include "tst_logon.moc"
