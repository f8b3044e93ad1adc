// The name picker, the name dialog and the dialogs built on the picker, against a private
// lyskomd: completion by number, by name and by pattern, the kinds the dialog looks for,
// Ok that stays open on a name that resolves to nothing (and says so when the server does
// not answer), Cancel, and the member and password dialogs' checks.
#include "../core/tst_readorder_fixture.h"

#include "core/prompts.h"
#include "core/usermessagequeue.h"
#include "platform/cp1252.h"
#include "ui/controls/itemeditlist.h"
#include "ui/writing/changepasswordform.h"
#include "ui/writing/confmemberform.h"
#include "ui/writing/namepicker.h"
#include "windowgap.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace ReadingTest;

// Drives the picker, alone or inside a dialog, with synthetic keys and direct calls, and compares
// its items, number and text with one conference that initTestCase creates on the server. The
// tests read conf and confName, so nothing works before that step. Qt Test calls init before each
// test function and data row, which gives it a fresh scripted prompt object and an empty message
// queue, so a question or message from one case is not counted in the next. Refusals are read back
// from that queue, while Tag, result() and isVisible() show whether a dialog accepted its input.
class TestNamePicker : public QObject {
    Q_OBJECT
    Fixture fx;
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    QByteArray confName;
    int conf = 0;

    // Pairs each item's text with its number in list order, so that a single comparison covers
    // count, order, text and tag.
    static QList<QPair<QString, int>> items(const TFrame1 &frame)
    {
        QList<QPair<QString, int>> result;
        for (const TAListItem &item : frame.NameEditList->Items())
            result << qMakePair(item.Text, item.Tag);
        return result;
    }

    // Takes code page 1252 bytes, the form the server uses for names. Clear comes first so that an
    // item from an earlier lookup does not stay beside the new text.
    static void type(TFrame1 &frame, const QByteArray &text)
    {
        frame.NameEditList->Clear();
        frame.NameEditList->setPlainText(Platform::fromCp1252(text));
        frame.NameEditList->moveCursor(QTextCursor::End);
    }

