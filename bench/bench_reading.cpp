// Reading texts one after another with the read-next worker against a private lyskomd,
// directly and behind a proxy that delays each direction by 10 ms: requests per text read
// and the time per text. Counts every request the program's connection sends, the final
// flush of the read marks included.
#include "delayproxy.h"
#include "replywatch.h"
#include "tst_readorder_fixture.h"

#include "core/caches.h"
#include "core/currentreadstatus.h"
#include "core/readnextthread.h"
#include "platform/threads.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

using namespace ReadingTest;

// Raised by Post and Execute on whichever thread sends, and reset and read by readAll, hence
// atomic. readAll sets it to 0 after the log-on, so log-on requests are left out of the figure.
std::atomic<int> requestCount{0};
// Null until readAll points it at a local watch, so Post and Execute test it before use.
Bench::ReplyWatch *replyWatch = nullptr;

// The library's communication object with every Execute and Post counted.
class CountingCommunication : public ILKCommunication {
public:
    explicit CountingCommunication(ILKCommunicationPtr inner) : m(std::move(inner)) {}
    void SetHost(const QString &h) override { m->SetHost(h); }
    void SetPort(const QString &p) override { m->SetPort(p); }
    void SetUseProxy(bool u) override { m->SetUseProxy(u); }
    void SetProxyHost(const QString &h) override { m->SetProxyHost(h); }
    void SetProxyPort(const QString &p) override { m->SetProxyPort(p); }
    void SetLocalUserName(const QByteArray &n) override { m->SetLocalUserName(n); }
    bool Connect() override { return m->Connect(); }
    bool Disconnect() override { return m->Disconnect(); }
    bool IsConnected() const override { return m->IsConnected(); }
    void Post(const ILKTransactionPtr &t) override
    {
        ++requestCount;
        // The watch gets the transaction before it is sent, so the reply cannot arrive before the
        // watch has it. Execute keeps the same order.
        if (replyWatch)
            replyWatch->add(t);
        m->Post(t);
    }
    void Execute(const ILKTransactionPtr &t) override
    {
        ++requestCount;
        if (replyWatch)
            replyWatch->add(t);
        m->Execute(t);
    }
    int Advise(int kind, const ILKEventSinkPtr &r) override { return m->Advise(kind, r); }
    void Unadvise(int cookie) override { m->Unadvise(cookie); }
    bool GetTraceLog() const override { return m->GetTraceLog(); }
    void SetTraceLog(bool on) override { m->SetTraceLog(on); }
    void SetTraceFileName(const QString &f) override { m->SetTraceFileName(f); }
    void Shutdown() override { m->Shutdown(); }

private:
    ILKCommunicationPtr m;
};

// Wraps just the communication object: transactions and caches come straight from the library's
// factory, since counting happens where requests are sent. The program's log-on must be given this
// factory beforehand, or its requests go uncounted.
class CountingFactory : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override
    {
        return std::make_shared<CountingCommunication>(TestSupport::factory()->CreateCommunication());
    }
    ILKTransactionPtr CreateTransaction() override { return TestSupport::factory()->CreateTransaction(); }
    ILKCachePtr CreateCache() override { return TestSupport::factory()->CreateCache(); }
};

struct Setup {
    Fixture fx;
    CountingFactory factory;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    int conference = 0;
    // Set once all the texts exist. It is both the number marked unread before a run and the
    // number readAll expects to see shown.
    int texts = 0;
    // In creation order; rawRead works from these numbers, which spares it fetching a map of the
    // conference.
    QList<int> textNumbers;
    quint16 proxyPort = 0;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    bool ready = false;
};
Setup *setup = nullptr;

// Needs the server already started, because the proxy is built on its port. The 10 is the delay in
// milliseconds for each direction; a port of 0 counts as failure.
bool startProxy(Setup &s)
{
    s.proxy = std::make_unique<TestSupport::DelayProxy>(s.fx.server.port(), 10);
    s.proxyPort = s.proxy->port();
    return s.proxyPort != 0;
}

