// The statistics windows against a private lyskomd: the person and conference windows show
// the values the server holds (read back on a second connection), missing persons and
// conferences leave the window as it says, and the client statistics show the cache
// counters and the connection's traffic.
#include "../core/tst_readorder_fixture.h"

#include "core/textutils.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/main/commandregistry.h"
#include "ui/stats/confstatisticsform.h"
#include "ui/stats/statisticsform.h"
#include "ui/stats/statswindows.h"
#include "ui/stats/userstatisticsform.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest>

using namespace ReadingTest;

namespace {

// Stands in for the dialog that asks the user for a name, so commands that need a number can run
// unattended. A test queues its replies in answers and reads back in asked what was requested.
class NameOpener : public Core::IWriteWindowOpener {
public:
    // Replies are taken from the front, one per call. An empty queue answers -1, the same value
    // the commands test queues to stand for a dialog that was dismissed.
    QList<int32_t> answers;
    QList<QPair<QByteArray, int>> asked;
    int32_t GetNameDialog(const QByteArray &caption, const QByteArray &, int kinds) override
    {
        // The call is logged before an answer is chosen, so a request that gets -1 is recorded
        // too. The second argument is ignored.
        asked.append({caption, kinds});
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
};

// Flattens a list into one string per top-level row, cells joined by '|', so a whole window can be
// compared in one step. Empty cells are kept: a member row without a type ends in '|'. Child items
// are not visited.
QStringList items(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList columns;
        for (int c = 0; c < list->columnCount(); ++c)
            columns << list->topLevelItem(i)->text(c);
        rows << columns.join(u'|');
    }
    return rows;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one server and the data
// made in initTestCase. That order matters: conferenceWindow expects exactly five texts in
// conference a, and clientStatistics later posts a sixth there.
class TestStatistics : public QObject {
    Q_OBJECT
    Fixture fx;
    ILKCommunicationPtr other; // the administrator's second session, for reading back
    // Registered with the core in initTestCase and also kept here, so that a test can queue
    // answers and inspect the questions.
    std::shared_ptr<NameOpener> opener;
    int member = 0;
    QByteArray memberPassword = "member-pw";
    // Conferences "Stats A" and "Stats B". The member has read 1, 2 and 4 in the first and nothing
    // in the second, so the two give different unread counts.
    int a = 0, b = 0;

    // Asks the server on the second connection at every call, so an expected name does not come
    // from the client code under test. The bytes are returned as received; callers convert them
    // with fromCp1252 before comparing with window text.
    QByteArray serverName(int number)
    {
        return VariantToText(TestSupport::request(other, 78, QByteArray::number(number))->GetValue("result.name"));
    }

    // A member row as the server holds it: membership (query-read-texts on the second
    // connection), the conference's highest local number and the adder.
    QString serverMemberRow(int number, int person, int conference, int addedBy, const QDateTime &addedAt,
                            const QString &type = QString())
    {
        // The person comes first and the conference second in the request. The number parameter is
        // not used for the lookup: it is only what the row shows first, the conference in a
        // person's window and the person in a conference's window.
        const ILKCollectionPtr m = TestSupport::request(other, 9, QByteArray::number(person) + ' ' + QByteArray::number(conference));
        const int last = VariantToInt(m->GetValue("result.last_text_read"));
        const ILKCollectionPtr read = m->GetNode("result.read_texts");
        const ILKCollectionPtr u = TestSupport::request(other, 78, QByteArray::number(conference));
        const int highest = VariantToInt(u->GetValue("result.highest_local_no"));
        // Counts texts read out of sequence, beyond the last-read mark. Those at or below the mark
        // are already covered by it, and those above the highest number are not part of the range,
        // so neither may be subtracted again. A reply without a read_texts node counts as none.
        int readAbove = 0;
        for (int i = 0; read && i < read->GetCount(); ++i)
            if (VariantToInt(read->GetItem(i)) > last && VariantToInt(read->GetItem(i)) <= highest)
                ++readAbove;
        // With highest 5, mark 2 and text 4 read separately, this gives 5 - 2 - 1 = 2 unread. A
        // mark beyond the highest number would make the difference negative, which is shown as 0.
        const int unread = std::max(0, highest - last - readAbove);
        // The cells must stay in the column order of the lists, since rows are compared as joined
        // strings. When addedBy is 0, both the adder and the time are left empty and no name is
        // requested for number 0.
        QStringList cells{QString::number(number),
                          Platform::fromCp1252(serverName(number)),
                          QString::number(VariantToInt(m->GetValue("result.priority"))),
                          QString::number(unread),
                          QString::number(last),
                          addedBy ? Platform::fromCp1252(serverName(addedBy)) : QString(),
                          addedBy ? Platform::fromCp1252(DumpDateTime(addedAt)) : QString(),
                          type};
        return cells.join(u'|');
    }

