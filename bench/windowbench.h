// Shared by the benchmarks of the list windows: the program's connection with every
// request it sends counted, and the largest gap of a 10 ms timer on the window thread.
#pragma once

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
