// The log-on of a person with many memberships (500, or OMBREL_BENCH_MEMBERSHIPS) and 20
// unread texts in each, against a private lyskomd, until every membership's unread count is
// known: requests sent, wall time, round trips to the last status counted on the wire, and
// the largest gap a 10 ms timer on the window thread saw. Directly and behind a proxy that
// delays each direction by 10 ms; beside each, the raw client of the same run.
#include "bench_manymembers.h"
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

using namespace Bench;
Setup *setup = nullptr;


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
        // The server warmed by one raw log-on first, so that neither client measured below
        // meets it cold.
        if (rawLogon(s, proxied) < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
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
        watch.watchLastOf({50, 78});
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
        const QList<int> statuses{50, 78};
        const int flights = proxied ? flightOfLast(s.proxy->flights(), statuses) : 0;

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
        // As the raw client's figure: to the last status answered.
        const double toLastStatusMs = watch.lastOfMs();
        state.counters["to_last_status_ms"] = toLastStatusMs;
        state.counters["largest_gap_ms"] = double(largestGap);
        state.counters["largest_stall_ms"] = watch.largestStallMs();
        GetCommunication()->Disconnect();
        // The raw client in the same run: the same requests, waiting only where the protocol
        // makes it.
        const double rawMs = rawLogon(s, proxied);
        if (rawMs < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        if (proxied) {
            state.counters["flights"] = flights;
            state.counters["raw_flights"] = flightOfLast(s.proxy->flights(), statuses);
        }
        state.counters["raw_wall_ms"] = rawMs;
        state.counters["ratio_to_raw"] = toLastStatusMs / rawMs;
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
    return runBenchmarks(argc, argv, setup, 500, 20, 20, 2, [](Setup &s) {
        SetTervaxFactory(&s.factory);
        InitializeCoreModule();
        return CreateCommunication() && CreateCache();
    });
}
