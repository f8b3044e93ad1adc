// A flood of asynchronous messages from a peer that writes them as fast as the socket takes
// them (send-message to everyone, unknown message numbers, wrong parameter counts), for 20 s
// (1 s in CI's smoke run), into the program's connection and message thread, which hands
// every user message to the window thread. Printed: the process's resident peak before
// and during the flood, the largest gap of a 10 ms timer on the window thread while idle
// and during the flood, the messages handled (and per second), the flood the peer got rid
// of, and the time from the stop request to the thread's end and the link closed. Beside
// them, from the same run, the anchor: a raw client on the same kind of connection that
// reads and decodes the same flood as fast as it can and discards every message: messages
// per second and its resident peak.
#include "core/asyncmsgthread.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/windowhooks.h"
#include "platform/threads.h"

#include "floodpeer.h"
#include "lyskomserver.h"
#include "windowgap.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

bool smoke()
{
    return std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
}

qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The window's side: each message handed over is counted on the window thread.
class CountingView : public Core::IUserMessageView {
public:
    bool HasMainTextView() override { return true; }
    void ShowUserMessage(const QByteArray &, int32_t, const QByteArray &, int32_t, const QByteArray &,
                         const QDateTime &) override
    {
        ++shown;
    }
    qint64 shown = 0;
};

// Runs the window thread's event loop for `ms`.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Makes the resident peak start again from the present size; false when the kernel refuses.
bool resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The anchor's receiver: every user message's fields read as the message thread reads them,
// counted, and let go at once.
class DiscardingSink : public ILKEventSink {
public:
    int OnEvent(int number, const ILKCollectionPtr &event) override
    {
        if (number != 12 || !event)
            return Tervax::EventTaken;
        const int recipient = event->GetValue("recipient").toByteArray().toInt();
        const int sender = event->GetValue("sender").toByteArray().toInt();
        const QByteArray text = event->GetValue("message").toByteArray();
        if (sender >= 0 && recipient >= 0 && !text.isNull())
            ++handled;
        return Tervax::EventTaken;
    }
    int OnStatus(int) override { return 0; }
    std::atomic<qint64> handled{0};
};

// The raw client on a fresh flooding peer for `floodMs`: the messages it handled, the
// process's resident size when it began and its resident peak meanwhile, in kB (-1 when the
// peak could not be reset); false when it found no peer.
bool rawFlood(int floodMs, qint64 *handled, qint64 *rssBefore, qint64 *rssPeak)
{
    TestSupport::FloodPeer peer;
    peer.on(78, "=%1 7HFlooder 00000000 0 77\n");
    if (!peer.start())
        return false;
    const ILKCommunicationPtr comm = TestSupport::factory()->CreateCommunication();
    comm->SetHost(peer.host());
    comm->SetPort(QString::number(peer.port()));
    auto sink = std::make_shared<DiscardingSink>();
    const int cookie = comm->Advise(Tervax::AdviseAsyncMessages, sink);
    if (!comm->Connect()) {
        comm->Unadvise(cookie);
        comm->Shutdown();
        return false;
    }
    const bool reset = resetResidentPeak();
    *rssBefore = reset ? statusKb("VmHWM:") : -1;
    peer.setFlooding(true);
    spin(floodMs);
    *handled = sink->handled;
    *rssPeak = reset ? statusKb("VmHWM:") : -1;
    peer.setFlooding(false);
    comm->Unadvise(cookie);
    comm->Shutdown();
    return true;
}

void BM_AsyncFlood(benchmark::State &state)
{
    const int floodMs = smoke() ? 1000 : 20000;
    for (auto _ : state) {
        TestSupport::FloodPeer peer;
        peer.on(78, "=%1 7HFlooder 00000000 0 77\n");
        QString error;
        if (!peer.start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        auto view = std::make_shared<CountingView>();
        Core::RegisterUserMessageView(view);
        auto thread = std::make_unique<TAsyncMsgThread>();
        thread->WaitRegistered(5000);
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(peer.host());
        comm->SetPort(QString::number(peer.port()));
        if (!comm->Connect()) {
            state.SkipWithError("no connection to the flooding peer");
            return;
        }
        thread->SetDispatching(true);

        TestSupport::WindowGapProbe probe;
        spin(1000);
        const qint64 idleGap = probe.largestMs();
        const qint64 rssBefore = statusKb("VmHWM:");

        probe.reset();
        int largestQueue = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { largestQueue = std::max(largestQueue, thread->QueuedEventCount()); });
        sampler.start(5);
        const int requestsBefore = peer.requestCount();
        peer.setFlooding(true);
        spin(floodMs);
        sampler.stop();
        state.counters["queue_sampled_max"] = largestQueue;
        state.counters["requests"] = peer.requestCount() - requestsBefore;
        const qint64 floodGap = probe.largestMs();
        const qint64 rssPeak = statusKb("VmHWM:");
        const qint64 shown = view->shown;
        const qint64 flooded = peer.floodedBytes();

        QElapsedTimer closing;
        closing.start();
        thread->SetDispatching(false);
        thread->Terminate();
        Platform::waitLocally(thread.get(), 10000);
        comm->Disconnect();
        const qint64 closeMs = closing.elapsed();
        thread.reset();
        peer.setFlooding(false);
        Core::RegisterUserMessageView(nullptr);

        state.counters["rss_before_MB"] = double(rssBefore) / 1024;
        state.counters["rss_peak_MB"] = double(rssPeak) / 1024;
        state.counters["gap_idle_ms"] = double(idleGap);
        state.counters["gap_flood_ms"] = double(floodGap);
        state.counters["messages_shown"] = double(shown);
        state.counters["flooded_MB"] = double(flooded) / (1024 * 1024);
        state.counters["close_ms"] = double(closeMs);
        state.counters["messages_per_s"] = double(shown) * 1000 / floodMs;

        qint64 rawHandled = 0, rawBefore = 0, rawPeak = 0;
        if (!rawFlood(floodMs, &rawHandled, &rawBefore, &rawPeak)) {
            state.SkipWithError("the raw client found no flooding peer");
            return;
        }
        state.counters["raw_messages_per_s"] = double(rawHandled) * 1000 / floodMs;
        state.counters["raw_rss_before_MB"] = double(rawBefore) / 1024;
        state.counters["raw_rss_peak_MB"] = double(rawPeak) / 1024;
        state.counters["ratio_to_raw"] = rawHandled > 0 ? double(shown) / double(rawHandled) : 0;
    }
}

} // namespace

BENCHMARK(BM_AsyncFlood)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    InitializeCoreModule();
    SetTervaxFactory(TestSupport::factory());
    CreateCommunication();
    CreateCache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseCache();
    ReleaseCommunication();
    FinalizeCoreModule();
    return 0;
}
