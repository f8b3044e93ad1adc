/*
 * Checks the window that logs events: how an entry given as bytes becomes time-stamped lines, what
 * the status bar is told, and how clearing, scrolling and locale-dependent stamps behave. A
 * fixture holds a form with a fixed clock and a spy on its status signal, so whole log texts can
 * be compared exactly. Tests add entries through AddEventLogLine and read the result back from the
 * edit control and the spy; the stamp format is tested apart, from a given locale and time.
 */
#include "ui/main/eventlogform.h"

#include "ui/controls/lyskomtextedit.h"

#include <QAction>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

class TestEventLog : public QObject
{
    Q_OBJECT

private slots:
    void stampsEveryLine_data();
    void stampsEveryLine();
    void entriesFollowEachOther();
    void clearThenAdd();
    void keepsTheEndInView();
    void stampTime_data();
    void stampTime();
};

namespace {

struct Fixture
{
    TEventLogForm form;
    // Members are initialised in the order declared, so the form must stand before the spy that
    // connects to it.
    QSignalSpy status{&form, &TEventLogForm::statusText};

    Fixture()
    {
        form.SetStampClock([] { return QStringLiteral("2026-12-21 18:46:34"); });
    }

    QString log() const { return form.EventRichEdit()->toPlainText(); }
};

const QString S = QStringLiteral("[2026-12-21 18:46:34] ");

} // namespace

void TestEventLog::stampsEveryLine_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("status"); // null: the status bar is not told

    // The one carriage return at the end closes the line without starting another, and the line
    // feed is dropped.
    QTest::newRow("conference created") << QByteArray("Conference 5 was created\r\n")
                                        << "\n" + S + "Conference 5 was created" << S + "Conference 5 was created";
    QTest::newRow("text created") << QByteArray("Text 4711 was created\r\n") << "\n" + S + "Text 4711 was created"
                                  << S + "Text 4711 was created";
    QTest::newRow("server time") << QByteArray("The time is now 2026-12-21 18:50 (according to the server)\r")
                                 << "\n" + S + "The time is now 2026-12-21 18:50 (according to the server)"
                                 << S + "The time is now 2026-12-21 18:50 (according to the server)";
    // A carriage return splits the entry, and an entry of several lines sends no status.
    QTest::newRow("two lines") << QByteArray("a\rb") << "\n" + S + "a\n" + S + "b" << QString();
    QTest::newRow("empty middle line") << QByteArray("a\r\rb") << "\n" + S + "a\n" + S + "\n" + S + "b" << QString();
    // Only the last carriage return is swallowed: what is left are the lines "a" and "", both
    // stamped.
    QTest::newRow("ends in two carriage returns") << QByteArray("a\r\r") << "\n" + S + "a\n" + S << QString();
    // An empty entry is still one line, so it gives a bare stamp in the log and in the status bar.
    QTest::newRow("empty entry") << QByteArray() << "\n" + S << S;
    QTest::newRow("line feeds are dropped") << QByteArray("a\nb\n") << "\n" + S + "ab" << S + "ab";
    QTest::newRow("markup is text") << QByteArray("<b>Eve</b> logged in.") << "\n" + S + "<b>Eve</b> logged in."
                                    << S + "<b>Eve</b> logged in.";
    // Bytes 96 and 80 are a dash and the euro sign in Windows-1252 but control codes in Latin-1,
    // so the row tells the two decodings apart.
    QTest::newRow("Windows-1252 letters") << QByteArray("\xc5sa \x96 \x80 logged off.")
                                          << "\n" + S + QStringLiteral("\u00c5sa \u2013 \u20ac logged off.")
                                          << S + QStringLiteral("\u00c5sa \u2013 \u20ac logged off.");
}

void TestEventLog::stampsEveryLine()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, log);
    QFETCH(QString, status);

    Fixture f;
    f.form.AddEventLogLine(entry);
    QCOMPARE(f.log(), log);
    // A null string, not merely an empty one, marks the rows without a status signal.
    if (status.isNull()) {
        QCOMPARE(f.status.count(), 0);
    } else {
        QCOMPARE(f.status.count(), 1);
        QCOMPARE(f.status.at(0).at(0).toString(), status);
    }
}

void TestEventLog::entriesFollowEachOther()
{
    Fixture f;
    f.form.AddEventLogLine("Anna logged in.");
    f.form.AddEventLogLine("Database is syncronizing.");
    f.form.AddEventLogLine("Bo is now a member of Cafe.");
    // The line break comes before each entry, not after it, so the log starts with an empty line
    // and ends without one.
    QCOMPARE(f.log(), "\n" + S + "Anna logged in.\n" + S + "Database is syncronizing.\n" + S
                          + "Bo is now a member of Cafe.");
    QCOMPARE(f.status.count(), 3);
    QCOMPARE(f.status.at(2).at(0).toString(), S + "Bo is now a member of Cafe.");

    const TLyskomTextEdit *edit = f.form.EventRichEdit();
    QVERIFY(edit->isReadOnly());
    QVERIFY(!edit->AutoWrap());
    QVERIFY(!edit->ShowLine());
    QCOMPARE(f.form.windowTitle(), QStringLiteral("Events"));
}

void TestEventLog::clearThenAdd()
{
    Fixture f;
    f.form.AddEventLogLine("one");
    f.form.AddEventLogLine("two");

    const QList<QAction *> actions = f.form.PopupMenu()->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("&Clear list"));
    actions.at(0)->trigger();
    QCOMPARE(f.log(), QString());

    f.form.AddEventLogLine("three");
    // After clearing, the first entry gets its leading line break again, as in a new window.
    QCOMPARE(f.log(), "\n" + S + "three");
}

void TestEventLog::keepsTheEndInView()
{
    Fixture f;
    f.form.resize(300, 150);
    f.form.show();
    // The scroll range and the cursor rectangle need a laid-out window; at 150 pixels high it
    // cannot hold 100 lines.
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    for (int i = 0; i < 100; ++i)
        f.form.AddEventLogLine(QByteArray::number(i) + " logged in.");
    const TLyskomTextEdit *edit = f.form.EventRichEdit();
    QVERIFY(edit->verticalScrollBar()->value() > 0);
    // characterCount includes the document's closing paragraph separator, so the last cursor
    // position is one less.
    QCOMPARE(edit->textCursor().position(), edit->document()->characterCount() - 1);
    QVERIFY(edit->viewport()->rect().contains(edit->cursorRect()));
}

void TestEventLog::stampTime_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("stamp");

    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "12/21/26 6:46:34 PM";
    QTest::newRow("sv_SE") << QLocale(QLocale::Swedish, QLocale::Sweden) << "2026-12-21 18:46:34";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "21.12.26 18:46:34";
}

void TestEventLog::stampTime()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, stamp);
    const QDateTime when(QDate(2026, 12, 21), QTime(18, 46, 34));
    QCOMPARE(TEventLogForm::StampTime(locale, when), stamp);
}

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
