// The messages window against a private lyskomd with a second, raw session: messages sent
// from the window arrive with their recipient and bytes; messages the raw session sends
// appear in the incoming area in their line formats and fonts; chat windows take their
// target's messages first; away mode answers once a minute per sender; refused, unsendable
// and oversized messages leave the window working and the unsent text in place.
#include "tst_messages_fixture.h"

#include "core/prompts.h"
#include "core/lyskomserverconfiguration.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "ui/controls/itemeditlist.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/messages/messagesform.h"
#include "ui/messages/messagewindows.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/writing/namepicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>

#include <thread>

using namespace MessagesTest;

namespace {

// The name dialog answers from a list.
class ScriptedOpener : public Core::IWriteWindowOpener {
public:
    QList<int32_t> answers;
    QList<QByteArray> captions;
    int32_t GetNameDialog(const QByteArray &caption, const QByteArray &, int) override
    {
        captions.append(caption);
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
};

// The reading window's main view: what no chat window took first.
class RecordingView : public Core::IUserMessageView {
public:
    bool HasMainTextView() override { return true; }
    void ShowUserMessage(const QByteArray &text, int32_t sender, const QByteArray &, int32_t recipient,
                         const QByteArray &, const QDateTime &) override
    {
        shown.append(Received{sender, recipient, text});
    }
    QList<Received> shown;
};

const QDateTime T0(QDate(2026, 12, 27), QTime(10, 0, 0));

QByteArray plain(const TLyskomTextEdit *edit)
{
    return Platform::toCp1252(edit->toPlainText());
}

} // namespace

class TestMessagesForm : public QObject {
    Q_OBJECT
    Fixture fx;
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<ScriptedOpener> opener;
    std::shared_ptr<RecordingView> view;
    QDateTime now = T0;
    std::atomic<qint64> tick{1000000};

    // A window as FormCreate leaves it, registered with the dispatch.
    std::unique_ptr<TMessagesForm> newWindow()
    {
        auto form = std::make_unique<TMessagesForm>(nullptr, fx.asyncThread.get());
        form->show();
        return form;
    }

    bool waitReceived(int count) { return QTest::qWaitFor([&] { return fx.received().size() >= count; }, 10000); }
    // What the program sent to the raw session (its own messages to conferences and to
    // everyone come back to it too).
    QList<Received> replies() const
    {
        QList<Received> result;
        for (const Received &r : fx.received()) {
            if (r.sender == fx.readerNo)
                result.append(r);
        }
        return result;
    }
    bool waitReplies(int count) { return QTest::qWaitFor([&] { return replies().size() >= count; }, 10000); }

    bool waitText(const TLyskomTextEdit *edit, const QByteArray &expected)
    {
        return QTest::qWaitFor([&] { return plain(edit) == expected; }, 10000);
    }

    void send(TMessagesForm *form, const QByteArray &text)
    {
        form->WriteMessageEdit->setPlainText(Platform::fromCp1252(text));
        QVERIFY(form->SendMessageAction->isEnabled());
        form->SendMessageAction->trigger();
    }

    void target(TMessagesForm *form, int number, const QByteArray &name)
    {
        form->TargetFrame->NameEditList->Clear();
        form->TargetFrame->NameEditList->AddItem(Platform::fromCp1252(name), number);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        opener = std::make_shared<ScriptedOpener>();
        Core::RegisterWriteWindowOpener(opener);
        view = std::make_shared<RecordingView>();
        Core::RegisterUserMessageView(view);
        TMessagesForm::SetNowClock([this] { return now; });
        TMessagesForm::SetTickClock([this] { return tick.load(); });
        RegistryConfiguration->WriteString("MessageFont", "DejaVu Sans;12;$0000FF;B");
        RegistryConfiguration->WriteString("SentMessageFont", "DejaVu Serif;11;$000000;I");
    }

