// The write window against a scripted peer: what goes to an older server (create-text-old
// without aux items, no blind copies), the misc-info list with repeated and empty rows, the
// follow-up of a FAQ text, and a connection that breaks during the submission.
#include "scriptedpeer.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "lyskomserver.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/writing/writetextform.h"

#include "core/writewindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QPointer>
#include <QtTest>

using TestSupport::ScriptedPeer;

namespace {

// Collects the lines the form writes to the event log. One instance serves the whole run, so init
// clears the list before each test and a test can compare it as a whole.
class LogWindow : public Core::IReadingWindow {
public:
    QList<QByteArray> log;
    void AddEventLogLine(const QByteArray &line) override { log.append(line); }
};

// The aux-item list that ends the expected create-text arguments when the body fits ISO 8859-1.
// Each string carries its byte count before the H: the content type here is 35 bytes long.
const QByteArray Aux = "2 { 15 00000000 0 23HOmbrel 0.45 (build 127) 1 00000000 0 35Htext/x-kom-basic;charset=iso-8859-1 }";

// Records the name dialogs the window asks for and answers each with a number.
class NameOpener : public Core::IWriteWindowOpener {
public:
    QList<QByteArray> asked;
    // Stays -1 until a test sets it; keys sets 8, and that number then shows up as the new row.
    int32_t answer = -1;
    int32_t GetNameDialog(const QByteArray &caption, const QByteArray &, int kinds) override
    {
        // Caption and kinds go into one string, such as "Add recipient 3", so one comparison
        // checks both.
        asked << caption + ' ' + QByteArray::number(kinds);
        return answer;
    }
};

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case has its
// own peer, connection and prompts. The tests drive the real form and then compare the raw
// argument bytes that reached the peer.
class TestWriteTextPeer : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedPeer> peer;
    // Lives for the whole run because it is registered once; the peer and the prompts are made
    // anew in init.
    std::shared_ptr<LogWindow> window;
    std::shared_ptr<Core::ScriptedPrompts> prompts;

    // Filters the peer's requests by call number and keeps their order. An empty result shows that
    // the call was not sent, which several tests rely on.
    QList<QByteArray> calls(int call) const
    {
        QList<QByteArray> result;
        for (const auto &r : peer->requests()) {
            if (r.call == call)
                result << r.arguments;
        }
        return result;
    }

    // Subject and body are given as windows-1252 bytes, so "\x80" becomes the euro sign in the
    // form. The form has no parent and the tests don't delete it: it goes away after a successful
    // submission or through closeWindow.
    TWriteTextForm *newWindow(const QByteArray &subject, const QByteArray &body)
    {
        auto *form = new TWriteTextForm;
        form->show();
        form->SubjectEdit->setText(Platform::fromCp1252(subject));
        form->WriteTextEdit->setPlainText(Platform::fromCp1252(body));
        return form;
    }

    // The answer is queued before close() because closing with unsent text asks a question. The
    // guard is needed because the form may be gone while the events run, and then only the
    // QPointer may be looked at.
    void closeWindow(TWriteTextForm *form)
    {
        QPointer<TWriteTextForm> guard(form);
        prompts->addAnswer(Core::PromptResult::Yes);
        form->close();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        // Must be in place before init creates the first connection.
        SetTervaxFactory(TestSupport::factory());
        window = std::make_shared<LogWindow>();
        Core::RegisterReadingWindow(window);
        SetCachedName(6, "Six");
        SetCachedName(8, "Eight");
    }

