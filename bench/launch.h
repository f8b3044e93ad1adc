// What the benchmarks that compare medians share: the median of a set of figures, and the
// time a program takes from its launch to its own end.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace Bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The launches of each kind: OMBREL_STARTUP_RUNS when set, else `runs` (`smokeRuns` in the
// smoke run).
inline int launchRuns(int runs, int smokeRuns)
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("OMBREL_STARTUP_RUNS", &ok);
    if (ok && asked > 0)
        return asked;
    return qEnvironmentVariableIsSet("OMBREL_BENCH_SMOKE") ? smokeRuns : runs;
}

// This process's environment with a private HOME, XDG_CONFIG_HOME and XDG_STATE_HOME in
// `home`, under the offscreen platform: each launch starts as on a fresh account.
inline QProcessEnvironment privateHome(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    return env;
}

// Milliseconds from the launch to the end of the process, or -1 when it failed, did not end
// by itself within timeoutMs, or ended with another code than 0.
inline double launchAndTime(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                            int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace Bench