    // Waits up to 30 seconds for the form's worker to set Filled, then handles pending events once
    // before the caller looks at the widgets. Returns false on a timeout, so callers wrap it in
    // QVERIFY. It is a template because it needs nothing from the form but that member.
    template <typename Form>
    bool filled(Form *form)
    {
        const bool done = Platform::waitLocallyUntil([form] { return form->Filled; }, 30000);
        QCoreApplication::processEvents();
        return done;
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        SetServerVersion({11, "lyskomd", "2.1.2"});
        // Logs in as person 5, the number conferenceTypesAndAuxItems later expects as the creator
        // of the administrator's aux item.
        other = TestSupport::connectAndLogin(fx.server.port(), 5, "gazonk", &error);
        QVERIFY2(other, qPrintable(error));
        opener = std::make_shared<NameOpener>();
        // Must be in place before a command is called with number 0, because that is when a name
        // is asked for.
        Core::RegisterWriteWindowOpener(opener);
        // A person with memberships in two conferences, each read to a different point.
        ILKCommunicationPtr m = TestSupport::connectTo(fx.server.port(), &error);
        // The person is created over its own connection, which is then used to join A and to mark
        // texts there.
        member = TestSupport::createPerson(m, TestSupport::uniqueName("Member"), memberPassword, &error);
        QVERIFY(member > 0);
        a = fx.conference("Stats A");
        b = fx.conference("Stats B");
        // Gives each conference the local numbers 1 to 5, which the read marks below and the
        // expected counts in the tests rely on.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(fx.text("A " + QByteArray::number(i) + "\nbody", {{0, a}}) > 0);
            QVERIFY(fx.text("B " + QByteArray::number(i) + "\nbody", {{0, b}}) > 0);
        }
        // 250 is the priority that personWindow and conferenceWindow look for in the row of A.
        QVERIFY(!TestSupport::execute(m, 14, QByteArray::number(a) + ' ' + QByteArray::number(member) + " 250 0")->Failed());
        // The membership in B gets priority 40 and is requested on the administrator's connection
        // instead of the member's own. Two distinct priorities also give personSorting something
        // to order.
        QVERIFY(!TestSupport::execute(fx.admin, 14, QByteArray::number(b) + ' ' + QByteArray::number(member) + " 40 0")->Failed());
        // Leaves a gap at 3: the mark stops at 2 while 4 counts as read on its own. This exercises
        // the unread calculation beyond a plain highest minus last.
        QVERIFY(!TestSupport::execute(m, 27, QByteArray::number(a) + " 3 { 1 2 4 }")->Failed());
        // The author, not the member, reads text 5 in B. The member's row must still show 5
        // unread, which would become 4 if marks were mixed up between persons.
        QVERIFY(!TestSupport::execute(fx.author, 27, QByteArray::number(b) + " 1 { 5 }")->Failed());
        m->Shutdown();
        QVERIFY(fx.loadMemberships());
    }

