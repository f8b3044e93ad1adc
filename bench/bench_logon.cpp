// The log-on of a person with many memberships (500, or OMBREL_BENCH_MEMBERSHIPS) and 20
// unread texts in each, against a private lyskomd, until every membership's unread count is
// known: requests sent, wall time, round trips to the last status counted on the wire, and
// the largest gap a 10 ms timer on the window thread saw. Directly and behind a proxy that
// delays each direction by 10 ms; beside each, the raw client of the same run, in rounds
// whose medians are the figures.
#include "bench_manymembers.h"
#include "launch.h"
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

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace Bench;
Setup *setup = nullptr;


// One log-on of the program's thread; false when it did not load every unread count by
// itself. Its figures go to the vectors of the caller.
bool programLogon(Setup &s, bool proxied, double *toLastStatusMs, double *wallMs, double *largestGapMs,
                  double *largestStallMs, int *sent, int *memberships, int *flights)
{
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
    QObject::connect(&ticker, &QTimer::timeout, [&] { largestGap = std::max(largestGap, sinceTick.restart()); });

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
    *wallMs = wall.nsecsElapsed() / 1e6;
    ticker.stop();
    *flights = proxied ? flightOfLast(s.proxy->flights(), {50, 78}) : 0;
    s.factory.communication->watch = {};
    *sent = s.factory.communication->requests;
    QList<int32_t> confs;
    ListMembershipConfs(confs);
    *memberships = int(confs.size());
    int known = 0;
    for (const int32_t c : confs) {
        const TLyskomMembershipPtr m = GetMembership(c);
        if (m && m->mHasUnread && m->UnreadCount() == s.textsEach)
            ++known;
    }
    // As the raw client's figure: to the last status answered.
    *toLastStatusMs = watch.lastOfMs();
    *largestGapMs = double(largestGap);
    *largestStallMs = watch.largestStallMs();
    GetCommunication()->Disconnect();
    // What the log-on sends: set-client-version, get-info-old, get-version-info,
    // accept-async, login, get-person-stat, get-membership, get-unread-confs, both
    // statuses of every unread conference, the own conference's full status and
    // change-what-i-am-doing.
    const int expected = 8 + 2 * s.conferences + 1 + 1;
    return ended && recorders.host->connected == QList<bool>{true} && known == s.conferences && *sent == expected;
}

// Rounds of the program's log-on and the raw client's, one after the other (OMBREL_LOGON_RUNS,
// default 21; 1 in the smoke run); the medians are the figures.
void logOn(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    int runs = qEnvironmentVariableIsSet("OMBREL_BENCH_SMOKE") ? 1 : 21;
    bool ok = false;
    if (const int asked = qEnvironmentVariableIntValue("OMBREL_LOGON_RUNS", &ok); ok && asked > 0)
        runs = asked;
    std::vector<double> program, wall, raw, ratio, gaps, stalls;
    int sent = 0, memberships = 0, flights = 0, rawFlights = 0;
    for (auto _ : state) {
        // The server warmed by one raw log-on first, so that neither client measured below
        // meets it cold.
        if (rawLogon(s, proxied) < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        for (int i = 0; i < runs; ++i) {
            double toLast = 0, wallMs = 0, gap = 0, stall = 0;
            if (!programLogon(s, proxied, &toLast, &wallMs, &gap, &stall, &sent, &memberships, &flights)) {
                state.SkipWithError("the log-on did not load every unread count by itself");
                return;
            }
            // The raw client in the same round: the same requests, waiting only where the
            // protocol makes it.
            const double rawMs = rawLogon(s, proxied);
            if (rawMs < 0) {
                state.SkipWithError("the raw client failed");
                return;
            }
            if (proxied)
                rawFlights = flightOfLast(s.proxy->flights(), {50, 78});
            program.push_back(toLast);
            wall.push_back(wallMs);
            raw.push_back(rawMs);
            ratio.push_back(toLast / rawMs);
            gaps.push_back(gap);
            stalls.push_back(stall);
        }
    }
    state.counters["memberships"] = memberships;
    state.counters["requests"] = sent;
    state.counters["runs"] = double(program.size());
    state.counters["wall_ms"] = median(wall);
    state.counters["to_last_status_ms"] = median(program);
    state.counters["largest_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["largest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    if (proxied) {
        state.counters["flights"] = flights;
        state.counters["raw_flights"] = rawFlights;
    }
    state.counters["raw_wall_ms"] = median(raw);
    state.counters["ratio_to_raw"] = median(program) / median(raw);
    // The spread of the ratio of each round.
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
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
