// The find window against a private lyskomd: for each criterion the rows are exactly the
// texts the test made that match it, in local order; Stop and closing end the worker
// promptly; bad input gives the window's messages and the search goes on past texts that
// cannot be fetched.
#include "../core/tst_readorder_fixture.h"

#include "core/prompts.h"
#include "core/regexp.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/find/findtextform.h"
#include "ui/find/findwindows.h"
#include "ui/main/commandregistry.h"
#include "ui/writing/namepicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace ReadingTest;

namespace {

// What the test knows about a text it created. expected() works out the rows from these records
// alone, so they must agree with what the server holds.
struct Made {
    // Local numbers run within the conference; the limit on the last texts counts in them, not in
    // global text numbers.
    int local = 0;
    int textNo = 0;
    int author = 0;
    QByteArray subject;
    QByteArray body;
    bool read = false;
};

// One search as typed into the window. The defaults let everything through by date and read state,
// but without an author or a pattern nothing matches.
struct Criteria {
    bool byAuthor = false; // the author; else the reader when byReader
    bool byReader = false;
    QByteArray subject;
    QByteArray body;
    // Kept as text, so that rows can hold input that is no number; -1 sets no limit.
    QString last = QStringLiteral("-1");
    bool regexp = false;
    bool includeRead = true;
    bool includeUnread = true;
    int dateDays = -365; // the "From" date relative to now
};

} // namespace

// Needed to carry Criteria through addColumn and QFETCH. It specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Criteria)

class TestFindText : public QObject {
    Q_OBJECT
    Fixture fx;
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<RecordingWindow> window;
    int conference = 0;
    int notMember = 0;
    QList<Made> made;

    // The form has no parent, and the caller owns it.
    TFindTextForm *openForm()
    {
        auto *form = new TFindTextForm;
        form->show();
        return form;
    }

    // Adds the name together with its number, as if already completed; the name check in
    // enablingAndRefusals types free text instead.
    static void pick(TFrame1 *frame, int number)
    {
        QByteArray name;
        GetConfNameOrUnknown(number, name);
        frame->NameEditList->AddItem(Platform::fromCp1252(name), number);
    }

    // With both byAuthor and byReader set, two names would be entered while expected() counts just
    // the author; the data rows set at most one.
    void fill(TFindTextForm *form, const Criteria &c)
    {
        pick(form->RcptFrame, conference);
        if (c.byAuthor)
            pick(form->ByFrame, fx.authorNo);
        if (c.byReader)
            pick(form->ByFrame, fx.readerNo);
        form->SubjCombo->setEditText(Platform::fromCp1252(c.subject));
        form->BodyCombo->setEditText(Platform::fromCp1252(c.body));
        form->LLastEdit->setText(c.last);
        form->RegexpCheckBox->setChecked(c.regexp);
        form->IncludeReadCheckBox->setChecked(c.includeRead);
        form->IncludeUnreadCheckBox->setChecked(c.includeUnread);
        form->DateTimePicker1->setDateTime(QDateTime::currentDateTime().addDays(c.dateDays));
    }

    // Keeps the order of the list, so a comparison with expected() checks the order of the rows as
    // well.
    static QList<int> rows(TFindTextForm *form)
    {
        QList<int> numbers;
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
            numbers.append(form->ListView1->topLevelItem(i)->text(0).toInt());
        return numbers;
    }

    // False when the worker is still running after 60 seconds. The extra round of events lets
    // updates already posted reach the list before it is read.
    bool runSearch(TFindTextForm *form)
    {
        form->FindButtonClick();
        const bool ended = Platform::waitLocallyUntil([form] { return !form->Searching(); }, 60000);
        QCoreApplication::processEvents();
        return ended;
    }

