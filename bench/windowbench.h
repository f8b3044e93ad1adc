// Shared by the benchmarks of the list windows: the program's connection with every
// request it sends counted, and the largest gap of a 10 ms timer on the window thread.
#pragma once

#include "bench_manymembers.h"
#include "tst_model_counting.h"
#include "delayproxy.h"
#include "tst_readorder_fixture.h"
#include "windowgap.h"

#include "core/globals.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace WindowBench {

// Counts the requests of the program's connection (the tests' counting wrapper).
using ModelTest::CountingFactory;

// The requests sent through the factory's connection since the last reset.
inline std::atomic<int> &requestsOf(CountingFactory &factory)
{
    static std::atomic<int> none{0};
    return factory.communication ? factory.communication->requests : none;
}

// The largest gap of a 10 ms timer on the window thread, as the tests measure it.
using GapMeter = TestSupport::WindowGapProbe;

// The raw client's run beside the program's: wall time of its work and, behind the proxy,
// the flights it took, counted on the wire from its first request after the log-on.
struct RawRun {
    double ms = -1; // -1: the log-on or the work failed
    int flights = 0;
};

// Logs a raw client on as the fixture's reader, directly or through the proxy, and times
// `work` on that connection (false from it fails the run).
template <typename Setup>
RawRun runRaw(Setup &s, bool proxied, const std::function<bool(const ILKCommunicationPtr &)> &work)
{
    RawRun run;
    const ILKCommunicationPtr comm = TestSupport::connectAndLogin(proxied ? s.proxy->port() : s.fx.server.port(),
                                                                  s.fx.readerNo, s.fx.readerPassword);
    if (!comm)
        return run;
    const qsizetype before = proxied ? s.proxy->flights().size() : 0;
    QElapsedTimer clock;
    clock.start();
    const bool ok = work(comm);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (proxied) {
        const QList<QByteArray> flights = s.proxy->flights();
        run.flights = int(flights.size() - before);
        if (std::getenv("OMBREL_BENCH_FLIGHTS"))
            fprintf(stderr, "raw:\n%s", Bench::flightSummary(flights, before).constData());
    }
    comm->Shutdown();
    if (ok)
        run.ms = ms;
    return run;
}

// The flights the program took since `before`, printed with OMBREL_BENCH_FLIGHTS=1.
template <typename Setup>
int programFlights(Setup &s, qsizetype before)
{
    const QList<QByteArray> flights = s.proxy->flights();
    if (std::getenv("OMBREL_BENCH_FLIGHTS"))
        fprintf(stderr, "program:\n%s", Bench::flightSummary(flights, before).constData());
    return int(flights.size() - before);
}

// The program's figures beside its anchor's from the same run: wall time, the ratio, and
// behind the proxy the flights of both. False (the run skipped) when the raw client failed.
inline bool reportBeside(benchmark::State &state, double programMs, int flights, const RawRun &raw, bool proxied)
{
    if (raw.ms < 0) {
        state.SkipWithError("the raw client failed");
        return false;
    }
    state.counters["wall_ms"] = programMs;
    state.counters["raw_ms"] = raw.ms;
    state.counters["ratio_to_raw"] = programMs / raw.ms;
    if (proxied) {
        state.counters["flights"] = flights;
        state.counters["raw_flights"] = raw.flights;
    }
    return true;
}

// What these benchmarks share in main(): the fixture's server and data (make gets whether
// this is CI's small smoke run), the delaying proxy in front of it, `current` pointing at the
// set-up while the benchmarks run, then everything released. Setup holds fx, proxy and ready.
template <typename Setup>
int runBenchmarks(int &argc, char **argv, Setup *&current, const std::function<bool(Setup &, bool smoke)> &make)
{
    benchmark::Initialize(&argc, argv);
    InitializeCoreModule();
    Setup s;
    current = &s;
    const bool smoke = std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
    QString error;
    s.ready = s.fx.start(&error) && make(s, smoke);
    if (s.ready) {
        s.proxy = std::make_unique<TestSupport::DelayProxy>(s.fx.server.port(), 10);
        s.ready = s.proxy->port() != 0;
    }
    if (!s.ready)
        fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseCache();
    ReleaseCommunication();
    s.proxy.reset();
    s.fx.server.stop();
    current = nullptr;
    FinalizeCoreModule();
    return 0;
}

} // namespace WindowBench
