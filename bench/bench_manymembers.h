// Shared by the benchmarks of a person with many memberships: a private lyskomd with the
// person, conferences and unread texts made in batches, a delaying proxy in front of it, and
// the raw pipelined client's log-on (the lower bound the program's log-on is compared with).
#pragma once

#include "delayproxy.h"
#include "lyskomserver.h"
#include "tst_model_counting.h"

#include "core/globals.h"
#include "core/requests.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace Bench {

struct Setup {
    TestSupport::LyskomServer server;
    ModelTest::CountingFactory factory;
    std::unique_ptr<TestSupport::DelayProxy> proxy;
    int person = 0;
    QByteArray personName;
    QByteArray password = "bench-pw";
    int conferences = 0;
    int textsEach = 0;
    QList<int> conferenceNumbers;
    bool ready = false;
};

// Posts every request of a batch together and waits for them all; false when one failed.
inline bool runBatch(const ILKCommunicationPtr &comm, const QList<QPair<int, QByteArray>> &requests,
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

inline bool build(Setup &s, int conferences, int textsEach, QString *error)
{
    if (!s.server.start(error))
        return false;
    const ILKCommunicationPtr admin = TestSupport::connectAndLogin(s.server.port(), 5, "gazonk", error);
    const ILKCommunicationPtr first = TestSupport::connectTo(s.server.port(), error);
    if (!admin || !first)
        return false;
    s.personName = TestSupport::uniqueName("Bench Reader");
    s.person = TestSupport::createPerson(first, s.personName, s.password, error);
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
        s.conferenceNumbers.append(conference.toInt());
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


// The lower bound: the log-on's requests straight through the library, in the fewest
// flights their dependencies allow. Wall time from connect to the last status, -1 on a
// failure.
inline double rawLogon(Setup &s, bool proxied)
{
    QElapsedTimer wall;
    wall.start();
    const ILKCommunicationPtr comm = TestSupport::connectTo(proxied ? s.proxy->port() : s.server.port());
    if (!comm)
        return -1;
    const QByteArray person = QByteArray::number(s.person);
    QList<ILKTransactionPtr> done;
    bool ok = runBatch(comm, {{69, TestSupport::hollerith("Ombrel") + " 4H0.45"}, {36, {}}}) && runBatch(comm, {{75, {}}})
        && runBatch(comm, {{80, "11 { 5 7 8 9 11 12 13 14 15 16 17 }"},
                           {62, person + ' ' + TestSupport::hollerith(s.password) + " 0"}})
        && runBatch(comm, {{49, person}, {99, person + " 0 30000 1"}, {52, person}}, &done);
    if (!ok)
        return -1;
    QList<QPair<int, QByteArray>> statuses;
    const ILKCollectionPtr unread = done.last()->GetResponse()->GetNode("result");
    for (int i = 0; unread && i < unread->GetCount(); ++i) {
        const QByteArray conference = VariantToText(unread->GetItem(i));
        statuses.append({50, conference});
        statuses.append({78, conference});
    }
    statuses.append({50, person});
    statuses.append({4, TestSupport::hollerith("")});
    ok = runBatch(comm, statuses);
    const double ms = wall.nsecsElapsed() / 1e6;
    comm->Shutdown();
    return ok ? ms : -1;
}

// What the benchmarks of this kind share in main(): the data built (smaller for CI's smoke
// run), `current` pointing at it while the benchmarks run between prepare (the core's set-up;
// false marks the set-up as not ready) and the core's finalisation, then the server stopped.
inline int runBenchmarks(int &argc, char **argv, Setup *&current, int conferences, int textsEach,
                         int smokeConferences, int smokeTextsEach, const std::function<bool(Setup &)> &prepare)
{
    benchmark::Initialize(&argc, argv);
    const bool smoke = std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
    Setup s;
    current = &s;
    QString error;
    s.ready = build(s, smoke ? smokeConferences : conferences, smoke ? smokeTextsEach : textsEach, &error);
    if (!s.ready)
        fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
    if (!prepare(s))
        s.ready = false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FinalizeCoreModule();
    s.proxy.reset();
    s.server.stop();
    current = nullptr;
    return 0;
}

} // namespace Bench