    // What the criteria select among the texts made, by the window's rules.
    QList<int> expected(const Criteria &c) const
    {
        // The records are appended in the order of creation, so the first and the last bound the
        // local numbers. There must be at least one.
        const int highest = made.last().local;
        const int lowest = made.first().local;
        bool ok = false;
        int last = c.last.toInt(&ok);
        // 1000 replaces an unusable count. With 300 texts it exceeds the span, so all of them
        // remain.
        if (!ok || last < -1)
            last = 1000;
        // With local numbers 1 to 300 and a last of 10, 299 > 10 gives a start of 290; 290 to 300
        // are 11 texts, one more than the number typed.
        const int start = (last != -1 && highest - lowest > last) ? highest - last : lowest;
        const int author = c.byAuthor ? fx.authorNo : c.byReader ? fx.readerNo : -1;
        QList<int> result;
        for (const Made &m : made) {
            // A start date in the future excludes everything, as the texts were made during this
            // run.
            if (m.local < start || c.dateDays > 0)
                continue;
            // A read text needs includeRead and an unread one includeUnread; with neither ticked
            // nothing passes.
            if (!((c.includeRead || !m.read) && (c.includeUnread || m.read)))
                continue;
            // Author, subject and body are alternatives: one hit is enough.
            bool match = author > 0 && author == m.author;
            qsizetype position = 0, length = 0;
            if (!match && c.regexp) {
                match = (!c.subject.isEmpty() && RegexpSearch(m.subject, c.subject, &position, &length))
                        || (!c.body.isEmpty() && RegexpSearch(m.body, c.body, &position, &length));
            } else if (!match) {
                // Empty patterns are skipped, as an empty string is contained in every text and
                // would match them all.
                match = (!c.subject.isEmpty() && m.subject.toLower().contains(c.subject.toLower()))
                        || (!c.body.isEmpty() && m.body.toLower().contains(c.body.toLower()));
            }
            if (match)
                result.append(m.textNo);
        }
        return result;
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
        conference = fx.conference("Find");
        // Made by the administrator without the reader as a member, for the refusal in
        // enablingAndRefusals.
        notMember = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Elsewhere"), "00000000", &error);
        QVERIFY(notMember > 0);
        // 300 texts: every seventh by the reader; subjects and bodies with words to find.
        for (int i = 0; i < 300; ++i) {
            Made m;
            // Every fifth subject from 0 on names APPLES, 60 in all.
            m.subject = "Note " + QByteArray::number(i) + (i % 5 == 0 ? " about APPLES" : "");
            // Text 77 is a multiple of 7 and 11 but not of 5 or 13: by the reader, with a mail
            // address, no apples and no needle. Its subject lacks "Note", so 299 texts have that
            // word.
            if (i == 77)
                m.subject = "Odd \x01\x07 subject \x80";
            m.body = "Line one of text " + QByteArray::number(i) + ".\n";
            // The multiples of 11 from 0 to 297 give 28 texts with an address.
            if (i % 11 == 0)
                m.body += "Mail me at person" + QByteArray::number(i) + "@example.org please.\n";
            // The multiples of 13 from 0 to 299 give 24 texts with the needle.
            if (i % 13 == 0)
                m.body += "The needle is here.\n";
            const bool byReader = i % 7 == 0;
            m.author = byReader ? fx.readerNo : fx.authorNo;
            // The subject is what stands before the first line break. The reader's texts go over
            // the reader's own connection, which is how the server knows their author.
            m.textNo = fx.text(m.subject + '\n' + m.body, {{0, conference}}, byReader ? GetCommunication() : nullptr);
            QVERIFY(m.textNo > 0);
            m.local = fx.localNo(conference, m.textNo);
            QVERIFY(m.local > 0);
            made.append(m);
        }
        // The reader has read every third text.
        QByteArray locals;
        int count = 0;
        for (Made &m : made) {
            // Chosen by local number, not by i; 300 consecutive numbers give 100 read texts.
            if (m.local % 3 == 0) {
                m.read = true;
                locals += ' ' + QByteArray::number(m.local);
                ++count;
            }
        }
        // The texts are marked as read over a second connection of the reader, so the main session
        // has to load its memberships anew below to see it.
        const ILKCommunicationPtr other = TestSupport::connectAndLogin(fx.server.port(), fx.readerNo, fx.readerPassword);
        QVERIFY(other);
        // Call 27 takes the conference, the count and the numbers in braces: texts 3 and 6 of
        // conference 5 would go out as "5 2 { 3 6 }".
        const ILKTransactionPtr marked = TestSupport::execute(
            other, 27, QByteArray::number(conference) + ' ' + QByteArray::number(count) + " {" + locals + " }");
        QVERIFY2(!marked->Failed(), qPrintable(TestSupport::describeFailure(marked)));
        other->Shutdown();
        QVERIFY(fx.loadMemberships());
    }

