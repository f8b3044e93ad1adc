// The write window against a private lyskomd: texts submitted from the window object are
// read back from a second connection (recipients, links, aux items, the exact bytes); a
// refused text keeps the window and what was written; the reading window's writing keys
// open the window for their kind of text.
#include "../core/tst_readorder_fixture.h"

#include "core/prompts.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/reading/readarticleform.h"
#include "ui/writing/notedoorform.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writinghelpers.h"
#include "ui/writing/writewindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

using namespace ReadingTest;

namespace {

// Forwards the reading window's write requests to the write window and answers its name
// dialogs from a list.
class WritingHost : public IReadWindowHost {
public:
    // Guarded pointers, because a write window deletes itself once it closes; an entry then reads
    // as null instead of dangling.
    QList<QPointer<TWriteTextForm>> opened;
    // Answers for GetNameDialog, consumed from the front. Once the list is empty each further
    // dialog gets 0.
    QList<int32_t> names;
    QList<QByteArray> nameCaptions;
    void OpenWriteWindow(const TReadWriteRequest &request) override
    {
        // The reading window's request is converted to a core write request and goes through the
        // real opener, so the key tests exercise the same path as the tests that call
        // Ui::OpenWriteWindow directly.
        opened.append(Ui::OpenWriteWindow(Ui::WriteRequestFrom(request)));
    }
    int32_t GetNameDialog(const QByteArray &caption, bool, bool, const QByteArray &) override
    {
        nameCaptions.append(caption);
        return names.isEmpty() ? 0 : names.takeFirst();
    }
};

// What a text holds as the server reports it to another session.
struct ServerText {
    // Sorted as strings, not as numbers: "rcpt 10" comes before "rcpt 9". Expected lists have to
    // be sorted the same way before they are compared.
    QStringList misc;    // "rcpt 12", "cc 13", "bcc 14", "comm-to 50", "foot-to 51", sorted
    QStringList aux;     // "tag creator data", sorted
    QByteArray bytes;    // subject, LF, body
    int author = 0;
};

} // namespace

// Drives real write windows against one server that is started once and shared by all tests. Each
// test fills or opens a window, queues its prompt answers, triggers Submit, and then checks the
// stored text through the second session rather than through the client's own state. Texts and
// conferences stay on the server between tests, so each test makes its own.
class TestWriteText : public QObject {
    Q_OBJECT
    Fixture fx;
    // The reader's second session, which reads back what the window sent.
    ILKCommunicationPtr second;
    // Replaced by init() before every test function and data row, so the counts from asked() are
    // those of the current row alone.
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<WritingHost> host;
    std::shared_ptr<RecordingWindow> window;

    // The subject and body as the user types them: Windows-1252 letters and the euro sign.
    const QByteArray subject = "R\xE4ksm\xF6rg\xE5s f\xF6r 5 \x80";
    // A hex escape takes in all hex digits that follow it, so these strings work because the next
    // letter (r, k, s, v) is not one. A letter from a to f straight after an escape would need the
    // literal to be split.
    const QByteArray body = "F\xF6rsta raden \xE5\xE4\xF6\n\nTredje raden \x80";

