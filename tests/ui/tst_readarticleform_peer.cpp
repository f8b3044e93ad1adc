// The reading window against a scripted peer whose replies do not fit their requests: the
// request fails, the window carries on, and the connection stays.
#include "scriptedpeer.h"
#include "lyskomserver.h"

#include "ui/reading/readarticlecommands.h"
#include "ui/reading/readarticleform.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "platform/threads.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::ScriptedPeer;

namespace {

// Records each host call by name, so the test can end by requiring an empty list: the failed
// requests made the form ask neither for a disconnect nor for a write window.
class RecordingHost : public IReadWindowHost {
public:
    QList<QByteArray> calls;
    void Disconnect() override { calls.append("Disconnect"); }
    void OpenWriteWindow(const TReadWriteRequest &) override { calls.append("OpenWriteWindow"); }
};

} // namespace

class TestReadArticleFormPeer : public QObject {
    Q_OBJECT

    QList<QByteArray> calls(const ScriptedPeer &peer, int call)
    {
        // Keeps the order in which the peer lists its requests, so one comparison checks both how
        // often a call was made and with what arguments.
        QList<QByteArray> arguments;
        for (const auto &r : peer.requests()) {
            if (r.call == call)
                arguments.append(r.arguments);
        }
        return arguments;
    }

private slots:
    void initTestCase() { InitializeCoreModule(); }
    void cleanupTestCase() { FinalizeCoreModule(); }

    void malformedRepliesFailTheirRequests()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        // Text 7's status and body, and the receipt, come back in shapes that fit nothing.
        peer.on(90, QByteArray("7"), "=%1 0\n");
        peer.on(25, std::nullopt, "=%1 {\n");
        peer.on(92, std::nullopt, "=%1 1 2 3\n");
        // These calls get an error reply (%) instead of a success reply (=), so whatever else the
        // form asks for fails in the ordinary way.
        for (int call : {2, 4, 9, 26, 27, 33, 35, 46, 50, 78, 82, 91})
            peer.on(call, std::nullopt, "%%1 2 0\n");
        SetTervaxFactory(TestSupport::factory());
        QVERIFY(CreateCommunication());
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer.host());
        comm->SetPort(QString::number(peer.port()));
        QVERIFY(comm->Connect());
        CreateCache();
        MyPersonNo = 6;

        auto host = std::make_shared<RecordingHost>();
        RegisterReadWindowHost(host);
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        const std::shared_ptr<Core::IPrompts> previous = Core::SetPrompts(prompts);
        {
            // The form lives in an inner block so that it is destroyed before the prompts are put
            // back and the cache and connection are released.
            TReadArticleForm form;
            form.resize(800, 600);
            form.show();
            form.ApplySettings();
            form.ShowText(7, true);
            QTRY_COMPARE(form.ShownTexts, QList<int>{7});
            // value(0) yields an empty array when no such request was made, so the comparison then
            // fails instead of reading past the end.
            QCOMPARE(calls(peer, 90).value(0), QByteArray("7"));
            // The status request failed as unreadable; it raised nothing.
            ILKTransactionPtr status;
            // The same request is made again directly, because the form does not hand out its own
            // transaction; the error number is read from this one.
            QVERIFY(!ExecuteRequest(90, "7", &status));
            QCOMPARE(VariantToInt(GetReplyValue(status, "error_no")), -4);
            QCOMPARE(form.ReadStatus.CurrentText, 7);

            // Commands that need the status report its absence.
            UserMessageQueue.Clear();
            // The queue was cleared just before, so the two messages taken below can come only
            // from these two commands, one from each.
            form.ReadCommented();
            form.PrivateReply();
            QCOMPARE(UserMessageQueue.Take(), QByteArray("!No current article available"));
            QCOMPARE(UserMessageQueue.Take(), QByteArray("!No current article available"));

            // (What the view itself says about the text is its own affair.)
            const qsizetype asked = prompts->asked().size();
            // The message is posted, not sent, so the check has to wait for the event loop.
            // Prompts are counted from the number already asked, as showing the text may have
            // raised some.
            Platform::postWindowMessage(&form, WM_CONFIRMREAD, 7);
            QTRY_COMPARE(prompts->asked().size(), asked + 1);
            QCOMPARE(prompts->asked().last().text, QByteArray("Failed to add receipt confirmation"));
            // A single entry means the receipt was sent once and not repeated after its unusable
            // reply.
            QCOMPARE(calls(peer, 92), QList<QByteArray>{"7 0 { } 1 { 7 00000000 0 0H }"});
            QVERIFY(comm->IsConnected());
            QCOMPARE(host->calls, QList<QByteArray>());
        }
        Core::SetPrompts(previous);
        RegisterReadWindowHost(nullptr);
        ReleaseCache();
        ReleaseCommunication();
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir config;
    // Set before the application object exists, so that settings looked up through this variable
    // land in the temporary directory, which is removed when main returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestReadArticleFormPeer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readarticleform_peer.moc"
