// The find window over a conference of 2,000 texts (author and body criteria, so every
// text's status and body are needed) and the marked-texts window with 500 marks, each
// directly and behind a proxy that delays each direction by 10 ms: requests sent, wall
// time until the worker has ended, and the largest gap of a 10 ms timer on the window
// thread. Beside each, in the same run, a raw client that sends the worker's requests and
// waits only where a request needs an earlier reply; behind the proxy the round trips of
// both are counted on the wire.
#include "bench_manymembers.h"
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
#include <QSet>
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

// The find worker's requests, pipelined: the conference's status and the first block of the
// text map, each next block as soon as the one before says where it ends, every text's
// status as soon as its block is known, its body as soon as its status is, and the author's
// name at the first match. True when it found the texts the program must find.
bool rawFind(const Setup &s, const ILKCommunicationPtr &comm)
{
    using Bench::postBatch;
    const QByteArray conference = QByteArray::number(s.conference);
    const auto one = [&](int call, const QByteArray &arguments) { return postBatch(comm, {{call, arguments}}).first(); };
    const ILKTransactionPtr basic = one(78, conference);
    ILKTransactionPtr map = one(103, conference + " 1 255");
    QList<ILKTransactionPtr> statuses, bodies;
    qsizetype bodied = 0; // statuses whose body was asked for
    const auto askBodies = [&](qsizetype upTo) {
        for (; bodied < upTo; ++bodied) {
            const ILKTransactionPtr &status = statuses[bodied];
            if (status->WaitUnlock(120000) && !status->Failed())
                bodies.append(one(25, status->GetArguments() + " 0 1000000"));
        }
    };
    while (map) {
        if (!map->WaitUnlock(120000) || map->Failed())
            return false;
        const ILKCollectionPtr reply = map->GetResponse();
        QList<int> texts;
        const ILKCollectionPtr sparse = reply->GetNode("result.sparse_block");
        for (int i = 0; sparse && i < sparse->GetCount(); ++i)
            texts.append(VariantToInt(sparse->GetItemNode(i)->GetValue("global_number")));
        const ILKCollectionPtr dense = reply->GetNode("result.dense_block.texts");
        for (int i = 0; dense && i < dense->GetCount(); ++i)
            texts.append(VariantToInt(dense->GetItem(i)));
        const qsizetype known = statuses.size();
        map.reset();
        if (VariantToText(reply->GetValue("result.more_texts_exists")) == "1")
            map = one(103, conference + ' ' + VariantToText(reply->GetValue("result.range_end")) + " 255");
        for (const int text : texts)
            if (text > 0)
                statuses.append(one(90, QByteArray::number(text)));
        askBodies(known); // the block before: its statuses are in by now
    }
    askBodies(statuses.size());
    int found = 0;
    ILKTransactionPtr name;
    for (const ILKTransactionPtr &body : std::as_const(bodies)) {
        if (!body->WaitUnlock(120000) || body->Failed())
            return false;
        if (!VariantToText(body->GetResponse()->GetValue("result")).contains("needle"))
            continue;
        if (++found == 1)
            name = one(78, QByteArray::number(s.fx.authorNo));
    }
    return basic->WaitUnlock(120000) && !basic->Failed() && name && name->WaitUnlock(120000) && !name->Failed()
           && found == (s.texts + 99) / 100;
}

// The marked-texts worker's requests, pipelined: the marks, then every marked text's
// status and body together, and the names of each status's author and recipients as soon
// as that status is in. True when every mark was answered.
bool rawMarks(const Setup &s, const ILKCommunicationPtr &comm)
{
    using Bench::postBatch;
    QList<ILKTransactionPtr> marks;
    if (!Bench::runBatch(comm, {{23, {}}}, &marks))
        return false;
    const ILKCollectionPtr list = marks.first()->GetResponse()->GetNode("result");
    QList<QPair<int, QByteArray>> fetches;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const QByteArray text = VariantToText(list->GetItemNode(i)->GetValue("text_no"));
        fetches.append({90, text});
        fetches.append({25, text + " 0 1000000"});
    }
    const QList<ILKTransactionPtr> posted = postBatch(comm, fetches);
    QSet<QByteArray> asked;
    QList<ILKTransactionPtr> names;
    for (qsizetype i = 0; i < posted.size(); i += 2) {
        if (!posted[i]->WaitUnlock(120000) || posted[i]->Failed())
            return false;
        const ILKCollectionPtr status = posted[i]->GetResponse()->GetNode("result");
        QList<QByteArray> wanted{VariantToText(status->GetValue("author"))};
        const ILKCollectionPtr misc = status->GetNode("misc_info");
        for (int k = 0; misc && k < misc->GetCount(); ++k)
            if (misc->GetItemName(k) == "recipient")
                wanted.append(VariantToText(misc->GetItem(k)));
        for (const QByteArray &number : wanted)
            if (!asked.contains(number)) {
                asked.insert(number);
                names += postBatch(comm, {{78, number}});
            }
    }
    return list && list->GetCount() == s.marks && Bench::awaitBatch(posted) && Bench::awaitBatch(names);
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
        const qsizetype flightsBefore = s.proxy->flights().size();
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
        const int flights = proxied ? programFlights(s, flightsBefore) : 0;
        state.counters["texts"] = s.texts;
        state.counters["requests"] = requestsOf(setup->factory).load();
        state.counters["largest_gap_ms"] = double(gaps.largestMs());
        if (!reportBeside(state, ms, flights,
                          runRaw(s, proxied, [&](const ILKCommunicationPtr &comm) { return rawFind(s, comm); }), proxied))
            return;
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
        const qsizetype flightsBefore = s.proxy->flights().size();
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
        const int flights = proxied ? programFlights(s, flightsBefore) : 0;
        state.counters["marks"] = s.marks;
        state.counters["requests"] = requestsOf(setup->factory).load();
        state.counters["largest_gap_ms"] = double(gaps.largestMs());
        if (!reportBeside(state, ms, flights,
                          runRaw(s, proxied, [&](const ILKCommunicationPtr &comm) { return rawMarks(s, comm); }), proxied))
            return;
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