    // Undoes the set-up roughly backwards: the session and the opener go before the core module is
    // finalized, and the server stops last, when nothing needs it any more.
    void cleanupTestCase()
    {
        other->Shutdown();
        Core::RegisterWriteWindowOpener(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void personWindow()
    {
        std::unique_ptr<TUserStatisticsForm> form(TUserStatisticsForm::CreateForPerson(member));
        form->show();
        QVERIFY(filled(form.get()));
        QCOMPARE(form->windowTitle(), "Statistics for [" + QString::number(member) + "] " + Platform::fromCp1252(serverName(member)));
        // The property rows, read back from the server after the window was filled.
        const ILKCollectionPtr p = TestSupport::request(other, 49, QByteArray::number(member));
        // Builds the expected text of a numeric property from the server's reply, so
        // value("sessions") reads result.sessions.
        auto value = [&](const char *field) { return QString::number(VariantToInt(p->GetValue(QByteArray("result.") + field))); };
        // The comparison is by position, so this list fixes the order of the rows as well as their
        // text, and an extra or missing row fails too.
        const QStringList wanted{
            "Username|" + Platform::fromCp1252(VariantToText(p->GetValue("result.username"))),
            "Privilege|Change name", // a new person may change its own name
            "Last login|" + Platform::fromCp1252(DumpDateTime(DecodeLyskomTime(p->GetValue("result.last_login")))),
            "User area|" + value("user_area"),
            "Total time present|" + Platform::fromCp1252(FormatDurationYDHMS(VariantToInt(p->GetValue("result.total_time_present")))),
            "Number of sessions|" + value("sessions"),
            "Number of created lines|" + value("created_lines"),
            "Number of created bytes|" + value("created_bytes"),
            "Number of read_texts|" + value("read_texts"),
            "Number of text fetches|" + value("no_of_text_fetches"),
            "Number of created persons|" + value("created_persons"),
            "Number of created conferences|" + value("created_confs"),
            "First created local no|" + value("first_created_local_no"),
            "Number of created texts|" + value("no_of_created_texts"),
            "Number of marks|" + value("no_of_marks"),
            "Number of conference memberships|" + value("no_of_confs"),
        };
        QCOMPARE(items(form->StatListView), wanted);
        // One row per membership, in the server's order.
        const ILKCollectionPtr list = TestSupport::request(other, 99, QByteArray::number(member) + " 0 30000 1")->GetNode("result");
        // The null check comes first because the count is read from the same pointer; the loop
        // below then relies on both.
        QVERIFY(list && list->GetCount() == 3); // the letterbox, A and B
        QStringList rows;
        for (int i = 0; i < list->GetCount(); ++i) {
            const ILKCollectionPtr m = list->GetItemNode(i);
            const int conf = VariantToInt(m->GetValue("conference"));
            // Each flag adds its word with a trailing space, so a membership that is both passive
            // and secret reads "Passive Secret " in the last cell. The space has to stay for the
            // strings to match.
            QString type;
            if (VariantToFlag(m->GetValue("type.invitation")))
                type += "Invitation ";
            if (VariantToFlag(m->GetValue("type.passive")))
                type += "Passive ";
            if (VariantToFlag(m->GetValue("type.secret")))
                type += "Secret ";
            rows << serverMemberRow(conf, member, conf, VariantToInt(m->GetValue("added_by")),
                                    DecodeLyskomTime(m->GetValue("added_at")), type);
        }
        QCOMPARE(items(form->MembershipListView), rows);
        // Spot checks against what the test set up: A read to 2 and 4 of 5, B to nothing
        // but 5 (the author's marks are the author's).
        const QStringList shown = items(form->MembershipListView);
        // After the name come priority, unread and last read. These are fixed numbers, so a
        // mistake made alike by the window and by serverMemberRow would still show up here.
        QVERIFY(shown.filter(QRegularExpression("^" + QString::number(a) + "\\|.*\\|250\\|2\\|2\\|")).size() == 1);
        QVERIFY(shown.filter(QRegularExpression("^" + QString::number(b) + "\\|.*\\|40\\|5\\|0\\|")).size() == 1);
    }

    void personSorting()
    {
        std::unique_ptr<TUserStatisticsForm> form(TUserStatisticsForm::CreateForPerson(member));
        form->show();
        QVERIFY(filled(form.get()));
        // A fresh window sorts by column 2, the priority, in direction 1. The clicks below start
        // from this state.
        QCOMPARE(form->SortColumn, 2);
        QCOMPARE(form->SortDirection, 1);
        // Cells are compared as numbers: 40 belongs before 250, while as text "250" would come
        // before "40".
        auto column = [&](int c) {
            QList<int> values;
            for (int i = 0; i < form->MembershipListView->topLevelItemCount(); ++i)
                values << form->MembershipListView->topLevelItem(i)->text(c).toInt();
            return values;
        };
        form->MemberListColumnClick(2); // the sort column: the direction turns
        QCOMPARE(form->SortDirection, -1);
        QList<int> prio = column(2);
        // Walking backwards and finding ascending values means the list descends. Equal neighbours
        // are accepted.
        QVERIFY(std::is_sorted(prio.rbegin(), prio.rend()));
        form->MemberListColumnClick(0); // another column keeps the direction
        QCOMPARE(form->SortColumn, 0);
        QCOMPARE(form->SortDirection, -1);
        QList<int> numbers = column(0);
        QVERIFY(std::is_sorted(numbers.rbegin(), numbers.rend()));
        // A second click on the column that already sorts turns -1 back into 1, so the conference
        // numbers now ascend.
        form->MemberListColumnClick(0);
        numbers = column(0);
        QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
    }

    void conferenceWindow()
    {
        std::unique_ptr<TConfStatisticsForm> form(TConfStatisticsForm::CreateForConference(a));
        form->show();
        QVERIFY(filled(form.get()));
        QCOMPARE(form->windowTitle(), "Statistics for [" + QString::number(a) + "] " + Platform::fromCp1252(serverName(a)));
        const ILKCollectionPtr c = TestSupport::request(other, 91, QByteArray::number(a));
        auto value = [&](const char *field) { return QString::number(VariantToInt(c->GetValue(QByteArray("result.") + field))); };
        // Formats a reference to another conference or person as the window does. Number 0 means
        // there is none, and gives "[0] *Unknown*" without asking the server for a name.
        auto named = [&](const char *field) {
            const int n = VariantToInt(c->GetValue(QByteArray("result.") + field));
            return "[" + QString::number(n) + "] " + (n ? Platform::fromCp1252(serverName(n)) : QStringLiteral("*Unknown*"));
        };
        // The member and text counts are written as fixed numbers from the set-up, while the other
        // values follow the server's reply. Posting to this conference before this test would
        // break the count of 5.
        const QStringList wanted{
            "Name|" + Platform::fromCp1252(serverName(a)),
            "Creation time|" + Platform::fromCp1252(DumpDateTime(DecodeLyskomTime(c->GetValue("result.creation_time")))),
            "Last text|" + Platform::fromCp1252(DumpDateTime(DecodeLyskomTime(c->GetValue("result.last_written")))),
            "Created by|" + named("creator"),
            "Presentation|" + value("presentation"),
            "Supervisor|" + named("supervisor"),
            "Super conference|" + named("super_conf"),
            "Permitted submitters|" + value("permitted_submitters"),
            "Message of the day|" + value("msg_of_day"),
            "Days to keep articles|" + value("nice"),
            "Days to keep commented articles|" + value("keep_commented"),
            "Number of members|3",
            "First local text number|" + value("first_local_no"),
            "Number of texts|5",
            "Expire in days|" + value("expire"),
        };
        QCOMPARE(items(form->StatListView), wanted);
        // Every member with how far the server says it has read, in member-list order.
        const ILKCollectionPtr list = TestSupport::request(other, 101, QByteArray::number(a) + " 0 30000")->GetNode("result");
        QVERIFY(list && list->GetCount() == 3);
        QStringList rows;
        for (int i = 0; i < list->GetCount(); ++i) {
            const ILKCollectionPtr m = list->GetItemNode(i);
            const int person = VariantToInt(m->GetValue("member"));
            // The person is both the number shown and the one whose membership is fetched. No type
            // is passed, so the last cell is expected to be empty.
            rows << serverMemberRow(person, person, a, VariantToInt(m->GetValue("added_by")),
                                    DecodeLyskomTime(m->GetValue("added_at")));
        }
        QCOMPARE(items(form->MembersListView), rows);
        // The member read 1, 2 and 4: two unread, mark at 2; the others read nothing.
        QVERIFY(rows.filter(QRegularExpression("^" + QString::number(member) + "\\|.*\\|250\\|2\\|2\\|")).size() == 1);
        // The reader's priority is left open in the pattern; only 5 unread and a mark at 0 are
        // required.
        QVERIFY(rows.filter(QRegularExpression("^" + QString::number(fx.readerNo) + "\\|.*\\|5\\|0\\|")).size() == 1);
    }

    // A type flag and an aux item show as their rows.
    void conferenceTypesAndAuxItems()
    {
        QString error;
        // Two of the type flags are set, and the window is expected to give each its own Type row.
        const int c = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Typed"), "11000000", &error);
        QVERIFY(c > 0);
        // modify-conf-info: an aux item with tag 10000 (a client's own) and data "hello".
        const ILKTransactionPtr aux =
            TestSupport::execute(fx.admin, 93, QByteArray::number(c) + " 0 { } 1 { 10000 00000000 0 5Hhello }");
        QVERIFY2(!aux->Failed(), qPrintable(TestSupport::describeFailure(aux)));
        std::unique_ptr<TConfStatisticsForm> form(TConfStatisticsForm::CreateForConference(c));
        form->show();
        QVERIFY(filled(form.get()));
        const QStringList rows = items(form->StatListView);
        QCOMPARE(rows.filter(QRegularExpression("^Type\\|")),
                 (QStringList{"Type|Closed. Invitation required.", "Type|No comments allowed"}));
        // The item was sent as 5Hhello, a string preceded by its length; the row shows only the
        // text, in quotes. It is the conference's first item, hence #1.
        QCOMPARE(rows.filter(QRegularExpression("^Aux item\\|")),
                 QStringList{"Aux item|#1 Tag: 10000 Creator [5] " + Platform::fromCp1252(serverName(5))
                             + " Flags: 00000 Inherit limit: 0 \"hello\""});
    }

    void missingConferenceAndPerson()
    {
        // Filled must become true even when the server has no such number, otherwise the wait
        // would run into its timeout. The conference window then stays open with its default title
        // and empty lists.
        std::unique_ptr<TConfStatisticsForm> conf(TConfStatisticsForm::CreateForConference(99999));
        conf->show();
        QVERIFY(filled(conf.get()));
        QCOMPARE(conf->windowTitle(), QStringLiteral("ConfStatisticsForm"));
        QCOMPARE(conf->StatListView->topLevelItemCount(), 0);
        QCOMPARE(conf->MembersListView->topLevelItemCount(), 0);
        QVERIFY(conf->isVisible());
        std::unique_ptr<TUserStatisticsForm> person(TUserStatisticsForm::CreateForPerson(99998));
        person->show();
        QVERIFY(filled(person.get()));
        // A person window behaves differently from a conference window here: it hides itself when
        // the person does not exist.
        QVERIFY(!person->isVisible());
        QCOMPARE(person->StatListView->topLevelItemCount(), 0);
    }

    // Closing while the worker runs hides the window; freeing it then neither crashes nor
    // hangs.
    void closeAndFreeWhileFilling()
    {
        // A plain pointer is used because the moment of deletion is what is tested. Created this
        // way, the form does not free itself on closing: it is still read and then deleted below.
        auto *form = TConfStatisticsForm::CreateForConference(a);
        form->show();
        form->close();
        QVERIFY(!form->isVisible());
        // The worker carries on after the window is closed, and Filled still gets set.
        QVERIFY(filled(form));
        delete form;
        // This time nothing waits for the worker, so the destructor itself has to cope with a fill
        // that may still be running. The person window is treated the same way below.
        form = TConfStatisticsForm::CreateForConference(a);
        form->show();
        delete form;
        auto *person = TUserStatisticsForm::CreateForPerson(member);
        person->show();
        delete person;
        // Lets events still queued after the deletions run within this test, where a late access
        // to a freed form would be noticed.
        QCoreApplication::processEvents();
    }

    void commands()
    {
        Ui::RegisterStatisticsWindows();
        for (const char *name : {Ui::Commands::ShowStatistics, Ui::Commands::ShowUserStatistics, Ui::Commands::ShowConfStatistics})
            QVERIFY(Ui::HasCommand(name));
        // Clears the log so that the comparison below sees just the two questions asked here.
        opener->asked.clear();
        // With -1 as the answer the command opens no window and returns null.
        opener->answers = {-1};
        QVERIFY(!Ui::ShowUserStatistics(0));
        opener->answers = {a};
        std::unique_ptr<TConfStatisticsForm> conf(Ui::ShowConfStatistics(0));
        QVERIFY(conf);
        QCOMPARE(conf->ConfNo, a);
        // The person command asks with kind 1 and the conference command with kind 2, under the
        // same caption. The cancelled question is in the log as well.
        QCOMPARE(opener->asked, (QList<QPair<QByteArray, int>>{{"View statistics", 1}, {"View statistics", 2}}));
        std::unique_ptr<TUserStatisticsForm> person(Ui::ShowUserStatistics(member));
        QVERIFY(person);
        QCOMPARE(person->PersNo, member);
        QCOMPARE(opener->asked.size(), 2); // a number given asks nothing
        std::unique_ptr<TStatisiticsForm> client(Ui::ShowStatistics());
        QVERIFY(client && client->isVisible());
        // Lets both workers finish before the pointers free the windows at the end of the test.
        QVERIFY(filled(conf.get()) && filled(person.get()));
    }

    // The commands' windows open inside the screen (the person and conference windows in
    // its middle), close with Escape and then free themselves, a filling one once its
    // worker has ended.
    void commandWindowsOnScreenAndFreed_data()
    {
        QTest::addColumn<int>("kind"); // 0 client, 1 person, 2 conference
        QTest::addColumn<bool>("centred");
        // Only the person and conference windows have a worker, so the client window has no row
        // with this set.
        QTest::addColumn<bool>("whileFilling");
        QTest::newRow("client") << 0 << false << false;
        QTest::newRow("person") << 1 << true << false;
        QTest::newRow("conference") << 2 << true << false;
        QTest::newRow("person, closed while filling") << 1 << true << true;
        QTest::newRow("conference, closed while filling") << 2 << true << true;
    }

    void commandWindowsOnScreenAndFreed()
    {
        QFETCH(int, kind);
        QFETCH(bool, centred);
        QFETCH(bool, whileFilling);
        Ui::RegisterStatisticsWindows();
        // Empties what earlier tests left in the caches, so the window has to fetch again and is
        // more likely to be still filling when Escape is pressed.
        if (whileFilling)
            ClearAllCaches();
        // The casts give the three branches one common type, which the conditional operator needs
        // because the forms are different classes.
        QWidget *opened = kind == 0   ? static_cast<QWidget *>(Ui::ShowStatistics())
                          : kind == 1 ? static_cast<QWidget *>(Ui::ShowUserStatistics(member))
                                      : static_cast<QWidget *>(Ui::ShowConfStatistics(a));
        // A QPointer turns null when its widget is deleted, which is how the test sees that the
        // window has freed itself.
        QPointer<QWidget> window(opened);
        QVERIFY(window && window->isVisible());
        const QRect available = window->screen()->availableGeometry();
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height())));
        if (centred) {
            // In the middle, up to the frame that is not known before the first show.
            const QPoint off = window->frameGeometry().center() - available.center();
            QVERIFY2(qAbs(off.x()) <= 4 && qAbs(off.y()) <= 4, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        }
        if (!whileFilling) {
            // For the client window both casts give null, so nothing is waited for.
            if (auto *person = qobject_cast<TUserStatisticsForm *>(window.data()))
                QVERIFY(filled(person));
            if (auto *conf = qobject_cast<TConfStatisticsForm *>(window.data()))
                QVERIFY(filled(conf));
        }
        QApplication::setActiveWindow(window);
        // Qt triggers shortcuts only in the active window, so the key is sent after activation is
        // confirmed.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        // The window may already be gone at this point, and a null pointer must not be
        // dereferenced, so either freed or hidden will do.
        QVERIFY(!window || !window->isVisible());
        // Keeps events running while it waits, so a deferred deletion can happen. The long limit
        // leaves time for a worker that has to end first.
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
    }

