// The log-on of a person with 500 memberships and 20 unread texts in each, against a
// private lyskomd, until every membership's unread count is known: requests sent, wall
// time, and the largest gap a 10 ms timer on the window thread saw. Directly and behind a
// proxy that delays each direction by 10 ms.
#include "delayproxy.h"
#include "replywatch.h"
#include "lyskomserver.h"
#include "tst_logon_fixture.h"
#include "tst_model_counting.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/requests.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>

namespace {

struct Setup {
    TestSupport::LyskomServer server;
    ModelTest::CountingFactory factory;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    int person = 0;
    QByteArray password = "bench-pw";
    int conferences = 0;
    int textsEach = 0;
    bool ready = false;
};
Setup *setup = nullptr;

// Posts every request of a batch together and waits for them all; false when one failed.
bool runBatch(const ILKCommunicationPtr &comm, const QList<QPair<int, QByteArray>> &requests,
              QList<ILKTransactionPtr> *done = nullptr)
{
    QList<ILKTransactionPtr> posted;
    for (const auto &[call, arguments] : requests) {
        ILKTransactionPtr t = TestSupport::factory()->CreateTransaction();
        t->SetRequest(call);
        t->SetArguments(arguments);
        comm->Post(t);
        posted.append(t);
    }
    bool ok = true;
    for (const ILKTransactionPtr &t : posted)
        ok = t->WaitUnlock(120000) && !t->Failed() && ok;
    if (done)
        *done = posted;
    return ok;
}

bool build(Setup &s, int conferences, int textsEach, QString *error)
{
    if (!s.server.start(error))
        return false;
    const ILKCommunicationPtr admin = TestSupport::connectAndLogin(s.server.port(), 5, "gazonk", error);
    const ILKCommunicationPtr first = TestSupport::connectTo(s.server.port(), error);
    if (!admin || !first)
        return false;
    s.person = TestSupport::createPerson(first, TestSupport::uniqueName("Bench Reader"), s.password, error);
    first->Shutdown();
    if (s.person <= 0)
        return false;
    QList<QPair<int, QByteArray>> create;
    for (int i = 0; i < conferences; ++i)
        create.append({10, TestSupport::hollerith("Bench forum " + QByteArray::number(i)) + " 00000000"});
    QList<ILKTransactionPtr> created;
    if (!runBatch(admin, create, &created)) {
        *error = "create-conf failed";
        return false;
    }
    QList<QPair<int, QByteArray>> join, texts;
    for (const ILKTransactionPtr &t : created) {
        const QByteArray conference = VariantToText(t->GetResponse()->GetValue("result"));
        join.append({14, conference + ' ' + QByteArray::number(s.person) + " 100 0"});
        for (int k = 0; k < textsEach; ++k)
            texts.append({86, TestSupport::hollerith("Bench " + QByteArray::number(k) + "\nbody") + " 1 { 0 "
                                  + conference + " } 0 { }"});
    }
    if (!runBatch(admin, join)) {
        *error = "add-member failed";
        return false;
    }
    for (qsizetype at = 0; at < texts.size(); at += 1000) {
        if (!runBatch(admin, texts.mid(at, 1000))) {
            *error = "create-text failed";
            return false;
        }
    }
    admin->Shutdown();
    s.conferences = conferences;
    s.textsEach = textsEach;
    s.proxy = std::make_unique<TestSupport::DelayProxy>(s.server.port(), 10);
    return true;
}

// The lower bound: the log-on's requests straight through the library, in the fewest
// flights their dependencies allow. Wall time from connect to the last status, -1 on a
// failure.
double rawLogon(Setup &s, bool proxied)
{
    QElapsedTimer wall;
    wall.start();
    const ILKCommunicationPtr comm = TestSupport::connectTo(proxied ? s.proxy->port() : s.server.port());
    if (!comm)
        return -1;
    const QByteArray person = QByteArray::number(s.person);
    QList<ILKTransactionPtr> done;
    bool ok = runBatch(comm, {{69, TestSupport::hollerith("Ombrel") + " 4H0.45"}, {36, {}}}) && runBatch(comm, {{75, {}}})
        && runBatch(comm, {{80, "11 { 5 7 8 9 11 12 13 14 15 16 17 }"},
                           {62, person + ' ' + TestSupport::hollerith(s.password) + " 0"}})
        && runBatch(comm, {{49, person}, {99, person + " 0 30000 1"}, {52, person}}, &done);
    if (!ok)
        return -1;
    QList<QPair<int, QByteArray>> statuses;
    const ILKCollectionPtr unread = done.last()->GetResponse()->GetNode("result");
    for (int i = 0; unread && i < unread->GetCount(); ++i) {
        const QByteArray conference = VariantToText(unread->GetItem(i));
        statuses.append({50, conference});
        statuses.append({78, conference});
    }
    statuses.append({50, person});
    statuses.append({4, TestSupport::hollerith("")});
    ok = runBatch(comm, statuses);
    const double ms = wall.nsecsElapsed() / 1e6;
    comm->Shutdown();
    return ok ? ms : -1;
}

void logOn(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        LogonTest::Recorders recorders;
        LKLoginInfo info;
        info.Server = "::1";
        info.Port = QByteArray::number(proxied ? s.proxy->port() : s.server.port());
        info.User = QByteArray::number(s.person);
        info.IsNumber = true;
        info.Pwd = s.password;
        s.factory.communication->requests = 0;
        Bench::ReplyWatch watch;
        s.factory.communication->watch = [&watch](const ILKTransactionPtr &t) { watch.add(t); };
        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            largestGap = std::max(largestGap, sinceTick.restart());
        });
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start(10);
        if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
            GetCommunication()->SetTraceFileName(qEnvironmentVariable("BENCH_TRACE"));
            GetCommunication()->SetTraceLog(true);
        }
        const bool ended = LogonTest::runLogon(info, 120000);
        const double ms = wall.nsecsElapsed() / 1e6;
        ticker.stop();

        state.PauseTiming();
        s.factory.communication->watch = {};
        const int sent = s.factory.communication->requests;
        QList<int32_t> confs;
        ListMembershipConfs(confs);
        int known = 0;
        for (const int32_t c : confs) {
            const TLyskomMembershipPtr m = GetMembership(c);
            if (m && m->mHasUnread && m->UnreadCount() == s.textsEach)
                ++known;
        }
        // What the log-on sends: set-client-version, get-info-old, get-version-info,
        // accept-async, login, get-person-stat, get-membership, get-unread-confs, both
        // statuses of every unread conference, the own conference's full status and
        // change-what-i-am-doing.
        const int expected = 8 + 2 * s.conferences + 1 + 1;
        if (!ended || recorders.host->connected != QList<bool>{true} || known != s.conferences || sent != expected) {
            state.SkipWithError("the log-on did not load every unread count by itself");
            return;
        }
        state.counters["memberships"] = confs.size();
        state.counters["requests"] = sent;
        state.counters["wall_ms"] = ms;
        state.counters["largest_gap_ms"] = double(largestGap);
        state.counters["largest_stall_ms"] = watch.largestStallMs();
        GetCommunication()->Disconnect();
        // The raw pipelined client in the same run: the same requests, each flight posted
        // together as soon as what it needs has come back, nothing else.
        const double rawMs = rawLogon(s, proxied);
        if (rawMs < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        state.counters["raw_wall_ms"] = rawMs;
        state.counters["ratio_to_raw"] = ms / rawMs;
        state.ResumeTiming();
    }
}

void BM_LogonDirect(benchmark::State &state) { logOn(state, false); }
void BM_LogonBehindDelay(benchmark::State &state) { logOn(state, true); }
BENCHMARK(BM_LogonDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogonBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const bool smoke = std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
    Setup s;
    setup = &s;
    QString error;
    s.ready = build(s, smoke ? 20 : 500, smoke ? 2 : 20, &error);
    if (!s.ready)
        fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
    SetTervaxFactory(&s.factory);
    InitializeCoreModule();
    if (!CreateCommunication() || !CreateCache())
        s.ready = false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FinalizeCoreModule();
    s.proxy.reset();
    s.server.stop();
    setup = nullptr;
    return 0;
}