    // Fetches the text's status and then its contents over the second session. A failed status
    // request gives an empty result with author 0, and a failed content request leaves only the
    // bytes empty, so either shows up as a mismatch in the caller's comparison.
    ServerText serverText(int textNo)
    {
        ServerText result;
        const ILKTransactionPtr stat = TestSupport::execute(second, 90, QByteArray::number(textNo));
        if (stat->Failed())
            return result;
        TextStatType status;
        DecodeTextStat(status, GetReplyNode(stat, "result"));
        result.author = status.mAuthor;
        // The first cast that matches picks the label, so a recipient type derived from another
        // must be tried before its base. Items of other kinds are passed over and do not appear in
        // misc.
        for (int i = 0; i < status.MiscInfoCount(); ++i) {
            const TMiscInfo *item = status.MiscInfo(i);
            if (auto *r = dynamic_cast<const TMiscInfoBCC *>(item))
                result.misc << QStringLiteral("bcc %1").arg(r->mConfNo);
            else if (auto *r = dynamic_cast<const TMiscInfoCC *>(item))
                result.misc << QStringLiteral("cc %1").arg(r->mConfNo);
            else if (auto *r = dynamic_cast<const TMiscInfoRcpt *>(item))
                result.misc << QStringLiteral("rcpt %1").arg(r->mConfNo);
            else if (auto *l = dynamic_cast<const TMiscInfoCommTo *>(item))
                result.misc << QStringLiteral("comm-to %1").arg(l->mTextNo);
            else if (auto *l = dynamic_cast<const TMiscInfoFootTo *>(item))
                result.misc << QStringLiteral("foot-to %1").arg(l->mTextNo);
        }
        result.misc.sort();
        for (int i = 0; i < status.AuxItemCount(); ++i) {
            const TAuxItem *a = status.AuxItem(i);
            // Hex keeps the comparison exact for any bytes. An item with empty data ends in the
            // space after the creator, for example "4 12 ", and expected strings must carry that
            // space too.
            result.aux << QStringLiteral("%1 %2 ").arg(a->Tag).arg(a->Creator) + QString::fromUtf8(a->Data.toHex());
        }
        result.aux.sort();
        // The upper bound lies far beyond the length of the texts written here, so the whole text
        // comes back in one request.
        const ILKTransactionPtr text = TestSupport::execute(second, 25, QByteArray::number(textNo) + " 0 1000000");
        if (!text->Failed())
            result.bytes = VariantToText(GetReplyValue(text, "result"));
        return result;
    }

    // Most texts written here hold "\x80" (the euro sign), so they name windows-1252.
    QStringList standardAux(const QByteArray &charset = "windows-1252") const
    {
        // The two aux items that each submitted text is expected to carry: the client's name and
        // version, and the content type with its charset. The creator is the reader, since the
        // window submits in the reader's session.
        QStringList aux{QStringLiteral("15 %1 ").arg(fx.readerNo) + QString::fromUtf8(QByteArray("Ombrel 0.45 (build 127)").toHex()),
                        QStringLiteral("1 %1 ").arg(fx.readerNo)
                            + QString::fromUtf8(("text/x-kom-basic;charset=" + charset).toHex())};
        // Sorting puts the "1 " item ahead of the "15 " item, because a space orders before the
        // digit 5. A caller that appends items must sort again.
        aux.sort();
        return aux;
    }

