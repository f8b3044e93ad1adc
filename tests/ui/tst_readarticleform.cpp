// The reading window against a private lyskomd: the conference list with its unread counts,
// reading with the blank key in the reading engine's order with the marks reaching the
// server, the history, a text from another session raising a count by itself, the typed
// key sequences, and the stored layout.
#include "../core/tst_readorder_fixture.h"

#include "ui/reading/articleformviewform.h"
#include "ui/reading/articleviewform.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/reading/readarticleform.h"

#include "core/activity.h"
#include "core/requests.h"
#include "core/dynamicsessioninfo.h"
#include "core/keybindings.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/membershiploading.h"
#include "core/prompts.h"
#include "core/readnextthread.h"
#include "core/subjecttreeasyncthread.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "core/asyncmsgthread.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <array>
#include <map>
#include <set>
#include <thread>

using namespace ReadingTest;

namespace {

// Records what the window hands to the main window and to later windows.
class RecordingHost : public IReadWindowHost {
public:
    // Each call the window makes, in order, with its argument joined on by a blank, as in
    // "JoinConferenceDialog 0". Tests compare the whole list, so they clear it just before the
    // step they look at.
    QList<QByteArray> calls;
    // The latest text given to each panel number. Panel 1 is the one the key sequence tests read;
    // a panel never set yields an empty string, which equals the expected empty panel.
    QMap<int, QString> panels;
    // Event log lines. readWithBlank() takes a line here as the sign that nothing is left to read,
    // so a test that goes on reading clears old lines first.
    QList<QByteArray> log;

    void SetStatusPanel(int panel, const QString &text) override { panels[panel] = text; }
    void Connect() override { calls.append("Connect"); }
    void Disconnect() override { calls.append("Disconnect"); }
    void AddEventLogLine(const QByteArray &line) override { log.append(line); }
    void HideTrayAlert() override { calls.append("HideTrayAlert"); }
    QList<TReadWriteRequest> writeRequests;
    QList<QByteArray> nameInitials; // the initial text of each name dialog
    void OpenWriteWindow(const TReadWriteRequest &request) override
    {
        calls.append("OpenWriteWindow");
        writeRequests.append(request);
    }
    // Answers 0 without showing a dialog, and the window then opens no write window. The caption
    // goes into calls and the initial text into nameInitials, so that both can be compared apart.
    int32_t GetNameDialog(const QByteArray &caption, bool, bool, const QByteArray &initial) override
    {
        calls.append("GetNameDialog " + caption);
        nameInitials.append(initial);
        return 0;
    }
    QByteArray failing; // a command that throws, as a failed request deep inside one could
    void RunCommand(const QByteArray &name, int32_t number) override
    {
        // Recorded before the throw below, so that a failing command still shows up in calls. With
        // failing empty, as it is between tests, a named command does not throw.
        calls.append(name + ' ' + QByteArray::number(number));
        if (name == failing)
            throw LyskomException("Join failed");
    }
};

using Rows = QList<QList<QByteArray>>;

} // namespace

// One window, one server and one set of connections serve the whole run. Qt Test runs the private
// slots in the order they are declared, and unread texts, the history and the stored settings
// carry over from one to the next. A new test therefore has to put back what it changes, and one
// that leaves unread texts behind affects the reading tests after it.
class TestReadArticleForm : public QObject {
    Q_OBJECT
    Fixture fx;
    // Shared with the registration made in initTestCase(), so the tests can read what the window
    // reported while the window goes on using the same object.
    std::shared_ptr<RecordingHost> host;
    // Owned here, while the core is given a plain pointer. The registration must be taken back
    // before this is reset.
    std::unique_ptr<SubjectTreeAsyncThread> scanner;
    std::unique_ptr<TAsyncMsgThread> dispatch;
    // Owned by this class without a smart pointer: made in initTestCase() and deleted in
    // cleanupTestCase() at a chosen point among the other shutdown steps.
    TReadArticleForm *form = nullptr;

    // Asks the server through the admin's session instead of the program's own name lookup, so the
    // expected name does not come from the code under test.
    QByteArray serverName(int conf)
    {
        return VariantToText(TestSupport::request(fx.admin, 78, QByteArray::number(conf))->GetValue("result.name"));
    }

    // The reader's own change, on the program's connection.
    bool setPriority(int conf, int priority)
    {
        // The arguments are the conference, the reader, the new priority and a closing 0. The
        // tests load the memberships again afterwards, before they look at the list.
        return ExecuteRequest(14, QByteArray::number(conf) + ' ' + QByteArray::number(fx.readerNo) + ' '
                                      + QByteArray::number(priority) + " 0");
    }

    // Every key goes where the user's key would: to the focused control inside the window.
    void type(const QByteArray &keys)
    {
        // The focus is looked up again for each character, because handling one key may move it.
        // With the focus nowhere, or outside the window, the key goes to the window itself.
        for (char c : keys) {
            QWidget *target = QApplication::focusWidget();
            if (!form->Contains(target))
                target = form;
            // Blank and Escape get a real key code. Other characters go out as an unknown key and
            // are told apart by the event's text alone.
            const int code = c == ' ' ? Qt::Key_Space : c == 27 ? Qt::Key_Escape : Qt::Key_unknown;
            // The bytes are read as CP1252, so "\xe5" in a test arrives as the single letter
            // a-ring.
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, Platform::fromCp1252(QByteArray(1, c)));
            // sendEvent() returns once the event has been handled, so the event may live on the
            // stack and the characters are handled strictly one after another.
            QApplication::sendEvent(target, &press);
        }
    }

    // True once no read-next worker runs and the window's busy guard is back at 0; false if that
    // takes more than 20 seconds. Both are needed, since a command can keep the window busy
    // without a worker.
    bool idle()
    {
        return Platform::waitLocallyUntil(
            [&] { return TReadNextTextThread::RunningCount() == 0 && form->BusyCount == 0; }, 20000);
    }

    // Blank until a further text is shown (a long view first scrolls); the text, or 0 when
    // nothing more came.
    int readWithBlank()
    {
        // Besides a text number and 0 there are two failure results: -1 when the window did not
        // come to rest, and -2 when a single blank led to more than one text.
        const qsizetype before = form->ShownTexts.size();
        for (int i = 0; i < 40; ++i) {
            type(" ");
            if (!idle())
                return -1;
            // The worker may be gone before its text is on show, so the text gets another 300 ms.
            // When the blank merely scrolled, this wait runs out and the loop sends the next
            // blank.
            Platform::waitLocallyUntil([&] { return form->ShownTexts.size() > before; }, 300);
            if (form->ShownTexts.size() > before)
                return form->ShownTexts.size() == before + 1 ? form->ShownTexts.last() : -2;
            // Checked after the shown texts, so a line left in the log from an earlier reading
            // does not hide a text that did arrive.
            if (!host->log.isEmpty())
                return 0;
        }
        return 0;
    }

    // The mark and read list the server should hold for a set of read local numbers.
    static QPair<int, QList<int>> marksOf(const std::set<int> &read)
    {
        // The mark is the highest number up to which everything is read, and later numbers are
        // listed singly. For {1, 2, 3, 5, 7} the loop stops at 3 and the list becomes 5, 7. An
        // empty set gives mark 0 and an empty list. The set iterates in ascending order, which
        // gives the list a fixed order to compare.
        int mark = 0;
        while (read.count(mark + 1))
            ++mark;
        QList<int> above;
        for (int n : read) {
            if (n > mark)
                above.append(n);
        }
        return {mark, above};
    }

    Rows rowsNow()
    {
        return form->ConferenceRows();
    }

