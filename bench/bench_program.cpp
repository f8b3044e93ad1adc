// The real program end to end: the main window with its reading window, the message
// dispatch and the subject scanner running, logged on automatically from a stored
// connection configuration as a person with 500 memberships and 20 unread texts in each.
// The time from the command to the conference list showing every unread count, and the
// requests sent in the first 10 s; directly and behind a proxy that delays each direction
// by 10 ms; the conference list built from scratch once every status is known. Beside it,
// the raw client's log-on in the same run (it waits only where the protocol makes it).
// OMBREL_BENCH_MEMBERSHIPS sets the number of memberships (default 500).
#include "bench_manymembers.h"

#include "ui/main/mainform.h"
#include "ui/reading/readarticlemainwindow.h"
#include "ui/writing/writewindows.h"

#include "core/globals.h"
#include "core/prompts.h"
#include "platform/threads.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdlib>

namespace {

using namespace Bench;
Setup *setup = nullptr;
QByteArray personName;
// How long the requests are counted (the smoke run keeps it short).
int observeMs = 10000;

void writeConfiguration(const QString &name, quint16 port)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"), QStringLiteral("Ombrel"));
    settings.beginGroup(QStringLiteral("0.x/") + name);
    settings.setValue(QStringLiteral("_"), QString());
    settings.setValue(QStringLiteral("Server"), QStringLiteral("::1"));
    settings.setValue(QStringLiteral("Port"), QString::number(port));
    settings.setValue(QStringLiteral("User"), QString::fromUtf8(personName));
    settings.setValue(QStringLiteral("Pwd"), QString());
    settings.endGroup();
    settings.sync();
}

// Rows of the conference list that show the full unread count.
int rowsWithCount(int count)
{
    auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
    if (!form || !form->ConfListView)
        return 0;
    int rows = 0;
    for (int i = 0; i < form->ConfListView->topLevelItemCount(); ++i)
        rows += form->ConfListView->topLevelItem(i)->text(3) == QString::number(count);
    return rows;
}

void runProgram(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        writeConfiguration(QStringLiteral("Bench"), proxied ? s.proxy->port() : s.server.port());
        Platform::resetShutdownState();
        auto prompts = std::make_shared<Core::ScriptedPrompts>();
        prompts->addAnswer(Core::PromptResult::Ok, s.password);
        Core::SetPrompts(prompts);
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateApplicationWindows();
        ActivateReadArticleForm();
        main->show();
        QCoreApplication::processEvents();
        if (s.factory.communication)
            s.factory.communication->requests = 0;
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        // As the window does when first shown with these arguments.
        main->ParseCommandLine({QStringLiteral("-a"), QStringLiteral("-c"), QStringLiteral("Bench")});
        main->AutoLogonRequested();
        const bool listed =
            Platform::waitLocallyUntil([&] { return rowsWithCount(s.textsEach) == s.conferences; }, 120000);
        const double listedMs = wall.nsecsElapsed() / 1e6;
        const int flights = proxied ? flightOfLast(s.proxy->flights(), {50, 78}) : 0;
        Platform::waitLocallyUntil([&] { return wall.elapsed() >= observeMs; }, observeMs + 1000);
        const int sent = s.factory.communication ? int(s.factory.communication->requests) : 0;
        // The conference list built from scratch once every status is known: the window
        // thread's own share of the list, and its layout.
        double buildMs = -1;
        if (auto *form = qobject_cast<TReadArticleForm *>(ReadArticleForm.data()); form && listed) {
            form->ResetReading();
            QCoreApplication::processEvents();
            QElapsedTimer build;
            build.start();
            form->UpdateConferenceList();
            QCoreApplication::processEvents();
            buildMs = build.nsecsElapsed() / 1e6;
            if (rowsWithCount(s.textsEach) != s.conferences)
                buildMs = -1;
        }

        state.PauseTiming();
        main->close();
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
        Core::SetPrompts(nullptr);
        if (!listed) {
            state.SkipWithError("the conference list did not show every unread count");
            return;
        }
        // By name, as the program logs on here.
        const double raw = rawLogon(s, proxied, true);
        if (raw < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        state.counters["list_complete_ms"] = listedMs;
        state.counters["list_build_ms"] = buildMs;
        state.counters["ratio_to_raw_logon"] = listedMs / raw;
        state.counters["raw_logon_ms"] = raw;
        if (proxied) {
            state.counters["flights"] = flights;
            state.counters["raw_flights"] = flightOfLast(s.proxy->flights(), {50, 78});
        }
        state.counters[observeMs == 10000 ? "requests_first_10s" : "requests_first_1s"] = sent;
        state.ResumeTiming();
    }
}

void BM_ProgramDirect(benchmark::State &state) { runProgram(state, false); }
void BM_ProgramBehindDelay(benchmark::State &state) { runProgram(state, true); }
BENCHMARK(BM_ProgramDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (std::getenv("OMBREL_BENCH_SMOKE"))
        observeMs = 1000;
    return runBenchmarks(argc, argv, setup, 500, 20, 10, 2, [](Setup &s) {
        personName = s.personName;
        InitializeCoreModule();
        SetTervaxFactory(&s.factory);
        Ui::RegisterWritingWindows();
        return true;
    });
}
