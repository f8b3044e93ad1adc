// Refreshing the active-users window with 300 sessions of 300 different persons against a
// private lyskomd, until every row shows its names and client: requests sent, wall time,
// flights on the wire and the largest gap a 10 ms timer on the window thread saw, beside a
// raw pipelined client of the same run. Directly and behind a proxy that delays each
// direction by 10 ms. And logins handed to the window behind a 500 ms link, beside a raw
// client that fetches each name as its login message comes in.
#include "bench_manymembers.h"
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
#include <QEventLoop>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Runs the window thread's events until done() holds, looking once after each burst of
// changes to the list (when the window's work that made them has returned), so that
// looking neither delays nor adds to the program's work; false after the bound.
bool waitForList(QTreeWidget *list, const std::function<bool()> &done, int boundMs)
{
    QEventLoop loop;
    bool looking = false;
    const QMetaObject::Connection watch = QObject::connect(list, &QTreeWidget::itemChanged, &loop, [&] {
        if (looking)
            return;
        looking = true;
        QTimer::singleShot(0, &loop, [&] {
            looking = false;
            if (done())
                loop.quit();
        });
    });
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    QObject::disconnect(watch);
    return done();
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

// The refresh's anchor: a raw client through the library, logged on as the program is, that
// sends the worker's requests and waits only where the protocol makes it: who-is-on-dynamic,
// then, all at once, each person's and working conference's name (each number once) and
// every session's static facts, client version and client name. Wall time from the first
// request to the last answer, -1 on a failure; rows gets the sessions listed, flights the
// round trips on the wire when proxied.
double rawRefresh(quint16 port, TestSupport::DelayProxy *proxy, int *rows, int *flights)
{
    QString error;
    const ILKCommunicationPtr comm = TestSupport::connectAndLogin(port, 5, "gazonk", &error);
    if (!comm)
        return -1;
    const qsizetype flightsBefore = proxy ? proxy->flights().size() : 0;
    QElapsedTimer wall;
    wall.start();
    QList<ILKTransactionPtr> who;
    bool ok = Bench::runBatch(comm, {{83, "1 0 0"}}, &who);
    const ILKCollectionPtr list = ok ? who.first()->GetResponse()->GetNode("result") : nullptr;
    QList<QPair<int, QByteArray>> names, sessions;
    QSet<QByteArray> asked;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const ILKCollectionPtr item = list->GetItemNode(i);
        const QByteArray session = item ? VariantToText(item->GetValue("session")) : QByteArray();
        if (session.toInt() < 1)
            continue;
        for (const QByteArray &field : {QByteArrayLiteral("person"), QByteArrayLiteral("working_conference")}) {
            const QByteArray number = VariantToText(item->GetValue(field));
            if (number.toInt() > 0 && !asked.contains(number)) {
                asked.insert(number);
                names.append({78, number});
            }
        }
        sessions.append({84, session});
        sessions.append({71, session});
        sessions.append({70, session});
    }
    *rows = int(sessions.size() / 3);
    ok = ok && list && Bench::runBatch(comm, names + sessions);
    const double ms = wall.nsecsElapsed() / 1e6;
    *flights = proxy ? int(proxy->flights().size() - flightsBefore) : 0;
    comm->Shutdown();
    return ok ? ms : -1;
}

void refresh(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    const quint16 port = proxied ? s.proxy->port() : s.server.port();
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto form = std::make_unique<TActiveUsersForm>();
    form->show();
    for (auto _ : state) {
        state.PauseTiming();
        if (!logOnProgram(port)) {
            state.SkipWithError("the program could not log on");
            return;
        }
        // Nothing known: names and session facts come from the server again.
        form->SetConnected(false);
        form->SetConnected(true);
        if (const ILKCachePtr cache = GetCache())
            cache->Clear();
        ClearSessionInfoCache();
        s.factory.communication->requests = 0;
        const int done = form->Worker()->RefreshesDone();
        const qsizetype flightsBefore = proxied ? s.proxy->flights().size() : 0;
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
        const bool named = waitForList(form->ListView, [&] { return allNamed(*form, s.expectedRows); }, 120000);
        const double ms = wall.nsecsElapsed() / 1e6;
        ticker.stop();

        state.PauseTiming();
        Platform::waitLocallyUntil([&] { return form->Worker()->RefreshesDone() > done; }, 10000);
        const int flights = proxied ? int(s.proxy->flights().size() - flightsBefore) : 0;
        // The anchor sees the same sessions: the program's own is replaced by the anchor's.
        GetCommunication()->Disconnect();
        if (!named) {
            state.SkipWithError("not every row got its names");
            return;
        }
        int rawRows = 0, rawFlights = 0;
        const double rawMs = rawRefresh(port, proxied ? s.proxy.get() : nullptr, &rawRows, &rawFlights);
        if (rawMs < 0 || rawRows != s.expectedRows) {
            state.SkipWithError("the raw client failed");
            return;
        }
        state.counters["rows"] = form->ListView->topLevelItemCount();
        state.counters["requests"] = s.factory.communication->requests.load();
        state.counters["wall_ms"] = ms;
        state.counters["raw_wall_ms"] = rawMs;
        state.counters["ratio_to_raw"] = ms / rawMs;
        if (proxied) {
            state.counters["flights"] = flights;
            state.counters["raw_flights"] = rawFlights;
        }
        state.counters["largest_gap_ms"] = double(largestGap);
        state.ResumeTiming();
    }
    form.reset();
}

