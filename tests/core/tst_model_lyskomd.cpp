// The data model and caches against a private lyskomd, with persons, conferences and texts
// the test makes; a second connection reads and checks what the program's one did.
#include "tst_model_counting.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/markasread.h"
#include "core/requests.h"

#include <QtTest>

using namespace ModelTest;
using TestSupport::hollerith;

// Runs the program's model code over a counted connection, while a second, uncounted connection of
// the same person prepares data and checks the server's state. The slots share one server and one
// set of caches, and Qt Test runs them in the order declared. Later slots build on earlier ones:
// readMarksReachServer() expects the marks made in membershipWithReadMarks(), and
// cachesAnswerSecondTime() expects the linked text that textStatusDecoded() fetched. Moving or
// running one alone can therefore change its result.
class TestModelLyskomd : public QObject {
    Q_OBJECT
    TestSupport::LyskomServer server;
    // Registered by address, so it has to live until FinalizeCoreModule() has run; as a member it
    // does.
    CountingFactory factory;
    ILKCommunicationPtr second; // the same person on another connection
    QByteArray password = "secret";
    int person = 0;
    int confA = 0, confB = 0, confC = 0;
    // Global numbers of the five plain texts in conference A; index 0 is "Text 1", which has local
    // number 1 there.
    QList<int> textsA;
    int commented = 0, footnoted = 0, linked = 0;

    // Valid only after CreateCommunication(), since the factory's pointer is null before it. Tests
    // compare differences, because the log-on and earlier slots have already added to the total.
    int count() const { return factory.communication->requests; }

    // Sends the creation request itself, so that the caller can write the misc and aux lists as
    // raw protocol text. Returns 0 on failure, which the caller must check; being on the second
    // connection, it leaves count() alone.
    int makeText(const QByteArray &text, const QByteArray &misc, const QByteArray &aux)
    {
        const ILKTransactionPtr t = TestSupport::execute(second, 86, hollerith(text) + ' ' + misc + ' ' + aux);
        if (t->Failed())
            qWarning() << TestSupport::describeFailure(t);
        return t->Failed() ? 0 : VariantToInt(GetReplyValue(t, "result"));
    }

    void logOn()
    {
        // The order matters: host and port are set before Connect(), and the log-on needs the
        // connection. A failed QVERIFY returns at once, so MyPersonNo and the read mark session
        // are set only after a successful log-on.
        StartNewSessionGeneration();
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(server.host());
        comm->SetPort(QString::number(server.port()));
        QVERIFY(comm->Connect());
        QVERIFY(ExecuteRequest(62, QByteArray::number(person) + ' ' + hollerith(password) + " 0"));
        MyPersonNo = person;
        ReadMarkSessionStarted(server.host(), QString::number(server.port()), person);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        second = TestSupport::connectTo(server.port(), &error);
        QVERIFY2(second, qPrintable(error));
        const QByteArray name = TestSupport::uniqueName("Reader");
        person = TestSupport::createPerson(second, name, password, &error);
        QVERIFY2(person, qPrintable(error));
        // The new person is logged on in the second connection.
        confA = TestSupport::createConference(second, TestSupport::uniqueName("Conf A"), "01000000", &error);
        confB = TestSupport::createConference(second, TestSupport::uniqueName("Conf B"), "00000000", &error);
        confC = TestSupport::createConference(second, TestSupport::uniqueName("Conf C"), "00000000", &error);
        QVERIFY2(confA && confB && confC, qPrintable(error));
        // The person joins all three conferences; membershipWithReadMarks() looks for these
        // memberships.
        for (int conf : {confA, confB, confC})
            TestSupport::addMember(second, conf, person);
        // Created in order, the texts get local numbers 1 to 5 in conference A, which the read
        // mark tests use. The linked text made later becomes number 6.
        for (int i = 1; i <= 5; ++i) {
            const int t = TestSupport::createText(second, "Text " + QByteArray::number(i) + "\nbody", {confA}, &error);
            QVERIFY2(t, qPrintable(error));
            textsA.append(t);
        }
        // These take local numbers 1 and 2 in conference B, so the linked text gets 3 there. In
        // conference C it is the first, number 1.
        commented = TestSupport::createText(second, "Commented\nx", {confB}, &error);
        footnoted = TestSupport::createText(second, "Footnoted\ny", {confB}, &error);
        QVERIFY2(commented && footnoted, qPrintable(error));
        // The leading 5 and 2 are list lengths and must match the entries that follow. A string is
        // written as its length, H and its bytes, so "text/plain" needs 10H and "Ombrel test" 11H;
        // changing a text means changing its length too.
        linked = makeText("Linked\nline one\nline two",
                          "5 { 0 " + QByteArray::number(confA) + " 1 " + QByteArray::number(confB) + " 15 "
                              + QByteArray::number(confC) + " 2 " + QByteArray::number(commented) + " 4 "
                              + QByteArray::number(footnoted) + " }",
                          "2 { 1 00000000 0 10Htext/plain 15 00000000 0 11HOmbrel test }");
        QVERIFY(linked);

        // The program's side starts only when the test data exists, so its caches begin with the
        // finished state. The factory must be set before the two Create calls, which take their
        // objects from it.
        InitializeCoreModule();
        SetTervaxFactory(&factory);
        QVERIFY(CreateCommunication());
        QVERIFY(CreateCache());
        logOn();
    }

