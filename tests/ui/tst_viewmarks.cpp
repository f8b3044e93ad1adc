// The marked-texts window against a private lyskomd: marks made from a second session are
// listed one row per plain recipient; delete unmarks on the server and removes only that
// row; a new mark type from 0 to 255 marks again, anything else sends nothing; sorting,
// the preview and the session's end.
#include "../core/tst_readorder_fixture.h"
#include "windowgap.h"

#include "core/caches.h"
#include "core/prompts.h"
#include "core/textutils.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/find/findwindows.h"
#include "ui/find/viewmarksform.h"
#include "ui/main/commandregistry.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QtTest>

using namespace ReadingTest;

// Cases open their own window on the fixture's session, while `other`, logged on as the same
// reader, makes the marks and reads them back, so the window is checked against the server and not
// against itself. rows() flattens what the window shows, and expectedRows() builds the same
// strings from the server's reply. The order of the cases matters, because they share the server's
// marks: changeType() sets its mark back to 200 before each data row, but
// deleteRemovesOnlyThatRow() takes the mark on twoRecipients away for good, so cases that need it
// must come earlier.
class TestViewMarks : public QObject {
    Q_OBJECT
    Fixture fx;
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<RecordingWindow> window;
    ILKCommunicationPtr other; // the reader's second session
    int a = 0, b = 0, cc = 0;
    int twoRecipients = 0, oneRecipient = 0, copyOnly = 0;

    QByteArray name(int number)
    {
        QByteArray n;
        GetConfNameOrUnknown(number, n);
        return n;
    }

    // The marks as the server holds them: text -> type.
    QMap<int, int> serverMarks()
    {
        // A map sorts by text number and so loses the server's order; expectedRows() reads the
        // reply itself because order counts there.
        QMap<int, int> marks;
        const ILKCollectionPtr reply = TestSupport::request(other, 23);
        const ILKCollectionPtr result = reply->GetNode("result");
        for (int i = 0; result && i < result->GetCount(); ++i) {
            const ILKCollectionPtr mark = result->GetItemNode(i);
            marks.insert(VariantToInt(mark->GetValue("text_no")), VariantToInt(mark->GetValue("type")));
        }
        return marks;
    }

