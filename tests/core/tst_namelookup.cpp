// Name lookup against a private lyskomd: one match, none, several through the choose-name
// dialog, the kinds asked for, and a failed request told apart from a cancelled choice.
#include "lyskomserver.h"

#include "core/globals.h"
#include "core/namelookup.h"
#include "core/prompts.h"
#include "core/requests.h"

#include <QtTest>

using namespace TestSupport;

// The server, the accounts and the global connection are made once in initTestCase and shared by
// the test methods. The scripted prompts are replaced before every test function and data row, so
// no answer or recorded request carries over.
class TestNameLookup : public QObject {
    Q_OBJECT

    LyskomServer mServer;
    // Prefix of all three names. It and the numbers below are set in initTestCase, which QtTest
    // runs before lookup_data, so the rows can use them.
    QByteArray mShared;
    int mPerson = 0;
    int mConference = 0;
    int mSecond = 0;
    std::shared_ptr<Core::ScriptedPrompts> mPrompts;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(mServer.start(&error), qPrintable(error));
        const ILKCommunicationPtr admin = connectAndLogin(mServer.port(), 5, "gazonk", &error);
        QVERIFY2(admin, qPrintable(error));
        // A person and a conference that share a name, and a second person with a longer one.
        mShared = uniqueName("Lookup Shared");
        const ILKCommunicationPtr c = connectTo(mServer.port());
        mPerson = createPerson(c, mShared, "pw", &error);
        c->Shutdown();
        const ILKCommunicationPtr d = connectTo(mServer.port());
        mSecond = createPerson(d, mShared + " Second", "pw", &error);
        d->Shutdown();
        // The one flag set here is what matchFields expects back as rd_prot, while letterbox stays
        // false.
        mConference = createConference(admin, mShared + " Forum", "10000000", &error);
        admin->Shutdown();
        // Numbers must be positive because the rows use 0 for no match and -1 for cancelled or
        // failed.
        QVERIFY(mPerson > 0 && mSecond > 0 && mConference > 0);

        // The factory is set before the connection is created from it. LookupName takes no
        // connection argument, so the tests depend on this global one; no log-on is sent over it.
        SetTervaxFactory(factory());
        QVERIFY(CreateCommunication());
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(mServer.host());
        comm->SetPort(QString::number(mServer.port()));
        QVERIFY(comm->Connect());
    }

    void init()
    {
        mPrompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(mPrompts);
    }

    void cleanup() { Core::SetPrompts(nullptr); }

    void cleanupTestCase() { ReleaseCommunication(); }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("regexp");
        QTest::addColumn<int>("kinds");
        QTest::addColumn<QVariantList>("answer"); // result, value; empty: no answer scripted
        // The number alone is ambiguous: 0 covers no match and an empty choice, -1 covers
        // cancelled and failed. The outcome column separates the latter two.
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("outcome");
        // Conference numbers in the order the dialog must list them; empty means that no dialog
        // may be raised.
        QTest::addColumn<QList<int>>("offered");

        const int persons = int(ctUsers), confs = int(ctConferences), both = int(ctUsers | ctConferences);
        QTest::newRow("one person, conferences not asked") << mShared + " Sec" << false << persons << QVariantList{}
                                                           << mSecond << int(TLookupOutcome::Found) << QList<int>{};
        // The bare prefix fits all three names, but asking for conferences only leaves the forum,
        // so no dialog is needed.
        QTest::newRow("one conference") << mShared << false << confs << QVariantList{} << mConference
                                        << int(TLookupOutcome::Found) << QList<int>{};
        QTest::newRow("no match") << QByteArray("Nobody Here At All") << false << both << QVariantList{} << 0
                                  << int(TLookupOutcome::NoMatch) << QList<int>{};
        QTest::newRow("several, chosen")
            << mShared << false << both << QVariantList{int(Core::PromptResult::Ok), mConference} << mConference
            << int(TLookupOutcome::Found) << QList<int>{mPerson, mSecond, mConference};
        // Ok with the value 0 counts as no match and returns 0, unlike Cancel in the next row,
        // which returns -1.
        QTest::newRow("several, empty choice")
            << mShared << false << persons << QVariantList{int(Core::PromptResult::Ok), 0} << 0
            << int(TLookupOutcome::NoMatch) << QList<int>{mPerson, mSecond};
        QTest::newRow("several, cancelled") << mShared << false << persons
                                            << QVariantList{int(Core::PromptResult::Cancel), 0} << -1
                                            << int(TLookupOutcome::Cancelled) << QList<int>{mPerson, mSecond};
        QTest::newRow("regexp") << QByteArray("^" + mShared + " Se") << true << persons << QVariantList{} << mSecond
                                << int(TLookupOutcome::Found) << QList<int>{};
        // An unclosed bracket is not a valid pattern, so the request itself fails and must hand
        // back its transaction.
        QTest::newRow("regexp refused") << QByteArray("[") << true << persons << QVariantList{} << -1
                                        << int(TLookupOutcome::Failed) << QList<int>{};
    }

    void lookup()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, regexp);
        QFETCH(int, kinds);
        QFETCH(QVariantList, answer);
        QFETCH(int, expected);
        QFETCH(int, outcome);
        QFETCH(QList<int>, offered);

        if (!answer.isEmpty())
            mPrompts->addAnswer(Core::PromptResult(answer[0].toInt()), QByteArray(), answer[1]);
        // Starts as Found so that a row expecting another outcome fails if the call leaves it
        // untouched.
        TLookupOutcome result = TLookupOutcome::Found;
        ILKTransactionPtr failed;
        const TLKConfTypes types = TLKConfTypes(kinds);
        const int number = regexp ? LookupNameRegexp(name, types, &result, &failed)
                                  : LookupName(name, types, &result, &failed);
        QCOMPARE(number, expected);
        QCOMPARE(int(result), outcome);
        QCOMPARE(bool(failed), outcome == int(TLookupOutcome::Failed));
        const QList<Core::PromptRequest> asked = mPrompts->asked();
        // This also protects the indexing below: QCOMPARE leaves the function on a mismatch, so
        // asked[0] is reached only when one request exists.
        QCOMPARE(asked.size(), offered.isEmpty() ? 0 : 1);
        if (!offered.isEmpty()) {
            QCOMPARE(asked[0].dialog, QByteArray("choose-name"));
            QList<int> numbers;
            for (const ConfZInfoType &m : asked[0].arguments.value<QList<ConfZInfoType>>())
                numbers.append(m.conf_no);
            QCOMPARE(numbers, offered);
        }
    }

    void matchFields()
    {
        // Cancel is enough here, since only the matches handed to the dialog are examined and the
        // returned number is ignored.
        mPrompts->addAnswer(Core::PromptResult::Cancel);
        LookupName(mShared, ctUsers | ctConferences);
        // value(0) gives an empty request if no dialog was raised, so the size check below fails
        // instead of an index running out of range.
        const QList<ConfZInfoType> matches = mPrompts->asked().value(0).arguments.value<QList<ConfZInfoType>>();
        QCOMPARE(matches.size(), 3);
        QCOMPARE(matches[2].name, mShared + " Forum");
        QCOMPARE(matches[2].rd_prot, true);
        QCOMPARE(matches[2].letterbox, false);
        QCOMPARE(matches[0].name, mShared);
        // Both persons come before the forum, so index 0 is the first person, whose own conference
        // is a letterbox.
        QCOMPARE(matches[0].letterbox, true);
        QCOMPARE(matches[0].rd_prot, true);
    }
};

QTEST_GUILESS_MAIN(TestNameLookup)
#include "tst_namelookup.moc"