    void cleanupTestCase()
    {
        // The window and the prompts are unregistered while the core module still stands; the
        // server goes last.
        Core::RegisterReadingWindow(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void init()
    {
        // Fresh prompts per test, so the counts of asked() start at zero.
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
    }

    void findsExactlyTheMatches_data()
    {
        QTest::addColumn<Criteria>("criteria");
        QTest::addColumn<int>("minimum"); // a floor, so that a criterion never passes by finding nothing
        Criteria c;
        c.byReader = true;
        // The reader wrote 43 of the texts, the multiples of 7 from 0 to 294.
        QTest::newRow("author") << c << 40;
        c = {};
        c.byReader = true;
        c.subject = "apples";
        // 60 with apples and 43 by the reader, less the 9 that are both, make 94.
        QTest::newRow("author or subject") << c << 90;
        c = {};
        c.subject = "aPpLeS";
        QTest::newRow("subject, letter case ignored") << c << 60;
        c = {};
        c.body = "NEEDLE";
        QTest::newRow("body") << c << 20;
        c = {};
        c.subject = "odd \x01\x07";
        QTest::newRow("subject with control characters") << c << 1;
        c = {};
        c.subject = "APPLES";
        c.regexp = true;
        QTest::newRow("regexp subject, case counts") << c << 60;
        // c is not reset here, so the regexp setting stays on and just the case of the pattern
        // changes.
        c.subject = "apples";
        QTest::newRow("regexp subject, other case finds nothing") << c << 0;
        c = {};
        c.body = FindTextPresets[1];
        c.regexp = true;
        QTest::newRow("regexp body, mail preset") << c << 25;
        c = {};
        c.subject = "Note";
        c.last = QStringLiteral("10");
        QTest::newRow("the last 10") << c << 11;
        c.last = QStringLiteral("many");
        QTest::newRow("last count not a number") << c << 290;
        // Parses as a number but lies below -1, so it is treated like "many": 1000, which takes in
        // all 299 notes.
        c.last = QStringLiteral("-2147483648");
        QTest::newRow("last count far below -1") << c << 290;
        c = {};
        c.subject = "Note";
        c.dateDays = 1;
        QTest::newRow("from tomorrow") << c << 0;
        c = {};
        c.subject = "Note";
        c.includeRead = false;
        QTest::newRow("unread only") << c << 150;
        c = {};
        c.subject = "Note";
        c.includeUnread = false;
        QTest::newRow("read only") << c << 90;
        // includeUnread is still false from the row above.
        c.includeRead = false;
        QTest::newRow("neither read nor unread") << c << 0;
        c = {};
        QTest::newRow("no criterion") << c << 0;
    }

    void findsExactlyTheMatches()
    {
        QFETCH(Criteria, criteria);
        QFETCH(int, minimum);
        std::unique_ptr<TFindTextForm> form(openForm());
        fill(form.get(), criteria);
        QVERIFY(form->FindButton->isEnabled());
        QVERIFY(runSearch(form.get()));
        const QList<int> wanted = expected(criteria);
        // Checks the expectation first, since an empty list on both sides would compare equal.
        QVERIFY2(wanted.size() >= minimum, qPrintable(QString::number(wanted.size())));
        QCOMPARE(rows(form.get()), wanted);
        // Idle again: Find on, Stop off, the progress bar hidden.
        QVERIFY(form->FindButton->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
        QVERIFY(!form->ProgressBar1->isVisible());
        QVERIFY(prompts->asked().isEmpty());
    }

    // A row's columns as the worker prepares them.
    void rowColumns()
    {
        std::unique_ptr<TFindTextForm> form(openForm());
        Criteria c;
        // Matches just text 77, whose control characters and byte 80 the subject column must show
        // converted from Windows-1252.
        c.subject = "odd";
        fill(form.get(), c);
        QVERIFY(runSearch(form.get()));
        QCOMPARE(form->ListView1->topLevelItemCount(), 1);
        const QTreeWidgetItem *item = form->ListView1->topLevelItem(0);
        const Made &m = made[77];
        QByteArray author;
        GetConfNameOrUnknown(m.author, author);
        const TextStatPtr status = GetTextStat(m.textNo);
        QVERIFY(status);
        QCOMPARE(item->text(0), QString::number(m.textNo));
        QCOMPARE(item->text(1), Platform::fromCp1252(author));
        QCOMPARE(item->text(2), Platform::fromCp1252(m.subject));
        QCOMPARE(item->text(3), Platform::fromCp1252(DumpDateTime(status->mCreationTime)));
    }

    // The enabling rule and the two refusals.
    void enablingAndRefusals()
    {
        std::unique_ptr<TFindTextForm> form(openForm());
        QVERIFY(!form->FindButton->isEnabled());
        QVERIFY(!form->SubjCombo->isEnabled());
        QVERIFY(!form->ByFrame->isEnabled());
        QCOMPARE(form->LLastEdit->text(), QStringLiteral("-1"));
        QVERIFY(form->IncludeReadCheckBox->isChecked() && form->IncludeUnreadCheckBox->isChecked());
        // A minute of slack, as the form read the clock earlier than this line does.
        QVERIFY(qAbs(form->DateTimePicker1->dateTime().secsTo(QDateTime::currentDateTime().addDays(-365))) < 60);
        pick(form->RcptFrame, notMember);
        QVERIFY(form->FindButton->isEnabled());
        QVERIFY(form->SubjCombo->isEnabled() && form->BodyCombo->isEnabled() && form->ByFrame->isEnabled());
        form->FindButtonClick();
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].text, QByteArray("You are not a member of that conference"));
        QVERIFY(!form->Searching());
        // A name that names nothing.
        form.reset(openForm());
        form->RcptFrame->SetText(QStringLiteral("zzqx no such name at all"));
        form->FindButtonClick();
        // The prompts outlive the first form, so this refusal is the second one asked.
        QCOMPARE(prompts->asked().size(), 2);
        QCOMPARE(prompts->asked()[1].text, QByteArray("Conference to seek in is required"));
        QVERIFY(!form->Searching());
        // The failed completion emptied the field, and the rule follows it.
        QCOMPARE(form->FindButton->isEnabled(), !form->RcptFrame->GetText().isEmpty());
    }

    // A text deleted after the text map knew it is skipped; the search goes on.
    void deletedTextIsSkipped()
    {
        // Both texts are made after the 300 and so get the two highest local numbers.
        const int victim = fx.text("Vanishing APPLES\nbody", {{0, conference}});
        QVERIFY(victim > 0);
        const int after = fx.text("Late APPLES\nbody", {{0, conference}});
        QVERIFY(after > 0);
        ClearAllCaches();
        QVERIFY(fx.loadMemberships());
        const TLyskomConferencePtr conf = GetConference(conference);
        // Loads the text map while the text still exists; without this step the map could be
        // fetched after the deletion and hold no entry to skip.
        QVERIFY(conf->LocalToGlobal(fx.localNo(conference, victim)) == victim);
        QVERIFY(!TestSupport::execute(fx.author, 29, QByteArray::number(victim))->Failed());
        std::unique_ptr<TFindTextForm> form(openForm());
        Criteria c;
        c.subject = "apples";
        // Limits the search to the last four local numbers: two of the 300, neither with apples,
        // then the deleted text and the later one.
        c.last = QStringLiteral("3");
        fill(form.get(), c);
        QVERIFY(runSearch(form.get()));
        QCOMPARE(rows(form.get()), QList<int>{after});
    }

    // Stop ends the worker within a batch; closing during a search hides the window at
    // once; freeing the window while its worker runs neither crashes nor hangs.
    void stopAndClose()
    {
        Criteria c;
        // No text contains this, so the worker has to go through them all.
        c.body = "zzz never found";
        {
            // With empty caches the worker has to fetch from the server again, which keeps it busy
            // long enough to be caught searching.
            ClearAllCaches();
            QVERIFY(fx.loadMemberships());
            std::unique_ptr<TFindTextForm> form(openForm());
            fill(form.get(), c);
            form->FindButtonClick();
            QVERIFY(form->Searching());
            QVERIFY(!form->FindButton->isEnabled());
            QVERIFY(form->StopButton->isEnabled());
            QElapsedTimer timer;
            timer.start();
            form->StopButtonClick();
            QVERIFY(Platform::waitLocallyUntil([&] { return !form->Searching(); }, 5000));
            // The wait above allows 5 seconds, so a stop that takes between 2 and 5 fails here
            // with its time shown.
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(form->FindButton->isEnabled());
            QVERIFY(!form->StopButton->isEnabled());
        }
        {
            ClearAllCaches();
            QVERIFY(fx.loadMemberships());
            std::unique_ptr<TFindTextForm> form(openForm());
            fill(form.get(), c);
            form->FindButtonClick();
            QElapsedTimer timer;
            timer.start();
            form->close();
            QVERIFY(!form->isVisible());
            // No wait comes between: by the time close() returns, the search must count as ended.
            QVERIFY(!form->Searching());
            QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        }
        {
            ClearAllCaches();
            QVERIFY(fx.loadMemberships());
            auto *form = openForm();
            fill(form, c);
            form->FindButtonClick();
            QVERIFY(form->Searching());
            delete form;
            // Runs what the worker may have posted before the form was freed, so that a late
            // delivery would show here.
            QCoreApplication::processEvents();
        }
    }

    // Sorting by a column: numbers by value, texts without regard to case, ties by number.
    void sorting()
    {
        QTreeWidget list;
        list.setColumnCount(4);
        auto add = [&](const QString &n, const QString &by) {
            auto *item = new QTreeWidgetItem(&list);
            item->setText(0, n);
            item->setText(1, by);
        };
        add("100", "beta");
        add("9", "Alpha");
        add("50", "alpha");
        // As strings "100" would come before "9"; compared by value it is the other way round.
        QVERIFY(FindListCompare(*list.topLevelItem(1), *list.topLevelItem(0), 0) < 0);
        QVERIFY(FindListCompare(*list.topLevelItem(0), *list.topLevelItem(2), 0) > 0);
        // "Alpha" and "alpha" tie without regard to case, so 9 before 50 decides.
        QVERIFY(FindListCompare(*list.topLevelItem(1), *list.topLevelItem(2), 1) < 0);
        QVERIFY(FindListCompare(*list.topLevelItem(2), *list.topLevelItem(0), 1) < 0);
        std::unique_ptr<TFindTextForm> form(openForm());
        Criteria c;
        c.byReader = true;
        c.subject = "apples";
        fill(form.get(), c);
        QVERIFY(runSearch(form.get()));
        form->ListView1ColumnClick(1);
        QCOMPARE(form->mSortColumn, 1);
        // Strictly less, as the text numbers differ and break the ties between rows of the same
        // author.
        for (int i = 1; i < form->ListView1->topLevelItemCount(); ++i)
            QVERIFY(FindListCompare(*form->ListView1->topLevelItem(i - 1), *form->ListView1->topLevelItem(i), 1) < 0);
        form->ListView1ColumnClick(0);
        QList<int> sorted = rows(form.get());
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(rows(form.get()), sorted);
    }

    // A double click shows the text in the reading window and adds it to the history.
    void doubleClickShowsText()
    {
        std::unique_ptr<TFindTextForm> form(openForm());
        Criteria c;
        c.body = "needle";
        fill(form.get(), c);
        QVERIFY(runSearch(form.get()));
        // The second row is used below, so a handler that opened just the first row would fail.
        QVERIFY(form->ListView1->topLevelItemCount() > 1);
        window->shown.clear();
        form->ListView1DblClick(form->ListView1->topLevelItem(1));
        QCOMPARE(window->shown, QList<int>{form->ListView1->topLevelItem(1)->text(0).toInt()});
    }

    // Everything by keyboard: each mnemonic reaches its control (Alt+R, shared by "Rcpt" and
    // the pattern box, goes to each in turn and ticks the box), digits type into "From", and
    // Return on a result shows it as a double click does.
    void keyboardOnly()
    {
        std::unique_ptr<TFindTextForm> form(openForm());
        QApplication::setActiveWindow(form.get());
        // Focus and mnemonics need an active window.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->RcptFrame->NameEditList);
        pick(form->RcptFrame, conference);
        // Looks up the focused widget at each press, since the press before may have moved the
        // focus.
        const auto alt = [&](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier); };
        alt(Qt::Key_B);
        QCOMPARE(QApplication::focusWidget(), form->ByFrame->NameEditList);
        alt(Qt::Key_S);
        QCOMPARE(QApplication::focusWidget(), form->SubjCombo);
        alt(Qt::Key_O);
        QCOMPARE(QApplication::focusWidget(), form->BodyCombo);
        QVERIFY(!form->RegexpCheckBox->isChecked());
        // Whichever of the two comes first, two presses visit both, so the box is toggled exactly
        // once.
        alt(Qt::Key_R);
        alt(Qt::Key_R);
        QTRY_VERIFY(form->RegexpCheckBox->isChecked());
        alt(Qt::Key_R);
        alt(Qt::Key_R);
        QTRY_VERIFY(!form->RegexpCheckBox->isChecked());
        QVERIFY(QApplication::focusWidget() == form->RcptFrame->NameEditList
                || QApplication::focusWidget() == form->RegexpCheckBox);
        alt(Qt::Key_R);
        QVERIFY(QApplication::focusWidget() == form->RcptFrame->NameEditList
                || QApplication::focusWidget() == form->RegexpCheckBox);

        // "From": the day typed over, then the month and the year.
        form->PageControl1->setCurrentIndex(1);
        form->DateTimePicker1->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        form->LLastEdit->setFocus();
        // Arriving by Tab selects the first section of the date, the day, so the typed 3 gives 3
        // January without a click.
        QTest::keyClick(form->LLastEdit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->DateTimePicker1);
        QTest::keyClicks(form->DateTimePicker1, QStringLiteral("3"));
        QCOMPARE(form->DateTimePicker1->date(), QDate(2020, 1, 3));
        form->DateTimePicker1->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(form->DateTimePicker1, QStringLiteral("2024"));
        QCOMPARE(form->DateTimePicker1->date(), QDate(2024, 1, 3));

        // A search run from the keyboard, a result opened with Return.
        form->PageControl1->setCurrentIndex(0);
        form->SubjCombo->setEditText(QStringLiteral("odd"));
        // A plain search ignores case, so "odd" finds "Odd"; as a regexp it would not.
        form->RegexpCheckBox->setChecked(false);
        form->DateTimePicker1->setDateTime(QDateTime::currentDateTime().addDays(-365));
        form->SubjCombo->setFocus();
        QSignalSpy clicked(form->FindButton, &QPushButton::clicked);
        alt(Qt::Key_F);
        QTRY_COMPARE(clicked.size(), 1);
        QVERIFY(Platform::waitLocallyUntil([&] { return !form->Searching(); }, 60000));
        QCoreApplication::processEvents();
        QCOMPARE(form->ListView1->topLevelItemCount(), 1);
        form->ListView1->setFocus();
        form->ListView1->setCurrentItem(form->ListView1->topLevelItem(0));
        window->shown.clear();
        QTest::keyClick(form->ListView1, Qt::Key_Return);
        QCOMPARE(window->shown, QList<int>{made[77].textNo});
    }