    // Known numbers of hits and misses, and the traffic of one more request.
    void clientStatistics()
    {
        const int text = fx.text("Counted\nbody", {{0, a}});
        QVERIFY(text > 0);
        // The text just posted could already be cached, which would turn the first lookup into a
        // hit. The counters are set to zero after this, so that they start from empty caches.
        ClearAllCaches();
        TextStatCacheStats.Hits = 0;
        TextStatCacheStats.Misses = 0;
        TextCacheStats.Hits = 0;
        TextCacheStats.Misses = 0;
        // The first lookup misses and the three repeats hit: 3 / (3 + 1) = 75.00%.
        QVERIFY(GetTextStat(text));
        for (int i = 0; i < 3; ++i)
            QVERIFY(GetTextStat(text));
        QVERIFY(GetText(text));
        QVERIFY(GetText(text));
        // A text that does not exist counts as a miss. Together with one miss and one hit on the
        // real text that makes 1 / (1 + 2) = 33.33%.
        QVERIFY(!GetText(999999));
        // Lives on the stack, so closing it must only hide it; the windows opened by the commands
        // free themselves instead.
        TStatisiticsForm form;
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Statisitics"));
        QCOMPARE(form.TextStatEdit->text(), QStringLiteral("(3/1) 75.00%"));
        QCOMPARE(form.TextBodyEdit->text(), QStringLiteral("(1/2) 33.33%"));
        QCOMPARE(form.NameFromNumberEdit->text(), QStringLiteral("(0/0) 0%"));
        QCOMPARE(form.Timer1->interval(), 3000);
        QVERIFY(form.Timer1->isActive());
        const int transactions = form.TransEdit->text().toInt();
        QVERIFY(transactions > 0);
        ILKTransactionPtr t;
        QVERIFY(ExecuteRequest(35, QByteArray(), &t));
        // Calls the timer's handler directly instead of waiting three seconds for it.
        form.Timer1Timer();
        // Exactly one more, so refreshing the display must not send a request of its own.
        QCOMPARE(form.TransEdit->text().toInt(), transactions + 1);
        form.CloseButtonClick();
        QVERIFY(!form.isVisible());
    }

