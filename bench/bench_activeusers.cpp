// Refreshing the active-users window with 300 sessions of 300 different persons against a
// private lyskomd, until every row shows its names and client: requests sent, wall time,
// and the largest gap a 10 ms timer on the window thread saw. Directly and behind a proxy
// that delays each direction by 10 ms. And logins handed to the window behind a 500 ms link.
#include "delayproxy.h"
#include "lyskomserver.h"
#include "tst_model_counting.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/requests.h"
#include "core/sessioninfo.h"
#include "platform/threads.h"
#include "ui/messages/activeusersform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Setup {
    TestSupport::LyskomServer server;
    ModelTest::CountingFactory factory;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    // 500 ms each way: the logins' case.
    std::unique_ptr<TestSupport::DelayProxy> slowProxy;
    // The raw sessions, each logged on as a person of its own.
    std::vector<std::unique_ptr<QTcpSocket>> sessions;
    int expectedRows = 0;
    bool ready = false;
};
Setup *setup = nullptr;

// Waits until every socket has received at least `lines` lines in all since its counter
// was reset; false after the bound.
// The person number of each session's create-person answer ("=1 N").
std::vector<int> persons;

bool waitLines(std::vector<std::unique_ptr<QTcpSocket>> &sockets, std::vector<int> &seen, int lines, int boundMs)
{
    persons.resize(sockets.size(), 0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < boundMs) {
        bool all = true;
        for (size_t i = 0; i < sockets.size(); ++i) {
            while (sockets[i]->canReadLine()) {
                const QByteArray line = sockets[i]->readLine();
                if (line.startsWith('%')) {
                    fprintf(stderr, "refused: %s", line.constData());
                    return false;
                }
                if (line.startsWith("=1 "))
                    persons[i] = line.mid(3).trimmed().toInt();
                if (!line.startsWith(':'))
                    ++seen[i];
            }
            all = all && seen[i] >= lines;
        }
        if (all)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (size_t i = 0; i < sockets.size() && i < 3; ++i)
        fprintf(stderr, "session %d: %d lines, state %d\n", int(i), seen[i], int(sockets[i]->state()));
    return false;
}

// Opens `count` raw sessions; each makes a person of its own (which logs it on), gives its
// client name and version, joins one of a few conferences and enters it.
bool build(Setup &s, int count, QString *error)
{
    if (!s.server.start(error))
        return false;
    const ILKCommunicationPtr admin = TestSupport::connectAndLogin(s.server.port(), 5, "gazonk", error);
    if (!admin)
        return false;
    QList<int> conferences;
    for (int i = 0; i < 10; ++i)
        conferences << TestSupport::createConference(admin, "Bench room " + QByteArray::number(i), "00000000", error);
    for (int c : conferences) {
        if (c <= 0)
            return false;
    }
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("::1"), s.server.port());
        s.sessions.push_back(std::move(socket));
    }
    for (auto &socket : s.sessions) {
        if (!socket->waitForConnected(10000)) {
            *error = QStringLiteral("a session could not connect");
            return false;
        }
        socket->write("A5Hbench\n");
    }
    std::vector<int> seen(s.sessions.size(), 0);
    if (!waitLines(s.sessions, seen, 1, 30000)) {
        *error = QStringLiteral("handshake failed");
        return false;
    }
    for (size_t i = 0; i < s.sessions.size(); ++i) {
        const QByteArray name = "Bench user " + QByteArray::number(int(i));
        s.sessions[i]->write("1 5 " + TestSupport::hollerith(name) + " " + TestSupport::hollerith("pw") + "\n");
        s.sessions[i]->write("2 69 " + TestSupport::hollerith("BenchClient") + " " + TestSupport::hollerith("1." + QByteArray::number(int(i))) + "\n");
    }
    if (!waitLines(s.sessions, seen, 3, 120000)) {
        *error = QStringLiteral("a session could not log on");
        return false;
    }
    for (size_t i = 0; i < s.sessions.size(); ++i) {
        const QByteArray conference = QByteArray::number(conferences.at(int(i) % conferences.size()));
        s.sessions[i]->write("3 14 " + conference + ' ' + QByteArray::number(persons[i]) + " 100 0\n");
        s.sessions[i]->write("4 2 " + conference + "\n");
    }
    // The answers: person, client, membership, conference; asynchronous lines are skipped.
    if (!waitLines(s.sessions, seen, 5, 120000)) {
        *error = QStringLiteral("a session could not log on");
        return false;
    }
    admin->Shutdown();
    // The sessions above, the program's own.
    s.expectedRows = count + 1;
    s.proxy = std::make_unique<TestSupport::DelayProxy>(s.server.port(), 10);
    s.slowProxy = std::make_unique<TestSupport::DelayProxy>(s.server.port(), 500);
    return true;
}

