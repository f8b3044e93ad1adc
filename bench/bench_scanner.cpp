// The subject scanner after the log-on of a person with 500 memberships and 20 unread texts
// in each, behind a proxy that delays each direction by 10 ms (and directly): the time until
// every queued conference is scanned (after the log-on, and from connect), the requests
// sent from connect until then, and the latency of a
// read-next command and of a plain request (a window command) issued while it runs. Beside
// it, the raw pipelined client fetching every unread text's status and body in batches.
#include "bench_manymembers.h"
#include "delayproxy.h"
#include "lyskomserver.h"
#include "tst_logon_fixture.h"
#include "tst_model_counting.h"
#include "tst_readorder_fixture.h"

#include "core/caches.h"
#include "core/currentreadstatus.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/membershiploading.h"
#include "core/readnextthread.h"
#include "core/requests.h"
#include "core/subjecttreeasyncthread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace Bench;
Setup *setup = nullptr;


// The raw client, fully pipelined: every conference's text map in one flight, then every
// unread text's status and body in the next. Milliseconds, -1 on a failure.
double rawScan(Setup &s, bool proxied)
{
    const ILKCommunicationPtr comm = TestSupport::connectAndLogin(proxied ? s.proxy->port() : s.server.port(),
                                                                  s.person, s.password);
    if (!comm)
        return -1;
    QElapsedTimer wall;
    wall.start();
    QList<int> texts;
    {
        QList<QPair<int, QByteArray>> maps;
        for (const int c : s.conferenceNumbers)
            maps.append({103, QByteArray::number(c) + " 1 255"});
        QList<ILKTransactionPtr> done;
        if (!runBatch(comm, maps, &done))
            return -1;
        for (const ILKTransactionPtr &t : done) {
            const ILKCollectionPtr block = t->GetResponse()->GetNode("result.sparse_block");
            for (int i = 0; block && i < block->GetCount(); ++i)
                texts.append(VariantToInt(block->GetItemNode(i)->GetValue("global_number")));
            const ILKCollectionPtr dense = t->GetResponse()->GetNode("result.dense_block.texts");
            for (int i = 0; dense && i < dense->GetCount(); ++i)
                texts.append(VariantToInt(dense->GetItem(i)));
        }
    }
    {
        QList<QPair<int, QByteArray>> batch;
        for (const int t : texts) {
            batch.append({90, QByteArray::number(t)});
            batch.append({25, QByteArray::number(t) + " 0 1000000"});
        }
        if (!runBatch(comm, batch))
            return -1;
    }
    const double ms = wall.nsecsElapsed() / 1e6;
    comm->Shutdown();
    return texts.size() == s.conferences * s.textsEach ? ms : -1;
}

void scan(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        LogonTest::Recorders recorders;
        auto window = std::make_shared<ReadingTest::RecordingWindow>();
        Core::RegisterReadingWindow(window);
        auto scanner = std::make_unique<SubjectTreeAsyncThread>();
        Core::RegisterSubjectScanner(scanner.get());
        LKLoginInfo info;
        info.Server = "::1";
        info.Port = QByteArray::number(proxied ? s.proxy->port() : s.server.port());
        info.User = QByteArray::number(s.person);
        info.IsNumber = true;
        info.Pwd = s.password;
        s.factory.communication->requests = 0;
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        const bool ended = LogonTest::runLogon(info, 120000);
        const qint64 scanStart = wall.nsecsElapsed();
        const qsizetype flightsBefore = proxied ? s.proxy->flights().size() : 0;
        // While it scans: a plain request every 250 ms, and a read-next command in the last
        // conference of the queue (read-next marks it read; the scanner still visits it).
        QList<double> commandMs, readNextMs;
        TCurrentReadStatus position;
        window->captions = {QByteArray::number(s.conferenceNumbers.value(0))};
        window->selected = 0;
        bool scanned = false;
        int tick = 0;
        const auto done = [&] { return scanner->QueuedConferences().isEmpty() && scanner->RequestedConf == 0; };
        while (ended && !scanned && wall.nsecsElapsed() - scanStart < 120e9) {
            QElapsedTimer pause;
            pause.start();
            Platform::waitLocallyUntil([&] { return done() || pause.elapsed() >= 250; }, 300);
            scanned = done();
            if (scanned)
                break;
            QElapsedTimer one;
            one.start();
            if (++tick % 2) {
                ExecuteRequest(35, QByteArray());
                commandMs.append(one.nsecsElapsed() / 1e6);
            } else {
                const int busy = window->endBusy;
                TReadNextTextThread::Start(&position);
                Platform::waitLocallyUntil([&] { return window->endBusy > busy; }, 60000);
                readNextMs.append(one.nsecsElapsed() / 1e6);
            }
        }
        const double scanMs = (wall.nsecsElapsed() - scanStart) / 1e6;
        const double totalMs = wall.nsecsElapsed() / 1e6;
        const int sent = s.factory.communication->requests;
        const qsizetype scanFlights = proxied ? s.proxy->flights().size() - flightsBefore : 0;
        state.PauseTiming();
        scanner->PauseScan(false);
        Core::RegisterSubjectScanner(nullptr);
        scanner.reset();
        Core::RegisterReadingWindow(nullptr);
        TReadNextTextThread::StopAll(10000);
        GetCommunication()->Disconnect();
        if (!ended || !scanned) {
            state.SkipWithError("the scan did not end");
            return;
        }
        const double raw = rawScan(s, proxied);
        if (raw < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        // Read marks that read-next made are undone for the next run.
        const ILKCommunicationPtr reader = TestSupport::connectAndLogin(s.server.port(), s.person, s.password);
        for (const int c : std::as_const(s.conferenceNumbers))
            TestSupport::execute(reader, 40, QByteArray::number(c) + ' ' + QByteArray::number(s.textsEach));
        reader->Shutdown();
        const auto largest = [](const QList<double> &v) { return v.isEmpty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
        state.counters["scan_ms"] = scanMs;
        state.counters["logon_and_scan_ms"] = totalMs;
        state.counters["raw_ms"] = raw;
        state.counters["ratio_to_raw"] = scanMs / raw;
        if (proxied) {
            // Counted on the wire; the raw client's include its connect and login.
            state.counters["scan_flights"] = double(scanFlights);
            state.counters["raw_flights"] = double(s.proxy->flights().size());
        }
        state.counters["requests"] = sent;
        state.counters["command_max_ms"] = largest(commandMs);
        state.counters["command_count"] = commandMs.size();
        state.counters["read_next_max_ms"] = largest(readNextMs);
        state.counters["read_next_count"] = readNextMs.size();
        state.ResumeTiming();
    }
}

void BM_ScanDirect(benchmark::State &state) { scan(state, false); }
void BM_ScanBehindDelay(benchmark::State &state) { scan(state, true); }
BENCHMARK(BM_ScanDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv, setup, 500, 20, 10, 4, [](Setup &s) {
        SetTervaxFactory(&s.factory);
        InitializeCoreModule();
        return CreateCommunication() && CreateCache();
    });
}
