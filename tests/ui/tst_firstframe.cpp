// A step run after a window's first frame: after the frame is painted, ahead of the first
// input, at once for a window that will not be exposed, never for a window freed first.
#include "ui/main/firstframe.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QtTest>

namespace {

// Notes its paints and keys in the shared log.
class LoggingWindow : public QWidget {
public:
    explicit LoggingWindow(QStringList *log) : mLog(log) { resize(200, 100); }

protected:
    void paintEvent(QPaintEvent *) override { mLog->append(QStringLiteral("paint")); }
    void keyPressEvent(QKeyEvent *) override { mLog->append(QStringLiteral("key")); }
    void mousePressEvent(QMouseEvent *) override { mLog->append(QStringLiteral("click")); }
    void closeEvent(QCloseEvent *) override { mLog->append(QStringLiteral("close")); }

private:
    QStringList *mLog;
};

} // namespace

class TestFirstFrame : public QObject {
    Q_OBJECT

private slots:
    void stepComesAfterTheFirstFrame()
    {
        QStringList log;
        LoggingWindow window(&log);
        window.show();
        // A bound far beyond the wait: a loaded machine's late expose still comes first.
        Ui::RunAfterFirstFrame(&window, [&log] { log.append(QStringLiteral("step")); }, 60000);
        QVERIFY(log.isEmpty());
        QTRY_VERIFY(log.contains(QStringLiteral("step")));
        QVERIFY2(log.indexOf(QStringLiteral("paint")) >= 0
                     && log.indexOf(QStringLiteral("paint")) < log.indexOf(QStringLiteral("step")),
                 qPrintable(log.join(' ')));
        QCOMPARE(log.count(QStringLiteral("step")), 1);
        // Nothing more comes of later frames or input.
        window.update();
        QTest::keyClick(&window, Qt::Key_A);
        QTest::qWait(50);
        QCOMPARE(log.count(QStringLiteral("step")), 1);
    }

    // Input or a close that arrives before the frame (sent to the window as the event loop
    // would deliver it) finds the step done, and still reaches its widget.
    void inputFirstRunsTheStepFirst_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("key") << QStringLiteral("key");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("close") << QStringLiteral("close");
    }
    void inputFirstRunsTheStepFirst()
    {
        QFETCH(QString, input);
        QStringList log;
        LoggingWindow window(&log);
        window.show();
        Ui::RunAfterFirstFrame(&window, [&log] { log.append(QStringLiteral("step")); });
        if (input == QLatin1String("key"))
            QTest::sendKeyEvent(QTest::Press, &window, Qt::Key_Space, ' ', Qt::NoModifier);
        else if (input == QLatin1String("click"))
            QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        else
            window.close();
        QCOMPARE(log, (QStringList{QStringLiteral("step"), input}));
        QTest::qWait(50);
        QCOMPARE(log.count(QStringLiteral("step")), 1);
    }

    // A window that is not on the screen gets the step on the next pass of the event loop.
    void windowNotOnTheScreen_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("not shown") << false;
        QTest::newRow("minimised") << true;
    }
    void windowNotOnTheScreen()
    {
        QFETCH(bool, minimised);
        QStringList log;
        LoggingWindow window(&log);
        if (minimised)
            window.showMinimized();
        bool ran = false;
        // A bound far beyond the wait: only the at-once path can run it in time.
        Ui::RunAfterFirstFrame(&window, [&ran] { ran = true; }, 60000);
        QVERIFY(!ran);
        QTRY_VERIFY_WITH_TIMEOUT(ran, 1000);
    }

    void freedWindowRunsNothing()
    {
        QStringList log;
        auto *window = new LoggingWindow(&log);
        window->show();
        bool ran = false;
        Ui::RunAfterFirstFrame(window, [&ran] { ran = true; }, 20);
        delete window;
        QTest::qWait(100);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestFirstFrame)
#include "tst_firstframe.moc"