    // Each row becomes one string, text|type|subject|author|recipient, in display order, so one
    // comparison checks contents, number and order of the rows together.
    static QStringList rows(TViewMarksForm *form)
    {
        QStringList list;
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = form->ListView1->topLevelItem(i);
            QStringList columns;
            for (int c = 0; c < 5; ++c)
                columns << item->text(c);
            list << columns.join(u'|');
        }
        return list;
    }

    // Builds the string rows() gives for one row: text 5 with type 7 to Marks A becomes "5|7|Two
    // places|Author|Marks A", with the author's real name. Subject and names are appended after
    // arg() has run, so a percent sign in them is not taken for a place marker.
    QString row(int text, int type, const QByteArray &subject, int recipient)
    {
        return QStringLiteral("%1|%2|").arg(text).arg(type) + Platform::fromCp1252(subject) + u'|'
               + Platform::fromCp1252(name(fx.authorNo)) + u'|' + Platform::fromCp1252(name(recipient));
    }

    // The caller owns the window and must check for nullptr, which means that loading was not over
    // within 30 seconds.
    TViewMarksForm *openLoaded()
    {
        auto *form = new TViewMarksForm;
        form->show();
        if (!Platform::waitLocallyUntil([form] { return !form->Loading(); }, 30000))
            return nullptr;
        QCoreApplication::processEvents();
        return form;
    }

    // The rows of the marks the server holds now, in its order.
    QStringList expectedRows()
    {
        QStringList list;
        const ILKCollectionPtr result = TestSupport::request(other, 23)->GetNode("result");
        for (int i = 0; result && i < result->GetCount(); ++i) {
            const ILKCollectionPtr mark = result->GetItemNode(i);
            const int text = VariantToInt(mark->GetValue("text_no"));
            const int type = VariantToInt(mark->GetValue("type"));
            // One mark gives one row per plain recipient: twoRecipients gives a row for a and one
            // for b but none for its copy recipient cc. The mark on copyOnly matches neither
            // branch and so adds no row.
            if (text == twoRecipients)
                list << row(text, type, "Two places", a) << row(text, type, "Two places", b);
            else if (text == oneRecipient)
                list << row(text, type, "One place", a);
        }
        return list;
    }

    void select(TViewMarksForm *form, int index)
    {
        form->ListView1->clearSelection();
        form->ListView1->topLevelItem(index)->setSelected(true);
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        SetServerVersion({11, "lyskomd", "2.1.2"});
        window = std::make_shared<RecordingWindow>();
        Core::RegisterReadingWindow(window);
        a = fx.conference("Marks A");
        b = fx.conference("Marks B");
        cc = fx.conference("Marks C");
        // The pairs are kind and conference number, 0 for a plain recipient and 1 for a copy. The
        // first line of the text is its subject, the rest the body that the preview shows.
        twoRecipients = fx.text("Two places\nFirst line\nwrapped here.\n\nSecond paragraph.", {{0, a}, {0, b}, {1, cc}});
        oneRecipient = fx.text("One place\nbody", {{0, a}});
        copyOnly = fx.text("Copy only\nbody", {{1, cc}});
        QVERIFY(twoRecipients > 0 && oneRecipient > 0 && copyOnly > 0);
        other = TestSupport::connectAndLogin(fx.server.port(), fx.readerNo, fx.readerPassword, &error);
        QVERIFY2(other, qPrintable(error));
        for (auto [text, type] : {QPair<int, int>{twoRecipients, 7}, {oneRecipient, 200}, {copyOnly, 3}})
            QVERIFY(!TestSupport::execute(other, 72, QByteArray::number(text) + ' ' + QByteArray::number(type))->Failed());
    }

    void cleanupTestCase()
    {
        other->Shutdown();
        Core::RegisterReadingWindow(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void init()
    {
        // Empty caches make each case fetch its names and texts itself instead of living off what
        // an earlier case loaded.
        ClearAllCaches();
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
    }

    void listsOneRowPerRecipient()
    {
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        const QStringList wanted = expectedRows();
        // Two rows for twoRecipients, one for oneRecipient, none for copyOnly. The fixed count
        // also keeps two empty lists from passing as equal.
        QCOMPARE(wanted.size(), 3);
        QCOMPARE(rows(form.get()), wanted);
        QCOMPARE(form->WorkingLabel->text(), QString());
        QVERIFY(!form->Loading());
    }

    void previewShowsTheBody()
    {
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        const int index = int(rows(form.get()).indexOf(row(twoRecipients, 7, "Two places", b)));
        QVERIFY(index >= 0);
        select(form.get(), index);
        // The body may arrive after the selection returns, so the check has to poll. The subject
        // line is not part of it.
        QTRY_COMPARE(form->RichEdit1->toPlainText(),
                     Platform::fromCp1252(ReformatParagraphs("First line\nwrapped here.\n\nSecond paragraph.")));
    }

    // Selecting a row whose text is not cached never makes the window wait on the server:
    // the preview follows once the server answers, for the row selected last.
    void previewNeverWaitsOnTheServer()
    {
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        const int two = int(rows(form.get()).indexOf(row(twoRecipients, 7, "Two places", a)));
        const int one = int(rows(form.get()).indexOf(row(oneRecipient, 200, "One place", a)));
        QVERIFY(two >= 0 && one >= 0);
        RemoveCachedText(twoRecipients);
        RemoveCachedText(oneRecipient);
        {
            // The server is held only within this block; it goes on when `stopped` is destroyed,
            // and the answer checked below can arrive.
            TestSupport::StoppedServer stopped(fx.server);
            QVERIFY(stopped.stopped());
            TestSupport::WindowGapProbe probe;
            select(form.get(), two);
            select(form.get(), one);
            // qWait() keeps the event loop running, so the probe can measure how long the window
            // was held up, and a preview that came too early would show.
            QTest::qWait(1500);
            QVERIFY2(probe.largestMs() < 2500, qPrintable(QString::number(probe.largestMs())));
            QCOMPARE(form->RichEdit1->toPlainText(), QString());
        }
        // "body" belongs to oneRecipient, the row selected last. A late answer for twoRecipients
        // must not take its place.
        QTRY_COMPARE_WITH_TIMEOUT(form->RichEdit1->toPlainText(), QStringLiteral("body"), 20000);
        QTRY_VERIFY(!form->Previewing());

        // Stop and join, for the session's end: loading and preview both ended on return.
        RemoveCachedText(twoRecipients);
        // The uncached text gives the preview something to fetch and RefreshMarks() starts a load,
        // so StopAndJoin() has work under way to end.
        select(form.get(), two);
        form->RefreshMarks();
        QVERIFY(form->Loading() || form->Previewing());
        QVERIFY(form->StopAndJoin(10000));
        QVERIFY(!form->Loading());
        QVERIFY(!form->Previewing());
    }

    void sortingBothWays()
    {
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        // The first click on a column sorts ascending, a second click on the same column turns the
        // order round, and a click on another column starts ascending again.
        form->ListView1ColumnClick(1);
        QCOMPARE(form->mSortColumn, 1);
        QVERIFY(!form->mSortDescending);
        // The types shown are 7, 7 and 200, so the first and last rows show the direction.
        // Comparing as strings would put "200" first.
        QCOMPARE(form->ListView1->topLevelItem(0)->text(1), QStringLiteral("7"));
        QCOMPARE(form->ListView1->topLevelItem(2)->text(1), QStringLiteral("200"));
        form->ListView1ColumnClick(1);
        QVERIFY(form->mSortDescending);
        QCOMPARE(form->ListView1->topLevelItem(0)->text(1), QStringLiteral("200"));
        QCOMPARE(form->ListView1->topLevelItem(2)->text(1), QStringLiteral("7"));
        form->ListView1ColumnClick(2);
        QCOMPARE(form->mSortColumn, 2);
        QVERIFY(!form->mSortDescending);
        QCOMPARE(form->ListView1->topLevelItem(0)->text(2), QStringLiteral("One place"));
    }

    void viewShowsTheText()
    {
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        window->shown.clear();
        select(form.get(), 0);
        form->View1Click();
        QCOMPARE(window->shown, QList<int>{form->ListView1->topLevelItem(0)->text(0).toInt()});
    }

    void changeType_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("255") << QByteArray("255") << 255;
        QTest::newRow("42 with blanks") << QByteArray(" 42 ") << 42;
        QTest::newRow("300") << QByteArray("300") << -1;
        QTest::newRow("-1") << QByteArray("-1") << -1;
        QTest::newRow("letters") << QByteArray("abc") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void changeType()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, stored);
        // An earlier data row may have left 0, 255 or 42 on the server. The search below needs
        // 200, which is also the value a refused answer must leave.
        QVERIFY(!TestSupport::execute(other, 72, QByteArray::number(oneRecipient) + " 200")->Failed());
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        const int index = int(rows(form.get()).indexOf(row(oneRecipient, 200, "One place", a)));
        QVERIFY(index >= 0);
        select(form.get(), index);
        prompts->addAnswer(Core::PromptResult::Ok, answer);
        form->Changetype1Click();
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].caption, QByteArray("Change mark type"));
        QCOMPARE(prompts->asked()[0].text, QByteArray("New mark type (0-255)"));
        QCOMPARE(prompts->asked()[0].defaultText, QByteArray());
        // The second session asks the server right after the click, so an accepted type must have
        // been stored by the time Changetype1Click() returns. For " 42 " that is 42, for "300"
        // still 200.
        QCOMPARE(serverMarks().value(oneRecipient), stored < 0 ? 200 : stored);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->Loading(); }, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(rows(form.get()), expectedRows());
    }

    void deleteRemovesOnlyThatRow()
    {
        std::unique_ptr<TViewMarksForm> form(openLoaded());
        QVERIFY(form);
        QStringList before = rows(form.get());
        const QString victim = row(twoRecipients, 7, "Two places", a);
        const int index = int(before.indexOf(victim));
        QVERIFY(index >= 0);
        select(form.get(), index);
        form->Delete1Click();
        // A mark belongs to the text, not to a recipient, so the server loses it for both rows,
        // yet the window drops just the selected one. The row for b stays and serves the failing
        // second try below.
        before.removeAt(index);
        QCOMPARE(rows(form.get()), before);
        QVERIFY(!serverMarks().contains(twoRecipients));
        QVERIFY(serverMarks().contains(oneRecipient));
        // Unmarking again fails on the server: the row stays and nothing is said.
        const int again = int(before.indexOf(row(twoRecipients, 7, "Two places", b)));
        QVERIFY(again >= 0);
        select(form.get(), again);
        form->Delete1Click();
        QCOMPARE(rows(form.get()), before);
        QVERIFY(prompts->asked().isEmpty());
    }

    // Closing while the worker runs hides the window; freeing it then neither crashes nor
    // hangs; the session's end closes every marked-texts window.
    void closeWhileLoadingAndDisconnect()
    {
        auto *form = new TViewMarksForm;
        form->show();
        form->close();
        QVERIFY(!form->isVisible());
        // Nothing waited for the load, so it may still be running here. The pass through the event
        // loop afterwards brings out events that were meant for the freed window.
        delete form;
        QCoreApplication::processEvents();
        Ui::RegisterFindWindows();
        TViewMarksForm *opened = Ui::OpenViewMarksForm();
        QVERIFY(opened->isVisible());
        Ui::RunDisconnectHandlers();
        QVERIFY(!opened->isVisible());
        delete opened;
        // Attached to a document area: closing minimises, the session's end hides.
        QMdiArea area;
        area.show();
        // From addSubWindow() on the area owns the window through its subwindow, so it is not
        // deleted by hand.
        auto *attached = new TViewMarksForm;
        QMdiSubWindow *sub = area.addSubWindow(attached);
        sub->show();
        QVERIFY(attached->Attached());
        QVERIFY(Platform::waitLocallyUntil([&] { return !attached->Loading(); }, 30000));
        attached->close();
        QVERIFY(sub->isMinimized());
        // A minimised subwindow still counts as visible, which tells closing apart from
        // HideWindow() below.
        QVERIFY(sub->isVisible());
        attached->HideWindow();
        QVERIFY(!sub->isVisible());
    }
};

QTEST_MAIN(TestViewMarks)
#include "tst_viewmarks.moc"
