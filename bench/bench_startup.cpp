// Process start to the first window exposed: the program under OMBREL_EXIT_ON_EXPOSE=1
// beside its anchor, a minimal Qt Widgets program that shows a QMainWindow and ends the
// moment it is exposed. Both are launched alternately in the same run, each with a fresh
// private HOME, XDG_CONFIG_HOME and XDG_STATE_HOME and without a session bus, under
// the offscreen platform. The medians of each and their ratio are the counters.
// OMBREL_STARTUP_RUNS sets the launches of each (default 30; 3 in the smoke run).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// Milliseconds from the launch to the end of the process, or -1 when it failed.
double launchOnce(const QString &program)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("OMBREL_EXIT_ON_EXPOSE"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StartupToFirstWindow(benchmark::State &state)
{
    int runs = qEnvironmentVariableIsSet("OMBREL_BENCH_SMOKE") ? 3 : 30;
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("OMBREL_STARTUP_RUNS", &ok);
    if (ok && asked > 0)
        runs = asked;
    std::vector<double> minimal, program;
    for (auto _ : state) {
        minimal.clear();
        program.clear();
        // One untimed launch of each warms the page cache for both alike.
        launchOnce(QStringLiteral(MINIMAL_WINDOW));
        launchOnce(QStringLiteral(PROGRAM));
        for (int i = 0; i < runs; ++i) {
            const double a = launchOnce(QStringLiteral(MINIMAL_WINDOW));
            const double b = launchOnce(QStringLiteral(PROGRAM));
            if (a < 0 || b < 0) {
                state.SkipWithError("a launch failed or did not end on its first window");
                return;
            }
            minimal.push_back(a);
            program.push_back(b);
        }
    }
    const double m = median(minimal), p = median(program);
    state.counters["minimal_ms"] = m;
    state.counters["program_ms"] = p;
    state.counters["ratio"] = p / m;
}
BENCHMARK(BM_StartupToFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