    void cleanupTestCase()
    {
        TMessagesForm::SetNowClock(nullptr);
        TMessagesForm::SetTickClock(nullptr);
        Core::RegisterUserMessageView(nullptr);
        Core::RegisterWriteWindowOpener(nullptr);
        Core::SetPrompts(nullptr);
        fx.stop();
    }

    void init()
    {
        now = T0;
        ClearAutoReplyTimes();
        // Nothing from an earlier case is still on its way.
        QTest::qWait(300);
        fx.otherSink = std::make_shared<TestSupport::RecordingSink>();
        fx.other->Advise(Tervax::AdviseAsyncMessages, fx.otherSink);
        view->shown.clear();
    }

    void sendsToPersonConferenceAndEveryone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("person") << 0;
        QTest::newRow("conference") << 1;
        QTest::newRow("everyone") << 2;
    }

    void sendsToPersonConferenceAndEveryone()
    {
        QFETCH(int, kind);
        auto form = newWindow();
        const QByteArray text = "Hej \xE5\xE4\xF6 \xE9";
        int recipient = 0;
        QByteArray name = "all users";
        if (kind == 0) {
            recipient = fx.otherNo;
            name = fx.otherName;
            target(form.get(), recipient, name);
        } else if (kind == 1) {
            recipient = fx.conferenceNo;
            name = fx.conferenceName;
            target(form.get(), recipient, name);
        } else {
            form->SentToAllCheckBox->click();
            QVERIFY(!form->TargetFrame->isEnabled());
        }
        send(form.get(), text);
        QVERIFY(waitReceived(1));
        QCOMPARE(fx.received().first(), (Received{fx.readerNo, recipient, text}));
        QCOMPARE(form->WriteMessageEdit->toPlainText(), QString());

        QByteArray expected = "10:00:00 [" + QByteArray::number(recipient) + "] " + name + ": " + text + "\n";
        // The program's own session gets the messages to its conference and to everyone
        // back, in a window that has shown nothing yet: an empty line and the date first.
        if (kind == 1)
            expected += "\n27 Dec 2026 10:00:00 to [" + QByteArray::number(recipient) + "] " + fx.conferenceName + ", ["
                        + QByteArray::number(fx.readerNo) + "] " + fx.readerName + ": " + text + "\n";
        else if (kind == 2)
            expected += "\n27 Dec 2026 10:00:00 to all, " + fx.readerName + ": " + text + "\n";
        QVERIFY2(waitText(form->IncomingEdit, expected), plain(form->IncomingEdit).constData());

        // The sent line: the sent-message font in the inactive caption colour.
        const QTextCharFormat sent = form->IncomingEdit->document()->firstBlock().begin().fragment().charFormat();
        QCOMPARE(sent.fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Serif"));
        QCOMPARE(sent.fontPointSize(), 11.0);
        QVERIFY(sent.fontItalic());
        QVERIFY(sent.fontWeight() != QFont::Bold);
        QCOMPARE(sent.foreground().color(), form->palette().color(QPalette::Disabled, QPalette::Text));
    }

    void receivesInTheLineFormats_data()
    {
        QTest::addColumn<int>("recipient");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        const QByteArray sender = "[" + QByteArray::number(fx.otherNo) + "] " + fx.otherName;
        QTest::newRow("personal") << fx.readerNo << QByteArray("Hej\nrad tv\xE5")
                                  << "\n27 Dec 2026 10:00:00 " + sender + ": Hej\nrad tv\xE5\n";
        QTest::newRow("conference") << fx.conferenceNo << QByteArray("Till alla h\xE4r")
                                    << "\n27 Dec 2026 10:00:00 to [" + QByteArray::number(fx.conferenceNo) + "] "
                                           + fx.conferenceName + ", " + sender + ": Till alla h\xE4r\n";
        QTest::newRow("public") << 0 << QByteArray("\xC5 alla") << "\n27 Dec 2026 10:00:00 to all, " + fx.otherName
                                                                        + ": \xC5 alla\n";
    }

    void receivesInTheLineFormats()
    {
        QFETCH(int, recipient);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        auto form = newWindow();
        QVERIFY(fx.otherSends(recipient, text));
        QVERIFY2(waitText(form->IncomingEdit, line), plain(form->IncomingEdit).constData());
        // Incoming lines: the message font.
        const QTextBlock stamped = form->IncomingEdit->document()->firstBlock().next();
        const QTextCharFormat format = stamped.begin().fragment().charFormat();
        QCOMPARE(format.fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans"));
        QCOMPARE(format.fontPointSize(), 12.0);
        QCOMPARE(format.fontWeight(), int(QFont::Bold));
        QCOMPARE(format.foreground().color(), QColor(255, 0, 0));
        QVERIFY(form->IncomingEdit->isReadOnly());
    }

    // The stamp: the date after a pause of more than 15 minutes, the time otherwise.
    void stampsTimeWithinFifteenMinutes()
    {
        auto form = newWindow();
        const QList<QPair<int, QByteArray>> steps{
            {0, "\n27 Dec 2026 10:00:00 to all, "},
            {10 * 60, "10:10:00 to all, "},
            {25 * 60, "10:25:00 to all, "},
            {40 * 60 + 1, "\n27 Dec 2026 10:40:01 to all, "},
        };
        QByteArray expected;
        for (const auto &[seconds, stamp] : steps) {
            now = T0.addSecs(seconds);
            // From another thread, as the dispatch offers.
            std::thread offer([&] { form->Endpoint()->OfferMessage(fx.otherNo, 0, false, "x"); });
            offer.join();
            expected += stamp + fx.otherName + ": x\n";
            QVERIFY2(waitText(form->IncomingEdit, expected), plain(form->IncomingEdit).constData());
        }
    }

    // Chat windows take their target's messages first; the main window and the reading
    // window's view get the rest.
    void chatWindowsTakeTheirTargetFirst()
    {
        auto main = newWindow();
        opener->answers = {fx.otherNo, fx.conferenceNo, -1};
        main->StartChatActionExecute();
        main->StartChatActionExecute();
        main->StartChatActionExecute(); // cancelled: no window
        QCOMPARE(opener->captions, (QList<QByteArray>{"Chat", "Chat", "Chat"}));
        QList<TMessagesForm *> chats;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = qobject_cast<TMessagesForm *>(w); f && f->mChat)
                chats.append(f);
        }
        QCOMPARE(chats.size(), 2);
        if (chats.at(0)->ChatTarget() != fx.otherNo)
            std::swap(chats[0], chats[1]);
        TMessagesForm *person = chats.at(0);
        TMessagesForm *conference = chats.at(1);
        QCOMPARE(person->ChatTarget(), fx.otherNo);
        QCOMPARE(conference->ChatTarget(), fx.conferenceNo);
        QVERIFY(!person->TargetFrame->isEnabled());
        QVERIFY(!person->SentToAllCheckBox->isEnabled());
        QCOMPARE(person->TargetFrame->GetText(), Platform::fromCp1252(fx.otherName));

        QVERIFY(fx.otherSends(fx.readerNo, "personal"));
        QVERIFY(fx.otherSends(0, "public"));
        QVERIFY(fx.otherSends(fx.conferenceNo, "conference"));
        const QByteArray sender = "[" + QByteArray::number(fx.otherNo) + "] " + fx.otherName;
        QVERIFY2(waitText(person->IncomingEdit, "\n27 Dec 2026 10:00:00 " + sender + ": personal\n10:00:00 to all, "
                                                    + fx.otherName + ": public\n"),
                 plain(person->IncomingEdit).constData());
        QVERIFY2(waitText(conference->IncomingEdit, "\n27 Dec 2026 10:00:00 to [" + QByteArray::number(fx.conferenceNo)
                                                        + "] " + fx.conferenceName + ", " + sender + ": conference\n"),
                 plain(conference->IncomingEdit).constData());
        QVERIFY2(waitText(main->IncomingEdit, "\n27 Dec 2026 10:00:00 to all, " + fx.otherName + ": public\n"),
                 plain(main->IncomingEdit).constData());
        QCOMPARE(view->shown, (QList<Received>{{fx.otherNo, 0, "public"}}));

        // Sending from a chat window goes to its target.
        send(conference, "svar");
        // The raw session's own conference and public messages come back to it as well and
        // may arrive before or after this one.
        const Received answer{fx.readerNo, fx.conferenceNo, "svar"};
        QVERIFY(QTest::qWaitFor([&] { return fx.received().contains(answer); }, 10000));
        // A closed chat window is freed and offered nothing more.
        QPointer<TMessagesForm> closed(person);
        person->close();
        QVERIFY(QTest::qWaitFor([&] { return closed.isNull(); }, 5000));
        QVERIFY(fx.otherSends(fx.readerNo, "after"));
        QVERIFY(waitText(main->IncomingEdit, "\n27 Dec 2026 10:00:00 to all, " + fx.otherName + ": public\n10:00:00 "
                                                 + sender + ": after\n"));
        delete conference;
    }