private slots:
    void initTestCase()
    {
        // The core comes first and the fixture's server after it; cleanupTestCase() takes them
        // down in the opposite order.
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        host = std::make_shared<RecordingHost>();
        // Registered before the window is created, so that it has a host from its first call on.
        RegisterReadWindowHost(host);
        form = CreateReadArticleForm();
        RegisterReadingWindowFor(form);
        form->resize(1000, 800);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        // type() follows the application's focus widget, and there is none until the window is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->ApplySettings();
        scanner = std::make_unique<SubjectTreeAsyncThread>();
        Core::RegisterSubjectScanner(scanner.get());
        scanner->ResumeScan();
        dispatch = std::make_unique<TAsyncMsgThread>();
        // The dispatcher must have registered itself before dispatching is turned on, and messages
        // are asked for last, so that the first one to arrive finds it running.
        QVERIFY(dispatch->WaitRegistered(5000));
        dispatch->SetDispatching(true);
        AcceptAsync({15});
    }

    void cleanupTestCase()
    {
        // Empty when initTestCase() failed before making it. Resetting an empty pointer and
        // deleting a null window are harmless, so the remaining steps need no such test.
        if (dispatch) {
            dispatch->SetDispatching(false);
            dispatch->Terminate();
            Platform::waitLocally(dispatch.get(), 5000);
            dispatch.reset();
        }
        // Read-next workers use the window's reading position, so they are stopped while the
        // window still exists.
        TReadNextTextThread::StopAll(5000);
        // The core must let go of its plain pointer before the scanner behind it is destroyed.
        Core::RegisterSubjectScanner(nullptr);
        scanner.reset();
        // Delivers messages already posted to the window while it is still there to receive them.
        QCoreApplication::processEvents();
        delete form;
        Core::RegisterReadingWindow(nullptr);
        RegisterReadWindowHost(nullptr);
        // The core closes down while the server is still up; the server is stopped as the very
        // last step.
        FinalizeCoreModule();
        fx.server.stop();
    }

    void readingThroughTheList()
    {
        const int a = fx.conference("Alpha");
        const int b = fx.conference("Beta");
        const int c = fx.conference("Gamma");
        // Gamma is left at the 100 it was created with, so the three conferences have distinct
        // priorities and a fixed reading order: Alpha, Beta, Gamma.
        QVERIFY(setPriority(a, 200));
        QVERIFY(setPriority(b, 150));
        // In the link pairs, 0 names a recipient conference and 2 the text commented on. The texts
        // are made in an order that differs from the reading order: the reply c2 comes after r2
        // here but is read before it.
        const int r1 = fx.text("Root one\nbody", {{0, a}});
        const int c1 = fx.text("Re one\nbody", {{0, a}, {2, r1}});
        const int r2 = fx.text("Root two\nbody", {{0, a}});
        const int c2 = fx.text("Re re\nbody", {{0, a}, {2, c1}});
        const int c3 = fx.text("Re one again\nbody", {{0, a}, {2, r1}});
        const int b1 = fx.text("Bee\nbody", {{0, b}});
        const int bc = fx.text("Both\nbody", {{0, b}, {0, c}});
        const int b2 = fx.text("Re bee\nbody", {{0, b}, {2, b1}});
        const int k1 = fx.text("Sea\nbody", {{0, c}});
        QVERIFY(fx.loadMemberships());
        // Posted, not called: the list is rebuilt when the event loop gets to it, which is why the
        // rows are compared with a retrying check.
        Platform::postWindowMessage(form, WM_UPDATECONFLIST);

        const QByteArray na = serverName(a), nb = serverName(b), nc = serverName(c);
        // The text sent to both Beta and Gamma counts in each of them. Beta has b1, bc and b2,
        // Gamma has bc and k1, and the caption's 10 is 5 + 3 + 2 although there are just nine
        // texts.
        QTRY_COMPARE(rowsNow(), (Rows{{QByteArray::number(a), na, "200", "5"},
                                      {QByteArray::number(b), nb, "150", "3"},
                                      {QByteArray::number(c), nc, "100", "2"}}));
        QCOMPARE(form->UnreadColumnCaption(), QByteArray("10 Unread"));
        QCOMPARE(form->CurrentConference(), a);
        // A second click on the sort column reverses the order, a third restores it.
        form->ConfListColumnClick(2);
        QCOMPARE(form->ConferenceItemCaptions(),
                 (QList<QByteArray>{QByteArray::number(c), QByteArray::number(b), QByteArray::number(a)}));
        // Sorting moves the rows but must not move the selection, since the selected conference is
        // the one being read.
        QCOMPARE(form->CurrentConference(), a);
        form->ConfListColumnClick(2);
        QCOMPARE(form->ConferenceItemCaptions(),
                 (QList<QByteArray>{QByteArray::number(a), QByteArray::number(b), QByteArray::number(c)}));

        // The scanner fills the tree of the selected conference in reading order.
        QByteArray author;
        GetConfNameOrUnknown(fx.authorNo, author);
        // Builds one expected line: two blanks for each level, then the author and the text
        // number. Subject lines stand at level 0 and root texts at level 1.
        auto node = [&](int depth, int textNo) { return QByteArray(depth * 2, ' ') + author + " #" + QByteArray::number(textNo); };
        // The scanner works on its own thread, hence the long wait. A comment hangs below the text
        // it comments on and gets no subject line of its own, so "Re one" and "Re re" do not
        // appear.
        QTRY_COMPARE_WITH_TIMEOUT(form->SubjectTreeLines(),
                                  (QList<QByteArray>{"Root one", node(1, r1), node(2, c1), node(3, c2), node(2, c3),
                                                     "Root two", node(1, r2)}),
                                  10000);

        // Conferences go by priority and each comment tree is read depth first. So c2, a reply to
        // c1, precedes c3, and b2 precedes bc although it was created later. Reading bc in Beta
        // marks it in Gamma too, which leaves just k1 there.
        const QList<int> order{r1, c1, c2, c3, r2, b1, b2, bc, k1};
        // The first conference listed for a text is the one it is read in; the loop takes it as
        // the current conference. The others merely have their counts lowered.
        std::map<int, QList<int>> confsOf{{r1, {a}}, {c1, {a}}, {r2, {a}}, {c2, {a}}, {c3, {a}},
                                          {b1, {b}}, {b2, {b}}, {bc, {b, c}}, {k1, {c}}};
        std::map<int, int> unread{{a, 5}, {b, 3}, {c, 2}};
        const std::map<int, int> priority{{a, 200}, {b, 150}, {c, 100}};
        const std::map<int, QByteArray> names{{a, na}, {b, nb}, {c, nc}};
        std::map<int, std::set<int>> readLocal;
        for (const int expected : order) {
            const int shown = readWithBlank();
            QCOMPARE(shown, expected);
            QCOMPARE(form->History.last(), expected);
            const int current = confsOf[expected].first();
            for (int conf : confsOf[expected]) {
                --unread[conf];
                // Marks are kept in each conference's own numbering, so the global text number is
                // translated for every recipient.
                readLocal[conf].insert(fx.localNo(conf, expected));
            }
            Rows expectedRows;
            for (int conf : {a, b, c}) {
                // A conference with nothing unread leaves the list, unless it is the current one.
                // After r2 Alpha stays with 0; once b1 is shown Beta is current and Alpha's row is
                // gone.
                if (unread[conf] > 0 || conf == current)
                    expectedRows.append({QByteArray::number(conf), names.at(conf),
                                         QByteArray::number(priority.at(conf)), QByteArray::number(unread[conf])});
            }
            QTRY_COMPARE(rowsNow(), expectedRows);
            // Sends the collected read marks now, so that the server's answer below already
            // includes the text just read.
            FlushReadMarks(true);
            for (int conf : {a, b, c})
                QCOMPARE(fx.serverMarks(conf), marksOf(readLocal[conf]));
        }
        // With everything read, a blank brings no text but one line in the event log, and the
        // history stays as it was.
        QCOMPARE(readWithBlank(), 0);
        QCOMPARE(host->log.size(), 1);
        QVERIFY(host->log.first().startsWith("The time is now "));
        QCOMPARE(form->History, order);
        QCOMPARE(form->HistoryIndex, 8);

        // Back and forward walk the history, by their keys.
        form->ShownTexts.clear();
        QTest::keyClick(form, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(form, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(form, Qt::Key_Right, Qt::AltModifier);
        // The walk starts at index 8. Two steps back show index 7, bc, and index 6, b2; one step
        // forward shows bc again. Walking moves the index without adding to the history.
        QTRY_COMPARE(form->ShownTexts, (QList<int>{bc, b2, bc}));
        QCOMPARE(form->HistoryIndex, 7);
        QCOMPARE(form->History, order);

        // A text from another session raises its conference's count with no action here.
        const int k2 = fx.text("Sea again\nbody", {{0, c}});
        QVERIFY(k2 > 0);
        // Gamma is the one row left: it has an unread text again, and the other two have none and
        // are not current.
        QTRY_COMPARE_WITH_TIMEOUT(rowsNow(), (Rows{{QByteArray::number(c), nc, "100", "1"}}), 10000);
        QCOMPARE(form->UnreadColumnCaption(), QByteArray("1 Unread"));
        QCOMPARE(readWithBlank(), k2);
        // The row remains at 0 because its conference is the current one.
        QTRY_COMPARE(rowsNow(), (Rows{{QByteArray::number(c), nc, "100", "0"}}));
    }

    void twoTextsInARowAreEachShown()
    {
        const int conf = fx.conference("Row");
        const int t1 = fx.text("First of two\nbody", {{0, conf}});
        const int t2 = fx.text("Second of two\nbody", {{0, conf}});
        form->ShownTexts.clear();
        // The second request is made before the first text has been shown. Both must still come on
        // show, in this order; the later one must not replace the earlier.
        form->ShowText(t1, true);
        form->ShowText(t2, true);
        QTRY_COMPARE(form->ShownTexts, (QList<int>{t1, t2}));
        QCOMPARE(form->History.mid(form->History.size() - 2), (QList<int>{t1, t2}));
        QCOMPARE(form->ReadStatus.CurrentText, t2);
    }

    // A read-next worker has claimed the position and moved it to a text and a conference
    // the window does not show yet: comment, personal reply, footnote and new text (typed,
    // so through the key commands) take the text and the conference the user sees.
    void commandsActOnTheShownText()
    {
        // An empty mapping brings back the default keys, which this test types. The window takes
        // it up when its settings are applied.
        ServerConfiguration->WriteString("Keymapping2", "");
        form->ApplySettings();
        const int conf = fx.conference("Seen");
        const int other = fx.conference("Searched");
        // By the reader, so that a footnote is allowed.
        const int seen = fx.text("Seen text\nbody", {{0, conf}}, GetCommunication());
        const int claimed = fx.text("Claimed text\nbody", {{0, other}}, GetCommunication());
        QVERIFY(seen > 0 && claimed > 0);
        QVERIFY(fx.loadMemberships());
        form->UpdateConferenceList();
        form->GoToConference(conf);
        QCOMPARE(form->CurrentConference(), conf);
        form->ShowText(seen, true);
        QTRY_COMPARE(form->ViewedText, seen);

        // Atomic because the worker thread and the test thread both use them. claimedNow says that
        // the position really has moved, and letGo ends the worker's loop.
        std::atomic<bool> claimedNow{false}, letGo{false};
        // It goes on moving the position while it searches, as a worker does.
        std::thread worker([&] {
            // If the claim is refused, claimedNow stays false and the check after the guard fails
            // instead of testing an unclaimed position.
            if (!form->ReadStatus.Claim())
                return;
            while (!letGo) {
                form->ReadStatus.CurrentConf = other;
                form->ReadStatus.SetCurrentText(claimed);
                claimedNow = true;
                QThread::msleep(1);
            }
            form->ReadStatus.Release();
        });
        // A failing check returns from the test at once, and destroying a thread that has not been
        // joined ends the whole process. The guard is declared after the thread, so it runs before
        // the thread's destructor on each way out.
        auto release = qScopeGuard([&] {
            letGo = true;
            worker.join();
        });
        QTRY_VERIFY(claimedNow.load());
        host->writeRequests.clear();
        host->nameInitials.clear();
        // Four commands in a row: comment, personal reply, footnote and new text. The first three
        // open a write window each; the last asks for a conference name, gets 0 and opens none.
        type("kpfi");

        QByteArray confName;
        GetConfNameOrUnknown(conf, confName);
        TReadWriteRequest comment;
        comment.recipients = {conf};
        comment.commentTo = seen;
        comment.initialSubject = "Seen text";
        comment.focusBody = true;
        TReadWriteRequest reply = comment;
        // The reader also wrote the text being answered, and the number is expected twice: the
        // list is compared as it stands, duplicates included.
        reply.recipients = {fx.readerNo, fx.readerNo};
        TReadWriteRequest footnote = comment;
        footnote.commentTo = 0;
        footnote.footnoteTo = seen;
        QCOMPARE(host->writeRequests.size(), 3);
        QCOMPARE(host->writeRequests[0], comment);
        QCOMPARE(host->writeRequests[1], reply);
        QCOMPARE(host->writeRequests[2], footnote);
        // The dialog starts with the name of the conference on show, not the one the worker keeps
        // setting.
        QCOMPARE(host->nameInitials, QList<QByteArray>{confName});
        QCOMPARE(form->KeySequence, QByteArray());
    }

    // After each text it shows, the read-next worker tells the server what the user does:
    // reading while the conference holds more, waiting once it holds no more.
    void activityAfterShownText()
    {
        ServerConfiguration->WriteString("Activity-read", "Reading on");
        ServerConfiguration->WriteString("Activity-wait", "Waiting now");
        // Later tests share the same configuration, so the two texts are emptied again even when a
        // check fails.
        auto restore = qScopeGuard([] {
            ServerConfiguration->WriteString("Activity-read", "");
            ServerConfiguration->WriteString("Activity-wait", "");
        });
        // A line left from an earlier reading would make readWithBlank() give up after the first
        // blank that just scrolls.
        host->log.clear();
        Core::ResetLastActivity();
        const int conf = fx.conference("Busy");
        const int t1 = fx.text("Busy one\nbody", {{0, conf}});
        const int t2 = fx.text("Busy two\nbody", {{0, conf}});
        QVERIFY(fx.loadMemberships());
        Platform::postWindowMessage(form, WM_UPDATECONFLIST);
        QTRY_VERIFY(form->ConferenceItemCaptions().contains(QByteArray::number(conf)));
        // What the reader's sessions are doing, as the server tells another session.
        const auto doing = [&] {
            // Asked through the admin's session, so this is the server's view. The reader may have
            // more than one session, so the texts of all that belong to that person are collected.
            QList<QByteArray> texts;
            const ILKCollectionPtr reply = TestSupport::request(fx.admin, 83, Core::WhoIsOnDynamicArguments(true, true, 0));
            for (const DynamicSessionInfo &info : ReadDynamicSessions(reply)) {
                if (info.Person == fx.readerNo)
                    texts.append(info.WhatAmIDoing);
            }
            return texts;
        };
        // Texts other tests left unread may come first.
        int shown = 0;
        // At most ten texts are read on the way to t1. The loop also ends on 0 or a negative
        // result, and the comparison after it then fails with that value.
        for (int i = 0; i < 10 && shown != t1; ++i) {
            shown = readWithBlank();
            if (shown <= 0)
                break;
        }
        QCOMPARE(shown, t1);
        // After t1 the conference still holds t2, so the state is reading. After t2 it holds
        // nothing more and the state turns to waiting.
        QTRY_VERIFY(doing().contains("Reading on"));
        QCOMPARE(readWithBlank(), t2);
        QTRY_VERIFY(doing().contains("Waiting now"));
        QVERIFY(!doing().contains("Reading on"));
    }

    void readConfirmation()
    {
        const int conf = fx.conference("Receipts");
        // Written out as a raw request because the text needs an aux item. The last list holds
        // that one item, of tag 6, which receipts() finds again under the author's number.
        // hollerith() writes the text with its length in front, as the protocol wants strings.
        const ILKTransactionPtr created = TestSupport::execute(
            fx.author, 86, hollerith("Please confirm\nbody") + " 1 { 0 " + QByteArray::number(conf) + " } 1 { 6 00000000 0 0H }");
        QVERIFY(!created->Failed());
        const int textNo = VariantToInt(created->GetResponse()->GetValue("result"));
        // The new-text message brings the status first; a late one would put the status from
        // before the receipt back into the cache.
        QTRY_VERIFY(HasTextStat(textNo));
        // The answer is laid down in advance, so the question does not stop the test, and every
        // question is kept for comparison. The former prompts go back in at the end of the test.
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptResult::Yes);
        const std::shared_ptr<Core::IPrompts> previous = Core::SetPrompts(prompts);

        form->ShowText(textNo, true);
        QTRY_COMPARE(prompts->asked().size(), 1);
        QByteArray author;
        GetConfNameOrUnknown(fx.authorNo, author);
        QCOMPARE(prompts->asked().first().text, "User [" + QByteArray::number(fx.authorNo) + "] " + author
                                                    + " wants read confirmation on this text\r\nConfirm?");
        QCOMPARE(prompts->asked().first().buttons, Core::PromptButtons::YesNo);

        // The receipt reaches the server as an aux item of tag 7 by the reader.
        auto receipts = [&] {
            // Reads the status anew from the server rather than from the program's cache, so a
            // receipt that was merely noted locally would not pass.
            TextStatType status;
            DecodeTextStat(status, TestSupport::request(fx.admin, 90, QByteArray::number(textNo))->GetNode("result"));
            QList<QPair<int, int>> items;
            for (int i = 0; i < status.AuxItemCount(); ++i)
                items.append({status.AuxItem(i)->Tag, status.AuxItem(i)->Creator});
            return items;
        };
        QTRY_COMPARE(receipts(), (QList<QPair<int, int>>{{6, fx.authorNo}, {7, fx.readerNo}}));
        // Shown again, the text does not ask again.
        form->ShownTexts.clear();
        form->ShowText(textNo, true);
        QTRY_COMPARE(form->ShownTexts, QList<int>{textNo});
        // Still one question: the reader's receipt is now part of the status, and that is enough
        // to keep the window from asking again.
        QCOMPARE(prompts->asked().size(), 1);

        // A refused receipt is a box, and the connection stays.
        Platform::postWindowMessage(form, WM_CONFIRMREAD, 99999);
        QTRY_COMPARE(prompts->asked().size(), 2);
        QCOMPARE(prompts->asked().last().text, QByteArray("Failed to add receipt confirmation"));
        QVERIFY(GetCommunication()->IsConnected());
        QVERIFY(!host->calls.contains("Disconnect"));
        Core::SetPrompts(previous);
    }

    void subjectTreeNodes()
    {
        // A window of its own that is never shown. Its tree is fed by hand, so the scanner and the
        // texts of other tests play no part.
        TReadArticleForm tree;
        // Builds a status with just an author and links. Kind 2 becomes a comment link and any
        // other kind a footnote link; the data below uses 4 for that.
        auto stat = [&](const QList<QPair<int, int>> &links) {
            auto status = std::make_shared<TextStatType>();
            status->mAuthor = fx.authorNo;
            for (const auto &[kind, number] : links) {
                std::unique_ptr<TMiscInfoGText> link;
                if (kind == 2)
                    link = std::make_unique<TMiscInfoCommTo>();
                else
                    link = std::make_unique<TMiscInfoFootTo>();
                link->mTextNo = number;
                status->AddMiscInfo(std::move(link));
            }
            return status;
        };
        auto text = [](int n, const QByteArray &subject) { return std::make_shared<TLyskomText>(n, subject + "\nbody"); };
        const QByteArray s60(60, 's');
        const QByteArray s61(61, 't');
        // Subjects are compared with case: "Re" and "re" get separate subject lines, while 103
        // joins 101 under the first.
        tree.AddToSubjectTree(101, stat({}), text(101, "Re"));
        tree.AddToSubjectTree(102, stat({}), text(102, "re"));
        tree.AddToSubjectTree(103, stat({}), text(103, "Re"));
        // Placed by its link, not by its subject: it goes below 101, and "other" never becomes a
        // subject line.
        tree.AddToSubjectTree(104, stat({{2, 101}}), text(104, "other"));
        // Linked to two texts that are both in the tree, so it gets a node below each of them.
        tree.AddToSubjectTree(105, stat({{2, 104}, {4, 102}}), text(105, "both"));
        // 60 characters are the longest subject shown whole. At 61 the line is cut to 57
        // characters and three dots, which makes 60 again.
        tree.AddToSubjectTree(106, stat({}), text(106, s60));
        tree.AddToSubjectTree(107, stat({}), text(107, s61));
        // The text it comments on is not in the tree, so it is placed like a root, under its own
        // subject.
        tree.AddToSubjectTree(108, stat({{2, 99999}}), text(108, "Re"));
        // Without a status, or without a text as in the next call, nothing is added: neither
        // number appears in the expected lines.
        tree.AddToSubjectTree(109, nullptr, text(109, "no status"));
        tree.AddToSubjectTree(110, stat({}), nullptr);
        QByteArray a;
        GetConfNameOrUnknown(fx.authorNo, a);
        QCOMPARE(tree.SubjectTreeLines(),
                 (QList<QByteArray>{"Re", "  " + a + " #101", "    " + a + " #104", "      " + a + " #105",
                                    "  " + a + " #103", "  " + a + " #108", "re", "  " + a + " #102",
                                    "    " + a + " #105", s60, "  " + a + " #106", QByteArray(57, 't') + "...",
                                    "  " + a + " #107"}));
        // A text shown twice is found at its first node.
        tree.SelectTextNode(105);
        // 105 stands below both 104 and 102. The node below 104 comes first in the tree, so that
        // one is selected.
        QCOMPARE(tree.SubjectTreeView->currentItem()->parent()->data(0, Qt::UserRole).toInt(), 104);
        tree.ClearSubjectTree();
        QCOMPARE(tree.SubjectTreeLines(), QList<QByteArray>());
        tree.SelectTextNode(105);
        QCOMPARE(tree.SubjectTreeView->currentItem(), nullptr);
    }

    void historyEdges()
    {
        TReadArticleForm window;
        // With an empty history both directions do nothing, and the index stays at -1, the value
        // for no entry.
        window.ViewPrevText();
        window.ViewNextText();
        QCOMPARE(window.HistoryIndex, -1);
        QCoreApplication::processEvents();
        QCOMPARE(window.ShownTexts, QList<int>());
        const int conf = fx.conference("History");
        QList<int> texts;
        for (int i = 0; i < 5; ++i)
            texts.append(fx.text("History " + QByteArray::number(i) + "\nbody", {{0, conf}}));
        for (int t : texts)
            window.ShowText(t, true);
        for (int i = 0; i < 3; ++i)
            window.ViewPrevText();
        // Five texts put the index at 4, and three steps back bring it to 1. The menus hold
        // history indexes: 0 lies before it, and 2, 3 and 4 lie after it.
        QCOMPARE(window.HistoryIndex, 1);
        QCOMPARE(window.PrevMenuEntries(), QList<int>{0});
        QCOMPARE(window.NextMenuEntries(), (QList<int>{2, 3, 4}));
        // A new text goes to the end; the newer entries stay.
        const int extra = fx.text("History extra\nbody", {{0, conf}});
        // Asked for while the index is 1, the text is still added at the end, and the index jumps
        // there, to 5.
        window.ShowText(extra, true);
        QCOMPARE(window.History, texts + QList<int>{extra});
        QCOMPARE(window.HistoryIndex, 5);
        window.ViewNextText();
        window.ViewPrevText();
        window.HistoryItemClick(0);
        window.ViewPrevText();
        // Five texts, three steps back, the extra text and the four steps above make 13. Stepping
        // past either end shows the end text again, which is why extra and texts[0] each appear
        // twice in a row.
        QTRY_COMPARE(window.ShownTexts.size(), 13);
        QCOMPARE(window.ShownTexts.mid(5),
                 (QList<int>{texts[3], texts[2], texts[1], extra, extra, texts[4], texts[0], texts[0]}));
        // Number 0 empties the current text but is not entered in the history, which keeps its six
        // entries.
        window.ShowText(0, true);
        QCOMPARE(window.ReadStatus.CurrentText, 0);
        QCOMPARE(window.History.size(), 6);
    }

    void connectDropDown()
    {
        TLyskomRegistryConfiguration store;
        // A profile is offered when it has a user name and its saved password flag is exactly "1".
        // That leaves out b2 for the name, and c3 and e5 for the flag.
        const QList<std::array<QByteArray, 3>> configurations{
            {"a1", "user", "1"}, {"b2", "", "1"}, {"c3", "user", "0"}, {"d&4", "other", "1"}, {"e5", "user", "yes"}};
        for (const auto &[name, user, save] : configurations) {
            store.SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(name));
            store.WriteString("User", user);
            store.WriteString("SavePwd", save);
        }
        // The ampersand, which Qt menus use to mark a shortcut letter, must come back as part of
        // the plain name.
        QCOMPARE(form->ConnectMenuCaptions(), (QList<QByteArray>{"a1", "d&4"}));
        form->ConnectItemClick("d&4");
        QCOMPARE(AutoLogonProfile, QStringLiteral("d&4"));
        QVERIFY(AutoLogon);
        // These two are global, so they are reset here and the chosen profile does not carry over
        // into later tests.
        AutoLogon = false;
        AutoLogonProfile.clear();
        for (const auto &c : configurations)
            store.DeleteConfiguration(c[0]);
        QCOMPARE(form->ConnectMenuCaptions(), QList<QByteArray>());
    }

    void pinningMovesTheWindow()
    {
        QMdiArea area;
        area.resize(800, 600);
        area.show();
        // Handed to the area's subwindow, which owns it while pinned. The test ends with the
        // window pinned, so the area deletes it on the way out.
        auto *window = new TReadArticleForm;
        area.addSubWindow(window)->show();
        // Moving the window may pause the scanner for a while. The count must be back at this
        // value after each move, or the scanner would stay paused.
        const int pauses = scanner->PauseCount();
        window->PinReadForm();
        QVERIFY(window->isWindow());
        QVERIFY(!window->IsPinned());
        QVERIFY(!window->Action("PinReadFormAction")->isChecked());
        QCOMPARE(scanner->PauseCount(), pauses);
        // The emptied subwindow disappears from the area later, through the event loop, so this
        // check retries.
        QTRY_COMPARE(area.subWindowList().size(), 0);
        window->PinReadForm();
        QVERIFY(window->IsPinned());
        QVERIFY(window->Action("PinReadFormAction")->isChecked());
        QCOMPARE(area.subWindowList().size(), 1);
        // The very same window object is moved in and out, so its state goes with it.
        QCOMPARE(area.subWindowList().first()->widget(), window);
        QCOMPARE(scanner->PauseCount(), pauses);
    }

    // Saved as the platform's own text, UTF-8, ending where the text ends: the classic
    // view's empty lines below its log are left out.
    void savingTheShownText()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("text.txt"));
        // A file that cannot be opened gives a text that matches no expected content, so the
        // comparison fails with a readable reason.
        auto saved = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        };
        const int conf = fx.conference("Saving");
        // The text is stored as CP1252 bytes. In the saved UTF-8 file "\xe5" becomes the two bytes
        // c3 a5, and "\x80", the euro sign, becomes e2 82 ac.
        const int t = fx.text("R\xe4ksm\xf6rg\xe5s\nBody \xe5\xe4\xf6 \x80 5\nlast line", {{0, conf}});
        const qsizetype shown = form->ShownTexts.size();
        form->ShowText(t, true);
        QTRY_COMPARE(form->ShownTexts.size(), shown + 1);
        // An empty result means success; a failure returns a message. The last check of this test
        // relies on that with a folder that does not exist.
        QCOMPARE(form->SaveTextToFile(path), QString());
        // In this view the subject is shown apart from the body, and the file gets the body alone.
        // The classic view tested next saves its header lines and closing number line as well.
        QCOMPARE(saved(), QByteArray("Body \xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x82\xac 5\nlast line\n"));

        RegistryConfiguration->WriteString("ReadingViewStyle", "1");
        form->ApplySettings();
        // Shown again because the changed style replaces the view, and the new one has to receive
        // the text before it can be saved.
        form->ShowText(t, true);
        QTRY_COMPARE(form->ShownTexts.size(), shown + 2);
        QCOMPARE(form->SaveTextToFile(path), QString());
        const QByteArray classic = saved();
        const QByteArray end = "Body \xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x82\xac 5\nlast line\n--- " + QByteArray::number(t) + " ---\n";
        QVERIFY2(classic.endsWith(end), classic.right(200).constData());
        QVERIFY(classic.contains("Subject: R\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s\n"));
        RegistryConfiguration->WriteString("ReadingViewStyle", "0");
        form->ApplySettings();
        QVERIFY(!form->SaveTextToFile(dir.filePath(QStringLiteral("missing/text.txt"))).isEmpty());
    }

    // The conference list's Copy and Copy list give what every other list's do: the
    // caption line as shown, rows after CR LF, no line end after the last.
    void copyingTheList()
    {
        // Every membership, read or not.
        form->Action("ShowEntireMembership")->trigger();
        const Rows rows = rowsNow();
        // The single row copy below takes the row at index 1, so there must be at least two.
        QVERIFY(rows.size() >= 2);
        QByteArray all = "Nr\tName\tPriority\t" + form->UnreadColumnCaption();
        QVERIFY(all.endsWith(" Unread"));
        for (const QList<QByteArray> &row : rows)
            all += "\r\n" + row.join('\t');
        form->Action("ConfCopyList")->trigger();
        QCOMPARE(Platform::toCp1252(QApplication::clipboard()->text()), all);

        // The general copy action works on the control that has the focus, so the list must really
        // hold it before the action is triggered.
        form->ConfListDock->activateWindow();
        form->ConfListView->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->ConfListView));
        form->SelectConferenceItem(1);
        form->Action("ClipboardCopyAction")->trigger();
        QCOMPARE(Platform::toCp1252(QApplication::clipboard()->text()), rows.at(1).join('\t'));
        // The action is a switch: the second trigger brings back the list without the read
        // memberships.
        form->Action("ShowEntireMembership")->trigger();
        form->FocusMainView();
    }

    // The list and the tree stand in docks across the top; the list can stand free, keeps
    // taking the key sequences there, and docks back.
    void dockingTheLists()
    {
        for (QDockWidget *dock : {form->ConfListDock, form->SubjectTreeDock}) {
            QCOMPARE(form->dockWidgetArea(dock), Qt::TopDockWidgetArea);
            QCOMPARE(dock->allowedAreas(), Qt::TopDockWidgetArea);
            QVERIFY(dock->features() & QDockWidget::DockWidgetFloatable);
            QVERIFY(!(dock->features() & QDockWidget::DockWidgetClosable));
        }
        QCOMPARE(form->ConfListDock->widget(), static_cast<QWidget *>(form->ConfListView));
        QCOMPARE(form->SubjectTreeDock->widget(), static_cast<QWidget *>(form->SubjectTreeView));

        form->ConfListDock->setFloating(true);
        // A floating dock is a top-level window of its own. type() still sends keys to the list
        // there, because the form's Contains() counts the dock as its own.
        QVERIFY(form->ConfListView->window() != form->window());
        form->ConfListDock->activateWindow();
        form->ConfListView->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->ConfListView));
        // A-ring starts several commands and is none by itself, so it must stay waiting in the
        // sequence until Escape drops it.
        type("\xe5");
        QCOMPARE(form->KeySequence, QByteArray("\xe5"));
        type("\x1b");
        QCOMPARE(form->KeySequence, QByteArray());

        form->ConfListDock->setFloating(false);
        QCOMPARE(form->ConfListView->window(), form->window());
        QCOMPARE(form->dockWidgetArea(form->ConfListDock), Qt::TopDockWidgetArea);
        form->ShowSubjectTree(false);
        QVERIFY(form->SubjectTreeDock->isHidden());
        form->ShowSubjectTree(true);
        QVERIFY(!form->SubjectTreeDock->isHidden());
        form->activateWindow();
        // Gives the focus back to the main view, where the following tests expect their keys to
        // go.
        form->FocusMainView();
    }

    // The tree names the text shown: its node, or none while it has none.
    void subjectTreeFollowsTheShownText()
    {
        const int conf = fx.conference("Tree follows");
        const int a = fx.text("Apples\nbody", {{0, conf}});
        const int b = fx.text("Pears\nbody", {{0, conf}});
        // The tree is built by hand here: no scan may rebuild it meanwhile (one of the shown
        // conference clears it first), nor a scan's hand-over still on its way.
        QVERIFY(Core::PauseSubjectScanner());
        // Lets a result the scanner has already handed over arrive now, so that the clearing below
        // removes it.
        QCoreApplication::processEvents();
        form->ClearSubjectTree();
        form->AddToSubjectTree(a, GetTextStat(a), GetText(a));
        const qsizetype shown = form->ShownTexts.size();
        // The number of the selected node, or 0 when nothing is selected.
        auto current = [&] {
            const QTreeWidgetItem *item = form->SubjectTreeView->currentItem();
            return item ? item->data(0, Qt::UserRole).toInt() : 0;
        };
        form->ShowText(a, true);
        QTRY_COMPARE(form->ShownTexts.size(), shown + 1);
        QCOMPARE(current(), a);
        form->ShowText(b, true);
        QTRY_COMPARE(form->ShownTexts.size(), shown + 2);
        // b has no node yet. The old selection must go, or the tree would still point at a text
        // that is no longer shown.
        QCOMPARE(current(), 0);
        QVERIFY(form->SubjectTreeView->selectedItems().isEmpty());
        // Its node comes later: selected then.
        form->AddToSubjectTree(b, GetTextStat(b), GetText(b));
        QCOMPARE(current(), b);
        scanner->ResumeScan();
    }

    void failingCommands()
    {
        host->failing = "JoinConferenceDialog";
        host->calls.clear();
        ServerConfiguration->WriteString("Keymapping2", "");
        form->ApplySettings();
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        const std::shared_ptr<Core::IPrompts> previous = Core::SetPrompts(prompts);

        // From a key: the sequence ends and the connection is closed.
        type("m");
        // The command is recorded first and then throws, and the key handler answers by closing
        // the connection.
        QCOMPARE(host->calls, (QList<QByteArray>{"JoinConferenceDialog 0", "Disconnect"}));
        QCOMPARE(form->KeySequence, QByteArray());
        QCOMPARE(host->panels.value(1), QString());

        // From the menu: reported, the busy guard given back, the connection kept.
        host->calls.clear();
        form->Action("Joinconference1")->trigger();
        QCOMPARE(host->calls, QList<QByteArray>{"JoinConferenceDialog 0"});
        QCOMPARE(form->BusyCount, 0);
        // The list of questions covers both parts of the test, so a single entry also shows that
        // the failure from the key opened no box.
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked().first().text, QByteArray("Join failed"));
        Core::SetPrompts(previous);
        host->failing.clear();
    }

    void keySequences_data()
    {
        // The columns are the stored mapping, the keys typed, the texts then shown, the calls made
        // to the host, the unread count left out of three, and the prefix still waiting in panel
        // 1.
        QTest::addColumn<QByteArray>("keymapping");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QList<QByteArray>>("shown");
        QTest::addColumn<QList<QByteArray>>("calls");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("panel");

        const QList<QByteArray> none;
        QTest::newRow("blank reads next") << QByteArray() << QByteArray(" ") << QList<QByteArray>{"x1"}
                                          << QList<QByteArray>{"HideTrayAlert"} << 2 << QString();
        // The window starts out showing x3, whose parent is x2 and whose root is x1. Jumping to
        // either leaves all three unread, unlike the blank, which marks what it reads.
        QTest::newRow("a-ring k reads the commented text")
            << QByteArray() << QByteArray("\xe5k") << QList<QByteArray>{"x2"} << none << 3 << QString();
        QTest::newRow("a-ring r reads the root") << QByteArray() << QByteArray("\xe5r") << QList<QByteArray>{"x1"}
                                               << none << 3 << QString();
        // Nothing is shown, yet the count falls from 3 to 2: the command marks texts without
        // displaying them.
        QTest::newRow("h skips the comments") << QByteArray() << QByteArray("h") << none << none << 2 << QString();
        // The mapping is a list of strings with their lengths in front: "qw", two characters, is
        // bound to "writetext", nine characters.
        QTest::newRow("user binding") << QByteArray("2Hqw9Hwritetext") << QByteArray("qw") << none
                                      << QList<QByteArray>{"GetNameDialog Write new text"} << 3 << QString();
        QTest::newRow("prefix waits") << QByteArray("2Hqw9Hwritetext") << QByteArray("q") << none << none << 3
                                      << QStringLiteral("q");
        QTest::newRow("prefix then escape") << QByteArray() << QByteArray("\xe5\x1b") << none << none << 3 << QString();
        QTest::newRow("unknown continuation") << QByteArray() << QByteArray("\xe5x") << none << none << 3 << QString();
        // "h" is a default key, but a stored mapping replaces the defaults as a whole, so the key
        // does nothing and the count stays at 3.
        QTest::newRow("user binding replaces the defaults")
            << QByteArray("2Hqw9Hwritetext") << QByteArray("h") << none << none << 3 << QString();
    }

    void keySequences()
    {
        QFETCH(QByteArray, keymapping);
        QFETCH(QByteArray, keys);
        QFETCH(QList<QByteArray>, shown);
        QFETCH(QList<QByteArray>, calls);
        QFETCH(int, unread);
        QFETCH(QString, panel);

        ServerConfiguration->WriteString("Keymapping2", keymapping);
        form->ApplySettings();
        const int x = fx.conference("Keys");
        // Higher than the priorities other tests use, so the blank reads here first even with
        // unread texts elsewhere.
        QVERIFY(setPriority(x, 250));
        const int x1 = fx.text("Key root\nbody", {{0, x}});
        const int x2 = fx.text("Key comment\nbody", {{0, x}, {2, x1}});
        const int x3 = fx.text("Key reply\nbody", {{0, x}, {2, x2}});
        const std::map<int, QByteArray> nameOf{{x1, "x1"}, {x2, "x2"}, {x3, "x3"}};
        QVERIFY(fx.loadMemberships());
        form->UpdateConferenceList();
        form->GoToConference(x);
        QCOMPARE(form->CurrentConference(), x);
        form->ShowText(x3, true);
        // The list may still be empty when this is first tried, and last() must not be called on
        // an empty list.
        QTRY_COMPARE(form->ShownTexts.isEmpty() ? 0 : form->ShownTexts.last(), x3);
        // Cleared after the setup has settled, so that what is compared below comes from the typed
        // keys alone.
        form->ShownTexts.clear();
        host->calls.clear();
        host->log.clear();

        type(keys);
        QVERIFY(idle());
        // Gives a text or call that should not come at all some time to turn up and fail the
        // comparison.
        QTest::qWait(200);
        QList<QByteArray> shownNames;
        // A text that is not one of the three appears by its number, so a failure says which text
        // came instead.
        for (int n : form->ShownTexts)
            shownNames.append(nameOf.count(n) ? nameOf.at(n) : QByteArray::number(n));
        QCOMPARE(shownNames, shown);
        QCOMPARE(host->calls, calls);
        QCOMPARE(GetMembership(x)->UnreadCount(), unread);
        QCOMPARE(host->panels.value(1), panel);
        QCOMPARE(Platform::fromCp1252(form->KeySequence), panel);
        // Ends a prefix still waiting, as the "q" row leaves one, so that the next row starts with
        // an empty sequence.
        type("\x1b");
        QCOMPARE(form->KeySequence, QByteArray());
    }

    void viewStyle_data()
    {
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<bool>("formView");
        // Just the exact text "0" chooses the form view; an empty value and "00" give the classic
        // one, so the value is not compared as a number.
        QTest::newRow("0") << QByteArray("0") << true;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("00") << QByteArray("00") << false;
    }

    void viewStyle()
    {
        QFETCH(QByteArray, style);
        QFETCH(bool, formView);
        TReadArticleForm window;
        // Starts from the opposite view, so that the second ApplySettings() really has to change
        // it. For the row "0" the window first gets "1".
        RegistryConfiguration->WriteString("ReadingViewStyle", formView ? "1" : "0");
        window.ApplySettings();
        QCOMPARE(dynamic_cast<TArticleFormViewForm *>(window.MainView) != nullptr, !formView);
        RegistryConfiguration->WriteString("ReadingViewStyle", style);
        window.ApplySettings();
        QCOMPARE(dynamic_cast<TArticleFormViewForm *>(window.MainView) != nullptr, formView);
        QCOMPARE(dynamic_cast<TArticleViewForm *>(window.MainView) != nullptr, !formView);
        // Exactly one child has this name after the change: the replaced view must be gone, not
        // merely hidden.
        QCOMPARE(window.findChildren<TCustomArticleViewForm *>(QStringLiteral("MainView")).size(), 1);
    }

    void layoutComesBack_data()
    {
        QTest::addColumn<QByteArray>("subjSplit");
        QTest::addColumn<QByteArray>("commSplit");
        QTest::addColumn<int>("listWidth");
        QTest::addColumn<int>("panelHeight");
        QTest::newRow("stored sizes") << QByteArray("400") << QByteArray("120") << 400 << 120;
        // The window is 1000 wide and 30 are kept for the other side, so 5000 becomes 970. A panel
        // height of 0 is raised to the lower limit of 30.
        QTest::newRow("list wider than the window") << QByteArray("5000") << QByteArray("0") << 970 << 30;
        QTest::newRow("list narrower than 30") << QByteArray("5") << QByteArray("-4") << 30 << 30;
        // A value that is no number, or is empty, ends at the same lower limit of 30 as one that
        // is too small.
        QTest::newRow("unreadable values") << QByteArray("wide") << QByteArray("") << 30 << 30;
    }

    void layoutComesBack()
    {
        QFETCH(QByteArray, subjSplit);
        QFETCH(QByteArray, commSplit);
        QFETCH(int, listWidth);
        QFETCH(int, panelHeight);

        RegistryConfiguration->WriteString("SubjSplitSize", subjSplit);
        RegistryConfiguration->WriteString("CommSplitSize", commSplit);
        RegistryConfiguration->WriteString("ReadingViewStyle", "1");
        const QList<int> columns{50, 250, 70, 90};
        for (int i = 0; i < columns.size(); ++i)
            RegistryConfiguration->WriteString("ConfListListCol" + QByteArray::number(i), QByteArray::number(columns[i]));

        TReadArticleForm first;
        first.resize(1000, 800);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.ApplySettings();
        // Within what the docks allow: neither is made narrower than its own minimum.
        const int separator = first.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &first);
        // The table's width is narrowed to what the docks can take in the current style. A 30
        // rises to the list's own minimum if that is larger, and 970 falls to what is left of the
        // window after the separator and the tree's minimum.
        listWidth = qBound(first.ConfListDock->minimumSizeHint().width(), listWidth,
                           first.width() - separator - first.SubjectTreeDock->minimumSizeHint().width());
        // The docks take their sizes when the layout has settled, so the width is checked with
        // retries.
        QTRY_COMPARE(first.ConfListWidth(), listWidth);
        QCOMPARE(first.Splitter2->sizes().value(0), panelHeight);
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(first.ConfListView->columnWidth(i), columns[i]);
        QVERIFY(dynamic_cast<TArticleViewForm *>(first.MainView));

        first.SaveSettings();
        // The size in use is stored, not the value read: a "5000" is replaced by the width the
        // list really got.
        QCOMPARE(RegistryConfiguration->ReadString("SubjSplitSize", "missing"), QByteArray::number(listWidth));
        QCOMPARE(RegistryConfiguration->ReadString("CommSplitSize", "missing"), QByteArray::number(panelHeight));

        // A fresh window takes the stored layout and the view style.
        for (int i = 0; i < columns.size(); ++i)
            first.ConfListView->setColumnWidth(i, 10);
        TReadArticleForm second;
        second.resize(1000, 800);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        second.ApplySettings();
        QTRY_COMPARE(second.ConfListWidth(), listWidth);
        QCOMPARE(second.Splitter2->sizes().value(0), panelHeight);
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(second.ConfListView->columnWidth(i), columns[i]);
        QVERIFY(dynamic_cast<TArticleViewForm *>(second.MainView));
        // Applying again keeps the view that is there.
        TCustomArticleViewForm *view = second.MainView;
        second.ApplySettings();
        // The same object, not just the same kind of view: the style has not changed, so the view
        // and the text it shows are not thrown away.
        QCOMPARE(second.MainView, view);
    }

    // Last: the texts these leave unread would come first for the reading tests.
    // Each column sorts by its own key and direction; equal keys keep the order they had,
    // and the selected row stays selected. Only the order of this test's rows among the
    // others is compared.
    void sortingByEachColumn_data()
    {
        // Columns clicked one after another, starting from the list sorted by number. A click on
        // the column already in use reverses it, so one click on 0 is enough for the reversed row,
        // while other columns need two.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<int>>("order"); // indexes into the rows made below
        // Made in number order: names delta, Alpha, echo, Bravo; priorities 120, 130, 120,
        // 110; unread 2, 1, 1, 3. Each case starts from ascending numbers.
        QTest::newRow("number") << QList<int>{} << QList<int>{0, 1, 2, 3};
        QTest::newRow("number reversed") << QList<int>{0} << QList<int>{3, 2, 1, 0};
        // Two of the names start with "Sort" and two with "sort". A sort that minded case would
        // put delta and echo before Alpha and Bravo.
        QTest::newRow("name, case ignored") << QList<int>{1} << QList<int>{1, 3, 0, 2};
        QTest::newRow("name reversed") << QList<int>{1, 1} << QList<int>{2, 0, 3, 1};
        QTest::newRow("priority, highest first") << QList<int>{2} << QList<int>{1, 0, 2, 3};
        // Rows 0 and 2 both have priority 120 and keep the order 0, 2 in both directions.
        // Reversing turns the comparison round, not the finished list.
        QTest::newRow("priority reversed") << QList<int>{2, 2} << QList<int>{3, 0, 2, 1};
        QTest::newRow("unread") << QList<int>{3} << QList<int>{1, 2, 0, 3};
        QTest::newRow("unread reversed") << QList<int>{3, 3} << QList<int>{3, 0, 1, 2};
    }

    void sortingByEachColumn()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<int>, order);
        // The function runs once for each data row. The conferences are made in the first run and
        // kept for the others, so no further ones appear between cases.
        static QList<int> made;
        if (made.isEmpty()) {
            const QList<QByteArray> names{"Sort delta", "sort Alpha", "Sort echo", "sort Bravo"};
            const QList<int> priorities{120, 130, 120, 110};
            const QList<int> unread{2, 1, 1, 3};
            for (int i = 0; i < names.size(); ++i) {
                const int conf = fx.conference(names[i]);
                QVERIFY(conf > 0);
                QVERIFY(setPriority(conf, priorities[i]));
                for (int t = 0; t < unread[i]; ++t)
                    QVERIFY(fx.text("Sorted\nbody", {{0, conf}}) > 0);
                made.append(conf);
            }
            QVERIFY(fx.loadMemberships());
            Platform::postWindowMessage(form, WM_UPDATECONFLIST);
        }
        auto ours = [&] {
            QList<int> shown;
            for (const QByteArray &caption : form->ConferenceItemCaptions()) {
                // indexOf() gives -1 for conferences of other tests, which are passed over; 0 is a
                // valid hit, for the first conference made.
                if (const int at = made.indexOf(caption.toInt()); at >= 0)
                    shown.append(at);
            }
            return shown;
        };
        QTRY_COMPARE(ours().size(), 4);
        form->GoToConference(made[2]);
        // Clicks carry on from the sort state left behind, so each case first returns to ascending
        // numbers.
        form->SortColumn = 0;
        form->SortReversed = false;
        form->SortConferenceList();
        // Priority with the highest first is the order the window starts out with; it is put back
        // even when a check fails.
        const auto restore = qScopeGuard([&] {
            form->SortColumn = 2;
            form->SortReversed = false;
            form->SortConferenceList();
        });
        for (const int column : clicks)
            form->ConfListColumnClick(column);
        QCOMPARE(ours(), order);
        QCOMPARE(form->CurrentConference(), made[2]);
        // The selected index must have moved along with its row: whatever the order, the row there
        // is still that of made[2].
        QCOMPARE(form->ConferenceItemCaptions().value(form->SelectedConferenceItem()), QByteArray::number(made[2]));
    }

    // A name with a line feed shows on two lines, its row taller than the others.
    void twoLineNameGetsATallerRow()
    {
        const int two = fx.conference("Two lines");
        const int one = fx.conference("One line");
        // As a server may name it; before the conference has a row.
        const auto names = std::dynamic_pointer_cast<ILKCachePrefetch>(GetCache());
        QVERIFY(names);
        names->StoreName(two, "First line\nsecond line");
        QVERIFY(fx.text("Tall\nbody", {{0, two}}) > 0);
        QVERIFY(fx.text("Short\nbody", {{0, one}}) > 0);
        QVERIFY(fx.loadMemberships());
        form->UpdateConferenceList();
        // Find() sets the index of the row belonging to a conference number. The variable is used
        // for both lookups, so each item is fetched before the next search.
        int index = 0;
        QVERIFY(form->ConfRows.Find(two, index));
        const QTreeWidgetItem *tall = form->ConfRows.Values(index);
        QVERIFY(form->ConfRows.Find(one, index));
        const QTreeWidgetItem *normal = form->ConfRows.Values(index);
        QCOMPARE(tall->text(1), QStringLiteral("First line\nsecond line"));
        const int normalHeight = form->ConfListView->visualItemRect(normal).height();
        // A row that is not laid out has an empty rectangle. Without this check the comparison
        // with the tall row could pass for the wrong reason.
        QVERIFY(normalHeight > 0);
        QVERIFY2(form->ConfListView->visualItemRect(tall).height() > normalHeight,
                 qPrintable(QString::number(form->ConfListView->visualItemRect(tall).height())));
    }

};

int main(int argc, char **argv)
{
    QTemporaryDir config;
    // Set before the application object exists, so that settings kept under this folder go to a
    // temporary place and not among the user's own. The folder is declared first and thus removed
    // last, after the application and the test object are gone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestReadArticleForm test;
    // The result is the number of failed checks, so the process ends with 0 when the tests pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readarticleform.moc"