    // Pins the limits between units. Bytes are shown up to 4095, and 4096 / 1024 gives 4.00
    // kBytes. A megabyte counts as 1000 * 1024 = 1024000 bytes, so one byte less is 999.999 kBytes
    // and rounds to 1000.00. The last count is above the 32-bit signed limit, and there is no
    // larger unit to move on to.
    void formats_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("0") << qint64(0) << QByteArray("0 Bytes");
        QTest::newRow("4095") << qint64(4095) << QByteArray("4095 Bytes");
        QTest::newRow("4096") << qint64(4096) << QByteArray("4.00 kBytes");
        QTest::newRow("1023999") << qint64(1023999) << QByteArray("1000.00 kBytes");
        QTest::newRow("1024000") << qint64(1024000) << QByteArray("1.00 MBytes");
        QTest::newRow("3 GB") << qint64(3072000000) << QByteArray("3000.00 MBytes");
    }

    void formats()
    {
        QFETCH(qint64, count);
        QFETCH(QByteArray, text);
        QCOMPARE(FormatByteCount(count), text);
        // With no lookups there is nothing to divide by, and the text is a plain 0% without
        // decimals. Five misses and no hit give a real rate, written 0.00%. These checks do not
        // depend on the data row and repeat for each one.
        QCOMPARE(HitRateText(0, 0), QByteArray("(0/0) 0%"));
        QCOMPARE(HitRateText(3, 1), QByteArray("(3/1) 75.00%"));
        QCOMPARE(HitRateText(0, 5), QByteArray("(0/5) 0.00%"));
    }
};

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
