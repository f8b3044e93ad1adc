// Process start to the first window exposed: the program under OMBREL_EXIT_ON_EXPOSE=1
// beside its anchors, a minimal Qt Widgets program that shows a QMainWindow with one menu
// and a status-bar line (the least a window with text does: it loads the fonts) and the
// same window bare (no text, no fonts), each ending the moment it is exposed. All three
// are launched in turn in the same run, each with a fresh private HOME, XDG_CONFIG_HOME
// and XDG_STATE_HOME and without a session bus, under the offscreen platform. The
// medians of each and the program's ratio to each are the counters. The program shows its
// main window first and the windows inside it right after; program_ready_ms is its time to
// the reading window's first paint (OMBREL_EXIT_ON_EXPOSE=2), launched in the same turns.
// OMBREL_STARTUP_RUNS sets the launches of each (default 30; 3 in the smoke run).
#include "launch.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// Milliseconds from the launch to the end of the process, or -1 when it failed.
double launchOnce(const QString &program, const QStringList &arguments = {}, const char *stop = "1")
{
    QTemporaryDir home;
    QProcessEnvironment env = Bench::privateHome(home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("OMBREL_EXIT_ON_EXPOSE"), QString::fromLatin1(stop));
    return Bench::launchAndTime(program, arguments, env, 10000);
}

void BM_StartupToFirstWindow(benchmark::State &state)
{
    const int runs = Bench::launchRuns(30, 3);
    const QStringList bareWindow{QStringLiteral("--bare")};
    std::vector<double> minimal, bare, program, ready;
    for (auto _ : state) {
        minimal.clear();
        bare.clear();
        program.clear();
        ready.clear();
        // One untimed launch of each warms the page cache for all alike.
        launchOnce(QStringLiteral(MINIMAL_WINDOW));
        launchOnce(QStringLiteral(MINIMAL_WINDOW), bareWindow);
        launchOnce(QStringLiteral(PROGRAM));
        for (int i = 0; i < runs; ++i) {
            const double a = launchOnce(QStringLiteral(MINIMAL_WINDOW));
            const double b = launchOnce(QStringLiteral(MINIMAL_WINDOW), bareWindow);
            const double c = launchOnce(QStringLiteral(PROGRAM));
            const double d = launchOnce(QStringLiteral(PROGRAM), {}, "2");
            if (a < 0 || b < 0 || c < 0 || d < 0) {
                state.SkipWithError("a launch failed or did not end on its first window");
                return;
            }
            minimal.push_back(a);
            bare.push_back(b);
            program.push_back(c);
            ready.push_back(d);
        }
    }
    const double m = Bench::median(minimal), e = Bench::median(bare), p = Bench::median(program);
    state.counters["minimal_ms"] = m;
    state.counters["bare_ms"] = e;
    state.counters["program_ms"] = p;
    state.counters["ratio"] = p / m;
    state.counters["ratio_bare"] = p / e;
    state.counters["program_ready_ms"] = Bench::median(ready);
}
BENCHMARK(BM_StartupToFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
