// The active-users window against a private lyskomd: a refresh lists exactly what
// who-is-on-dynamic and the sessions' static facts say; a login and a logout of another
// session add and remove its row without a refresh; instant update sends the accept-async
// list with i-am-on added and the standard list again; Disconnect empties the list. Without
// the server: sorting, idle ageing and results of an ended connection.
#include "tst_messages_fixture.h"
#include "windowgap.h"

#include "core/caches.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/dynamicsessioninfo.h"
#include "core/windowhooks.h"
#include "platform/cp1252.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/messages/activeusersform.h"
#include "ui/messages/messagewindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

using namespace MessagesTest;

namespace {

// Sees the dispatch hand over the logins it was told of.
class SeenLogins : public Core::IActiveUsersHooks {
public:
    void PostNewSession(const StaticSessionInfoType &info) override { sessions.append(info.Session); }
    QList<int32_t> sessions;
};

QStringList rowTexts(const QTreeWidgetItem *row, bool withIdle)
{
    QStringList texts;
    for (int i = 0; i < row->columnCount(); ++i)
        texts << (i == TActiveUsersForm::ColIdle && !withIdle ? QString() : row->text(i));
    return texts;
}

QList<int> sessionsInOrder(const TActiveUsersForm *form)
{
    QList<int> sessions;
    for (int i = 0; i < form->ListView->topLevelItemCount(); ++i)
        sessions << form->ListView->topLevelItem(i)->text(0).toInt();
    return sessions;
}

std::shared_ptr<DynamicSessionInfo> dynamic(int session, int person, int idle, bool activeUsed)
{
    auto info = std::make_shared<DynamicSessionInfo>();
    info->Session = session;
    info->Person = person;
    info->PersonText = QByteArray::number(person);
    info->WorkingConferenceText = "0";
    info->IdleTime = idle;
    info->UserActiveUsed = activeUsed;
    info->WhatAmIDoing = "Reading";
    return info;
}

TActiveUserNames named(int session, const QByteArray &user, const QByteArray &client)
{
    TActiveUserNames names;
    names.Session = session;
    names.PersonName = user;
    names.ConferenceName = "Lobby";
    names.WhatAmIDoing = "Reading";
    auto info = std::make_shared<StaticSessionInfoType>();
    info->ClientName = client;
    info->ClientVersion = "1.0";
    info->UserName = "acct";
    info->HostName = "host";
    info->IdentUser = "ident";
    names.Info = info;
    return names;
}

// Stops the server the moment the program posts a given request (any arguments when they
// are empty), from the thread that posts it, until resume() or the end of the scope.
class StopOnRequest {
public:
    StopOnRequest(RecordingCommunication &comm, const TestSupport::LyskomServer &server, int request,
                  const QByteArray &arguments = {})
        : m_comm(comm), m_record(comm.watch)
    {
        comm.watch = [this, &server, request, arguments](const ILKTransactionPtr &t) {
            m_record(t);
            std::lock_guard<std::mutex> guard(m_lock);
            if (t->GetRequest() == request && (arguments.isEmpty() || t->GetArguments() == arguments) && !m_stopped)
                m_stopped.emplace(server);
        };
    }
    ~StopOnRequest() { m_comm.watch = m_record; }
    // True when it had stopped the server.
    bool resume()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const bool was = m_stopped && m_stopped->stopped();
        m_stopped.reset();
        return was;
    }

private:
    RecordingCommunication &m_comm;
    const std::function<void(const ILKTransactionPtr &)> m_record;
    std::mutex m_lock;
    std::optional<TestSupport::StoppedServer> m_stopped;
};

} // namespace

class TestActiveUsersForm : public QObject {
    Q_OBJECT
    Fixture fx;
    ILKCommunicationPtr third;
    int thirdNo = 0;

