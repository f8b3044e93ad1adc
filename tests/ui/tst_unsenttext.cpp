// Text written and not sent is never lost without a word: closing the program (Exit, the
// window's close, SIGTERM) and the user's Disconnect ask once for all write windows holding
// unsent text; No keeps the program, the session and every text, and a signal's watchdog
// does not end the program while the user is asked.
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writewindows.h"

#include "core/globals.h"
#include "core/prompts.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

TWriteTextForm *writtenWindow(const QString &subject, const QString &body)
{
    TWriteTextForm *form = Ui::OpenWriteWindow(Core::TWriteRequest());
    form->SubjectEdit->setText(subject);
    form->WriteTextEdit->setPlainText(body);
    return form;
}

QList<QByteArray> questions(const Core::ScriptedPrompts &prompts)
{
    QList<QByteArray> texts;
    for (const Core::PromptRequest &r : prompts.asked()) {
        // Each is a Yes/No box whose default is No: Return keeps the text.
        if (r.buttons != Core::PromptButtons::YesNo || r.defaultButton != Core::PromptResult::No)
            texts.append("not a Yes/No box with No the default: " + r.text);
        else
            texts.append(r.caption + ": " + r.text);
    }
    return texts;
}

} // namespace

class TestUnsentText : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    std::shared_ptr<Core::ScriptedPrompts> prompts;

    void answer(Core::PromptResult result)
    {
        prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(result);
        Core::SetPrompts(prompts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
        InitializeCoreModule();
        Platform::resetShutdownState();
        Ui::RegisterWritingWindows();
        TMainForm *main = Ui::CreateApplicationWindows();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
    }

    void cleanupTestCase()
    {
        Core::SetPrompts(nullptr);
        if (MainForm)
            Ui::DestroyApplicationWindows();
        Ui::SetSessionEndQuestion({});
        FinalizeCoreModule();
    }

    // Nothing written, or only an empty window: no question, as before.
    void nothingToAsk()
    {
        QPointer<TWriteTextForm> empty = Ui::OpenWriteWindow(Core::TWriteRequest());
        answer(Core::PromptResult::No);
        QVERIFY(Ui::ConfirmSessionEnd());
        QCOMPARE(questions(*prompts), QList<QByteArray>());
        delete empty.data();
    }

    // The user's Disconnect: No keeps the session and the text; Yes ends the session, and
    // the text the user agreed to trash goes with it.
    void disconnectAsks()
    {
        QPointer<TWriteTextForm> form = writtenWindow(QStringLiteral("Subject"), QStringLiteral("Body"));
        MainForm->SetConnected(true);
        QVERIFY(MainForm->SessionDisconnectAction->isEnabled());

        answer(Core::PromptResult::No);
        MainForm->SessionDisconnectAction->trigger();
        QCOMPARE(questions(*prompts), QList<QByteArray>{"Ombrel: Really trash this text?"});
        QVERIFY(MainForm->SessionDisconnectAction->isEnabled());
        QVERIFY(!MainForm->SessionConnectAction->isEnabled());
        QVERIFY(form);
        QCOMPARE(form->SubjectEdit->text(), QStringLiteral("Subject"));
        QCOMPARE(form->WriteTextEdit->toPlainText(), QStringLiteral("Body"));

        answer(Core::PromptResult::Yes);
        MainForm->SessionDisconnectAction->trigger();
        QCOMPARE(questions(*prompts), QList<QByteArray>{"Ombrel: Really trash this text?"});
        QVERIFY(!MainForm->SessionDisconnectAction->isEnabled());
        QVERIFY(MainForm->SessionConnectAction->isEnabled());
        QTRY_VERIFY(!form || !form->isVisible());
        delete form.data();
    }

    // SIGTERM: the watchdog its handler armed does not end the program while the user is
    // asked, and No keeps it; the close itself is bounded again.
    void stopSignalAsks()
    {
        QPointer<TWriteTextForm> form = writtenWindow(QStringLiteral("Signalled"), QStringLiteral("Body"));
        answer(Core::PromptResult::No);
        ::alarm(5);
        MainForm->CloseOnStopSignal();
        const unsigned pending = ::alarm(0);
        QCOMPARE(pending, 0u);
        QCOMPARE(questions(*prompts), QList<QByteArray>{"Ombrel: Really trash this text?"});
        QVERIFY(MainForm->isVisible());
        QVERIFY(!MainForm->ShutdownDone());
        QVERIFY(form);
        QCOMPARE(form->SubjectEdit->text(), QStringLiteral("Signalled"));
        // Left for the close below, which asks for it with the others.
        form->SubjectEdit->clear();
        form->WriteTextEdit->clear();
    }

    // Closing the program: one question for all unsent texts, the first of them brought
    // forward; No keeps the program and every text, Yes closes without asking again.
    void closeAsksOnce()
    {
        QPointer<TWriteTextForm> first = writtenWindow(QStringLiteral("One"), QString());
        QPointer<TWriteTextForm> second = writtenWindow(QString(), QStringLiteral("Two"));
        QPointer<TWriteTextForm> empty = Ui::OpenWriteWindow(Core::TWriteRequest());

        answer(Core::PromptResult::No);
        QVERIFY(!MainForm->close());
        QCOMPARE(questions(*prompts), QList<QByteArray>{"Ombrel: Really trash these 2 texts?"});
        QVERIFY(MainForm->isVisible());
        QVERIFY(!MainForm->ShutdownDone());
        QVERIFY(!Platform::shutdownStarted());
        QVERIFY(first && second && empty);
        QCOMPARE(first->SubjectEdit->text(), QStringLiteral("One"));
        QCOMPARE(second->WriteTextEdit->toPlainText(), QStringLiteral("Two"));
        // The question was about what the user sees.
        auto *frame = qobject_cast<QMdiSubWindow *>(first->parentWidget());
        QVERIFY(frame);
        QCOMPARE(MainForm->MdiArea()->activeSubWindow(), frame);

        // Box closed without an answer: kept as well.
        answer(Core::PromptResult::Cancel);
        QVERIFY(!MainForm->close());
        QVERIFY(!MainForm->ShutdownDone());

        // Yes, here to a signal's close: asked once, the watchdog armed again for the close.
        answer(Core::PromptResult::Yes);
        MainForm->CloseOnStopSignal();
        const unsigned armed = ::alarm(0);
        QVERIFY(armed > 0);
        QCOMPARE(questions(*prompts), QList<QByteArray>{"Ombrel: Really trash these 2 texts?"});
        QVERIFY(MainForm->ShutdownDone());
    }
};

QTEST_MAIN(TestUnsentText)
#include "tst_unsenttext.moc"