    void cleanupTestCase()
    {
        FinalizeCoreModule();
        // Qt Test calls this slot even when initTestCase() failed, possibly before the second
        // connection was made. The server stops last, after both clients have finished with it.
        if (second)
            second->Shutdown();
        server.stop();
    }

    void conferenceStatus()
    {
        const TLyskomConferencePtr conference = GetConference(confA);
        // Taken after GetConference() and before the first attribute is read, so the difference of
        // 1 below shows that the request goes out when Name() needs data, and that the flags after
        // it come from the same reply.
        int before = count();
        QVERIFY(conference->Name().startsWith("Conf A"));
        QCOMPARE(conference->IsOriginal(), true);
        QCOMPARE(conference->IsLetterbox(), false);
        QCOMPARE(conference->mRdProt, false);
        QCOMPARE(conference->mSecret, false);
        QCOMPARE(conference->mAllowAnonymous, false);
        QCOMPARE(conference->bULoaded, true);
        QCOMPARE(count() - before, 1);

        // The full level: six texts (five and the linked one), first local number 1.
        QCOMPARE(conference->TextCount(), 6);
        QCOMPARE(conference->LowestLocalNo(), 1);
        QCOMPARE(conference->HighestLocalNo(), 6);
        QCOMPARE(conference->MemberCount(), 1);
        QCOMPARE(conference->mCreator, person);
        QCOMPARE(conference->Supervisor(), person);
        QCOMPARE(conference->Presentation(), 0);
        QCOMPARE(conference->MsgOfDay(), 0);
        QCOMPARE(conference->SuperConf(), person);
        QCOMPARE(conference->mPermittedSubmitters, 0);
        QCOMPARE(conference->mGarbDays, 77);
        // Accepts up to five minutes either way, so a small difference between the server's clock
        // and the local one does not fail the test.
        QVERIFY(qAbs(conference->CreationTime().secsTo(QDateTime::currentDateTime())) < 300);
        QVERIFY(conference->LastWritten() >= conference->CreationTime());
        // One request more than above: the first full-level value fetched the whole status, and
        // the others were read from it.
        QCOMPARE(count() - before, 2);

        // Answered from the objects the second time.
        before = count();
        // Compares shared pointers, so the same object must come back, not merely an equal one.
        QCOMPARE(GetConference(confA), conference);
        QCOMPARE(conference->HighestLocalNo(), 6);
        QVERIFY(conference->Name().startsWith("Conf A"));
        QCOMPARE(count(), before);

        // A person's mailbox is a conference too.
        const TLyskomConferencePtr mailbox = GetConference(person);
        QCOMPARE(mailbox->IsLetterbox(), true);
    }

    void membershipWithReadMarks()
    {
        // Texts 1, 2 and 4 of conference A read on the second connection.
        const ILKTransactionPtr marked =
            TestSupport::execute(second, 27, QByteArray::number(confA) + " 3 { 1 2 4 }");
        QVERIFY2(!marked->Failed(), qPrintable(TestSupport::describeFailure(marked)));

        ILKCollectionPtr list;
        QCOMPARE(FetchMembershipList(list, person), 0);
        TLyskomMembershipPtr membership;
        QList<int> confs;
        // Each entry is loaded into its own object; the one for conference A is kept for the
        // detailed checks. It stays null if the list lacks that conference, which the QVERIFY
        // below catches before it is used.
        for (const QVariant &item : list->GetEnumerator()) {
            auto m = std::make_shared<TLyskomMembership>();
            m->LoadFromCollection(item.value<ILKCollectionPtr>());
            confs.append(m->mConfNo);
            if (m->mConfNo == confA)
                membership = m;
        }
        // The person's own mailbox is listed too, although the setup never added it.
        QVERIFY(confs.contains(person));
        QVERIFY(confs.contains(confB));
        QVERIFY(confs.contains(confC));
        QVERIFY(membership);
        // Texts 1 and 2 run unbroken from the start and so fold into the mark 2. Text 4 is kept
        // separately because 3 is still unread.
        QCOMPARE(membership->iHighAllReadLMark, 2);
        QCOMPARE(membership->ReadTexts(), QList<int>{4});
        QCOMPARE(membership->mPriority, 100);
        QCOMPARE(membership->mAddedBy, person);
        QCOMPARE(membership->mPassive, false);
        QCOMPARE(membership->mInvitation, false);
        QVERIFY(qAbs(membership->mAddedAt.secsTo(QDateTime::currentDateTime())) < 300);
        membership->mHasUnread = true;
        // Highest 6, mark 2, one more read: 3 unread.
        QCOMPARE(membership->UnreadCount(), 3);
        QVERIFY(IsMemberOfAny(person, {confC}));
        QVERIFY(!IsMemberOfAny(person, {1, 2}));
    }

