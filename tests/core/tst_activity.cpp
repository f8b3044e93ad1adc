// The what-am-I-doing text and user-active: what goes to the server, and when.
#include "tst_model_fake.h"

#include "core/activity.h"
#include "core/lyskomserverconfiguration.h"

#include <QtTest>

#include <atomic>

using namespace ModelTest;

namespace {

// Drives SetActivity() and SendUserActive() against a fake communication object and compares the
// requests it recorded, number and arguments, with the expected ones. Time comes from fakeNow,
// which the installed clock reads at each call, so a test moves time by assigning to it. Every row
// starts with a new fake, a new session generation and the three activity settings emptied,
// because the code under test remembers what it sent last.
std::atomic<qint64> fakeNow{0};
using Settings = QList<QPair<QByteArray, QByteArray>>;

} // namespace

class TestActivity : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeFactory> fake;

    // Filters the recorded requests by number and keeps their order, so other traffic through the
    // fake does not disturb the comparisons.
    QList<Sent> sentOf(int request) const
    {
        QList<Sent> result;
        for (const Sent &s : fake->communication->sent())
            if (s.request == request)
                result.append(s);
        return result;
    }

private slots:
    void initTestCase()
    {
        Core::SetActivityClock([] { return fakeNow.load(); });
        InitializeCoreModule();
    }
    void init()
    {
        fake = installFake();
        fake->communication->handler = [](int, const QByteArray &) { return Answer::node(LocalCollection::make()); };
        StartNewSessionGeneration();
        for (const char *key : {"Activity-override", "Activity-wait", "Activity-read"})
            ServerConfiguration->WriteString(key, QByteArray());
    }
    void cleanupTestCase()
    {
        FinalizeCoreModule();
        Core::SetActivityClock({});
    }

    // Each row stores settings, calls SetActivity() with the listed indexes and names the texts
    // that must go out. Index 3 takes the read text and 4 the wait text; a text equal to the last
    // one sent is not sent again, so 3, 4, 4, 3 gives three requests.
    void setActivity_data()
    {
        QTest::addColumn<Settings>("stored");
        QTest::addColumn<QList<int>>("calls");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::newRow("stored wait text") << Settings{{"Activity-wait", "Waiting a while"}} << QList<int>{4, 4}
                                          << QList<QByteArray>{"15HWaiting a while"};
        QTest::newRow("nothing stored: the empty text once")
            << Settings{} << QList<int>{4, 3, 0, 7} << QList<QByteArray>{"0H"};
        QTest::newRow("read, wait, read") << Settings{{"Activity-wait", "Away"}, {"Activity-read", "Reading"}}
                                          << QList<int>{3, 4, 4, 3} << QList<QByteArray>{"7HReading", "4HAway", "7HReading"};
        QTest::newRow("override wins, once") << Settings{{"Activity-override", "Busy"}, {"Activity-wait", "Away"}}
                                             << QList<int>{4, 3, 5} << QList<QByteArray>{"4HBusy"};
        // The indexes 8 and -1 must send nothing at all, not even the empty text "0H" that a valid
        // index without a stored text gives.
        QTest::newRow("index outside the table") << Settings{{"Activity-wait", "Away"}} << QList<int>{8, -1, 4}
                                                 << QList<QByteArray>{"4HAway"};
    }
    void setActivity()
    {
        QFETCH(Settings, stored);
        QFETCH(QList<int>, calls);
        QFETCH(QList<QByteArray>, sent);
        for (const auto &setting : stored)
            ServerConfiguration->WriteString(setting.first, setting.second);
        for (int index : calls)
            SetActivity(index);
        QList<Sent> expected;
        for (const QByteArray &arguments : sent)
            expected.append({4, arguments, true});
        QCOMPARE(sentOf(4), expected);
        // A new log-on sends the text again.
        fake->communication->clearSent();
        StartNewSessionGeneration();
        for (const auto &setting : stored)
            ServerConfiguration->WriteString(setting.first, setting.second);
        // Repeats the last index, whose text is the one sent last, so only the new session
        // generation can explain that it goes out again.
        SetActivity(calls.last());
        QCOMPARE(sentOf(4).size(), 1);
    }

    void userActive()
    {
        // The clock is set before the reset, since the 30 s are counted from there. Each step
        // below is an offset from 1000000.
        fakeNow = 1000000;
        Core::ResetActivityState(); // start-up
        // The interval runs from the last request sent, not from the last call: after the one at
        // 30000, the call at 40000 is refused but does not delay the next, and 94999 is still 1 ms
        // short of 65000 + 30000.
        const QList<QPair<qint64, bool>> steps = {
            {0, false},      // at start-up
            {10000, false},  // within the first 30 s
            {29999, false},
            {30000, true},   // 30 s after start-up
            {40000, false},  // 10 s later
            {65000, true},   // 35 s after the last one
            {94999, false},
            {95000, true},
        };
        for (const auto &step : steps) {
            fake->communication->clearSent();
            fakeNow = 1000000 + step.first;
            SendUserActive();
            const QList<Sent> expected = step.second ? QList<Sent>{{82, QByteArray(), true}} : QList<Sent>{};
            QCOMPARE(sentOf(82), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestActivity)
#include "tst_activity.moc"