    // The order matters: the peer is started before its host and port are read, the previous cache
    // and connection are released before new ones are made, and the cache is created once the
    // connection stands.
    void init()
    {
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->start());
        ReleaseCache();
        ReleaseCommunication();
        QVERIFY(CreateCommunication());
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer->host());
        comm->SetPort(QString::number(peer->port()));
        comm->SetLocalUserName("writer");
        QVERIFY(comm->Connect());
        QVERIFY(CreateCache());
        MyPersonNo = 7;
        SetCachedName(6, "Six");
        SetCachedName(8, "Eight");
        // New for each test, so unused answers and the count of questions don't carry over.
        // faqOnly expects 0 questions, and closingInTheDocumentArea counts 1 and then 2.
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        // Without this a message left by an earlier test would be the one that TakePendingMessage
        // returns.
        UserMessageQueue.Clear();
        window->log.clear();
    }

    // The cache and the connection go before the peer they talk to.
    void cleanup()
    {
        ReleaseCache();
        ReleaseCommunication();
        peer.reset();
    }

    void cleanupTestCase()
    {
        // Both registrations are taken back before the core module is finalized.
        Core::RegisterReadingWindow(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    void olderServerGetsCreateTextOld()
    {
        // The version decides the call: with 9 the form uses call 28, with 10 call 86.
        SetServerVersion({9, "old", "1"});
        peer->on(28, std::nullopt, "=%1 4711\n");
        // The three line breaks at the end of the body don't appear in the expected call.
        TWriteTextForm *form = newWindow("\xC5r \x80", "Rad ett\n\n\n");
        QPointer<TWriteTextForm> guard(form);
        form->AddRecipientRow(6);
        form->AddCarbonCopyRow(8);
        // Checked on purpose: the old call has no place for the confirmation, and the text must
        // still go out without a message.
        form->ReadConfirmationAction->setChecked(true);
        form->SubmitTextAction->trigger();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
        // The length 12 counts windows-1252 bytes: 4 for the subject, 1 for the line break and 7
        // for "Rad ett". The carbon copy (1 8) stands before the recipient (0 6), although its row
        // was added later.
        QCOMPARE(calls(28), (QList<QByteArray>{"12H\xC5r \x80\nRad ett 2 { 1 8 0 6 }"}));
        QCOMPARE(calls(86), QList<QByteArray>());
        QCOMPARE(window->log, (QList<QByteArray>{"Text 4711 was created\r\n"}));
        QCOMPARE(PendingMessageCount(), 0);
    }

    void olderServerRefusesBlindCopies()
    {
        SetServerVersion({9, "old", "1"});
        peer->on(28, std::nullopt, "=%1 4711\n");
        TWriteTextForm *form = newWindow("Hemligt", "Text");
        form->AddRecipientRow(6);
        form->AddBlankCarbonCopyRow(8);
        form->SubmitTextAction->trigger();
        QCoreApplication::processEvents();
        // The refusal comes before anything is sent, so the window must stay open with its text
        // intact and its submit action enabled.
        QCOMPARE(TakePendingMessage(),
                 QByteArray("!This server cannot take blind carbon copies. Remove them or make them carbon copies."));
        QCOMPARE(calls(28), QList<QByteArray>());
        QCOMPARE(form->SubjectEdit->text(), QStringLiteral("Hemligt"));
        QCOMPARE(form->WriteTextEdit->toPlainText(), QStringLiteral("Text"));
        QVERIFY(form->SubmitTextAction->isEnabled());
        closeWindow(form);
    }

    // Each conference once under its strongest kind, no recipient 0, links once.
    void miscInfoTheServerAccepts()
    {
        SetServerVersion({10, "new", "1"});
        peer->on(86, std::nullopt, "=%1 99\n");
        TWriteTextForm *form = newWindow("S", "");
        QPointer<TWriteTextForm> guard(form);
        // Nine rows shrink to three entries. Conference 6 goes from blind copy through carbon copy
        // to recipient (0 6), 8 ends as a carbon copy (1 8), recipient 0 is dropped and the
        // footnote appears once (4 30).
        form->AddBlankCarbonCopyRow(6);
        form->AddBlankCarbonCopyRow(8);
        form->AddCarbonCopyRow(6);
        form->AddCarbonCopyRow(8);
        form->AddRecipientRow(0);
        form->AddRecipientRow(6);
        form->AddRecipientRow(6);
        form->AddFootnoteRow(30);
        form->AddFootnoteRow(30);
        form->SubmitTextAction->trigger();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
        // An empty body still leaves the line break after the subject, hence 2 bytes for "S" and
        // the break. Carbon copies come first, then links, then recipients, whatever the order of
        // the rows.
        QCOMPARE(calls(86), (QList<QByteArray>{"2HS\n 3 { 1 8 4 30 0 6 } " + Aux}));
    }

    // A text with a character that ISO 8859-1 lacks ("€", bytes 80-9F) names windows-1252;
    // every other text keeps the content type.
    void contentTypeNamesTheCharset_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // The prefix changes with the name: "iso-8859-1" has 10 characters and gives 35,
        // "windows-1252" has 12 and gives 37.
        QTest::newRow("plain") << QByteArray("Price") << QByteArray("35Htext/x-kom-basic;charset=iso-8859-1");
        QTest::newRow("latin letters") << QByteArray("R\xe4ksm\xf6rg\xe5s") << QByteArray("35Htext/x-kom-basic;charset=iso-8859-1");
        QTest::newRow("euro sign") << QByteArray("5 \x80") << QByteArray("37Htext/x-kom-basic;charset=windows-1252");
        // The literal is split after \x93 because a hex escape takes in every hex digit that
        // follows, and the letter a is one.
        QTest::newRow("dash and quotes") << QByteArray("\x93" "a\x94 \x96 b") << QByteArray("37Htext/x-kom-basic;charset=windows-1252");
        // The upper edge of the range that calls for windows-1252.
        QTest::newRow("byte 9F") << QByteArray("\x9f") << QByteArray("37Htext/x-kom-basic;charset=windows-1252");
    }

    void contentTypeNamesTheCharset()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        SetServerVersion({10, "new", "1"});
        peer->on(86, std::nullopt, "=%1 99\n");
        TWriteTextForm *form = newWindow("S", body);
        QPointer<TWriteTextForm> guard(form);
        form->AddRecipientRow(6);
        form->SubmitTextAction->trigger();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
        // The length is worked out from the bytes because the bodies differ: "5 \x80" gives 3 + 2
        // = 5.
        const QByteArray text = "S\n" + body;
        QCOMPARE(calls(86), (QList<QByteArray>{QByteArray::number(text.size()) + "H" + text + " 1 { 0 6 } "
                                               + "2 { 15 00000000 0 23HOmbrel 0.45 (build 127) 1 00000000 0 "
                                               + contentType + " }"}));
    }

    // A FAQ row counts as a recipient and is followed by the conference's new aux item.
    void faqOnly()
    {
        // Two calls are expected, and the second depends on the first: the number 4711 from the
        // reply to call 86 is the data of the aux item that call 93 adds to conference 6.
        SetServerVersion({10, "new", "1"});
        peer->on(86, std::nullopt, "=%1 4711\n");
        peer->on(93, std::nullopt, "=%1\n");
        TWriteTextForm *form = newWindow("FAQ", "Svar");
        QPointer<TWriteTextForm> guard(form);
        form->AddFAQRow(6);
        form->SubmitTextAction->trigger();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
        // The form has no ordinary recipient row, yet it must not ask about that.
        QCOMPARE(prompts->asked().size(), 0);
        QCOMPARE(calls(86), (QList<QByteArray>{"8HFAQ\nSvar 0 {  } " + Aux}));
        QCOMPARE(calls(93), (QList<QByteArray>{"6 0 { } 1 { 14 00000000 0 4H4711 }"}));
        QCOMPARE(PendingMessageCount(), 0);
    }

    // The window's keys: Ctrl+A in the body adds a recipient, Ctrl+Q quotes, Ctrl+C in the
    // list copies its rows (the peer knows no names), Del asks before deleting a row, Ctrl+Return submits.
    void keys()
    {
        SetServerVersion({10, "new", "1"});
        peer->on(86, std::nullopt, "=%1 4712\n");
        auto opener = std::make_shared<NameOpener>();
        opener->answer = 8;
        Core::RegisterWriteWindowOpener(opener);
        // The quote is taken from this stored text, which the footnote row links to. Its subject
        // is left out and the quote begins with an empty quoted line.
        StoreText(std::make_shared<TLyskomText>(30, "Subj\nline one\nline two"), false);
        TWriteTextForm *form = newWindow("Keys", "");
        QPointer<TWriteTextForm> guard(form);
        form->AddFootnoteRow(30);
        form->AddRecipientRow(6);
        form->activateWindow();
        // Window shortcuts are matched only in the active window, so the key clicks below would do
        // nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->WriteTextEdit->setFocus();

        QTest::keyClick(form->WriteTextEdit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(opener->asked, (QList<QByteArray>{"Add recipient 3"}));
        QCOMPARE(form->RowCount(), 3);
        QCOMPARE(form->RowKind(2) + ' ' + QByteArray::number(form->RowNumber(2)), QByteArray("Recipient 8"));

        QTest::keyClick(form->WriteTextEdit, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(form->WriteTextEdit->toPlainText(), QStringLiteral("> \n> line one\n> line two"));

        form->ListView->setFocus();
        // Row 2 is the one Ctrl+A has just added. Copying and both deletions act on it, so 8 is
        // missing from the submitted call.
        form->ListView->setCurrentItem(form->ListView->topLevelItem(2));
        QTest::keyClick(form->ListView, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Recipient\t8\t*Unknown*"));
        // Answering No must leave all 3 rows; only the Yes below brings them down to 2.
        prompts->addAnswer(Core::PromptResult::No);
        QTest::keyClick(form->ListView, Qt::Key_Delete);
        QCOMPARE(prompts->asked().last().text, QByteArray("Really delete this entry?"));
        QCOMPARE(form->RowCount(), 3);
        prompts->addAnswer(Core::PromptResult::Yes);
        QTest::keyClick(form->ListView, Qt::Key_Delete);
        QCOMPARE(form->RowCount(), 2);

        form->WriteTextEdit->setFocus();
        QTest::keyClick(form->WriteTextEdit, Qt::Key_Return, Qt::ControlModifier);
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
        // 29 bytes: 5 for the subject line, then 3, 11 and 10 for the quoted lines.
        QCOMPARE(calls(86), (QList<QByteArray>{"29HKeys\n> \n> line one\n> line two 2 { 4 30 0 6 } " + Aux}));
        Core::RegisterWriteWindowOpener(nullptr);
    }

    // Submit waits for the recipient worker, whose rows and questions come first.
    void submitWaitsForTheWorker()
    {
        SetServerVersion({10, "new", "1"});
        // The late answer keeps the worker running while the checks below look at the disabled
        // actions. It is an error reply, and the row for 6 is added all the same.
        peer->on(50, std::nullopt, QList<ScriptedPeer::Step>{{"%%1 9 6\n", 300}});
        peer->on(86, std::nullopt, "=%1 4713\n");
        TWriteTextForm *form = newWindow("Wait", "for it");
        // Unlike AddRecipientRow, this leaves the row to the worker that ApplyPending starts.
        form->AddRecipient(6);
        form->ApplyPending();
        QVERIFY(form->ThreadRunning);
        QVERIFY(!form->SubmitTextAction->isEnabled());
        QVERIFY(!form->SubmitText2Action->isEnabled());
        // Called directly because a disabled action doesn't trigger; the method itself has to hold
        // back too.
        form->SubmitText();
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 10000));
        // The early submission is not remembered: nothing is sent even after the worker has
        // finished, and the user has to submit again.
        QCOMPARE(calls(86), QList<QByteArray>());
        QCOMPARE(form->RowCount(), 1);
        QCOMPARE(form->RowKind(0) + ' ' + QByteArray::number(form->RowNumber(0)), QByteArray("Recipient 6"));
        QVERIFY(form->SubmitTextAction->isEnabled());
        QVERIFY(form->SubmitText2Action->isEnabled());
        closeWindow(form);
    }

    // A comment to a text in a conference marked original goes to its super conference; a
    // new text goes to the conference itself.
    void originalConference_data()
    {
        QTest::addColumn<bool>("comment");
        QTest::addColumn<QList<QByteArray>>("rows");
        QTest::newRow("comment") << true << QList<QByteArray>{"Comment to 30", "Recipient 8"};
        QTest::newRow("new text") << false << QList<QByteArray>{"Recipient 6"};
    }
    void originalConference()
    {
        QFETCH(bool, comment);
        QFETCH(QList<QByteArray>, rows);
        // Answers only for conference 6. In 0100 the second flag marks the conference as original,
        // and the 8 after "5 0 5 0" is its super conference, which the comment case expects as
        // recipient.
        peer->on(50, QByteArray("6"),
                 "=%1 3HSix 0100 0 0 12 1 0 120 3 0 0 0 0 12 1 0 120 3 0 0 5 0 5 0 8 0 77 1 1 0\n");
        TWriteTextForm *form = newWindow("Original", "");
        if (comment)
            form->AddCommentTo(30);
        form->AddRecipient(6);
        form->ApplyPending();
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 10000));
        // Read only after the worker has stopped, since it adds the rows.
        QList<QByteArray> actual;
        for (int i = 0; i < form->RowCount(); ++i)
            actual << form->RowKind(i) + ' ' + QByteArray::number(form->RowNumber(i));
        QCOMPARE(actual, rows);
        closeWindow(form);
    }

    // In the document area: closing asks while text is unsent, and the frame goes with the
    // window.
    void closingInTheDocumentArea()
    {
        QMdiArea area;
        area.show();
        // Made directly rather than with newWindow, which would show it as a window of its own
        // first.
        auto *form = new TWriteTextForm;
        QPointer<TWriteTextForm> guard(form);
        PlaceInDocumentArea(form, &area);
        QCOMPARE(area.subWindowList().size(), 1);
        form->WriteTextEdit->setPlainText(QStringLiteral("unsent"));
        prompts->addAnswer(Core::PromptResult::No);
        // Closes the frame, not the form, so the question must also come up on this way and a No
        // must keep both.
        area.subWindowList()[0]->close();
        QCoreApplication::processEvents();
        QVERIFY(guard);
        QCOMPARE(area.subWindowList().size(), 1);
        QCOMPARE(prompts->asked().size(), 1);
        prompts->addAnswer(Core::PromptResult::Yes);
        area.subWindowList()[0]->close();
        // Form and frame go away through the event loop, so the test waits for both instead of
        // checking right after close().
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull() && area.subWindowList().isEmpty(); }, 5000));
        QCOMPARE(prompts->asked().size(), 2);
    }

    void disconnectDuringSubmitLosesNothing()
    {
        SetServerVersion({10, "new", "1"});
        // The peer drops the connection instead of answering call 86.
        peer->on(86, std::nullopt, QList<ScriptedPeer::Step>{ScriptedPeer::drop("")});
        TWriteTextForm *form = newWindow("Viktigt \xE5\xE4\xF6", "Allt \x80 finns kvar");
        QPointer<TWriteTextForm> guard(form);
        form->AddRecipientRow(6);
        form->SubmitTextAction->trigger();
        QCoreApplication::processEvents();
        QVERIFY(guard);
        QCOMPARE(TakePendingMessage(),
                 QByteArray("!A error occured while submitting the text.\r\nThe connection to the server was lost"));
        // Compared as windows-1252 bytes, which shows that the letters and the euro sign came
        // through unchanged.
        QCOMPARE(Platform::toCp1252(form->SubjectEdit->text()), QByteArray("Viktigt \xE5\xE4\xF6"));
        QCOMPARE(Platform::toCp1252(form->WriteTextEdit->toPlainText()), QByteArray("Allt \x80 finns kvar"));
        QCOMPARE(form->RowCount(), 1);
        QVERIFY(form->SubmitTextAction->isEnabled());
        // No line may claim that a text was created, since no number ever came back.
        QVERIFY(window->log.isEmpty());
        closeWindow(form);
    }
};

// Supplies main with a QApplication. The moc file is included after it because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestWriteTextPeer)
#include "tst_writetext_peer.moc"