    void textStatusDecoded()
    {
        const int before = count();
        const TextStatPtr status = GetTextStat(linked);
        QVERIFY(status);
        QCOMPARE(count() - before, 1);
        QCOMPARE(status->mAuthor, person);
        // Counts line breaks, not lines: "Linked\nline one\nline two" has two. Its characters are
        // 6 + 1 + 8 + 1 + 8 = 24.
        QCOMPARE(status->mLineCount, 2);
        QCOMPARE(status->mCharCount, 24);
        QCOMPARE(status->mMarkCount, 0);
        QVERIFY(qAbs(status->mCreationTime.secsTo(QDateTime::currentDateTime())) < 300);

        // Kinds, numbers and local numbers in the server's order.
        QStringList kinds;
        for (int i = 0; i < status->MiscInfoCount(); ++i) {
            TMiscInfo *item = status->MiscInfo(i);
            // The common recipient type is tried first, then the kind within it. Whatever is
            // neither TMiscInfoRcpt nor TMiscInfoCC is written as bcc, so a wrongly decoded kind
            // shows up in the comparison of the whole list.
            if (auto *r = dynamic_cast<TMiscInfoNormal *>(item)) {
                const char *kind = dynamic_cast<TMiscInfoRcpt *>(item) ? "rcpt"
                                   : dynamic_cast<TMiscInfoCC *>(item) ? "cc"
                                                                        : "bcc";
                kinds << QStringLiteral("%1 %2 %3").arg(kind).arg(r->mConfNo).arg(r->mLocalNo);
                QCOMPARE(r->mReceivedAt, QDateTime()); // sent only for recipients added later
                QCOMPARE(r->mSender, 0);
            } else if (auto *g = dynamic_cast<TMiscInfoGText *>(item)) {
                const char *kind = dynamic_cast<TMiscInfoCommTo *>(item) ? "comm-to" : "footn-to";
                kinds << QStringLiteral("%1 %2").arg(kind).arg(g->mTextNo);
            }
        }
        QCOMPARE(kinds, (QStringList{QStringLiteral("rcpt %1 6").arg(confA), QStringLiteral("cc %1 3").arg(confB),
                                     QStringLiteral("bcc %1 1").arg(confC),
                                     QStringLiteral("comm-to %1").arg(commented),
                                     QStringLiteral("footn-to %1").arg(footnoted)}));

        QCOMPARE(status->AuxItemCount(), 2);
        const TAuxItem *contentType = status->AuxItem(0);
        // AuxNo counts from 1 while AuxItem() takes an index from 0, so item 0 has number 1.
        QCOMPARE(contentType->AuxNo, 1);
        QCOMPARE(contentType->Tag, 1);
        QCOMPARE(contentType->Creator, person);
        QCOMPARE(contentType->Data, QByteArray("text/plain"));
        QCOMPARE(contentType->Deleted, false);
        QCOMPARE(contentType->InheritLimit, 1); // the server's default for content-type
        QCOMPARE(contentType->CreatedAt.isValid(), true);
        const TAuxItem *software = status->AuxItem(1);
        QCOMPARE(software->AuxNo, 2);
        QCOMPARE(software->Tag, 15);
        QCOMPARE(software->Data, QByteArray("Ombrel test"));

        // The linked texts carry the reverse links.
        const TextStatPtr commentedStatus = GetTextStat(commented);
        QCOMPARE(commentedStatus->FindMiscInfo<TMiscInfoCommIn>(0)->mTextNo, linked);
        QCOMPARE(GetTextStat(footnoted)->FindMiscInfo<TMiscInfoFootIn>(0)->mTextNo, linked);
        QVERIFY(IsCommentOrFootnote(linked));
        QVERIFY(HasCommentsOrFootnotes(commented));
        QCOMPARE(LocalNoInConf(confC, linked), 1);
        ConfAndListArray pairs;
        // Asking for the common recipient type collects all three kinds, each as a conference with
        // the text's local number in it.
        GetRecipientList<TMiscInfoNormal>(pairs, linked);
        QCOMPARE(pairs, (ConfAndListArray{{confA, 6}, {confB, 3}, {confC, 1}}));
        // Starts at an impossible index, so the 1 checked below must have been written by the
        // call. It is the zero-based place of the item whose AuxNo is 2.
        int index = -1;
        QVERIFY(FindAuxItem(index, linked, 0, 15, person));
        QCOMPARE(index, 1);

        const TLyskomTextPtr text = GetText(linked);
        // The first line is the subject; the rest, without the line break between, is the body.
        QCOMPARE(text->Subject(), QByteArray("Linked"));
        QCOMPARE(text->Body(), QByteArray("line one\nline two"));
    }