    void awayModeAnswersOnceAMinute()
    {
        auto form = newWindow();
        ServerConfiguration->WriteString("OfflineMessage", "Borta \xE5\xE4\xF6");
        ServerConfiguration->WriteCheckBoxState("OfflineReplyToAll", 0);
        form->GoOfflineActionExecute();
        QVERIFY(form->mOffline);
        QVERIFY(form->mOfflineForm);
        TOfflineMessageForm *away = form->mOfflineForm;
        QCOMPARE(away->MessageMemo->toPlainText(), Platform::fromCp1252("Borta \xE5\xE4\xF6"));
        QVERIFY(!away->ReplyToAllCheckBox->isChecked());
        QCOMPARE(away->SendCountEdit->text(), QString());
        const Received reply{fx.readerNo, fx.otherNo, "Borta \xE5\xE4\xF6"};

        // The first personal message is answered.
        QVERIFY(fx.otherSends(fx.readerNo, "1"));
        QVERIFY(waitReplies(1));
        QCOMPARE(replies(), (QList<Received>{reply}));
        QTRY_COMPARE(away->SendCountEdit->text(), QStringLiteral("1"));
        // 30 s later: not; a public and a conference message: not (the switch is off);
        // 61 s after the first: answered. Each unanswered message comes before an answered
        // one, so a reply to it would have arrived first.
        tick += 30000;
        QVERIFY(fx.otherSends(fx.readerNo, "2"));
        tick += 31000;
        QVERIFY(fx.otherSends(0, "3"));
        QVERIFY(fx.otherSends(fx.conferenceNo, "4"));
        QTest::qWait(500);
        QVERIFY(fx.otherSends(fx.readerNo, "5"));
        QVERIFY(waitReplies(2));
        QTest::qWait(300);
        QCOMPARE(replies(), (QList<Received>{reply, reply}));
        QTRY_COMPARE(away->SendCountEdit->text(), QStringLiteral("2"));

        // With "Reply to conference messages" a conference message is answered; the user's
        // own messages never are.
        away->ReplyToAllCheckBox->setChecked(true);
        tick += 61000;
        std::thread own([&] { form->Endpoint()->OfferMessage(fx.readerNo, fx.readerNo, false, "own"); });
        own.join();
        QVERIFY(fx.otherSends(fx.conferenceNo, "6"));
        QVERIFY(waitReplies(3));
        QTest::qWait(300);
        QCOMPARE(replies(), (QList<Received>{reply, reply, reply}));
        QTRY_COMPARE(away->SendCountEdit->text(), QStringLiteral("3"));

        // Two away windows share the limit: a public message both take is answered once.
        opener->answers = {fx.otherNo};
        form->StartChatActionExecute();
        TMessagesForm *chat = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = qobject_cast<TMessagesForm *>(w); f && f->mChat)
                chat = f;
        }
        QVERIFY(chat);
        chat->GoOfflineActionExecute();
        chat->mOfflineForm->ReplyToAllCheckBox->setChecked(true);
        tick += 61000;
        QVERIFY(fx.otherSends(0, "7"));
        QVERIFY(waitReplies(4));
        QTest::qWait(500);
        QCOMPARE(replies().size(), 4);
        QTRY_VERIFY(away->SendCountEdit->text() == QStringLiteral("4")
                    || chat->mOfflineForm->SendCountEdit->text() == QStringLiteral("1"));
        QCOMPARE(away->SendCountEdit->text().toInt() + chat->mOfflineForm->SendCountEdit->text().toInt(), 4);
        delete chat;

        // Closing the away window ends away mode and stores the text; opening it again
        // shows the stored text.
        away->MessageMemo->setPlainText(QStringLiteral("Tillbaka snart"));
        away->Button1->click();
        QVERIFY(!form->mOffline);
        QVERIFY(QTest::qWaitFor([&] { return form->mOfflineForm.isNull(); }, 2000));
        QCOMPARE(ServerConfiguration->ReadString("OfflineMessage", ""), QByteArray("Tillbaka snart"));
        QCOMPARE(ServerConfiguration->ReadString("OfflineReplyToAll", ""), QByteArray("1"));
        tick += 61000;
        QVERIFY(fx.otherSends(fx.readerNo, "8"));
        QTest::qWait(800);
        QCOMPARE(replies().size(), 4);
        form->GoOfflineActionExecute();
        QCOMPARE(form->mOfflineForm->MessageMemo->toPlainText(), QStringLiteral("Tillbaka snart"));
        QVERIFY(form->mOfflineForm->ReplyToAllCheckBox->isChecked());
        // An away text with a character the code page lacks: no automatic reply, and the
        // user is told when the window closes.
        form->mOfflineForm->MessageMemo->setPlainText(QStringLiteral("Borta \u03bb"));
        tick += 61000;
        QVERIFY(fx.otherSends(fx.readerNo, "9"));
        QTest::qWait(800);
        QCOMPARE(replies().size(), 4);
        const int asked = prompts->asked().size();
        form->CloseOfflineWindow();
        QVERIFY(!form->mOffline);
        QCOMPARE(prompts->asked().size(), asked + 1);
        QCOMPARE(prompts->asked().last().text, QByteArray("These characters cannot be sent: U+03BB"));
    }

    void badInputKeepsTheText_data()
    {
        QTest::addColumn<int>("recipient");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("message");
        // A person that does not exist: the server's error text alone.
        QTest::newRow("no such recipient") << 32000 << QStringLiteral("Hall\u00e5?") << QByteArray("Undefined or secret conference");
        // The server takes at most 1024 bytes.
        QTest::newRow("refused by the server") << -2 << QString(2000, u'x') << QByteArray("String too long");
        // A character Windows-1252 cannot hold: nothing is sent.
        QTest::newRow("unencodable") << -3 << QStringLiteral("Hej \u03bb") << QByteArray("These characters cannot be sent: U+03BB");
    }

    void badInputKeepsTheText()
    {
        QFETCH(int, recipient);
        QFETCH(QString, text);
        QFETCH(QByteArray, message);
        auto form = newWindow();
        target(form.get(), recipient < 0 ? fx.otherNo : recipient, "Someone");
        const int asked = prompts->asked().size();
        form->WriteMessageEdit->setPlainText(text);
        form->SendMessageAction->trigger();
        QVERIFY(QTest::qWaitFor([&] { return prompts->asked().size() == asked + 1; }, 5000));
        QCOMPARE(prompts->asked().last().text, message);
        QCOMPARE(form->WriteMessageEdit->toPlainText(), text);
        QCOMPARE(form->IncomingEdit->toPlainText(), QString());
        // The window goes on working.
        target(form.get(), fx.otherNo, fx.otherName);
        form->WriteMessageEdit->setPlainText(QStringLiteral("ok"));
        form->SendMessageAction->trigger();
        QVERIFY(waitReceived(1));
        QCOMPARE(fx.received(), (QList<Received>{{fx.readerNo, fx.otherNo, "ok"}}));
    }

    // No target: Send does nothing.
    void noTargetSendsNothing()
    {
        auto form = newWindow();
        form->WriteMessageEdit->setPlainText(QStringLiteral("kvar"));
        form->SendMessageAction->trigger();
        QTest::qWait(500);
        QCOMPARE(fx.received().size(), 0);
        QCOMPARE(form->WriteMessageEdit->toPlainText(), QStringLiteral("kvar"));
    }

    // An incoming message of 1 MB with control characters is shown as text and the window
    // goes on.
    void hugeMessageWithControlCharacters()
    {
        auto form = newWindow();
        QByteArray text(1 << 20, 'a');
        text[10] = '\x01';
        text[20] = '\x07';
        text[30] = '\x1b';
        std::thread offer([&] { form->Endpoint()->OfferMessage(fx.otherNo, 0, false, text); });
        offer.join();
        const QByteArray expected = "\n27 Dec 2026 10:00:00 to all, " + fx.otherName + ": " + text + "\n";
        QVERIFY(waitText(form->IncomingEdit, expected));
        QVERIFY(fx.otherSends(fx.readerNo, "next"));
        QVERIFY(waitText(form->IncomingEdit, expected + "10:00:00 [" + QByteArray::number(fx.otherNo) + "] "
                                                 + fx.otherName + ": next\n"));
    }

    // The write-area height and wrap come from the settings; Save stores the height.
    void appliesAndSavesSettings()
    {
        auto form = newWindow();
        form->resize(500, 500);
        QTest::qWait(50);
        RegistryConfiguration->WriteString("MessageWriteArea", "150");
        ServerConfiguration->WriteString("AutomaticLineWrap", "0");
        form->ApplySettings();
        QTest::qWait(50);
        QCOMPARE(form->Splitter1->sizes().value(1), 150);
        QVERIFY(!form->WriteMessageEdit->AutoWrap());
        RegistryConfiguration->WriteString("MessageWriteArea", "tall");
        ServerConfiguration->WriteString("AutomaticLineWrap", "1");
        form->ApplySettings();
        QTest::qWait(50);
        QCOMPARE(form->Splitter1->sizes().value(1), 117);
        QVERIFY(form->WriteMessageEdit->AutoWrap());
        form->Splitter1->setSizes({300, 133});
        form->SaveSettings();
        QCOMPARE(RegistryConfiguration->ReadString("MessageWriteArea", ""), QByteArray("133"));
    }

    // The commands the main window runs by name.
    // In the document area the main window's activation reaches every document window: the
    // messages window takes the keyboard only when it is the active one, so it never pulls
    // itself over the window the user is in.
    void activatesOnlyWhenActive()
    {
        QMainWindow frame;
        auto *area = new QMdiArea(&frame);
        frame.setCentralWidget(area);
        auto *form = new TMessagesForm(nullptr, fx.asyncThread.get());
        form->setWindowFlags(Qt::Widget);
        QMdiSubWindow *messages = area->addSubWindow(form);
        auto *other = new QLineEdit;
        QMdiSubWindow *reading = area->addSubWindow(other);
        frame.show();
        messages->show();
        reading->show();
        QApplication::setActiveWindow(&frame);
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        area->setActiveSubWindow(reading);
        other->setFocus();
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(form, &activate);
        QCOMPARE(area->activeSubWindow(), reading);
        QCOMPARE(QApplication::focusWidget(), other);
        area->setActiveSubWindow(messages);
        QCoreApplication::sendEvent(form, &activate);
        QVERIFY(form->isAncestorOf(QApplication::focusWidget()));
    }

    // A chat window opens over the maximised document windows as a normal window wholly
    // inside the document area; the others stay maximised.
    void chatOpensInsideTheDocumentArea()
    {
        TMainForm main;
        main.resize(800, 600);
        main.show();
        QApplication::setActiveWindow(&main);
        QVERIFY(QTest::qWaitForWindowActive(&main));
        const QPointer<TMainForm> before = MainForm;
        MainForm = &main;
        QMdiArea *area = main.MdiArea();
        QVERIFY(area);
        auto *other = new QLineEdit;
        QMdiSubWindow *reading = area->addSubWindow(other);
        reading->showMaximized();
        area->setActiveSubWindow(reading);
        QVERIFY(reading->isMaximized());

        TMessagesForm starter(nullptr, fx.asyncThread.get());
        opener->answers = {fx.otherNo};
        starter.StartChatActionExecute();
        TMessagesForm *chat = nullptr;
        for (QMdiSubWindow *sub : area->subWindowList()) {
            if (auto *f = qobject_cast<TMessagesForm *>(sub->widget()); f && f->mChat)
                chat = f;
        }
        QVERIFY(chat);
        auto *frame = qobject_cast<QMdiSubWindow *>(chat->parentWidget());
        QVERIFY(frame);
        QCoreApplication::processEvents();
        QVERIFY(reading->isMaximized());
        QVERIFY(!frame->isMaximized());
        QCOMPARE(area->activeSubWindow(), frame);
        const QRect inside = area->viewport()->rect();
        QVERIFY2(inside.contains(frame->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(frame->x()).arg(frame->y()).arg(frame->width())
                                .arg(frame->height()).arg(inside.width()).arg(inside.height())));
        QVERIFY(chat->isAncestorOf(QApplication::focusWidget()));
        delete chat;
        MainForm = before;
    }

    // Brought to the front from the window list with an empty target, the window takes the
    // first keystrokes into its target field; with a target, into its write area.
    void windowListActivationTakesKeys()
    {
        QMainWindow frame;
        auto *area = new QMdiArea(&frame);
        frame.setCentralWidget(area);
        auto *form = new TMessagesForm(nullptr, fx.asyncThread.get());
        form->setWindowFlags(Qt::Widget);
        QMdiSubWindow *messages = area->addSubWindow(form);
        auto *other = new QLineEdit;
        QMdiSubWindow *reading = area->addSubWindow(other);
        frame.show();
        messages->show();
        reading->show();
        QApplication::setActiveWindow(&frame);
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        area->setActiveSubWindow(reading);
        other->setFocus();
        // What the window list does.
        area->setActiveSubWindow(messages);
        form->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QCOMPARE(form->TargetFrame->GetText(), QStringLiteral("abc"));

        target(form, fx.otherNo, fx.otherName);
        area->setActiveSubWindow(reading);
        other->setFocus();
        area->setActiveSubWindow(messages);
        form->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hej"));
        QCOMPARE(form->WriteMessageEdit->toPlainText(), QStringLiteral("hej"));
    }

    void registersItsCommands()
    {
        Ui::RegisterMessageWindows();
        for (const char *name : {Ui::Commands::SendMessage, Ui::Commands::ShowMessages, Ui::Commands::ShowActiveUsers})
            QVERIFY2(Ui::HasCommand(name), name);
        auto form = newWindow();
        MessagesForm = form.get();
        target(form.get(), fx.otherNo, fx.otherName);
        form->showMinimized();
        QVERIFY(Ui::RunCommand(Ui::Commands::SendMessage, fx.conferenceNo));
        QVERIFY(!form->isMinimized());
        // The target is not changed.
        QCOMPARE(form->TargetFrame->NameEditList->GetItemTag(0), fx.otherNo);
        MessagesForm = nullptr;
    }
};

QTEST_MAIN(TestMessagesForm)
#include "tst_messagesform.moc"