    // The rows the server's own answers give for every session it lists: session, name,
    // working conference, activity, idle (left empty here), client, account, host, ident.
    QList<QStringList> expectedRows()
    {
        QList<QStringList> rows;
        const ILKCollectionPtr who = TestSupport::request(fx.admin, 83, "1 0 0");
        QList<DynamicSessionInfo> sessions = ReadDynamicSessions(who);
        std::sort(sessions.begin(), sessions.end(),
                  [](const DynamicSessionInfo &a, const DynamicSessionInfo &b) { return a.Session < b.Session; });
        for (const DynamicSessionInfo &s : std::as_const(sessions)) {
            const auto nameOf = [&](int number) {
                if (number == 0)
                    return QByteArray("*Unknown*");
                const ILKCollectionPtr conf = TestSupport::request(fx.admin, 78, QByteArray::number(number));
                const QVariant name = conf->GetValue("result.name");
                return name.isValid() ? name.toByteArray() : QByteArray("*Unknown*");
            };
            const ILKCollectionPtr info = TestSupport::request(fx.admin, 84, QByteArray::number(s.Session));
            const QByteArray client = TestSupport::request(fx.admin, 70, QByteArray::number(s.Session))
                                          ->GetValue("result").toByteArray();
            const QByteArray version = TestSupport::request(fx.admin, 71, QByteArray::number(s.Session))
                                           ->GetValue("result").toByteArray();
            rows << QStringList{QString::number(s.Session),
                                Platform::fromCp1252(nameOf(s.Person)),
                                Platform::fromCp1252(nameOf(s.WorkingConference)),
                                Platform::fromCp1252(s.WhatAmIDoing),
                                QString(),
                                Platform::fromCp1252(client + " (" + version + ")"),
                                Platform::fromCp1252(info->GetValue("result.username").toByteArray()),
                                Platform::fromCp1252(info->GetValue("result.hostname").toByteArray()),
                                Platform::fromCp1252(info->GetValue("result.ident_user").toByteArray())};
        }
        return rows;
    }

    QList<QStringList> shownRows(const TActiveUsersForm *form)
    {
        QList<QStringList> rows;
        for (int i = 0; i < form->ListView->topLevelItemCount(); ++i)
            rows << rowTexts(form->ListView->topLevelItem(i), false);
        return rows;
    }