    // A window of the command frees itself once closed, a searching one after its worker
    // has ended; Escape is not needed here, Done closes.
    void commandWindowsFreeThemselves()
    {
        Ui::RegisterFindWindows();
        // QPointer turns null when the window is destroyed, which is what the checks wait for.
        QPointer<TFindTextForm> idle = Ui::OpenFindTextForm();
        QVERIFY(idle);
        idle->close();
        QTRY_VERIFY(idle.isNull());

        QPointer<TFindTextForm> searching = Ui::OpenFindTextForm();
        Criteria c;
        c.body = "zzz never found";
        ClearAllCaches();
        QVERIFY(fx.loadMemberships());
        fill(searching, c);
        searching->FindButtonClick();
        QVERIFY(searching->Searching());
        // The worker is still running at this point, and the window can be freed only after it has
        // ended, hence the longer timeout below.
        searching->DoneButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(searching.isNull(), 10000);

        // Stop and join for the session's end: the worker has ended when it returns.
        QPointer<TFindTextForm> joined = Ui::OpenFindTextForm();
        ClearAllCaches();
        QVERIFY(fx.loadMemberships());
        fill(joined, c);
        joined->FindButtonClick();
        QVERIFY(joined->Searching());
        QVERIFY(joined->StopAndJoin(10000));
        QVERIFY(!joined->Searching());
        // Joining ends the worker but leaves the window, which still has to be closed.
        QVERIFY(joined);
        joined->close();
        QTRY_VERIFY(joined.isNull());
    }

