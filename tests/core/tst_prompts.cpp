/*
 * Checks the prompt functions in Core with and without a scripted implementation installed. Calls
 * such as AskYesNo and InputBox go to whatever SetPrompts last installed; ScriptedPrompts replies
 * from a queue and records each request, which the tests read back through asked() and
 * unexpected(). The installed implementation is global state, so a script must be set before the
 * calls it should answer, and cleanup puts the default back after each test.
 */
#include "core/prompts.h"

#include <QTest>

#include <thread>
#include <QThread>

using namespace Core;

class TestPrompts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetPrompts(nullptr); }
    void defaultAnswersNothing();
    void scriptedAnswersInOrder();
    void scriptedAnswersByKind();
    void askedFromWorkers();
};

void TestPrompts::defaultAnswersNothing()
{
    QCOMPARE(MessageBox("Ombrel", "Text", PromptButtons::OkCancel), PromptResult::Cancel);
    QVERIFY(!AskYesNo("Ombrel", "Join?"));
    // The default text "5" must not be returned as if the user had accepted it.
    QCOMPARE(InputBox("Ombrel", "Number:", "5"), std::nullopt);
    QCOMPARE(PasswordPrompt("Ombrel", "Password for x:"), std::nullopt);
    QCOMPARE(RunDialog("choose-name", QVariant(3)).result, PromptResult::Cancel);
}

void TestPrompts::scriptedAnswersInOrder()
{
    // These answers name no kind, so each prompt takes the next one in line, whatever it asks.
    auto script = std::make_shared<ScriptedPrompts>();
    SetPrompts(script);
    script->addAnswer(PromptResult::Yes);
    script->addAnswer(PromptResult::No);
    script->addAnswer(PromptResult::Ok, "42");
    // The text given with a Cancel must be dropped: the second InputBox below returns nullopt.
    script->addAnswer(PromptResult::Cancel, "typed but cancelled");
    script->addAnswer(PromptResult::Ok, "secret");
    script->addAnswer(PromptResult::Ok, QByteArray(), QVariant(17));

    QVERIFY(AskYesNo("Ombrel", "First?"));
    QVERIFY(!AskYesNo("Ombrel", "Second?"));
    QCOMPARE(InputBox("Ombrel", "Go to text:", "7"), std::optional<QByteArray>("42"));
    QCOMPARE(InputBox("Ombrel", "Go to text:"), std::nullopt);
    QCOMPARE(PasswordPrompt("Ombrel", "Password for Anna:"), std::optional<QByteArray>("secret"));
    const PromptReply chosen = RunDialog("choose-name", QVariant(QByteArray("Ann")));
    QCOMPARE(chosen.result, PromptResult::Ok);
    QCOMPARE(chosen.value, QVariant(17));
    // The script is used up: cancelled.
    QCOMPARE(MessageBox("Ombrel", "Info", PromptButtons::Ok, PromptIcon::Information), PromptResult::Cancel);
    QCOMPARE(script->pendingAnswers(), 0);

    const QList<PromptRequest> asked = script->asked();
    // Seven requests for six answers, because the one made after the script ran out is recorded
    // too.
    QCOMPARE(asked.size(), qsizetype(7));
    QCOMPARE(asked[0].kind, PromptKind::Question);
    QCOMPARE(asked[0].buttons, PromptButtons::YesNo);
    QCOMPARE(asked[0].text, QByteArray("First?"));
    QCOMPARE(asked[2].kind, PromptKind::Input);
    QCOMPARE(asked[2].defaultText, QByteArray("7"));
    QCOMPARE(asked[4].kind, PromptKind::Password);
    QCOMPARE(asked[4].text, QByteArray("Password for Anna:"));
    QCOMPARE(asked[5].kind, PromptKind::Dialog);
    QCOMPARE(asked[5].dialog, QByteArray("choose-name"));
    QCOMPARE(asked[5].arguments, QVariant(QByteArray("Ann")));
    QCOMPARE(asked[6].kind, PromptKind::Message);
    QCOMPARE(asked[6].icon, PromptIcon::Information);

    // Restoring the default gives the previous implementation back.
    QCOMPARE(SetPrompts(nullptr).get(), script.get());
    // The old script is no longer asked; the default answers no.
    QVERIFY(!AskYesNo("Ombrel", "Again?"));
}

// A stray message box must not take the password meant for the prompt after it.
void TestPrompts::scriptedAnswersByKind()
{
    auto script = std::make_shared<ScriptedPrompts>();
    SetPrompts(script);
    // Queued first but asked for last: the question below has to reach past it to its own answer.
    script->addAnswer(PromptKind::Password, PromptResult::Ok, "secret");
    script->addAnswer(PromptKind::Question, PromptResult::Yes);

    // Must come before the call that warns, and the test fails if the warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, "ScriptedPrompts: unexpected question (kind 0) \"Ombrel\": \"!Failed to connect\"");
    QCOMPARE(MessageBox("Ombrel", "!Failed to connect"), PromptResult::Cancel);
    QVERIFY(AskYesNo("Ombrel", "Create?"));
    QCOMPARE(PasswordPrompt("Ombrel", "Password for Anna:"), std::optional<QByteArray>("secret"));
    QCOMPARE(script->pendingAnswers(), 0);
    const QList<PromptRequest> unexpected = script->unexpected();
    QCOMPARE(unexpected.size(), qsizetype(1));
    QCOMPARE(unexpected[0].kind, PromptKind::Message);
    QCOMPARE(unexpected[0].text, QByteArray("!Failed to connect"));
    // With the script used up nothing is unexpected: the answer is Cancel.
    QCOMPARE(MessageBox("Ombrel", "Info"), PromptResult::Cancel);
    // Still 1, so the message box asked after the last answer was used is not added.
    QCOMPARE(script->unexpected().size(), qsizetype(1));
}

void TestPrompts::askedFromWorkers()
{
    auto script = std::make_shared<ScriptedPrompts>();
    SetPrompts(script);
    // Four threads ask 60 times each, 240 in all, against 200 answers. Exactly 200 must get Yes
    // and the other 40 Cancel, whichever thread they fall to; a lost or doubled answer changes the
    // count.
    for (int i = 0; i < 200; ++i)
        script->addAnswer(PromptResult::Yes);
    std::atomic<int> yes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The workers only count, in an atomic; the comparisons stay on the test's own thread.
        threads.emplace_back([&] {
            for (int i = 0; i < 60; ++i)
                if (AskYesNo("Ombrel", "?"))
                    ++yes;
        });
    }
    // Every thread is joined before the totals are read, and before the captured locals go out of
    // scope.
    for (auto &t : threads)
        t.join();
    QCOMPARE(yes.load(), 200);
    QCOMPARE(script->asked().size(), qsizetype(240));
}

QTEST_GUILESS_MAIN(TestPrompts)
#include "tst_prompts.moc"
