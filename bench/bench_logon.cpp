// The log-on of a person with 500 memberships and 20 unread texts in each, against a
// private lyskomd, until every membership's unread count is known: requests sent, wall
// time, and the largest gap a 10 ms timer on the window thread saw. Directly and behind a
// proxy that delays each direction by 10 ms.
#include "delayproxy.h"
#include "lyskomserver.h"
#include "tst_logon_fixture.h"
#include "tst_model_counting.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/requests.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>

namespace {

struct Setup {
    TestSupport::LyskomServer server;
    ModelTest::CountingFactory factory;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    int person = 0;
    QByteArray password = "bench-pw";
    int conferences = 0;
    int textsEach = 0;
    bool ready = false;
};
Setup *setup = nullptr;

// Posts every request of a batch together and waits for them all; false when one failed.
bool runBatch(const ILKCommunicationPtr &comm, const QList<QPair<int, QByteArray>> &requests,
              QList<ILKTransactionPtr> *done = nullptr)
{
    QList<ILKTransactionPtr> posted;
    for (const auto &[call, arguments] : requests) {
        ILKTransactionPtr t = TestSupport::factory()->CreateTransaction();
        t->SetRequest(call);
        t->SetArguments(arguments);
        comm->Post(t);
        posted.append(t);
    }
    bool ok = true;
    for (const ILKTransactionPtr &t : posted)
        ok = t->WaitUnlock(120000) && !t->Failed() && ok;
    if (done)
        *done = posted;
    return ok;
}

bool build(Setup &s, int conferences, int textsEach, QString *error)
{
    if (!s.server.start(error))
        return false;
    const ILKCommunicationPtr admin = TestSupport::connectAndLogin(s.server.port(), 5, "gazonk", error);
    const ILKCommunicationPtr first = TestSupport::connectTo(s.server.port(), error);
    if (!admin || !first)
        return false;
    s.person = TestSupport::createPerson(first, TestSupport::uniqueName("Bench Reader"), s.password, error);
    first->Shutdown();
    if (s.person <= 0)
        return false;
    QList<QPair<int, QByteArray>> create;
    for (int i = 0; i < conferences; ++i)
        create.append({10, TestSupport::hollerith("Bench forum " + QByteArray::number(i)) + " 00000000"});
    QList<ILKTransactionPtr> created;
    if (!runBatch(admin, create, &created)) {
        *error = "create-conf failed";
        return false;
    }
    QList<QPair<int, QByteArray>> join, texts;
    for (const ILKTransactionPtr &t : created) {
        const QByteArray conference = VariantToText(t->GetResponse()->GetValue("result"));
        join.append({14, conference + ' ' + QByteArray::number(s.person) + " 100 0"});
        for (int k = 0; k < textsEach; ++k)
            texts.append({86, TestSupport::hollerith("Bench " + QByteArray::number(k) + "\nbody") + " 1 { 0 "
                                  + conference + " } 0 { }"});
    }
    if (!runBatch(admin, join)) {
        *error = "add-member failed";
        return false;
    }
    for (qsizetype at = 0; at < texts.size(); at += 1000) {
        if (!runBatch(admin, texts.mid(at, 1000))) {
            *error = "create-text failed";
            return false;
        }
    }
    admin->Shutdown();
    s.conferences = conferences;
    s.textsEach = textsEach;
    s.proxy = std::make_unique<TestSupport::DelayProxy>(s.server.port(), 10);
    return true;
}

void logOn(benchmark::State &state, bool proxied)
{
    Setup &s = *setup;
    if (!s.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        LogonTest::Recorders recorders;
        LKLoginInfo info;
        info.Server = "::1";
        info.Port = QByteArray::number(proxied ? s.proxy->port() : s.server.port());
        info.User = QByteArray::number(s.person);
        info.IsNumber = true;
        info.Pwd = s.password;
        s.factory.communication->requests = 0;
        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            largestGap = std::max(largestGap, sinceTick.restart());
        });
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start(10);
        if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
            GetCommunication()->SetTraceFileName(qEnvironmentVariable("BENCH_TRACE"));
            GetCommunication()->SetTraceLog(true);
        }
        const bool ended = LogonTest::runLogon(info, 120000);
        const double ms = wall.nsecsElapsed() / 1e6;
        ticker.stop();

        state.PauseTiming();
        const int sent = s.factory.communication->requests;
        QList<int32_t> confs;
        ListMembershipConfs(confs);
        int known = 0;
        for (const int32_t c : confs) {
            const TLyskomMembershipPtr m = GetMembership(c);
            if (m && m->mHasUnread && m->UnreadCount() == s.textsEach)
                ++known;
        }
        if (!ended || recorders.host->connected != QList<bool>{true} || known != s.conferences
            || s.factory.communication->requests != sent) {
            state.SkipWithError("the log-on did not load every unread count by itself");
            return;
        }
        state.counters["memberships"] = confs.size();
        state.counters["requests"] = sent;
        state.counters["wall_ms"] = ms;
        state.counters["largest_gap_ms"] = double(largestGap);
        GetCommunication()->Disconnect();
        state.ResumeTiming();
    }
}

void BM_LogonDirect(benchmark::State &state) { logOn(state, false); }
void BM_LogonBehindDelay(benchmark::State &state) { logOn(state, true); }
BENCHMARK(BM_LogonDirect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogonBehindDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const bool smoke = std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
    Setup s;
    setup = &s;
    QString error;
    s.ready = build(s, smoke ? 20 : 500, smoke ? 2 : 20, &error);
    if (!s.ready)
        fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
    SetTervaxFactory(&s.factory);
    InitializeCoreModule();
    if (!CreateCommunication() || !CreateCache())
        s.ready = false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FinalizeCoreModule();
    s.proxy.reset();
    s.server.stop();
    setup = nullptr;
    return 0;
}
