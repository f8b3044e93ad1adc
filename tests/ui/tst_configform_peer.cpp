// The settings dialog's save against a scripted peer whose server refuses it: a failed
// create-text-old or set-user-area is reported through the user message queue with the
// server's error, a failed load writes nothing, and the settings stay in memory.
#include "ui/settings/configform.h"

#include "core/globals.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "ui/main/mainform.h"

#include "lyskomserver.h"
#include "scriptedpeer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace TestSupport;

namespace {

// The number is also written out in the expected "7 4711" and in the refusal "%%1 10 7", so all
// three change together.
constexpr int Person = 7;
// get-person-stat of a person without a user area.
const QByteArray PersonStat =
    "=%1 5HPeter 0000000000000000 00000000 29 32 17 21 11 126 1 354 0 0 483 6 0 0 0 0 0 0 1 0 0 1\n";

} // namespace

// The messages window as another family provides it: it offers ApplySettings by name.
class OfferingWindow : public QWidget {
    Q_OBJECT
public:
    int applied = 0;
    Q_INVOKABLE void ApplySettings() { ++applied; }
};

// Each data row scripts the replies to calls 49, 28 and 57, and one test body saves the same two
// changed settings against them.
class TestConfigFormPeer : public QObject {
    Q_OBJECT

    QTemporaryDir configHome;

private slots:
    void initTestCase()
    {
        // Set before the core module starts, so that a lookup of the XDG configuration directory
        // lands in the temporary one and the user's own settings stay out of the test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
        SetTervaxFactory(factory());
        InitializeCoreModule();
    }

    void cleanupTestCase()
    {
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    void refusedSave_data()
    {
        QTest::addColumn<QByteArray>("statReply");
        QTest::addColumn<QByteArray>("createReply");
        QTest::addColumn<QByteArray>("setReply");
        // The calls in the order the peer must receive them; an extra call fails the row as much
        // as a missing one.
        QTest::addColumn<QList<int>>("calls");
        QTest::addColumn<QList<QByteArray>>("messages");
        // In a reply "=" means success and "%" failure; here 12 is the error code, whose text the
        // queued message carries after "!". Without a text number there is nothing to set, so call
        // 57 must not follow.
        QTest::newRow("create-text-old refused")
            << PersonStat << QByteArray("%%1 12 0\n") << QByteArray() << QList<int>{49, 28}
            << QList<QByteArray>{"!No permission"};
        // Creation yields text 4711, which the form then passes on in call 57; error 14 comes back
        // for that number.
        QTest::newRow("set-user-area refused")
            << PersonStat << QByteArray("=%1 4711\n") << QByteArray("%%1 14 4711\n") << QList<int>{49, 28, 57}
            << QList<QByteArray>{"!No such global text-no, or no access"};
        QTest::newRow("connection lost at create-text-old")
            << PersonStat << QByteArray("DROP") << QByteArray() << QList<int>{49, 28}
            << QList<QByteArray>{"!The connection to the server was lost"};
        // The person's status cannot be read: the user area may exist, so nothing is sent.
        QTest::newRow("load refused")
            << QByteArray("%%1 10 7\n") << QByteArray() << QByteArray() << QList<int>{49}
            << QList<QByteArray>{
                   "!The settings were not saved on the server: the configuration stored there could not be read"};
    }

    void refusedSave()
    {
        QFETCH(QByteArray, statReply);
        QFETCH(QByteArray, createReply);
        QFETCH(QByteArray, setReply);
        QFETCH(QList<int>, calls);
        QFETCH(QList<QByteArray>, messages);

        ScriptedPeer peer;
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        peer.on(49, QByteArray::number(Person), statReply);
        // "DROP" is a marker of this test, not wire text: the peer closes the connection instead
        // of answering. An empty reply registers no rule.
        if (createReply == "DROP")
            peer.on(28, std::nullopt, {ScriptedPeer::drop("")});
        else if (!createReply.isEmpty())
            peer.on(28, std::nullopt, createReply);
        if (!setReply.isEmpty())
            peer.on(57, std::nullopt, setReply);
        // A data row starts its own peer, so the connection of the previous row is released first
        // and a new one made for this port.
        ReleaseCommunication();
        QVERIFY(CreateCommunication());
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer.host());
        comm->SetPort(QString::number(peer.port()));
        comm->SetLocalUserName("test");
        QVERIFY(comm->Connect());
        StartNewSessionGeneration();
        MyPersonNo = Person;
        // Emptied after connecting, so that the comparison at the end sees just what the form
        // queues.
        UserMessageQueue.Clear();
        // Only a load that failed is told; a person without a user area is no failure.
        const bool loadFails = statReply != PersonStat;
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        if (loadFails)
            prompts->addAnswer(Core::PromptResult::Ok);
        Core::SetPrompts(prompts);

        OfferingWindow messagesWindow;
        MessagesForm = &messagesWindow;
        TConfigForm form;
        form.Configuration = ServerConfiguration;
        form.show();
        QCOMPARE(prompts->asked().size(), loadFails ? 1 : 0);
        if (loadFails)
            QCOMPARE(prompts->asked()[0].text, QByteArray("Failed to get configuration from the server"));
        form.ShowSubjTreeCheckBox->setChecked(false);
        form.ListView1->topLevelItem(3)->setSelected(true);
        form.MessageEdit->setText(QStringLiteral("L\u00e4ser"));
        // Set takes the typed text over for the selected row, the fourth, which is stored as
        // Activity-read; OK then saves.
        form.SetButton->click();
        form.OkButton->click();
        // A refused save still closes the dialog as accepted and applies the settings once to the
        // messages window.
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(messagesWindow.applied, 1);

        QList<int> sent;
        for (const ScriptedPeer::Request &request : peer.requests())
            sent.append(request.call);
        QCOMPARE(sent, calls);
        if (calls.contains(28)) {
            // Request 0 is the status call and request 1 the text creation. Its arguments are the
            // user area as a counted string and then an empty list of recipients and other
            // details.
            const QByteArray userArea = peer.requests()[1].arguments;
            QVERIFY(userArea.endsWith(" 0 { }"));
            // The user area sent holds the changes.
            int position = 1;
            QByteArray text;
            QVERIFY(ReadHollerith(userArea, position, text));
            TLyskomServerConfiguration sentSettings;
            sentSettings.LoadUserArea(text);
            // The default "d" differs from the expected value, so a missing setting fails too.
            QCOMPARE(sentSettings.ReadString("ShowSubjTree", "d"), QByteArray("0"));
            // The typed Unicode letter U+00E4 must arrive as the single byte E4.
            QCOMPARE(sentSettings.ReadString("Activity-read", "d"), QByteArray("L\xE4ser"));
        }
        if (calls.contains(57))
            QCOMPARE(peer.requests()[2].arguments, QByteArray("7 4711"));
        QList<QByteArray> queued;
        while (PendingMessageCount() > 0)
            queued.append(TakePendingMessage());
        QCOMPARE(queued, messages);
        // Nothing else is lost: the settings stay in memory.
        QCOMPARE(ServerConfiguration->ReadString("ShowSubjTree", "d"), QByteArray("0"));
        QCOMPARE(ServerConfiguration->ReadString("Activity-read", "d"), QByteArray("L\xE4ser"));
        comm->Disconnect();
        ReleaseCommunication();
    }
};

QTEST_MAIN(TestConfigFormPeer)
#include "tst_configform_peer.moc"
