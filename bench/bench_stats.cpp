// The conference statistics of a conference with 1,000 members and the person statistics
// of a person with 500 memberships, each directly and behind a proxy that delays each
// direction by 10 ms: requests sent, wall time until every row is shown, and the largest
// gap of a 10 ms timer on the window thread.
#include "delayproxy.h"
#include "windowbench.h"

#include "platform/threads.h"
#include "ui/stats/confstatisticsform.h"
#include "ui/stats/userstatisticsform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>

namespace {

using namespace ReadingTest;
using namespace WindowBench;

struct Setup {
    Fixture fx;
    CountingFactory factory;
    int conference = 0;
    int members = 0; // rows the conference window shows
    int person = 0;
    int memberships = 0;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    bool ready = false;
};
Setup *setup = nullptr;

bool makeData(Setup &s, int members, int memberships)
{
    QString error;
    s.conference = s.fx.conference("Bench members");
    for (int i = 0; i < 5; ++i)
        if (s.fx.text("Text " + QByteArray::number(i) + "\nbody", {{0, s.conference}}) <= 0)
            return false;
    for (int i = 0; i < members; ++i) {
        const int p = TestSupport::createPerson(s.fx.admin, TestSupport::uniqueName("Member"), "pw", &error);
        if (p <= 0 || !TestSupport::addMember(s.fx.admin, s.conference, p, &error))
            return false;
    }
    s.members = members + 2; // the author and the reader too
    s.person = s.fx.readerNo;
    for (int i = 0; i < memberships; ++i) {
        const int c = TestSupport::createConference(s.fx.admin, TestSupport::uniqueName("Joined"), "00000000", &error);
        if (c <= 0 || !TestSupport::addMember(s.fx.admin, c, s.person, &error))
            return false;
    }
    s.memberships = memberships + 2; // the letterbox and the members conference
    return true;
}

template <typename Form>
void fill(benchmark::State &state, bool proxied, Form *(*create)(int32_t, QWidget *), int number, int rows)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.fx.programFactory = &s.factory;
        s.fx.programPort = proxied ? s.proxy->port() : 0;
        QString error;
        if (!s.fx.logOnProgram(&error)) {
            state.SkipWithError("log-on failed");
            return;
        }
        ClearAllCaches();
        requestsOf(setup->factory) = 0;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        std::unique_ptr<Form> form(create(number, nullptr));
        form->show();
        const bool ended = Platform::waitLocallyUntil([&] { return form->Filled; }, 300000);
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!ended || form->MemberList->topLevelItemCount() != rows) {
            state.SkipWithError("not every row was shown");
            return;
        }
        state.counters["rows"] = rows;
        state.counters["requests"] = requestsOf(setup->factory).load();
        state.counters["wall_ms"] = ms;
        state.counters["largest_gap_ms"] = double(gaps.largestMs());
        state.ResumeTiming();
    }
}

void conf(benchmark::State &state, bool proxied)
{
    fill<TConfStatisticsForm>(state, proxied, &TConfStatisticsForm::CreateForConference, setup->conference,
                              setup->members);
}
void person(benchmark::State &state, bool proxied)
{
    fill<TUserStatisticsForm>(state, proxied, &TUserStatisticsForm::CreateForPerson, setup->person,
                              setup->memberships);
}

void BM_ConfStatisticsDirect(benchmark::State &state) { conf(state, false); }
void BM_ConfStatisticsBehindDelay(benchmark::State &state) { conf(state, true); }
void BM_PersonStatisticsDirect(benchmark::State &state) { person(state, false); }
void BM_PersonStatisticsBehindDelay(benchmark::State &state) { person(state, true); }
BENCHMARK(BM_ConfStatisticsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfStatisticsBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersonStatisticsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersonStatisticsBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runBenchmarks<Setup>(argc, argv, setup, [](Setup &s, bool smoke) {
        return makeData(s, smoke ? 20 : 1000, smoke ? 10 : 500);
    });
}