    // A window as an opener leaves it, its worker finished.
    TWriteTextForm *openWindow(const Core::TWriteRequest &request)
    {
        // The opener returns while a worker is still filling the window. Rows and subject can be
        // relied on only after ThreadRunning goes false; a worker that takes over 20 seconds
        // yields null, which callers check with QVERIFY.
        TWriteTextForm *form = Ui::OpenWriteWindow(request);
        if (!Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000))
            return nullptr;
        // Handles events that were posted to this thread while the worker ran, before the test
        // looks at the window.
        QCoreApplication::processEvents();
        return form;
    }

    // Replaces whatever subject and body the window started with. Input is Windows-1252 bytes, so
    // a test can compare the same constants with what the server stored.
    void type(TWriteTextForm *form, const QByteArray &subjectText, const QByteArray &bodyText)
    {
        form->SubjectEdit->setText(Platform::fromCp1252(subjectText));
        form->WriteTextEdit->setPlainText(Platform::fromCp1252(bodyText));
    }

    // Submits; the created text's number, 0 when the window stayed open.
    int submit(TWriteTextForm *form)
    {
        // A successful submit ends with the window deleted, possibly while this function is still
        // running, so each later access goes through the guard.
        QPointer<TWriteTextForm> guard(form);
        // A third result beside the two above: -1 means that Submit was disabled and nothing was
        // attempted. A test comparing with 0 therefore also proves that the action could be
        // triggered.
        if (!form->SubmitTextAction->isEnabled())
            return -1;
        // Triggering runs the submit handler before returning, questions included. Answers must be
        // queued in prompts before submit() is called.
        form->SubmitTextAction->trigger();
        // Read now, because the number is gone once the window is deleted.
        const int created = guard ? guard->CreatedTextNo() : 0;
        // Only a submitted window is expected to go away; one that was refused is left alone
        // without waiting the 5 seconds.
        if (guard && guard->Submitted())
            (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        // A window that still exists gives 0 even if a text was created, so a positive result
        // proves both that the text was created and that the window closed.
        return guard ? 0 : created;
    }

    // Lists the rows in the order the window shows them, as for example "Recipient 12".
    // Comparisons with this list therefore check the window's sorting as well as its contents.
    QList<QByteArray> rows(TWriteTextForm *form)
    {
        QList<QByteArray> result;
        for (int i = 0; i < form->RowCount(); ++i)
            result << form->RowKind(i) + ' ' + QByteArray::number(form->RowNumber(i));
        return result;
    }

private slots:
    // The fixture must be running before the second session can log in. That session uses the
    // reader's own account, so it can read whatever the reader may read, but it shares no
    // connection with the window under test.
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        SetServerVersion({11, "lyskomd", "2.1.2"});
        second = TestSupport::connectAndLogin(fx.server.port(), fx.readerNo, fx.readerPassword, &error);
        QVERIFY2(second, qPrintable(error));
        QVERIFY(!TestSupport::execute(fx.admin, 42, "255")->Failed());
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        // Takes the place of the reading window and records the lines the core sends there, which
        // is how tests see the "was created" notice.
        window = std::make_shared<RecordingWindow>();
        Core::RegisterReadingWindow(window);
        host = std::make_shared<WritingHost>();
        RegisterReadWindowHost(host);
    }

    void cleanupTestCase()
    {
        // The host, window and prompts are unregistered before the core is finalized, so the core
        // holds none of the test's objects by then. The server is stopped last, after the core has
        // shut down.
        RegisterReadWindowHost(nullptr);
        Core::RegisterReadingWindow(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    // Runs before each data row as well as before each plain test. Queued messages, log lines and
    // unused answers would otherwise leak into the next row's counts. The host's lists are not
    // reset here; the test that uses them does that itself.
    void init()
    {
        UserMessageQueue.Clear();
        window->log.clear();
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
    }

    // A new text to two conferences with a carbon and a blind copy.
    void newTextWithCopies()
    {
        const int a = fx.conference("Alpha");
        const int b = fx.conference("Beta");
        const int cc = fx.conference("Copy");
        const int bcc = fx.conference("Blind");
        // The braces fill TWriteRequest by position: recipients, commented texts, footnoted texts,
        // two further lists left empty in these tests, the initial subject and a flag. A field
        // inserted in the middle would shift the values in all of these requests.
        TWriteTextForm *form = openWindow({{a, b}, {}, {}, {}, {}, {}, false});
        QVERIFY(form);
        form->AddCarbonCopyRow(cc);
        form->AddBlankCarbonCopyRow(bcc);
        // Sorted by kind text.
        QCOMPARE(rows(form), (QList<QByteArray>{"Blank carbon copy " + QByteArray::number(bcc),
                                                "Carbon copy " + QByteArray::number(cc),
                                                "Recipient " + QByteArray::number(a),
                                                "Recipient " + QByteArray::number(b)}));
        // Three extra line feeds are typed after the body, while the stored bytes are compared
        // with the plain body: blank lines at the end are dropped on submit, and the one between
        // the paragraphs stays.
        type(form, subject, body + "\n\n\n");
        const int created = submit(form);
        QVERIFY(created > 0);
        // No answers were queued, so this proves that the submit went through without any
        // question.
        QCOMPARE(prompts->asked().size(), 0);
        QCOMPARE(window->log, (QList<QByteArray>{"Text " + QByteArray::number(created) + " was created\r\n"}));
        const ServerText text = serverText(created);
        QStringList misc{QStringLiteral("rcpt %1").arg(a), QStringLiteral("rcpt %1").arg(b),
                         QStringLiteral("cc %1").arg(cc), QStringLiteral("bcc %1").arg(bcc)};
        misc.sort();
        QCOMPARE(text.misc, misc);
        QCOMPARE(text.aux, standardAux());
        QCOMPARE(text.bytes, subject + '\n' + body);
        QCOMPARE(text.author, fx.readerNo);
    }

    // Comments, footnotes, personal replies and letters, each as its opener queues it.
    void linksAndLetters_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("comment") << QByteArray("comment");
        QTest::newRow("footnote") << QByteArray("footnote");
        QTest::newRow("personal reply") << QByteArray("reply");
        QTest::newRow("personal reply to own text") << QByteArray("own reply");
        QTest::newRow("letter") << QByteArray("letter");
    }
    void linksAndLetters()
    {
        QFETCH(QByteArray, kind);
        const int conf = fx.conference("Links");
        const int me = fx.readerNo;
        const int theirs = fx.text("Their text\nbody", {{0, conf}});
        // Passing GetCommunication() creates the text in the client's own session, which makes the
        // reader its author. The text above goes through the fixture's default author instead.
        const int mine = fx.text("My text\nbody", {{0, conf}}, GetCommunication());
        QVERIFY(theirs > 0 && mine > 0);
        Core::TWriteRequest request;
        request.focusBody = true;
        QStringList expected;
        if (kind == "comment") {
            request = {{conf}, {theirs}, {}, {}, {}, "Their text", true};
            expected << QStringLiteral("rcpt %1").arg(conf) << QStringLiteral("comm-to %1").arg(theirs);
        } else if (kind == "footnote") {
            request = {{conf}, {}, {mine}, {}, {}, "My text", true};
            expected << QStringLiteral("rcpt %1").arg(conf) << QStringLiteral("foot-to %1").arg(mine);
        } else if (kind == "reply") {
            request = {{fx.authorNo, me}, {theirs}, {}, {}, {}, "Their text", true};
            expected << QStringLiteral("rcpt %1").arg(fx.authorNo) << QStringLiteral("rcpt %1").arg(me)
                     << QStringLiteral("comm-to %1").arg(theirs);
        } else if (kind == "own reply") {
            // The user is queued twice; the text goes to the mailbox once.
            request = {{me, me}, {mine}, {}, {}, {}, "My text", true};
            expected << QStringLiteral("rcpt %1").arg(me) << QStringLiteral("comm-to %1").arg(mine);
        } else {
            request = {{me, fx.authorNo}, {}, {}, {}, {}, {}, false};
            expected << QStringLiteral("rcpt %1").arg(me) << QStringLiteral("rcpt %1").arg(fx.authorNo);
        }
        expected.sort();
        TWriteTextForm *form = openWindow(request);
        QVERIFY(form);
        QCOMPARE(Platform::toCp1252(form->SubjectEdit->text()), request.initialSubject);
        // Both queued rows are visible in the window, while expected holds the mailbox once: the
        // duplicate is dropped on submit, not when the window opens.
        if (kind == "own reply")
            QCOMPARE(rows(form).count("Recipient " + QByteArray::number(me)), 2);
        form->WriteTextEdit->setPlainText(Platform::fromCp1252(body));
        // A letter is opened with an empty subject, so one is typed; the other kinds keep the
        // subject from the request, and the final comparison follows the same split.
        if (kind == "letter")
            form->SubjectEdit->setText(Platform::fromCp1252(subject));
        const int created = submit(form);
        QVERIFY(created > 0);
        QCOMPARE(prompts->asked().size(), 0);
        const ServerText text = serverText(created);
        QCOMPARE(text.misc, expected);
        QCOMPARE(text.aux, standardAux());
        QCOMPARE(text.bytes, (kind == "letter" ? subject : request.initialSubject) + '\n' + body);
    }

    // The three wishes each add one aux item.
    void wishes()
    {
        const int conf = fx.conference("Wishes");
        TWriteTextForm *form = openWindow({{conf}, {}, {}, {}, {}, {}, false});
        QVERIFY(form);
        form->ReadConfirmationAction->setChecked(true);
        form->NoCommentsAction->setChecked(true);
        form->PersonalCommentsAction->setChecked(true);
        type(form, "Wishes", "");
        const int created = submit(form);
        QVERIFY(created > 0);
        const ServerText text = serverText(created);
        // Subject and body are plain ASCII here, so the text is labelled iso-8859-1 rather than
        // windows-1252, which the euro sign calls for in the other tests.
        QStringList aux = standardAux("iso-8859-1");
        // The wishes carry no data, so each expected string ends right after the creator and its
        // space.
        for (int tag : {4, 5, 6})
            aux << QStringLiteral("%1 %2 ").arg(tag).arg(fx.readerNo);
        aux.sort();
        QCOMPARE(text.aux, aux);
        // An empty body still leaves the line feed that ends the subject line.
        QCOMPARE(text.bytes, QByteArray("Wishes\n"));
    }

    // The commented author's wish is asked about when the window opens (declining leads to
    // the trash question) and again on Submit.
    void noCommentsWish()
    {
        const int conf = fx.conference("Quiet");
        // The text is created by the other author with one aux item of tag 4 and empty data ("0H"
        // is a string of length zero). That item is what makes the window ask its question.
        const ILKTransactionPtr t = TestSupport::execute(
            fx.author, 86, hollerith("Quiet please\nbody") + " 1 { 0 " + QByteArray::number(conf) + " } 1 { 4 00000000 0 0H }");
        QVERIFY(!t->Failed());
        const int quiet = VariantToInt(GetReplyValue(t, "result"));
        // The name is read from the server, so the expected question does not depend on what the
        // client has cached.
        const QByteArray wish = "User [" + QByteArray::number(fx.authorNo) + "] " + serverName(fx.authorNo)
                                + " does not want comments to the text\r\nContinue?";
        // Both answers are queued before the window opens, because the questions come while it
        // opens. The first No declines to comment, and the second declines to throw the text away,
        // so the window survives.
        prompts->addAnswer(Core::PromptResult::No);  // the wish, at opening
        prompts->addAnswer(Core::PromptResult::No);  // keep the window
        TWriteTextForm *form = openWindow({{conf}, {quiet}, {}, {}, {}, "Quiet please", true});
        QVERIFY(form);
        // The questions may be asked a little after openWindow() returns, so the count is polled
        // rather than checked once.
        QTRY_COMPARE(prompts->asked().size(), 2);
        QCOMPARE(prompts->asked()[0].text, wish);
        QCOMPARE(prompts->asked()[1].text, QByteArray("Really trash this text?"));
        form->WriteTextEdit->setPlainText(QStringLiteral("Sorry"));
        // The opening answers are used up, so Submit needs its own. Yes sends the comment in spite
        // of the wish.
        prompts->addAnswer(Core::PromptResult::Yes);
        const int created = submit(form);
        QVERIFY(created > 0);
        QCOMPARE(prompts->asked().size(), 3);
        QCOMPARE(prompts->asked()[2].text, wish);
        QStringList misc{QStringLiteral("rcpt %1").arg(conf), QStringLiteral("comm-to %1").arg(quiet)};
        misc.sort();
        QCOMPARE(serverText(created).misc, misc);
    }

    // A conference the user may not write to: the server refuses, the window keeps all.
    void refusedSubmitKeepsTheText()
    {
        // A secret conference the user is no member of takes no texts from the user.
        QString error;
        // Created by the administrator's session, so the reader does not become a member through
        // creating it.
        const int closed = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Closed"), "10100000", &error);
        QVERIFY2(closed > 0, qPrintable(error));
        TWriteTextForm *form = openWindow({{closed}, {}, {}, {}, {}, {}, false});
        QVERIFY(form);
        QPointer<TWriteTextForm> guard(form);
        type(form, subject, body);
        // Not a member of the conference: the question about adding oneself is declined.
        prompts->addAnswer(Core::PromptResult::No);
        // Zero rather than -1: Submit was enabled and ran, but the window stayed open.
        QCOMPARE(submit(form), 0);
        QVERIFY(guard);
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].text,
                 "Commented user [" + QByteArray::number(fx.readerNo) + "] " + serverName(fx.readerNo)
                     + " is not a member of any of the recipient conferences. Add user as recipient?");
        QCOMPARE(TakePendingMessage(), QByteArray("!A error occured while submitting the text.\r\nUndefined or secret conference"));
        QCOMPARE(Platform::toCp1252(form->SubjectEdit->text()), subject);
        QCOMPARE(Platform::toCp1252(form->WriteTextEdit->toPlainText()), body);
        // Submit has to be usable again after a refusal, so the user can change the recipients and
        // retry with the same text.
        QVERIFY(form->SubmitTextAction->isEnabled());
        QVERIFY(window->log.isEmpty());
        // Closing it now asks first; No keeps it.
        prompts->addAnswer(Core::PromptResult::No);
        // The window holds unsent text, so closing raises the trash question. With No the close is
        // cancelled and the guard must still be set after events have been processed; the later
        // Yes lets it go.
        form->close();
        QCoreApplication::processEvents();
        QVERIFY(guard);
        QCOMPARE(prompts->asked().last().text, QByteArray("Really trash this text?"));
        prompts->addAnswer(Core::PromptResult::Yes);
        form->close();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
    }

    // The kind column holds each kind's words whole (the design's width cut them).
    void kindColumnHoldsItsWords()
    {
        // Built directly and never shown or filled: only the column width set up by the
        // constructor matters. It lives on the stack, so it must not be closed in a way that
        // deletes it.
        TWriteTextForm form;
        // Qt's common style leaves this margin on both sides of an item's text. With a column of
        // 120 and a margin of 3, the text has 114 pixels.
        const int margin = form.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, form.ListView) + 1;
        const int room = form.ListView->columnWidth(0) - 2 * margin;
        // The kinds are listed by hand, so a new kind is covered only once it is added here.
        for (const char *kind : {WritingText::KindRecipient, WritingText::KindCarbonCopy, WritingText::KindBlindCopy,
                                 WritingText::KindFaq, WritingText::KindComment, WritingText::KindFootnote,
                                 WritingText::KindPresentation, WritingText::KindMotd}) {
            const QString text = QString::fromLatin1(kind);
            // elidedText() returns its input unchanged when it fits and otherwise ends it with an
            // ellipsis, so equality means that nothing is cut.
            QCOMPARE(form.ListView->fontMetrics().elidedText(text, Qt::ElideRight, room), text);
        }
    }

    // A character Windows-1252 cannot hold is named and nothing is sent.
    void unencodableCharacters()
    {
        const int conf = fx.conference("Encoding");
        TWriteTextForm *form = openWindow({{conf}, {}, {}, {}, {}, {}, false});
        QVERIFY(form);
        QPointer<TWriteTextForm> guard(form);
        form->SubjectEdit->setText(QStringLiteral("Snow \u2603"));
        // The middle letter exists in Windows-1252 and must not be named. The snowman is in the
        // subject too but is listed once, and the subject is scanned first, hence U+2603 before
        // U+0141.
        form->WriteTextEdit->setPlainText(QStringLiteral("\u0141\u00e5\u2603"));
        QCOMPARE(submit(form), 0);
        QVERIFY(guard);
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].text, QByteArray("These characters cannot be sent: U+2603 U+0141"));
        // The box shows the characters as typed, each with its code point.
        QCOMPARE(prompts->asked()[0].displayText,
                 QStringLiteral("These characters cannot be sent: \u2603 (U+2603) \u0141 (U+0141)"));
        QCOMPARE(form->SubjectEdit->text(), QStringLiteral("Snow \u2603"));
        QCOMPARE(form->WriteTextEdit->toPlainText(), QStringLiteral("\u0141\u00e5\u2603"));
        QVERIFY(form->SubmitTextAction->isEnabled());
        // With both fields empty the window closes without a scripted answer, unlike the refused
        // text, which raises the trash question.
        form->WriteTextEdit->clear();
        form->SubjectEdit->clear();
        form->close();
        (void)QTest::qWaitFor([&] { return guard.isNull(); }, 5000);
        QVERIFY(guard.isNull());
    }

    // A presentation starts from the template and becomes the person's presentation; a
    // message of the day becomes the conference's, and its note is shown to the next writer
    // to the conference until the writer asks not to see it again.
    void presentationAndMessageOfTheDay()
    {
        const ILKTransactionPtr info = TestSupport::execute(second, 36);
        QVERIFY(!info->Failed());
        ServerInfoType server;
        server.Version = VariantToInt(GetReplyValue(info, "result.version"));
        server.ConfPresConf = VariantToInt(GetReplyValue(info, "result.conf_pres_conf"));
        server.PersPresConf = VariantToInt(GetReplyValue(info, "result.pers_pres_conf"));
        server.MotdConf = VariantToInt(GetReplyValue(info, "result.motd_conf"));
        // The openers below take their recipient from these conference numbers, so they must be
        // set before either window is opened.
        SetServerInfo(server);
        const QByteArray myName = serverName(fx.readerNo);

        // This opener is called directly instead of through openWindow(), so the wait for the
        // worker has to be repeated here.
        TWriteTextForm *form = Ui::WritePresentation(fx.readerNo, 1);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000));
        QCOMPARE(rows(form), (QList<QByteArray>{"Presentation for " + QByteArray::number(fx.readerNo),
                                                "Recipient " + QByteArray::number(server.PersPresConf)}));
        QCOMPARE(Platform::toCp1252(form->SubjectEdit->text()), myName);
        // The last line ends in a space, and the stored bytes are compared with the same string,
        // so trimming at the end must not remove that space.
        const QByteArray templateText = "Namn      : \nAdress    : \nEmail     : \nHemsida   : \nTelefonnr : \n"
                                        "Fax       : \n\xD6vrigt    : ";
        QCOMPARE(Platform::toCp1252(form->WriteTextEdit->toPlainText()), templateText);
        // The user is no member of the presentation conference, and is not asked about it.
        const int presentation = submit(form);
        QCOMPARE(prompts->asked().size(), 0);
        QVERIFY(presentation > 0);
        QCOMPARE(serverText(presentation).bytes, myName + '\n' + templateText);
        // Creating the text is not enough: submitting must also point the person's presentation
        // field at it. The second session reads the field back from the server.
        QCOMPARE(VariantToInt(TestSupport::request(second, 50, QByteArray::number(fx.readerNo))->GetValue("result.presentation")),
                 presentation);

        QString error;
        const QByteArray confName = TestSupport::uniqueName("Noticed");
        // Created in the reader's own second session, so the reader is the creator of the
        // conference whose message is set below.
        const int conf = TestSupport::createConference(second, confName, "00000000", &error);
        QVERIFY2(conf > 0, qPrintable(error));
        form = Ui::WriteMessageOfTheDay(conf);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000));
        QCOMPARE(rows(form), (QList<QByteArray>{"Message of the day for " + QByteArray::number(conf),
                                                "Recipient " + QByteArray::number(server.MotdConf)}));
        QCOMPARE(Platform::toCp1252(form->SubjectEdit->text()), confName);
        form->SubjectEdit->setText(QStringLiteral("Closed on Sundays"));
        form->WriteTextEdit->setPlainText(QStringLiteral("Come back\non Monday"));
        const int motd = submit(form);
        QCOMPARE(prompts->asked().size(), 0);
        QVERIFY(motd > 0);
        QCOMPARE(VariantToInt(TestSupport::request(second, 50, QByteArray::number(conf))->GetValue("result.msg_of_day")),
                 motd);
        // A failure to set the message after the text was created would leave a message in the
        // queue, so an empty queue is checked as well.
        QCOMPARE(PendingMessageCount(), 0);

        // The conference stays on the server, since its note must appear below. Dropping the
        // client's copy makes the next window read it again, with the new message of the day in
        // it.
        RemoveConference(conf);
        // Finds the notes among the application's top-level windows, as nothing hands them to the
        // test. A closed note may linger there for a while, so only visible ones count.
        auto notes = [] {
            QList<TNoteOnDoorForm *> shown;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *note = qobject_cast<TNoteOnDoorForm *>(w); note && note->isVisible())
                    shown << note;
            }
            return shown;
        };
        TWriteTextForm *writer = openWindow({{conf}, {}, {}, {}, {}, {}, false});
        QVERIFY(writer);
        QCOMPARE(notes().size(), 1);
        TNoteOnDoorForm *note = notes()[0];
        (void)QTest::qWaitFor([&] { return !note->NoteEdit->document()->isEmpty(); }, 2000);
        const QStringList lines = note->NoteEdit->toPlainText().split(QLatin1Char('\n'));
        // Subject, time and body take one line each. The body was written on two lines, and its
        // line feed becomes a space: "Come back on Monday".
        QCOMPARE(lines.size(), 3);
        // The short date and the long time, the seconds included.
        QCOMPARE(lines[1], Platform::fromCp1252(FormatDateTimeC(GetTextStat(motd)->mCreationTime)));
        QVERIFY(lines[1].contains(GetTextStat(motd)->mCreationTime.toString(QStringLiteral(":mm:ss"))));
        // Centred on its screen.
        QCOMPARE(note->frameGeometry().center(), note->screen()->availableGeometry().center());
        QCOMPARE(lines[0], QStringLiteral("Closed on Sundays"));
        QCOMPARE(lines[2], QStringLiteral("Come back on Monday"));
        note->DontShowCheckBox->setChecked(true);
        // The suppression is checked after the close, with the box already ticked, and the next
        // window for the same conference must then open without a note.
        note->close();
        QVERIFY(IsNoteSuppressed(conf));
        writer->close();
        TWriteTextForm *again = openWindow({{conf}, {}, {}, {}, {}, {}, false});
        QVERIFY(again);
        QCOMPARE(notes().size(), 0);
        again->close();
        QCoreApplication::processEvents();
    }

    // The reading window's writing keys open the window for their kind of text.
    void readingWindowKeys_data()
    {
        QTest::addColumn<char>("key");
        QTest::newRow("k comment") << 'k';
        QTest::newRow("p personal reply") << 'p';
        QTest::newRow("f footnote") << 'f';
        QTest::newRow("i new text") << 'i';
        QTest::newRow("b letter") << 'b';
    }
    void readingWindowKeys()
    {
        QFETCH(char, key);
        const int conf = fx.conference("Keys");
        const int theirs = fx.text("Their keys\nbody", {{0, conf}});
        const int mine = fx.text("My keys\nbody", {{0, conf}}, GetCommunication());
        QVERIFY(theirs > 0 && mine > 0);
        // A footnote belongs to one's own text, so 'f' starts from the reader's text and the other
        // keys from the author's.
        const int current = key == 'f' ? mine : theirs;
        TReadArticleForm *reader = RegisterReadArticleForm();
        reader->show();
        reader->ApplySettings();
        // The text must be shown before a key is typed, since the keys for comment, reply and
        // footnote act on the text in the window.
        reader->ShowText(current, true);
        QCoreApplication::processEvents();
        // The host is shared by all rows, so windows from earlier rows must go before the count is
        // checked.
        host->opened.clear();
        // The answer for keys that ask for a name: the author for a letter, the conference
        // otherwise. Assigning the list also discards an answer that an earlier key never asked
        // for.
        host->names = {key == 'b' ? fx.authorNo : conf};
        QVERIFY(reader->KeyTyped(key));
        QCOMPARE(host->opened.size(), 1);
        QPointer<TWriteTextForm> form = host->opened[0];
        QVERIFY(form);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->ThreadRunning; }, 20000));
        QCoreApplication::processEvents();
        const QByteArray c = QByteArray::number(conf);
        const QByteArray me = QByteArray::number(fx.readerNo);
        const QByteArray author = QByteArray::number(fx.authorNo);
        QList<QByteArray> expected;
        switch (key) {
        case 'k':
            expected = {"Comment to " + QByteArray::number(theirs), "Recipient " + c};
            break;
        case 'p':
            // Rows sort by kind, and those of the same kind keep the order of the request. A
            // personal reply therefore lists the author before the reader, and a letter, in the
            // default case, the reader first.
            expected = {"Comment to " + QByteArray::number(theirs), "Recipient " + author, "Recipient " + me};
            break;
        case 'f':
            expected = {"Footnote to " + QByteArray::number(mine), "Recipient " + c};
            break;
        case 'i':
            expected = {"Recipient " + c};
            break;
        default:
            expected = {"Recipient " + me, "Recipient " + author};
        }
        QCOMPARE(rows(form), expected);
        const QByteArray subjectNow = Platform::toCp1252(form->SubjectEdit->text());
        QCOMPARE(subjectNow, QByteArray(key == 'k' || key == 'p' ? "Their keys" : key == 'f' ? "My keys" : ""));
        form->TrashTextAction->setEnabled(true);
        // Covers the trash question should closing raise it; an unused answer disappears with the
        // prompts that init() replaces.
        prompts->addAnswer(Core::PromptResult::Yes);
        form->close();
        (void)QTest::qWaitFor([&] { return form.isNull(); }, 5000);
        // The reader took part as a reading window in this row. The recording window is put back
        // so that later tests again find the core's lines in its log.
        Core::RegisterReadingWindow(window);
        delete reader;
        Core::RegisterReadingWindow(window);
    }

private:
    // Asks the server through the administrator's session, so expected names come from outside the
    // client under test. It serves persons as well as conferences.
    QByteArray serverName(int conf)
    {
        return VariantToText(TestSupport::request(fx.admin, 78, QByteArray::number(conf))->GetValue("result.name"));
    }
};

// Supplies main() with an application object, which the widgets need before any can be created.
// The moc include after it is required because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestWriteText)
#include "tst_writetext.moc"
