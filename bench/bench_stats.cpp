// The conference statistics of a conference with 1,000 members and the person statistics
// of a person with 500 memberships, each directly and behind a proxy that delays each
// direction by 10 ms: requests sent, wall time until every row is shown, and the largest
// gap of a 10 ms timer on the window thread. Beside each, in the same run, a raw client that
// sends the worker's requests and waits only where a request needs an earlier reply;
// behind the proxy the round trips of both are counted on the wire.
#include "bench_manymembers.h"
#include "delayproxy.h"
#include "windowbench.h"

#include "platform/threads.h"
#include "ui/stats/confstatisticsform.h"
#include "ui/stats/userstatisticsform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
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
    int members = 0; // rows the conference window shows
    int person = 0;
    int memberships = 0;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    bool ready = false;
};
Setup *setup = nullptr;

bool makeData(Setup &s, int members, int memberships)
{
    QString error;
    s.conference = s.fx.conference("Bench members");
    for (int i = 0; i < 5; ++i)
        if (s.fx.text("Text " + QByteArray::number(i) + "\nbody", {{0, s.conference}}) <= 0)
            return false;
    for (int i = 0; i < members; ++i) {
        const int p = TestSupport::createPerson(s.fx.admin, TestSupport::uniqueName("Member"), "pw", &error);
        if (p <= 0 || !TestSupport::addMember(s.fx.admin, s.conference, p, &error))
            return false;
    }
    s.members = members + 2; // the author and the reader too
    s.person = s.fx.readerNo;
    for (int i = 0; i < memberships; ++i) {
        const int c = TestSupport::createConference(s.fx.admin, TestSupport::uniqueName("Joined"), "00000000", &error);
        if (c <= 0 || !TestSupport::addMember(s.fx.admin, c, s.person, &error))
            return false;
    }
    s.memberships = memberships + 2; // the letterbox and the members conference
    return true;
}

// Asks for each name once, as the name cache does.
struct Names {
    QSet<QByteArray> asked;
    QList<QPair<int, QByteArray>> requests;
    void add(const QVariant &number)
    {
        const QByteArray n = VariantToText(number);
        if (n.toInt() > 0 && !asked.contains(n)) {
            asked.insert(n);
            requests.append({78, n});
        }
    }
};

// The conference statistics worker's requests, pipelined: the conference's statuses, name
// and member list at once; then the names its status refers to, and every member's read
// state and the members' and adders' names. True when every member was answered.
bool rawConference(const Setup &s, const ILKCommunicationPtr &comm)
{
    using namespace Bench;
    const QByteArray conference = QByteArray::number(s.conference);
    Names names;
    names.asked.insert(conference);
    const QList<ILKTransactionPtr> first = postBatch(
        comm, {{91, conference}, {78, conference}, {101, conference + " 0 30000"}, {50, conference}, {78, conference}});
    if (!awaitBatch(first.mid(0, 1)))
        return false;
    const ILKCollectionPtr status = first[0]->GetResponse()->GetNode("result");
    for (const char *field : {"creator", "super_conf", "supervisor"})
        names.add(status->GetValue(field));
    const ILKCollectionPtr aux = status->GetNode("aux_items");
    for (int i = 0; aux && i < aux->GetCount(); ++i)
        names.add(aux->GetItemNode(i)->GetValue("creator"));
    QList<ILKTransactionPtr> rest = postBatch(comm, names.requests);
    names.requests.clear();
    if (!awaitBatch(first.mid(2, 1)))
        return false;
    const ILKCollectionPtr members = first[2]->GetResponse()->GetNode("result");
    QList<QPair<int, QByteArray>> reads;
    for (int i = 0; members && i < members->GetCount(); ++i) {
        const ILKCollectionPtr member = members->GetItemNode(i);
        reads.append({9, VariantToText(member->GetValue("member")) + ' ' + conference});
        names.add(member->GetValue("member"));
        names.add(member->GetValue("added_by"));
    }
    rest += postBatch(comm, reads + names.requests);
    return members && members->GetCount() == s.members && awaitBatch(first) && awaitBatch(rest);
}