// Texts in groups of four: a root, two comments to it, a comment to the first comment.
bool makeTexts(Setup &s, int count)
{
    s.conference = s.fx.conference("Bench");
    // The numbers of the current group's root and of its first comment, carried from one pass to
    // the next. With i = 0 to 3, text 0 becomes root, texts 1 and 2 comment on it, and text 3
    // comments on text 1; i = 4 then starts a new group.
    int root = 0, first = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray body = "Text " + QByteArray::number(i) + "\nA body of a few words, line one.\nLine two.";
        // Type 0 makes the conference a recipient; the type 2 entries added below make the text a
        // comment to the given text.
        QList<Misc> misc{{0, s.conference}};
        switch (i % 4) {
        case 1:
        case 2:
            misc.append({2, root});
            break;
        case 3:
            misc.append({2, first});
            break;
        default:
            break;
        }
        const int n = s.fx.text(body, misc);
        if (n <= 0)
            return false;
        s.textNumbers.append(n);
        if (i % 4 == 0)
            root = n;
        if (i % 4 == 1)
            first = n;
    }
    s.texts = count;
    return true;
}

// The raw client in the same run, a read-ahead reader that waits only where the protocol
// makes it: logged on as the reader, it posts the statuses and bodies of the next 100 texts
// together and awaits them, window after window. It is given the text numbers (no map to
// fetch), so it is a lower bound. Milliseconds per text, -1 on a failure.
double rawRead(Setup &s, bool proxied)
{
    const ILKCommunicationPtr comm = TestSupport::connectTo(proxied ? s.proxyPort : s.fx.server.port());
    if (!comm)
        return -1;
    // Call 62 logs on as the reader. This happens before the timer starts, so connecting and
    // logging on are not part of the time per text.
    if (TestSupport::execute(comm, 62, QByteArray::number(s.fx.readerNo) + ' ' + hollerith(s.fx.readerPassword) + " 0")
            ->Failed())
        return -1;
    constexpr int Window = 100;
    QElapsedTimer timer;
    timer.start();
    // 2000 texts make 20 windows of 200 requests. The 40 texts of a smoke run make one short
    // window, as mid() stops at the end of the list.
    for (qsizetype at = 0; at < s.textNumbers.size(); at += Window) {
        QList<ILKTransactionPtr> window;
        for (const int text : s.textNumbers.mid(at, Window)) {
            // Two requests for a text: call 90 for its status and call 25 for its body, with an
            // upper bound far above the length of the texts made here.
            for (const auto &[call, arguments] :
                 {QPair<int, QByteArray>{90, QByteArray::number(text)}, {25, QByteArray::number(text) + " 0 1000000"}}) {
                ILKTransactionPtr t = TestSupport::factory()->CreateTransaction();
                t->SetRequest(call);
                t->SetArguments(arguments);
                t->Lock();
                comm->Post(t);
                window.append(t);
            }
        }
        // The whole window is awaited before the next is posted, so a window costs at least one
        // round trip. Behind the proxy that is 20 ms, or at least 0.2 ms per text for a full
        // window of 100.
        for (const ILKTransactionPtr &t : window)
            if (!t->WaitUnlock(60000) || t->Failed())
                return -1;
    }
    const double ms = timer.nsecsElapsed() / 1e6 / s.textNumbers.size();
    comm->Shutdown();
    return ms;
}

