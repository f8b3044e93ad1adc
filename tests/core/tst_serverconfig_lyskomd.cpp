// The personal settings store against a real server: the user area read, changed and saved
// as a new text, with another program's sections coming back byte for byte.
#include "core/globals.h"
#include "core/lyskomserverconfiguration.h"
#include "core/requests.h"

#include "lyskomserver.h"

#include <QTemporaryDir>
#include <QTest>

using namespace TestSupport;

// Two connections are logged on as the same person: the program's own, used through
// ServerConfiguration, and mRaw, which shows what the server really holds. Qt Test runs the slots
// in the order they are declared, and noUserAreaYet must stay first: the person has no user area
// only until some test saves or writes one.
class TestServerConfigLyskomd : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;
    LyskomServer mServer;
    // The test's own connection, logged on as the person under test, for raw requests.
    ILKCommunicationPtr mRaw;
    // Stays 0 until initTestCase has created the person; both connections and every save refer to
    // this number.
    int mPerson = 0;
    const QByteArray mPassword = "secret";

    // The person's user-area number and its text, read past the program.
    bool ReadUserArea(int &TextNo, QByteArray &Text)
    {
        // The person's status gives only the number of the user-area text; the text itself takes a
        // second request.
        ILKTransactionPtr stat = execute(mRaw, 49, QByteArray::number(mPerson));
        if (stat->Failed())
            return false;
        TextNo = VariantToInt(stat->GetResponse()->GetValue("result.user_area"));
        // Number 0 means that the person has no user area. That is a successful answer with an
        // empty text, kept apart from the false returned when a request fails.
        if (TextNo == 0) {
            Text.clear();
            return true;
        }
        // Asks for the range from 0 to the largest 32-bit int, so the whole text comes back
        // whatever its length.
        ILKTransactionPtr text = execute(mRaw, 25, QByteArray::number(TextNo) + " 0 2147483647");
        if (text->Failed())
            return false;
        Text = VariantToText(text->GetResponse()->GetValue("result"));
        return true;
    }

    // Written the way another program would: create-text-old and set-user-area.
    int WriteRawUserArea(const QByteArray &UserArea)
    {
        // The text is created first because set-user-area needs its number. A result of 0 means
        // that either request failed; if only the second did, the new text exists but the person
        // does not point to it.
        ILKTransactionPtr created = execute(mRaw, 28, hollerith(UserArea) + " 0 { }");
        if (created->Failed())
            return 0;
        const int textNo = VariantToInt(created->GetResponse()->GetValue("result"));
        ILKTransactionPtr set = execute(mRaw, 57, QByteArray::number(mPerson) + ' ' + QByteArray::number(textNo));
        return set->Failed() ? 0 : textNo;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        QString error;
        QVERIFY2(mServer.start(&error), qPrintable(error));
        mRaw = connectTo(mServer.port(), &error);
        QVERIFY2(mRaw, qPrintable(error));
        // Before a log-on the server logs this session on as the new person.
        mPerson = createPerson(mRaw, uniqueName("Area Person"), mPassword, &error);
        QVERIFY2(mPerson > 0, qPrintable(error));

        // The factory has to be in place before CreateCommunication builds the program's
        // connection.
        SetTervaxFactory(factory());
        InitializeCoreModule();
        QVERIFY(CreateCommunication());
        ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(mServer.host());
        comm->SetPort(QString::number(mServer.port()));
        comm->SetLocalUserName("test");
        QVERIFY(comm->Connect());
        // Logs the program's connection on with the number and password of the person created over
        // mRaw, so both see the same user area.
        QVERIFY(ExecuteRequest(62, QByteArray::number(mPerson) + ' ' + ToHollerith(mPassword) + " 0"));
    }

    // Runs even when initTestCase stopped at a failed check, so mRaw may still be null here. Both
    // connections are shut down before the server they talk to.
    void cleanupTestCase()
    {
        FinalizeCoreModule();
        if (mRaw)
            mRaw->Shutdown();
        mServer.stop();
    }

    // Runs before each test function, because all of them share the one global store and would
    // otherwise see settings written by the test before.
    void init() { ServerConfiguration->Reset(); }

    void noUserAreaYet()
    {
        // Starts at -1 so that the 0 checked below must have come from the server.
        int textNo = -1;
        QByteArray text;
        QVERIFY(ReadUserArea(textNo, text));
        QCOMPARE(textNo, 0);
        // NoUserArea is not a failure: the area is known to be absent, so the save that follows is
        // allowed and creates the first one.
        QCOMPARE(ServerConfiguration->LoadUserAreaOfPerson(mPerson), TUserAreaLoad::NoUserArea);
        ServerConfiguration->WriteString("MarkReadTexts", "0");
        QCOMPARE(ServerConfiguration->SaveUserArea(mPerson), TUserAreaSave::Saved);
        QVERIFY(ReadUserArea(textNo, text));
        QVERIFY(textNo > 0);
        QCOMPARE(text, QByteArray("9H 6HOmbrel 20H 13HMarkReadTexts 0\n"));
    }

    void otherProgramsSectionsSurvive()
    {
        const QByteArray common = "language 2Hsv\nsignature 16Hfirst\nsecond line\n";
        const QByteArray elisp = "(setq kom-x \"a\\nb\")\n(setq kom-y '(1 2))\n";
        const QByteArray before = ToHollerith(" 6Hcommon 5Helisp 6HOmbrel") + ' ' + ToHollerith(common) + ' '
                                  + ToHollerith(elisp) + ' '
                                  + ToHollerith(" 13HMarkReadTexts 1\n 12HShowSubjTree 0\n");
        // Puts the area in place behind the program's back, so the load below has to fetch it from
        // the server.
        const int oldTextNo = WriteRawUserArea(before);
        QVERIFY(oldTextNo > 0);

        QCOMPARE(ServerConfiguration->LoadUserAreaOfPerson(mPerson), TUserAreaLoad::Loaded);
        QCOMPARE(ServerConfiguration->ReadString("MarkReadTexts", "d"), QByteArray("1"));
        ServerConfiguration->WriteString("MarkReadTexts", "0");
        QCOMPARE(ServerConfiguration->SaveUserArea(mPerson), TUserAreaSave::Saved);

        int textNo = 0;
        QByteArray after;
        QVERIFY(ReadUserArea(textNo, after));
        // A save makes a new text and points the person at it instead of changing the old text, so
        // the number must rise.
        QVERIFY(textNo > oldTextNo);
        // Only the changed setting differs. ShowSubjTree was never written in this test, so its
        // presence shows that a save includes the loaded settings too.
        QCOMPARE(after, ToHollerith(" 6Hcommon 5Helisp 6HOmbrel") + ' ' + ToHollerith(common) + ' '
                            + ToHollerith(elisp) + ' '
                            + ToHollerith(" 13HMarkReadTexts 0\n 12HShowSubjTree 0\n"));

        // A fresh store reads the changed value back.
        TLyskomServerConfiguration fresh;
        QCOMPARE(fresh.LoadUserAreaOfPerson(mPerson), TUserAreaLoad::Loaded);
        QCOMPARE(fresh.ReadString("MarkReadTexts", "d"), QByteArray("0"));
        QCOMPARE(fresh.ReadString("ShowSubjTree", "d"), QByteArray("0"));
    }

    // A user area that could not be read is never written over.
    void unreadableUserAreaIsNotOverwritten()
    {
        const int oldTextNo = WriteRawUserArea(ToHollerith(" 6Hcommon") + ' ' + ToHollerith("language 2Hsv\n"));
        QVERIFY(oldTextNo > 0);
        // The person still points at the deleted text, so the load finds a number but cannot fetch
        // what it stands for.
        QVERIFY(!execute(mRaw, 29, QByteArray::number(oldTextNo))->Failed()); // delete-text

        ILKTransactionPtr failed;
        // The optional second argument hands back the failed transaction, from which a caller can
        // learn what went wrong.
        QCOMPARE(ServerConfiguration->LoadUserAreaOfPerson(mPerson, &failed), TUserAreaLoad::Failed);
        QVERIFY(failed && failed->Failed());
        ServerConfiguration->WriteString("MarkReadTexts", "1");
        // The refusal protects the other program's section: the store knows nothing of it, and
        // saving now would replace the area with one holding only MarkReadTexts.
        QCOMPARE(ServerConfiguration->SaveUserArea(mPerson), TUserAreaSave::NotRead);

        // Nor is one read for somebody else, nor one never read since the last log-on.
        QVERIFY(ServerConfiguration->LoadUserAreaOfPerson(5) != TUserAreaLoad::Failed);
        // Loading for person 5 did not fail, but the store now holds that person's area, so a save
        // for mPerson is still refused.
        QCOMPARE(ServerConfiguration->SaveUserArea(mPerson), TUserAreaSave::NotRead);
        StartNewSessionGeneration();
        QCOMPARE(ServerConfiguration->SaveUserArea(mPerson), TUserAreaSave::NotRead);

        int textNo = 0;
        // ReadUserArea is no use here, since it would fail on the deleted text. The status alone
        // shows that none of the refused saves moved the person to a new area.
        ILKTransactionPtr stat = execute(mRaw, 49, QByteArray::number(mPerson));
        QVERIFY(!stat->Failed());
        textNo = VariantToInt(stat->GetResponse()->GetValue("result.user_area"));
        QCOMPARE(textNo, oldTextNo);
    }
};

QTEST_GUILESS_MAIN(TestServerConfigLyskomd)
#include "tst_serverconfig_lyskomd.moc"