    // The commands open a new window each time; the session's end closes them all.
    void commandsAndDisconnect()
    {
        Ui::RegisterFindWindows();
        QVERIFY(Ui::HasCommand(Ui::Commands::FindText));
        QVERIFY(Ui::HasCommand(Ui::Commands::ViewMarkedTexts));
        // Windows already open are noted, so that just the two new ones are counted.
        const QWidgetList before = QApplication::topLevelWidgets();
        QVERIFY(Ui::RunCommand(Ui::Commands::FindText));
        QVERIFY(Ui::RunCommand(Ui::Commands::FindText));
        QList<QWidget *> opened;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w) && qobject_cast<TFindTextForm *>(w))
                opened.append(w);
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[0]->isVisible() && opened[1]->isVisible());
        // One of them searching: the session's end tells its worker to stop and does not
        // wait for it.
        auto *searching = static_cast<TFindTextForm *>(opened[0]);
        Criteria c;
        c.body = "zzz never found";
        ClearAllCaches();
        QVERIFY(fx.loadMemberships());
        fill(searching, c);
        searching->FindButtonClick();
        QVERIFY(searching->Searching());
        Ui::RunDisconnectHandlers();
        QVERIFY(!opened[0]->isVisible() && !opened[1]->isVisible());
        QVERIFY(!searching->Searching());
        // The handlers close the windows; the test deletes them itself, without waiting for the
        // event loop. Qt drops the events still posted to an object when it is destroyed.
        qDeleteAll(opened);
    }
};

QTEST_MAIN(TestFindText)
#include "tst_findtext.moc"