    void cachesAnswerSecondTime()
    {
        // Fetched once before the counters are read, so that the calls below are repeats whatever
        // earlier slots have loaded.
        GetTextStat(textsA[0]);
        GetText(textsA[0]);
        const int before = count();
        const int statHits = TextStatCacheStats.Hits;
        const int textHits = TextCacheStats.Hits;
        QCOMPARE(GetTextStat(textsA[0])->mAuthor, person);
        QCOMPARE(GetText(textsA[0])->Subject(), QByteArray("Text 1"));
        // Not fetched in this slot: it is a hit only because textStatusDecoded() ran before. With
        // the first text it makes the two status hits expected below; only one text body is asked
        // for.
        QVERIFY(GetTextStat(linked));
        QCOMPARE(count(), before);
        QCOMPARE(TextStatCacheStats.Hits - statHits, 2);
        QCOMPARE(TextCacheStats.Hits - textHits, 1);

        // A text that does not exist is remembered as absent after the server said so.
        QVERIFY(!GetTextStat(999999));
        QVERIFY(!GetTextStat(999999));
        QCOMPARE(count(), before + 1);
    }

    void readMarksReachServer()
    {
        // Asks the server over the second connection, so it sees what really arrived and does not
        // disturb count(). The list begins with the highest text up to which all are read,
        // followed by those read beyond it.
        auto queryRead = [this](int conf) {
            const ILKCollectionPtr reply =
                TestSupport::request(second, 9, QByteArray::number(person) + ' ' + QByteArray::number(conf));
            QList<int> read{GetNodeInt(reply, "result.last_text_read")};
            const ILKCollectionPtr texts = GetNodeChild(reply, "result.read_texts");
            for (int i = 0; i < GetNodeCount(texts); ++i)
                read.append(VariantToInt(GetNodeItem(texts, i)));
            return read;
        };
        QCOMPARE(queryRead(confA), (QList<int>{2, 4}));

        // Built by hand to match the server's state just checked: all read up to 2, and 4 beyond.
        auto membership = std::make_shared<TLyskomMembership>();
        membership->mConfNo = confA;
        membership->SetLastTextRead(2);
        membership->mReadTexts.Add(4);
        PutMembership(membership);
        const int before = count();
        // Marks for one conference are collected, so these two calls send nothing yet.
        membership->MarkRead(3, true);
        membership->MarkRead(6, true);
        QCOMPARE(count(), before);
        // Another conference: the batch for A goes out (posted).
        auto other = std::make_shared<TLyskomMembership>();
        other->mConfNo = confB;
        other->MarkRead(1, true);
        // One request carries both marks, 3 and 6.
        QCOMPARE(count(), before + 1);
        // The batch was posted, not waited for, so the query is repeated until it has taken
        // effect. Reading 3 closes the gap between 2 and 4, which moves the mark to 4; 6 stays
        // separate since 5 is unread.
        QTRY_COMPARE(queryRead(confA), (QList<int>{4, 6}));
        QCOMPARE(membership->iHighAllReadLMark, 4);
        QCOMPARE(membership->ReadTexts(), QList<int>{6});

        // A deleted text is left out; the rest of the batch still arrives.
        const ILKTransactionPtr deleted = TestSupport::execute(second, 29, QByteArray::number(footnoted));
        QVERIFY2(!deleted->Failed(), qPrintable(TestSupport::describeFailure(deleted)));
        // These join the mark for text 1 made above, so the batch for conference B holds 1, 2 and
        // 3.
        other->MarkRead(2, true);
        other->MarkRead(3, true);
        // The query after this is made once, without retries, so the batch must have reached the
        // server when the call returns.
        FlushReadMarks(true);
        // The server passes over the deleted local number 2 by itself.
        QCOMPARE(queryRead(confB), (QList<int>{3}));
        // No batch is left over for a later attempt.
        QCOMPARE(KeptReadMarkBatchCount(), 0);
    }
};

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestModelLyskomd)
#include "tst_model_lyskomd.moc"
