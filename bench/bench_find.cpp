// The find window over a conference of 2,000 texts (author and body criteria, so every
// text's status and body are needed) and the marked-texts window with 500 marks, each
// directly and behind a proxy that delays each direction by 10 ms: requests sent, wall
// time until the worker has ended, and the largest gap of a 10 ms timer on the window
// thread.
#include "delayproxy.h"
#include "windowbench.h"

#include "core/prompts.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/find/findtextform.h"
#include "ui/find/viewmarksform.h"
#include "ui/writing/namepicker.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

#include <cstdlib>

namespace {

using namespace ReadingTest;
using namespace WindowBench;

struct Setup {
    Fixture fx;
    CountingFactory factory;
    int conference = 0;
    int texts = 0;
    int marks = 0;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    bool ready = false;
};
Setup *setup = nullptr;

bool makeTexts(Setup &s, int count, int marks)
{
    s.conference = s.fx.conference("Bench find");
    const ILKCommunicationPtr reader =
        TestSupport::connectAndLogin(s.fx.server.port(), s.fx.readerNo, s.fx.readerPassword);
    if (!reader)
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray text = "Text " + QByteArray::number(i) + "\nA body of a few words" +
                                (i % 100 == 0 ? " with the needle" : "") + ".\nLine two.";
        const int n = s.fx.text(text, {{0, s.conference}});
        if (n <= 0)
            return false;
        if (i < marks && TestSupport::execute(reader, 72, QByteArray::number(n) + " 1")->Failed())
            return false;
    }
    reader->Shutdown();
    s.texts = count;
    s.marks = marks;
    return true;
}

bool logOn(Setup &s, bool proxied)
{
    s.fx.programFactory = &s.factory;
    s.fx.programPort = proxied ? s.proxy->port() : 0;
    QString error;
    return s.fx.logOnProgram(&error) && s.fx.loadMemberships();
}

void find(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!logOn(s, proxied)) {
            state.SkipWithError("log-on failed");
            return;
        }
        TFindTextForm form;
        form.show();
        QByteArray name;
        GetConfNameOrUnknown(s.conference, name);
        form.RcptFrame->NameEditList->AddItem(QString::fromLatin1(name), s.conference);
        form.ByFrame->NameEditList->AddItem(QStringLiteral("reader"), s.fx.readerNo);
        form.BodyCombo->setEditText(QStringLiteral("needle"));
        requestsOf(setup->factory) = 0;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        form.FindButtonClick();
        const bool ended = Platform::waitLocallyUntil([&] { return !form.Searching(); }, 300000);
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!ended || form.ListView1->topLevelItemCount() != (s.texts + 99) / 100) {
            state.SkipWithError("the search did not find the texts");
            return;
        }
        state.counters["texts"] = s.texts;
        state.counters["requests"] = requestsOf(setup->factory).load();
        state.counters["wall_ms"] = ms;
        state.counters["largest_gap_ms"] = double(gaps.largestMs());
        state.ResumeTiming();
    }
}

void marks(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!logOn(s, proxied)) {
            state.SkipWithError("log-on failed");
            return;
        }
        requestsOf(setup->factory) = 0;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        TViewMarksForm form;
        form.show();
        const bool ended = Platform::waitLocallyUntil([&] { return !form.Loading(); }, 300000);
        QCoreApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!ended || form.ListView1->topLevelItemCount() != s.marks) {
            state.SkipWithError("not every mark was listed");
            return;
        }
        state.counters["marks"] = s.marks;
        state.counters["requests"] = requestsOf(setup->factory).load();
        state.counters["wall_ms"] = ms;
        state.counters["largest_gap_ms"] = double(gaps.largestMs());
        state.ResumeTiming();
    }
}

void BM_FindDirect(benchmark::State &state) { find(state, false); }
void BM_FindBehindDelay(benchmark::State &state) { find(state, true); }
void BM_MarkedTextsDirect(benchmark::State &state) { marks(state, false); }
void BM_MarkedTextsBehindDelay(benchmark::State &state) { marks(state, true); }
BENCHMARK(BM_FindDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkedTextsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkedTextsBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runBenchmarks<Setup>(argc, argv, setup, [](Setup &s, bool smoke) {
        return makeTexts(s, smoke ? 40 : 2000, smoke ? 10 : 500);
    });
}