// The person statistics worker's requests, pipelined: the person's status, name and
// memberships at once; then both statuses of every conference and the adders' names.
// True when every membership was answered.
bool rawPerson(const Setup &s, const ILKCommunicationPtr &comm)
{
    using namespace Bench;
    const QByteArray person = QByteArray::number(s.person);
    Names names;
    names.asked.insert(person);
    const QList<ILKTransactionPtr> first =
        postBatch(comm, {{49, person}, {78, person}, {99, person + " 0 30000 1"}});
    if (!awaitBatch(first.mid(2, 1)))
        return false;
    const ILKCollectionPtr list = first[2]->GetResponse()->GetNode("result");
    QList<QPair<int, QByteArray>> levels;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const QByteArray conference = VariantToText(list->GetItemNode(i)->GetValue("conference"));
        levels.append({50, conference});
        levels.append({78, conference}); // the basic status brings the name too
        names.asked.insert(conference);
    }
    for (int i = 0; list && i < list->GetCount(); ++i)
        names.add(list->GetItemNode(i)->GetValue("added_by"));
    const QList<ILKTransactionPtr> rest = postBatch(comm, levels + names.requests);
    return list && list->GetCount() == s.memberships && awaitBatch(first) && awaitBatch(rest);
}

template <typename Form>
void fill(benchmark::State &state, bool proxied, Form *(*create)(int32_t, QWidget *), int number, int rows,
          bool (*raw)(const Setup &, const ILKCommunicationPtr &))
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.fx.programFactory = &s.factory;
        s.fx.programPort = proxied ? s.proxy->port() : 0;
        QString error;
        if (!s.fx.logOnProgram(&error)) {
            state.SkipWithError("log-on failed");
            return;
        }
        ClearAllCaches();
        requestsOf(setup->factory) = 0;
        const qsizetype flightsBefore = s.proxy->flights().size();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        std::unique_ptr<Form> form(create(number, nullptr));
        form->show();
        const bool ended = Platform::waitLocallyUntil([&] { return form->Filled; }, 300000);
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!ended || form->MemberList->topLevelItemCount() != rows) {
            state.SkipWithError("not every row was shown");
            return;
        }
        const int flights = proxied ? programFlights(s, flightsBefore) : 0;
        state.counters["rows"] = rows;
        state.counters["requests"] = requestsOf(setup->factory).load();
        state.counters["largest_gap_ms"] = double(gaps.largestMs());
        if (!reportBeside(state, ms, flights,
                          runRaw(s, proxied, [&](const ILKCommunicationPtr &comm) { return raw(s, comm); }), proxied))
            return;
        state.ResumeTiming();
    }
}

void conf(benchmark::State &state, bool proxied)
{
    fill<TConfStatisticsForm>(state, proxied, &TConfStatisticsForm::CreateForConference, setup->conference,
                              setup->members, &rawConference);
}
void person(benchmark::State &state, bool proxied)
{
    fill<TUserStatisticsForm>(state, proxied, &TUserStatisticsForm::CreateForPerson, setup->person,
                              setup->memberships, &rawPerson);
}

void BM_ConfStatisticsDirect(benchmark::State &state) { conf(state, false); }
void BM_ConfStatisticsBehindDelay(benchmark::State &state) { conf(state, true); }
void BM_PersonStatisticsDirect(benchmark::State &state) { person(state, false); }
void BM_PersonStatisticsBehindDelay(benchmark::State &state) { person(state, true); }
BENCHMARK(BM_ConfStatisticsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfStatisticsBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersonStatisticsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersonStatisticsBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runBenchmarks<Setup>(argc, argv, setup, [](Setup &s, bool smoke) {
        return makeData(s, smoke ? 20 : 1000, smoke ? 10 : 500);
    });
}