// The logins' anchor: login messages as a raw client sees them, each person's name asked
// for (get-uconf-stat) on the library's own thread the moment its message is in.
class RawLoginSink : public ILKEventSink {
public:
    struct Login {
        int32_t person = 0;
        qint64 arrivedNs = 0;
        ILKTransactionPtr name;
    };
    explicit RawLoginSink(const QElapsedTimer &clock) : m_clock(clock) {}
    void setCommunication(const ILKCommunicationPtr &comm) { m_comm = comm; }
    int OnEvent(int number, const ILKCollectionPtr &event) override
    {
        if (number != 9 || !event)
            return Tervax::EventTaken;
        Login login;
        login.arrivedNs = m_clock.nsecsElapsed();
        const QByteArray person = VariantToText(event->GetValue("pers_no"));
        login.person = person.toInt();
        login.name = TestSupport::factory()->CreateTransaction();
        login.name->SetRequest(78);
        login.name->SetArguments(person);
        login.name->Lock();
        if (const ILKCommunicationPtr comm = m_comm.lock())
            comm->Post(login.name);
        std::lock_guard lock(m_mutex);
        m_logins.push_back(login);
        return Tervax::EventTaken;
    }
    int OnStatus(int) override { return 0; }
    std::vector<Login> logins()
    {
        std::lock_guard lock(m_mutex);
        return m_logins;
    }

private:
    const QElapsedTimer &m_clock;
    std::weak_ptr<ILKCommunication> m_comm;
    std::mutex m_mutex;
    std::vector<Login> m_logins;
};

// The raw client behind the slow link, logged on and accepting login messages, while the
// first `logins` persons log on again in sessions of their own: for each, the time from its
// message arriving to its name known; empty on a failure.
QList<double> rawLogins(Setup &s, int logins)
{
    QElapsedTimer clock;
    clock.start();
    auto sink = std::make_shared<RawLoginSink>(clock);
    QString error;
    const ILKCommunicationPtr comm = TestSupport::connectAndLogin(s.slowProxy->port(), 5, "gazonk", &error);
    if (!comm)
        return {};
    sink->setCommunication(comm);
    const int cookie = comm->Advise(Tervax::AdviseAsyncMessages, sink);
    QList<double> ms(logins, -1);
    std::vector<ILKCommunicationPtr> sessions;
    if (!TestSupport::execute(comm, 80, "1 { 9 }")->Failed()) {
        for (int i = 0; i < logins; ++i)
            sessions.push_back(TestSupport::connectAndLogin(s.server.port(), persons[size_t(i)], "pw", &error));
        int known = 0;
        bool failed = false;
        QElapsedTimer bound;
        bound.start();
        while (known < logins && !failed && bound.elapsed() < 60000) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            for (const RawLoginSink::Login &login : sink->logins()) {
                const auto at = std::find(persons.begin(), persons.begin() + logins, login.person);
                const qsizetype i = at - persons.begin();
                if (i >= logins || ms[i] >= 0 || !login.name->IsComplete())
                    continue;
                const ILKCollectionPtr reply = login.name->GetResponse();
                if (login.name->Failed() || !reply || VariantToText(reply->GetValue("result.name")).isEmpty()) {
                    failed = true;
                    break;
                }
                ms[i] = (clock.nsecsElapsed() - login.arrivedNs) / 1e6;
                ++known;
            }
        }
        if (known < logins)
            ms.clear();
    } else {
        ms.clear();
    }
    for (const ILKCommunicationPtr &session : sessions)
        if (session)
            session->Shutdown();
    comm->Unadvise(cookie);
    comm->Shutdown();
    return ms;
}

// Logins of persons whose names are not cached, handed to the window as the dispatch hands
// them, behind a link that delays each direction by 500 ms: for each, the time from its
// hand-over to its row showing the name, and the largest gap a 10 ms timer on the window
// thread saw meanwhile; beside the raw client of the same run, from each login message in
// to its name known.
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
        QElapsedTimer handedOver;
        QList<double> named(logins, -1);
        int namedRows = 0;
        // A row is named when its user column first shows something other than the number.
        const QMetaObject::Connection watch = QObject::connect(
            form->ListView, &QTreeWidget::itemChanged, [&](QTreeWidgetItem *item, int column) {
                const auto *row = static_cast<const TActiveUserItem *>(item);
                const int i = row->Session() - 100000;
                if (column != TActiveUsersForm::ColUser || i < 0 || i >= logins || named[i] >= 0
                    || row->text(column) == QString::number(persons[size_t(i)]))
                    return;
                named[i] = handedOver.nsecsElapsed() / 1e6;
                ++namedRows;
            });
        state.ResumeTiming();

        sinceTick.start();
        ticker.start(10);
        handedOver.start();
        for (int i = 0; i < logins; ++i) {
            StaticSessionInfoType info;
            info.Session = 100000 + i;
            info.Person = persons[size_t(i)];
            info.ClientName = "BenchClient";
            form->PostNewSession(info);
        }
        const bool allNamed = Platform::waitLocallyUntil([&] { return namedRows == logins; }, 60000);
        ticker.stop();
        QObject::disconnect(watch);

        state.PauseTiming();
        if (!allNamed) {
            state.SkipWithError("not every row got its name");
            return;
        }
        const QList<double> raw = rawLogins(s, logins);
        if (raw.size() != logins) {
            state.SkipWithError("the raw client failed");
            return;
        }
        state.counters["logins"] = logins;
        for (int i = 0; i < logins; ++i) {
            state.counters["login" + std::to_string(i + 1) + "_ms"] = named[i];
            state.counters["raw_login" + std::to_string(i + 1) + "_ms"] = raw[i];
        }
        const double slowest = *std::max_element(named.begin(), named.end());
        const double rawSlowest = *std::max_element(raw.begin(), raw.end());
        state.counters["ratio_slowest_to_raw"] = slowest / rawSlowest;
        state.counters["largest_gap_ms"] = double(largestGap);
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