bool logOnProgram(quint16 port)
{
    ReleaseCache();
    ReleaseCommunication();
    StartNewSessionGeneration();
    if (!CreateCommunication())
        return false;
    const ILKCommunicationPtr comm = GetCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(port));
    if (!comm->Connect() || !CreateCache())
        return false;
    if (!ExecuteRequest(62, "5 " + TestSupport::hollerith("gazonk") + " 0"))
        return false;
    MyPersonNo = 5;
    return true;
}

bool allNamed(const TActiveUsersForm &form, int rows)
{
    if (form.ListView->topLevelItemCount() != rows)
        return false;
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem *row = form.ListView->topLevelItem(i);
        if (row->text(TActiveUsersForm::ColClient).isEmpty())
            return false;
    }
    return true;
}

void refresh(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready || !logOnProgram(proxied ? s.proxy->port() : s.server.port())) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto form = std::make_unique<TActiveUsersForm>();
    form->show();
    for (auto _ : state) {
        state.PauseTiming();
        // Nothing known: names and session facts come from the server again.
        form->SetConnected(false);
        form->SetConnected(true);
        if (const ILKCachePtr cache = GetCache())
            cache->Clear();
        ClearSessionInfoCache();
        s.factory.communication->requests = 0;
        const int done = form->Worker()->RefreshesDone();
        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start(10);
        form->RefreshActiveActionExecute();
        const bool named = Platform::waitLocallyUntil([&] { return allNamed(*form, s.expectedRows); }, 120000);
        const double ms = wall.nsecsElapsed() / 1e6;
        ticker.stop();

        state.PauseTiming();
        Platform::waitLocallyUntil([&] { return form->Worker()->RefreshesDone() > done; }, 10000);
        if (!named) {
            state.SkipWithError("not every row got its names");
            return;
        }
        state.counters["rows"] = form->ListView->topLevelItemCount();
        state.counters["requests"] = s.factory.communication->requests.load();
        state.counters["wall_ms"] = ms;
        state.counters["largest_gap_ms"] = double(largestGap);
        state.ResumeTiming();
    }
    form.reset();
    GetCommunication()->Disconnect();
}

// Logins of persons whose names are not cached, handed to the window as the dispatch hands
// them, behind a link that delays each direction by 500 ms: the largest gap a 10 ms timer on
// the window thread saw until every row showed its name, beside the anchor of the same run,
// one name lookup on the window thread (what each login cost when the handler asked).
void BM_LoginsBehindSlowLink(benchmark::State &state)
{
    Setup &s = *setup;
    if (!s.ready || !logOnProgram(s.slowProxy->port())) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto form = std::make_unique<TActiveUsersForm>();
    form->show();
    form->SetConnected(true);
    const int logins = std::min<int>(5, int(persons.size()) - 1);
    for (auto _ : state) {
        state.PauseTiming();
        if (const ILKCachePtr cache = GetCache())
            cache->Clear();
        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
        state.ResumeTiming();

        sinceTick.start();
        ticker.start(10);
        for (int i = 0; i < logins; ++i) {
            StaticSessionInfoType info;
            info.Session = 100000 + i;
            info.Person = persons[size_t(i)];
            info.ClientName = "BenchClient";
            form->PostNewSession(info);
        }
        const bool named = Platform::waitLocallyUntil(
            [&] {
                for (int i = 0; i < logins; ++i) {
                    const TActiveUserItem *row = form->FindRow(100000 + i);
                    if (!row || row->text(TActiveUsersForm::ColUser) == QString::number(persons[size_t(i)]))
                        return false;
                }
                return true;
            },
            60000);
        ticker.stop();

        state.PauseTiming();
        QElapsedTimer anchor;
        anchor.start();
        QByteArray name;
        GetConfNameOrUnknown(persons[size_t(logins)], name);
        const double anchorMs = anchor.nsecsElapsed() / 1e6;
        if (!named) {
            state.SkipWithError("not every row got its name");
            return;
        }
        state.counters["logins"] = logins;
        state.counters["largest_gap_ms"] = double(largestGap);
        state.counters["anchor_window_lookup_ms"] = anchorMs;
        state.ResumeTiming();
    }
    form.reset();
    GetCommunication()->Disconnect();
}

void BM_ActiveUsersDirect(benchmark::State &state) { refresh(state, false); }
void BM_ActiveUsersBehindDelay(benchmark::State &state) { refresh(state, true); }
BENCHMARK(BM_ActiveUsersDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveUsersBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginsBehindSlowLink)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const bool smoke = std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
    Setup s;
    setup = &s;
    SetTervaxFactory(&s.factory);
    InitializeCoreModule();
    QString error;
    s.ready = build(s, smoke ? 20 : 300, &error);
    if (!s.ready)
        fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseCache();
    ReleaseCommunication();
    FinalizeCoreModule();
    s.sessions.clear();
    s.proxy.reset();
    s.slowProxy.reset();
    s.server.stop();
    setup = nullptr;
    return 0;
}
