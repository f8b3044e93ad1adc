// Process start to the conference list complete with every unread count: the real program
// (ombrel -a -c <configuration>), launched with a fresh HOME that holds only the stored
// configuration, its password in the keyring, logs on as a person with many memberships
// (500, or OMBREL_BENCH_MEMBERSHIPS) and 20 unread texts in each, and ends the moment its
// window is exposed and its list shows them all (OMBREL_EXIT_ON_LIST). Beside it, launched
// in turn in the same run, its anchor: the minimal Qt Widgets window with text, from launch
// to its first expose, plus the raw client's log-on by name over the same path. Behind the
// proxy that delays each direction by 10 ms, and directly. The medians of each are the
// counters; OMBREL_STARTUP_RUNS sets the launches of each (default 15, 2 in the smoke run).
//
// The program reads the password from a private Secret Service: started outside one, the
// benchmark starts itself again inside tests/core/keyring-session.sh.
#include "bench_manymembers.h"
#include "launch.h"

#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "platform/keyring.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

using namespace Bench;
Setup *setup = nullptr;

QString configurationName(bool proxied)
{
    return proxied ? QStringLiteral("BenchDelayed") : QStringLiteral("BenchDirect");
}

quint16 portOf(const Setup &s, bool proxied)
{
    return proxied ? s.proxy->port() : s.server.port();
}

// A fresh HOME for one launch; with `configuration`, the stored connection configuration
// the automatic log-on reads (its password is in the keyring).
QProcessEnvironment freshEnvironment(const QTemporaryDir &home, const QString &configuration = {}, quint16 port = 0)
{
    QProcessEnvironment env = privateHome(home);
    if (!configuration.isEmpty()) {
        QSettings settings(home.path() + QStringLiteral("/config/Nostel/Ombrel.ini"), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("0.x/") + configuration);
        settings.setValue(QStringLiteral("_"), QString());
        settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
        settings.setValue(QStringLiteral("Port"), QString::number(port));
        settings.setValue(QStringLiteral("User"), QString::fromUtf8(setup->personName));
        settings.setValue(QStringLiteral("Pwd"), QString());
        settings.setValue(QStringLiteral("SavePwd"), QStringLiteral("1"));
        settings.endGroup();
        settings.sync();
    }
    return env;
}

double launchOnce(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    return launchAndTime(program, arguments, env, 60000);
}

double launchProgram(bool proxied)
{
    Setup &s = *setup;
    QTemporaryDir home;
    QProcessEnvironment env = freshEnvironment(home, configurationName(proxied), portOf(s, proxied));
    env.insert(QStringLiteral("OMBREL_EXIT_ON_LIST"),
               QStringLiteral("%1 %2").arg(s.conferences).arg(s.textsEach));
    return launchOnce(QStringLiteral(PROGRAM), {QStringLiteral("-a"), QStringLiteral("-c"), configurationName(proxied)},
                      env);
}

double launchMinimalWindow()
{
    QTemporaryDir home;
    QProcessEnvironment env = freshEnvironment(home);
    env.insert(QStringLiteral("OMBREL_EXIT_ON_EXPOSE"), QStringLiteral("1"));
    return launchOnce(QStringLiteral(MINIMAL_WINDOW), {}, env);
}

void processToList(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    const int runs = launchRuns(15, 2);
    std::vector<double> program, minimal, raw, anchor, ratio;
    int flights = 0, rawFlights = 0;
    for (auto _ : state) {
        // One untimed round of each warms the page cache and the server for all alike.
        if (launchProgram(proxied) < 0 || launchMinimalWindow() < 0 || rawLogon(s, proxied, true) < 0) {
            state.SkipWithError("a warm-up launch failed or did not end by itself");
            return;
        }
        for (int i = 0; i < runs; ++i) {
            const double p = launchProgram(proxied);
            if (proxied)
                flights = flightOfLast(s.proxy->flights(), {50, 78});
            const double m = launchMinimalWindow();
            // By name, as the program logs on here.
            const double r = rawLogon(s, proxied, true);
            if (proxied)
                rawFlights = flightOfLast(s.proxy->flights(), {50, 78});
            if (p < 0 || m < 0 || r < 0) {
                state.SkipWithError("a launch failed or did not end by itself, or the raw client failed");
                return;
            }
            program.push_back(p);
            minimal.push_back(m);
            raw.push_back(r);
            anchor.push_back(m + r);
            ratio.push_back(p / (m + r));
        }
    }
    state.counters["memberships"] = s.conferences;
    state.counters["program_ms"] = median(program);
    state.counters["anchor_ms"] = median(anchor);
    state.counters["minimal_window_ms"] = median(minimal);
    state.counters["raw_logon_ms"] = median(raw);
    state.counters["ratio"] = median(program) / median(anchor);
    // The spread of the ratio of each round (program against the anchor measured beside it).
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    if (proxied) {
        state.counters["flights"] = flights;
        state.counters["raw_flights"] = rawFlights;
    }
}

void BM_ProcessToListBehindDelay(benchmark::State &state) { processToList(state, true); }
void BM_ProcessToListDirect(benchmark::State &state) { processToList(state, false); }
BENCHMARK(BM_ProcessToListBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessToListDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("KEYRING_SESSION_INNER") != "1") {
        std::vector<char *> arguments{const_cast<char *>("sh"), const_cast<char *>(KEYRING_SESSION),
                                      const_cast<char *>("/proc/self/exe")};
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = '\0';
            arguments.back() = self;
        }
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        ::execvp("sh", arguments.data());
        std::perror("sh");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv, setup, 500, 20, 10, 2, [](Setup &s) {
        InitializeCoreModule();
        if (!s.ready)
            return false;
        // A presentation, so that the log-on asks nothing (a person without one is asked
        // to write it).
        QString error;
        if (const ILKCommunicationPtr me = TestSupport::connectAndLogin(s.server.port(), s.person, s.password, &error)) {
            const int presentation = TestSupport::createText(me, "Bench Reader\nA reader.", {2}, &error);
            const ILKTransactionPtr set = TestSupport::execute(
                me, 16, QByteArray::number(s.person) + ' ' + QByteArray::number(presentation));
            me->Shutdown();
            if (!presentation || !set || set->Failed()) {
                std::fprintf(stderr, "set-up failed: no presentation %s\n", qPrintable(error));
                return false;
            }
        } else {
            std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
            return false;
        }
        if (!Platform::Keyring::available()) {
            std::fprintf(stderr, "set-up failed: no keyring\n");
            return false;
        }
        for (const bool proxied : {true, false}) {
            if (!SaveConfigurationPassword(configurationName(proxied).toUtf8(), "::1",
                                           QByteArray::number(portOf(s, proxied)), s.personName, s.password)) {
                std::fprintf(stderr, "set-up failed: the password was not saved\n");
                return false;
            }
        }
        return true;
    });
}