    bool refresh(TActiveUsersForm *form)
    {
        const int done = form->Worker()->RefreshesDone();
        if (QWidget *button = form->ToolBar1->widgetForAction(form->RefreshActiveAction); button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        else
            form->RefreshActiveAction->trigger();
        return QTest::qWaitFor([&] { return form->Worker()->RefreshesDone() > done; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        // A session with a client name, a working conference and an activity of its own.
        QString thirdError;
        const ILKCommunicationPtr c = TestSupport::connectTo(fx.server.port(), &thirdError);
        QVERIFY2(c, qPrintable(thirdError));
        thirdNo = TestSupport::createPerson(c, "Tor Tredje", "third-pw", &thirdError);
        QVERIFY2(thirdNo > 0, qPrintable(thirdError));
        c->Shutdown();
        third = TestSupport::connectTo(fx.server.port(), &thirdError, "tor");
        QVERIFY(third);
        QVERIFY(!TestSupport::execute(third, 69, hollerith("Klient \xC5") + ' ' + hollerith("2.5"))->Failed());
        QVERIFY(!TestSupport::execute(third, 62, QByteArray::number(thirdNo) + ' ' + hollerith("third-pw") + " 0")
                     ->Failed());
        QVERIFY(TestSupport::addMember(fx.admin, fx.conferenceNo, thirdNo));
        QVERIFY(!TestSupport::execute(third, 2, QByteArray::number(fx.conferenceNo))->Failed());
        QVERIFY(!TestSupport::execute(third, 4, hollerith("L\xE4ser"))->Failed());
        // The third session's login reaches the window thread when it next runs events; let it
        // go by before any list exists, so that no later case sees it as a new session.
        const auto seen = std::make_shared<SeenLogins>();
        Core::RegisterActiveUsersHooks(seen);
        const QList<int> sessions = fx.sessionsOf(thirdNo);
        QVERIFY(!sessions.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return seen->sessions.contains(sessions.last()); }, 10000));
        Ui::RegisterMessageWindows();
    }

    void cleanupTestCase()
    {
        if (third)
            third->Shutdown();
        fx.stop();
    }

    void refreshMatchesTheServer()
    {
        TActiveUsersForm form;
        form.show();
        // Nothing is listed before the first refresh.
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        QCOMPARE(form.NrUsersEdit->text(), QStringLiteral("0"));
        QVERIFY(refresh(&form));
        const QList<QStringList> expected = expectedRows();
        QVERIFY(expected.size() >= 4);
        QCOMPARE(shownRows(&form), expected);
        QCOMPARE(form.NrUsersEdit->text(), QString::number(expected.size()));
        for (int i = 0; i < form.ListView->topLevelItemCount(); ++i) {
            auto *row = static_cast<TActiveUserItem *>(form.ListView->topLevelItem(i));
            // The program's clients do not report user activity.
            QCOMPARE(row->text(TActiveUsersForm::ColIdle), Platform::fromCp1252(IdleText(row->IdleValue, true)));
        }
        // The third session's row, with its client name and activity in Windows-1252.
        const auto found = std::find_if(expected.begin(), expected.end(),
                                        [](const QStringList &r) { return r.value(1) == QStringLiteral("Tor Tredje"); });
        QVERIFY(found != expected.end());
        QCOMPARE(found->value(2), Platform::fromCp1252(fx.conferenceName));
        QCOMPARE(found->value(3), QStringLiteral("L\u00e4ser"));
        QCOMPARE(found->value(5), QStringLiteral("Klient \u00c5 (2.5)"));
        QCOMPARE(found->value(6), QStringLiteral("tor"));
    }

    void loginAndLogoutFollowWithoutRefresh()
    {
        TActiveUsersForm form;
        ActiveUsersForm = &form;
        const QList<int> before = fx.sessionsOf(fx.otherNo);
        ILKCommunicationPtr late = TestSupport::connectTo(fx.server.port(), nullptr, "late");
        QVERIFY(late);
        QVERIFY(!TestSupport::execute(late, 69, hollerith("Sent") + ' ' + hollerith("0.1"))->Failed());
        QVERIFY(!TestSupport::execute(late, 62, QByteArray::number(fx.otherNo) + ' ' + hollerith(fx.otherPassword) + " 0")
                     ->Failed());
        int session = 0;
        for (int s : fx.sessionsOf(fx.otherNo)) {
            if (!before.contains(s))
                session = s;
        }
        QVERIFY(session > 0);
        QVERIFY(QTest::qWaitFor([&] { return form.FindRow(session) != nullptr; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !form.FindRow(session)->text(TActiveUsersForm::ColClient).isEmpty(); }, 5000));
        // A name not yet known comes from the worker, a moment later.
        QVERIFY(QTest::qWaitFor(
            [&] { return form.FindRow(session)->text(TActiveUsersForm::ColUser) == Platform::fromCp1252(fx.otherName); }, 5000));
        const ILKCollectionPtr info = TestSupport::request(fx.admin, 84, QByteArray::number(session));
        QCOMPARE(rowTexts(form.FindRow(session), true),
                 (QStringList{QString::number(session), Platform::fromCp1252(fx.otherName), QString(), QString(),
                              QString(), QStringLiteral("Sent (0.1)"), QStringLiteral("late"),
                              Platform::fromCp1252(info->GetValue("result.hostname").toByteArray()),
                              Platform::fromCp1252(info->GetValue("result.ident_user").toByteArray())}));
        QCOMPARE(form.ListView->topLevelItemCount(), 1);
        QCOMPARE(form.NrUsersEdit->text(), QStringLiteral("1"));
        late->Shutdown();
        QVERIFY(QTest::qWaitFor([&] { return form.FindRow(session) == nullptr; }, 10000));
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        QCOMPARE(form.NrUsersEdit->text(), QStringLiteral("0"));
        ActiveUsersForm = nullptr;
    }

    // A refresh drops the rows of sessions its reply lacks, but not one whose login came
    // after the request was sent.
    void loginDuringRefreshKeepsItsRow()
    {
        TActiveUsersForm form;
        form.SetConnected(true);
        QVERIFY(form.FillRows({dynamic(1, 5, 10, true), dynamic(2, 5, 20, true)}, form.Epoch()));
        const quint64 asked = form.RowChanges();
        StaticSessionInfoType login;
        login.Session = 3;
        login.Person = 5;
        login.ClientName = "late";
        form.PostNewSession(login);
        QTRY_VERIFY(form.FindRow(3));
        // The reply, sent before that login, lists session 1 only.
        QVERIFY(form.FillRows({dynamic(1, 5, 10, true)}, form.Epoch(), asked));
        QCOMPARE(sessionsInOrder(&form), (QList<int>{1, 3}));
        // A later refresh that still lacks it has seen the login: the row goes.
        QVERIFY(form.FillRows({dynamic(1, 5, 10, true)}, form.Epoch(), form.RowChanges()));
        QCOMPARE(sessionsInOrder(&form), QList<int>{1});
    }

    // A login whose person's name is not known yet never makes the window wait on the
    // server: the row shows the number, and the name once the server answers.
    void loginNeverWaitsOnTheServer()
    {
        TActiveUsersForm form;
        form.SetConnected(true);
        // The person's name is in no cache.
        ClearNameCache();
        GetCache()->Clear();
        StaticSessionInfoType login;
        login.Session = 4711;
        login.Person = fx.otherNo;
        login.ClientName = "stopped";
        {
            TestSupport::StoppedServer stopped(fx.server);
            QVERIFY(stopped.stopped());
            TestSupport::WindowGapProbe probe;
            form.PostNewSession(login);
            QTRY_VERIFY(form.FindRow(4711));
            QTest::qWait(1500);
            QVERIFY2(probe.largestMs() < 2500, qPrintable(QString::number(probe.largestMs())));
            QCOMPARE(form.FindRow(4711)->text(TActiveUsersForm::ColUser), QString::number(fx.otherNo));
        }
        QTRY_COMPARE_WITH_TIMEOUT(form.FindRow(4711)->text(TActiveUsersForm::ColUser), Platform::fromCp1252(fx.otherName), 20000);
    }

    // A refresh asks for the sessions' facts while the names are still unanswered: they
    // depend on the who-is-on-dynamic reply only.
    void refreshAsksSessionFactsWhileNamesArePending()
    {
        TActiveUsersForm form;
        form.SetConnected(true);
        ClearNameCache();
        GetCache()->Clear();
        ClearSessionInfoCache();
        RecordingCommunication &comm = *fx.programFactory.communication;
        const int before = comm.count();
        const auto askedSince = [&] {
            QList<int> asked;
            for (const auto &entry : comm.requests().mid(before))
                asked << entry.first;
            return asked;
        };
        const int done = form.Worker()->RefreshesDone();
        {
            StopOnRequest stopAtNames(comm, fx.server, 78);
            form.RefreshActiveAction->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(askedSince().contains(84), 5000);
            QVERIFY(stopAtNames.resume());
        }
        QVERIFY(QTest::qWaitFor([&] { return form.Worker()->RefreshesDone() > done; }, 20000));
        // Who-is-on-dynamic first, then every name, then each session's three.
        const QList<int> asked = askedSince();
        QCOMPARE(asked.value(0), 83);
        const qsizetype firstFact = asked.indexOf(84);
        QVERIFY(firstFact > 1);
        QCOMPARE(asked.mid(1, firstFact - 1), QList<int>(firstFact - 1, 78));
        QCOMPARE(asked.mid(firstFact, 3), (QList<int>{84, 71, 70}));
        QCOMPARE(shownRows(&form), expectedRows());
    }

    // Names of logins that came in while the worker waited on the server are asked for
    // together: the second goes out while the first is still unanswered.
    void loginNamesWaitingAreAskedTogether()
    {
        TActiveUsersForm form;
        form.SetConnected(true);
        ClearNameCache();
        GetCache()->Clear();
        RecordingCommunication &comm = *fx.programFactory.communication;
        const auto namesAsked = [&] {
            QList<QByteArray> asked;
            for (const auto &[request, arguments] : comm.requests())
                if (request == 78)
                    asked << arguments;
            return asked;
        };
        const auto login = [&](int32_t session, int32_t person) {
            StaticSessionInfoType info;
            info.Session = session;
            info.Person = person;
            form.PostNewSession(info);
            QTRY_VERIFY(form.FindRow(session));
        };
        const QByteArray second = QByteArray::number(fx.otherNo);
        // The server stops again the moment the second name is asked for.
        StopOnRequest stopAgain(comm, fx.server, 78, second);
        const int before = int(namesAsked().size());
        {
            TestSupport::StoppedServer stopped(fx.server);
            QVERIFY(stopped.stopped());
            login(9001, 5);
            QTRY_COMPARE(namesAsked().mid(before), QList<QByteArray>{"5"});
            login(9002, fx.otherNo);
            login(9003, thirdNo);
        }
        QTRY_COMPARE_WITH_TIMEOUT(namesAsked().mid(before), (QList<QByteArray>{"5", second, QByteArray::number(thirdNo)}), 5000);
        QVERIFY(stopAgain.resume());
        QTRY_COMPARE_WITH_TIMEOUT(form.FindRow(9002)->text(TActiveUsersForm::ColUser), Platform::fromCp1252(fx.otherName), 20000);
        QCOMPARE(form.FindRow(9003)->text(TActiveUsersForm::ColUser), QStringLiteral("Tor Tredje"));
    }

    // Instant update: i-am-on added to the accepted messages, then the standard list again;
    // the program's own list is not changed.
    void instantUpdateSendsTheList()
    {
        TActiveUsersForm form;
        ActiveUsersForm = &form;
        const QList<int> standard{5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
        const auto acceptAsyncSent = [&] {
            QList<QByteArray> sent;
            for (const auto &[request, arguments] : fx.programFactory.communication->requests()) {
                if (request == 80)
                    sent << arguments;
            }
            return sent;
        };
        const int earlier = int(acceptAsyncSent().size());
        const int session = fx.sessionsOf(thirdNo).value(0);
        QVERIFY(session > 0);
        QVERIFY(form.InstantUpdateActiveAction->isEnabled());
        form.InstantUpdateActiveAction->trigger();
        QVERIFY(form.InstantUpdateActiveAction->isChecked());
        QCOMPARE(acceptAsyncSent().mid(earlier), (QList<QByteArray>{"12 { 5 7 8 9 11 12 13 14 15 16 17 6 }"}));
        QCOMPARE(AcceptedAsyncMessages(), standard);

        // An i-am-on message of another session now reaches the row.
        QVERIFY(!TestSupport::execute(third, 4, hollerith("Skriver"))->Failed());
        QVERIFY(QTest::qWaitFor([&] { return form.FindRow(session) != nullptr; }, 10000));
        QCOMPARE(form.FindRow(session)->text(TActiveUsersForm::ColActivity), QStringLiteral("Skriver"));
        QCOMPARE(form.FindRow(session)->text(TActiveUsersForm::ColUser), QStringLiteral("Tor Tredje"));
        QCOMPARE(form.FindRow(session)->text(TActiveUsersForm::ColConference), Platform::fromCp1252(fx.conferenceName));

        form.InstantUpdateActiveAction->trigger();
        QVERIFY(!form.InstantUpdateActiveAction->isChecked());
        QCOMPARE(acceptAsyncSent().mid(earlier), (QList<QByteArray>{"12 { 5 7 8 9 11 12 13 14 15 16 17 6 }",
                                                                    "11 { 5 7 8 9 11 12 13 14 15 16 17 }"}));
        // No more i-am-on: a later change of activity stays unseen.
        QVERIFY(!TestSupport::execute(third, 4, hollerith("Borta"))->Failed());
        QTest::qWait(800);
        QCOMPARE(form.FindRow(session)->text(TActiveUsersForm::ColActivity), QStringLiteral("Skriver"));
        ActiveUsersForm = nullptr;
    }

    void disconnectEmptiesTheList()
    {
        TActiveUsersForm form;
        ActiveUsersForm = &form;
        QVERIFY(refresh(&form));
        QVERIFY(form.ListView->topLevelItemCount() >= 4);
        const int epoch = form.Epoch();
        Ui::RunDisconnectHandlers();
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        QCOMPARE(form.NrUsersEdit->text(), QStringLiteral("0"));
        QVERIFY(!form.RefreshActiveAction->isEnabled());
        // What a refresh of the ended connection still hands over is dropped.
        QVERIFY(!form.FillRows({dynamic(40, 5, 1, true)}, epoch));
        QVERIFY(!form.ShowNames({named(40, "Late", "c")}, epoch));
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        ActiveUsersForm = nullptr;
    }

    void sortsByTheClickedColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<int>>("order");
        // Sessions: 9 "anna" idle 30 client "Beta", 10 "Bo" idle 30 "beta", 12 "bo" idle 31 "Alfa",
        // 100 "Cecilia" idle 5 "ALFA".
        QTest::newRow("session by value") << 0 << QList<int>{9, 10, 12, 100};
        QTest::newRow("user without case, then session") << 1 << QList<int>{9, 10, 12, 100};
        QTest::newRow("idle, then user") << 4 << QList<int>{100, 9, 10, 12};
        QTest::newRow("client without case, then user") << 5 << QList<int>{12, 100, 9, 10};
    }

    void sortsByTheClickedColumn()
    {
        QFETCH(int, column);
        QFETCH(QList<int>, order);
        TActiveUsersForm form;
        QVERIFY(form.FillRows({dynamic(100, 4, 5, true), dynamic(12, 3, 31, true), dynamic(10, 2, 30, true),
                               dynamic(9, 1, 30, true)},
                              form.Epoch()));
        QVERIFY(form.ShowNames({named(9, "anna", "Beta"), named(10, "Bo", "beta"), named(12, "bo", "Alfa"),
                                named(100, "Cecilia", "ALFA")},
                               form.Epoch()));
        form.ListViewColumnClick(column);
        QCOMPARE(sessionsInOrder(&form), order);
        // Twice: still ascending.
        form.ListViewColumnClick(column);
        QCOMPARE(sessionsInOrder(&form), order);
    }

    void agesIdleTimes()
    {
        TActiveUsersForm form;
        QVERIFY(form.FillRows({dynamic(20, 1, 6, false), dynamic(21, 2, 90, true)}, form.Epoch()));
        QCOMPARE(form.FindRow(20)->text(TActiveUsersForm::ColIdle), QStringLiteral("(6s)"));
        QCOMPARE(form.FindRow(21)->text(TActiveUsersForm::ColIdle), QStringLiteral("1m 30s"));
        form.IdleTimerTimer();
        QCOMPARE(form.FindRow(20)->text(TActiveUsersForm::ColIdle), QStringLiteral("(1m 6s)"));
        QCOMPARE(form.FindRow(21)->text(TActiveUsersForm::ColIdle), QStringLiteral("2m 30s"));
        // After an i-am-on message the idle text is empty until the next tick, which shows
        // one minute without parentheses.
        Core::StringWhoInfoType info;
        info.Session = 20;
        info.PersonName = "Someone";
        info.ConferenceName = "Lobby";
        info.WhatAmIDoing = "Writing";
        form.UpdateSessionActivity(info);
        QCOMPARE(form.FindRow(20)->text(TActiveUsersForm::ColIdle), QString());
        QCOMPARE(form.FindRow(20)->text(TActiveUsersForm::ColActivity), QStringLiteral("Writing"));
        form.IdleTimerTimer();
        QCOMPARE(form.FindRow(20)->text(TActiveUsersForm::ColIdle), QStringLiteral("1m"));
        // A refresh lists only the sessions the server still has.
        QVERIFY(form.FillRows({dynamic(21, 2, 0, true)}, form.Epoch()));
        QCOMPARE(sessionsInOrder(&form), QList<int>{21});
        QCOMPARE(form.FindRow(21)->text(TActiveUsersForm::ColIdle), QString());
    }

    void columnWidthsFromTheSettings()
    {
        TActiveUsersForm form;
        RegistryConfiguration->WriteString("WhoIsOnListCol1", "250");
        RegistryConfiguration->WriteString("WhoIsOnListCol3", "-1");
        RegistryConfiguration->WriteString("WhoIsOnListCol6", "wide");
        form.ApplySettings();
        QCOMPARE(form.ListView->columnWidth(1), 250);
        QCOMPARE(form.ListView->columnWidth(3), 100);
        QCOMPARE(form.ListView->columnWidth(6), 150);
        form.ListView->setColumnWidth(7, 77);
        form.SaveSettings();
        QCOMPARE(RegistryConfiguration->ReadString("WhoIsOnListCol7", ""), QByteArray("77"));
        QCOMPARE(RegistryConfiguration->ReadString("WhoIsOnListCol3", ""), QByteArray("100"));
    }

    // F5 in the list refreshes it, although the main window has F5 for a command of its own.
    void keysReachTheWindowInsideTheMainWindow()
    {
        QMainWindow main;
        auto *refreshCaches = new QAction(QStringLiteral("Refresh caches"), &main);
        refreshCaches->setShortcut(QKeySequence(Qt::Key_F5));
        main.addAction(refreshCaches);
        int mainRuns = 0;
        connect(refreshCaches, &QAction::triggered, [&] { ++mainRuns; });
        auto *central = new QWidget(&main);
        auto *layout = new QVBoxLayout(central);
        auto *form = new TActiveUsersForm(central);
        form->setWindowFlags(Qt::Widget);
        layout->addWidget(form);
        auto *other = new QLineEdit(central);
        layout->addWidget(other);
        main.setCentralWidget(central);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        form->ListView->setFocus();
        const int done = form->Worker()->RefreshesDone();
        // Through the window system, as a typed key comes: shortcuts are looked up.
        QTest::keyClick(main.windowHandle(), Qt::Key_F5);
        QVERIFY(QTest::qWaitFor([&] { return form->Worker()->RefreshesDone() > done; }, 10000));
        QCOMPARE(mainRuns, 0);
        // Elsewhere in the main window its own F5 still runs.
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), other);
        QTest::keyClick(main.windowHandle(), Qt::Key_F5);
        QCOMPARE(mainRuns, 1);
    }

    // The presentation commands act on the row's own person and conference.
    void rowCommandsUseTheRowsNumbers()
    {
        TActiveUsersForm form;
        QList<int> asked;
        Ui::RegisterCommand(Ui::Commands::ViewPresentation, [&](int32_t number) { asked << number; });
        auto session = dynamic(30, fx.otherNo, 1, true);
        session->WorkingConference = fx.conferenceNo;
        QVERIFY(form.FillRows({session}, form.Epoch()));
        form.ViewUserPresentation1Click(); // no row selected: nothing
        form.FindRow(30)->setSelected(true);
        form.ViewUserPresentation1Click();
        form.ConferencePresentation1Click();
        QCOMPARE(asked, (QList<int>{fx.otherNo, fx.conferenceNo}));
        Ui::RegisterCommand(Ui::Commands::ViewPresentation, nullptr);
    }

    // A completed log-on lists every session at once, without a refresh asked for. Last:
    // freeing the main window releases the session the other cases use.
    void listsEverySessionAfterLogOn()
    {
        TMainForm main;
        TActiveUsersForm form(&main);
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        main.SetConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return form.Worker()->RefreshesDone() > 0; }, 20000));
        QCOMPARE(shownRows(&form), expectedRows());
    }
};

QTEST_MAIN(TestActiveUsersForm)
#include "tst_activeusersform.moc"