    // sendEvent delivers the key before it returns and does not take over the event, so the event
    // can live on the stack and the caller can compare the items at once.
    static void ctrl(TFrame1 &frame, Qt::Key key, Qt::KeyboardModifiers extra = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | extra);
        QCoreApplication::sendEvent(frame.NameEditList, &press);
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        // The three escapes are non-ASCII letters, so lookups also exercise the code page
        // conversion. The space after \xF6 matters: a hex escape takes in any hex digit that
        // follows it.
        confName = TestSupport::uniqueName("Picker \xE5\xE4\xF6 conference");
        conf = TestSupport::createConference(fx.admin, confName, "00000000", &error);
        QVERIFY2(conf > 0, qPrintable(error));
    }

    void cleanupTestCase()
    {
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void init()
    {
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        UserMessageQueue.Clear();
    }

    // An empty typed column is a placeholder that completion() fills from conf or confName
    // depending on the key.
    void completion_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("kinds");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("expectedTag"); // -1: the conference, 0: no item
        QTest::addColumn<QByteArray>("expectedText");
        QTest::newRow("number of a conference") << QByteArray() << int(Qt::Key_N) << 2 << false << -1 << QByteArray();
        // A number that parses but belongs to no conference still makes an item, with the number
        // as its tag. The next two rows, 0 and letters, make none.
        QTest::newRow("number of nothing") << QByteArray("4711") << int(Qt::Key_N) << 2 << false << 4711
                                           << QByteArray("*Unknown*");
        QTest::newRow("number 0") << QByteArray("0") << int(Qt::Key_N) << 2 << false << 0 << QByteArray();
        QTest::newRow("letters as a number") << QByteArray("abc") << int(Qt::Key_N) << 2 << false << 0 << QByteArray();
        QTest::newRow("name") << QByteArray() << int(Qt::Key_K) << 2 << false << -1 << QByteArray();
        QTest::newRow("name, persons only") << QByteArray() << int(Qt::Key_K) << 1 << false << 0 << QByteArray();
        QTest::newRow("pattern") << QByteArray() << int(Qt::Key_R) << 2 << false << -1 << QByteArray();
        QTest::newRow("Ctrl+Shift is no completion") << QByteArray() << int(Qt::Key_K) << 2 << true << 0
                                                     << QByteArray();
    }
    void completion()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, key);
        QFETCH(int, kinds);
        QFETCH(bool, shift);
        QFETCH(int, expectedTag);
        QFETCH(QByteArray, expectedText);
        // The pattern row drops the first seven bytes of the name, so it matches only if the
        // search looks inside names and not just at their start.
        if (typed.isEmpty())
            typed = key == Qt::Key_N ? QByteArray::number(conf) : key == Qt::Key_R ? confName.mid(7) : confName;
        TFrame1 frame;
        frame.SetConfTypes(TLKConfTypes::fromInt(kinds));
        type(frame, typed);
        ctrl(frame, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        // -1 becomes the conference's full name and number, 4711 becomes the unknown item, and 0
        // leaves the list empty.
        QList<QPair<QString, int>> expected;
        if (expectedTag == -1)
            expected << qMakePair(Platform::fromCp1252(confName), conf);
        else if (expectedTag > 0)
            expected << qMakePair(Platform::fromCp1252(expectedText), expectedTag);
        QCOMPARE(items(frame), expected);
        // Without an item the text must be empty too, so a failed completion of "abc" removes what
        // was typed. With Shift nothing is looked up and the typed text stays, so it is not
        // compared.
        if (!shift)
            QCOMPARE(frame.GetText(), expected.isEmpty() ? QString() : expected[0].first);
        QCOMPARE(prompts->asked().size(), 0);
    }

    // Typed text alone is completed by name when the number is asked for.
    void getConfNoCompletesTypedText()
    {
        TFrame1 frame;
        frame.SetConfTypes(ctConferences);
        type(frame, confName);
        QCOMPARE(frame.GetConfNo(), conf);
        // A name without a match gives 0 and also empties the field.
        type(frame, "no such name at all");
        QCOMPARE(frame.GetConfNo(), 0);
        QCOMPARE(frame.GetText(), QString());
    }

    void dialogKinds()
    {
        TGetNameForm form;
        form.Prepare(QStringLiteral("Pick"), Platform::fromCp1252(confName), ctConferences | ctUsers);
        form.show();
        QVERIFY(form.Showconferences1->isChecked());
        QVERIFY(form.Showusers1->isChecked());
        form.Showconferences1->trigger();
        QCOMPARE(form.Frame11->ConfTypes, TLKConfTypes(ctUsers));
        form.Showusers1->trigger();
        QCOMPARE(form.Frame11->ConfTypes, TLKConfTypes());
        // Looking for neither kind finds nothing, so Ok keeps the dialog open.
        form.OkButtonClick();
        QCOMPARE(form.Tag, 0);
        QVERIFY(form.isVisible());
        // Rejected is also the result a QDialog starts with, so it is the visibility check above
        // that proves the dialog did not close.
        QCOMPARE(form.result(), int(QDialog::Rejected));
        form.Showconferences1->trigger();
        form.Frame11->SetText(Platform::fromCp1252(confName));
        form.OkButtonClick();
        QCOMPARE(form.Tag, conf);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    // Return in the one-line field presses the dialog's Ok.
    void returnPressesOk()
    {
        TGetNameForm form;
        form.Prepare(QStringLiteral("Pick"), Platform::fromCp1252(confName), ctConferences);
        form.show();
        QTest::keyClick(form.Frame11->NameEditList, Qt::Key_Return);
        QCOMPARE(form.Tag, conf);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.Frame11->GetText(), Platform::fromCp1252(confName));
    }

    void getNameDialog_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("expected");
        QTest::newRow("Ok") << true << -2;
        QTest::newRow("Cancel after a completion") << false << -1;
    }
    void getNameDialog()
    {
        QFETCH(bool, ok);
        QFETCH(int, expected);
        // -2 stands for the number of the conference; -1 is the literal value returned on Cancel.
        if (expected == -2)
            expected = conf;
        TGetNameForm *form = TheGetNameForm();
        // GetNameDialog blocks, so the step is queued first and runs inside the dialog's own event
        // loop. The locals captured by reference are still alive there. Completing before the
        // click means that Cancel has a found number at hand and must still return -1.
        QTimer::singleShot(0, form, [&] {
            form->Frame11->NameEditList->Complete(1);
            (ok ? form->OkButton : form->CancelButton)->click();
        });
        const int32_t chosen = GetNameDialog("Write new text", confName, ctConferences);
        QCOMPARE(chosen, expected);
        QCOMPARE(form->windowTitle(), QStringLiteral("Write new text"));
    }

    // A lookup the server does not answer is said to have failed, not left silent; the name
    // dialog stays open with the typed name, and the next try works once the server answers.
    void unansweredLookupIsReported()
    {
        TGetNameForm form;
        form.Prepare(QStringLiteral("Write new text"), QString(), ctConferences);
        form.show();
        type(*form.Frame11, confName);
        {
            // The server stays stopped until this scope ends, so the Ok below has to run into its
            // time limit.
            TestSupport::StoppedServer stopped(fx.server);
            QVERIFY(stopped.stopped());
            form.OkButtonClick();
        }
        QCOMPARE(TakePendingMessage(), QByteArray("!Failed to look up the name\r\nNo answer from the server in time"));
        QVERIFY(form.isVisible());
        // What was typed is kept for the next try.
        QCOMPARE(form.Frame11->GetText(), Platform::fromCp1252(confName));
        // The server may need a moment after it resumes, so the lookup is repeated for up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(form.Frame11->GetConfNo() == conf, 10000);
        QCOMPARE(PendingMessageCount(), 0);
    }

    void memberDialog()
    {
        TConfMemberForm form;
        form.show();
        type(*form.UserFrame, TestSupport::uniqueName("nobody by this name"));
        // Both names are missing here, yet just the user is reported: the user is checked before
        // the conference.
        form.OkButtonClick();
        QCOMPARE(TakePendingMessage(), QByteArray("!Invalid user"));
        QCOMPARE(form.result(), int(QDialog::Rejected));
        form.UserFrame->SetText(QString::number(fx.readerNo));
        ctrl(*form.UserFrame, Qt::Key_N);
        type(*form.ConfFrame, "no conference like this");
        form.OkButtonClick();
        QCOMPARE(TakePendingMessage(), QByteArray("!Invalid conference"));
        // The refused Ok has already stored the user number and keeps the completed item, so the
        // next try needs a new conference name and nothing else.
        QCOMPARE(form.UserNumber, fx.readerNo);
        QCOMPARE(form.UserFrame->NameEditList->Items().size(), 1);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        type(*form.ConfFrame, confName);
        form.OkButtonClick();
        QCOMPARE(form.ConfNumber, conf);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(PendingMessageCount(), 0);
    }

    void passwordDialog()
    {
        TChangePasswordForm form;
        form.show();
        // A caption of its own, not the form's name.
        QCOMPARE(form.windowTitle(), QStringLiteral("Change password"));
        type(*form.NameFrame, TestSupport::uniqueName("nobody by this name"));
        form.OkButtonClick();
        QCOMPARE(TakePendingMessage(), QByteArray("!Invalid user name"));
        QCOMPARE(form.result(), int(QDialog::Rejected));
        // A bare number is not taken as a name; Ctrl+N turns it into an item first, and Ok then
        // accepts with just the name filled in.
        form.NameFrame->SetText(QString::number(fx.readerNo));
        ctrl(*form.NameFrame, Qt::Key_N);
        form.OkButtonClick();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
};

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestNamePicker)
#include "tst_namepicker.moc"