// Marks the texts unread over a separate connection, logs the program on through the counting
// factory, then starts read-next commands until the window's log gets an entry. The program's
// figures are taken before the raw client runs. The counters use their own timer, not the
// benchmark's.
void readAll(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Everything unread again, a fresh log-on with cold caches.
        const ILKCommunicationPtr reader =
            TestSupport::connectAndLogin(s.fx.server.port(), s.fx.readerNo, s.fx.readerPassword);
        // Call 40 sets how many texts are unread for the person logged on, which is why this
        // connection logs on as the reader. It is shut down before the program logs on.
        const ILKTransactionPtr reset =
            TestSupport::execute(reader, 40, QByteArray::number(s.conference) + ' ' + QByteArray::number(s.texts));
        if (reset->Failed()) {
            state.SkipWithError("set-unread failed");
            return;
        }
        reader->Shutdown();
        // Both must be set before logOnProgram, which makes the connection. Port 0 means no proxy.
        s.fx.programFactory = &s.factory;
        s.fx.programPort = proxied ? s.proxyPort : 0;
        QString error;
        if (!s.fx.logOnProgram(&error) || !s.fx.loadMemberships()) {
            state.SkipWithError("log-on failed");
            return;
        }
        // One position serves all the commands of the run, so each continues where the last one
        // stopped. Workers get its address, so it has to outlive them.
        TCurrentReadStatus position;
        s.window->captions = {QByteArray::number(s.conference)};
        s.window->selected = 0;
        // Both lists must start empty: an old entry in log would end the reading loop before its
        // first command, and old entries in shown would spoil the count of texts read.
        s.window->shown.clear();
        s.window->log.clear();
        requestCount = 0;
        Bench::ReplyWatch watch;
        replyWatch = &watch;
        state.ResumeTiming();

        // Flights recorded up to now are subtracted later, so the log-on does not count towards
        // the reading.
        const qsizetype flightsBefore = proxied ? s.proxy->flights().size() : 0;
        QElapsedTimer timer;
        timer.start();
        // The window thread waits for each command in a loop that ends when the worker
        // hands back the busy guard.
        QEventLoop loop;
        s.window->onEndBusy = [&loop] { loop.quit(); };
        QTimer bound;
        bound.setSingleShot(true);
        // Tells a timeout from a finished command, since both end the loop through quit(). The
        // timer is restarted for each command, so the 120 s limit applies to one command, not to
        // the whole run.
        bool timedOut = false;
        QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        while (s.window->log.isEmpty() && !timedOut) {
            bound.start(120000);
            TReadNextTextThread::Start(&position);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // The callback refers to the local loop, while the window outlives this iteration.
        s.window->onEndBusy = {};
        if (timedOut) {
            state.SkipWithError("read-next did not end");
            return;
        }
        // Inside the measured time and before requestCount is read, so the cost of sending the
        // read marks is in both figures.
        FlushReadMarks(true);
        const double ms = timer.nsecsElapsed() / 1e6;

        state.PauseTiming();
        replyWatch = nullptr;
        const int read = int(s.window->shown.size());
        if (read != s.texts) {
            state.SkipWithError("not every text was read");
            return;
        }
        state.counters["texts"] = read;
        state.counters["requests_per_text"] = double(requestCount) / read;
        state.counters["ms_per_text"] = ms / read;
        state.counters["largest_stall_ms"] = watch.largestStallMs();
        // Counted on the wire: the flights the reading took.
        if (proxied)
            state.counters["round_trips_per_text"] = double(s.proxy->flights().size() - flightsBefore) / read;
        // Runs after the program's requests and flights have been taken, because behind the delay
        // it goes through the same proxy.
        const double raw = rawRead(s, proxied);
        if (raw < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        state.counters["raw_ms_per_text"] = raw;
        if (proxied)
            state.counters["raw_round_trips_per_text"] = double(s.proxy->flights().size()) / read;
        // Time per text over time per text: 4 ms against a raw 0.5 ms gives 8.
        state.counters["ratio_to_raw"] = ms / read / raw;
        // Lets the workers finish, for up to 10 s, before the position they were given goes out of
        // scope.
        Platform::waitLocallyUntil([] { return TReadNextTextThread::RunningCount() == 0; }, 10000);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// At a reader's pace behind the delay: a press every 300 ms from the first press after the
// log-on, cold caches; the time from each press until the text is shown, its 95th
// percentile beside the raw read-ahead reader's time per text from the same run.
void readAtPace(benchmark::State &state)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Must not exceed the number of texts made, or a press would find nothing to show: 5 of 40 in
    // a smoke run, otherwise 60 of 2000.
    const int presses = std::getenv("OMBREL_BENCH_SMOKE") ? 5 : 60;
    for (auto _ : state) {
        state.PauseTiming();
        const ILKCommunicationPtr reader =
            TestSupport::connectAndLogin(s.fx.server.port(), s.fx.readerNo, s.fx.readerPassword);
        if (TestSupport::execute(reader, 40, QByteArray::number(s.conference) + ' ' + QByteArray::number(s.texts))
                ->Failed()) {
            state.SkipWithError("set-unread failed");
            return;
        }
        reader->Shutdown();
        // readAll may already have read the same texts in this process; answers kept from then
        // would make the presses look faster than a first reading.
        ClearAllCaches();
        s.fx.programFactory = &s.factory;
        s.fx.programPort = s.proxyPort;
        QString error;
        if (!s.fx.logOnProgram(&error) || !s.fx.loadMemberships()) {
            state.SkipWithError("log-on failed");
            return;
        }
        TCurrentReadStatus position;
        s.window->captions = {QByteArray::number(s.conference)};
        s.window->selected = 0;
        s.window->shown.clear();
        s.window->log.clear();
        state.ResumeTiming();
        QList<double> shownMs;
        for (int i = 0; i < presses; ++i) {
            QElapsedTimer press;
            press.start();
            // Both counts are taken before the start, so the waits below notice even a worker that
            // finishes at once.
            const qsizetype before = s.window->shown.size();
            const int busy = s.window->endBusy;
            TReadNextTextThread::Start(&position);
            if (!Platform::waitLocallyUntil([&] { return s.window->shown.size() > before; }, 60000)) {
                state.SkipWithError("a text was not shown");
                return;
            }
            // Taken as soon as the text is shown, so the rest of the command's work is not
            // included.
            shownMs.append(press.nsecsElapsed() / 1e6);
            // The next press waits until the worker has given back the busy guard, so commands do
            // not overlap.
            Platform::waitLocallyUntil([&] { return s.window->endBusy > busy; }, 60000);
            // Measured from the press, not from the text: one finished after 120 ms waits about
            // 180 ms more, one that took 450 ms is followed at once.
            Platform::waitLocallyUntil([&] { return press.elapsed() >= 300; }, 400);
        }
        state.PauseTiming();
        std::sort(shownMs.begin(), shownMs.end());
        // Relies on the sort above. 60 presses give index 57, the 58th shortest time; 5 presses
        // give index 4, the longest.
        const double p95 = shownMs[qMin(shownMs.size() - 1, qsizetype(shownMs.size() * 0.95))];
        const double raw = rawRead(s, true);
        if (raw < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        state.counters["presses"] = presses;
        state.counters["shown_p95_ms"] = p95;
        state.counters["shown_max_ms"] = shownMs.last();
        // A share from 0 to 1: 45 of 60 presses within 16 ms give 0.75.
        state.counters["within_16ms"] = double(std::count_if(shownMs.begin(), shownMs.end(), [](double ms) { return ms <= 16; })) / presses;
        state.counters["raw_ms_per_text"] = raw;
        Platform::waitLocallyUntil([] { return TReadNextTextThread::RunningCount() == 0; }, 10000);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ReadTextsDirect(benchmark::State &state) { readAll(state, false); }
void BM_ReadTextsBehindDelay(benchmark::State &state) { readAll(state, true); }
// One iteration is one complete reading of the conference, so the counters describe that single
// pass.
BENCHMARK(BM_ReadTextsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextsBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_ReadAtPaceBehindDelay(benchmark::State &state) { readAtPace(state); }
BENCHMARK(BM_ReadAtPaceBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    InitializeCoreModule();
    Setup s;
    setup = &s;
    const bool smoke = std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
    QString error;
    // The order matters: the texts and the proxy both need the running server, and a failed step
    // skips the rest. The benchmarks are still run after a failure, but report an error instead of
    // measuring.
    s.ready = s.fx.start(&error) && makeTexts(s, smoke ? 40 : 2000) && startProxy(s);
    if (!s.ready)
        fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
    Core::RegisterReadingWindow(s.window);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Taken down from the client's side first: the window, the cache and the program's connection
    // go before the proxy and the server they depend on.
    Core::RegisterReadingWindow(nullptr);
    ReleaseCache();
    ReleaseCommunication();
    s.proxy.reset();
    s.fx.server.stop();
    setup = nullptr;
    return 0;
}
