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

#include <algorithm>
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

// Posts every request of a batch together without waiting; the transactions in order.
inline QList<ILKTransactionPtr> postBatch(const ILKCommunicationPtr &comm, const QList<QPair<int, QByteArray>> &requests)
{
    QList<ILKTransactionPtr> posted;
    for (const auto &[call, arguments] : requests) {
        ILKTransactionPtr t = TestSupport::factory()->CreateTransaction();
        t->SetRequest(call);
        t->SetArguments(arguments);
        comm->Post(t);
        posted.append(t);
    }
    return posted;
}

// Waits for every transaction; false when one did not answer or failed.
inline bool awaitBatch(const QList<ILKTransactionPtr> &posted)
{
    bool ok = true;
    for (const ILKTransactionPtr &t : posted)
        ok = t->WaitUnlock(120000) && !t->Failed() && ok;
    return ok;
}

// Posts every request of a batch together and waits for them all; false when one failed.
inline bool runBatch(const ILKCommunicationPtr &comm, const QList<QPair<int, QByteArray>> &requests,
              QList<ILKTransactionPtr> *done = nullptr)
{
    const QList<ILKTransactionPtr> posted = postBatch(comm, requests);
    const bool ok = awaitBatch(posted);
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


// The calls of a flight's request lines ("ref call arguments").
inline QList<int> callsOf(const QByteArray &flight)
{
    QList<int> calls;
    for (const QByteArray &line : flight.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        bool refOk = false, callOk = false;
        if (words.size() < 2)
            continue;
        words[0].toUInt(&refOk);
        const int call = words[1].toInt(&callOk);
        if (refOk && callOk)
            calls.append(call);
    }
    return calls;
}

// The 1-based flight that carried the last of these requests (0: none): the round trips a
// client needed to have them all answered, counted on the wire.
inline int flightOfLast(const QList<QByteArray> &flights, const QList<int> &calls)
{
    int last = 0;
    for (int i = 0; i < flights.size(); ++i) {
        for (const int call : callsOf(flights[i]))
            if (calls.contains(call))
                last = i + 1;
    }
    return last;
}

// The flights from `from` on, one line each with the calls of its requests and how many
// of each ("90x250 25x250"), in the order first sent: where a client waited, for reading
// beside the counts (OMBREL_BENCH_FLIGHTS=1 prints it).
inline QByteArray flightSummary(const QList<QByteArray> &flights, qsizetype from = 0)
{
    QByteArray out;
    for (qsizetype i = from; i < flights.size(); ++i) {
        QList<QPair<int, int>> counts;
        for (const int call : callsOf(flights[i])) {
            auto it = std::find_if(counts.begin(), counts.end(), [call](const auto &c) { return c.first == call; });
            if (it == counts.end())
                counts.append({call, 1});
            else
                ++it->second;
        }
        out += QByteArray::number(i - from + 1) + ':';
        for (const auto &[call, count] : counts)
            out += ' ' + QByteArray::number(call) + 'x' + QByteArray::number(count);
        out += '\n';
    }
    return out;
}

// The lower bound: a raw client straight through the library that waits only where the
// protocol makes it. With the person known, two flights: everything up to the unread
// conferences behind the connection header, then the user area's text and the statuses;
// by name (byName), the name lookup behind the header and the rest one flight later.
// Wall time from connect to the last status, -1 on a failure.
inline double rawLogon(Setup &s, bool proxied, bool byName = false)
{
    QElapsedTimer wall;
    wall.start();
    const ILKCommunicationPtr comm = TestSupport::factory()->CreateCommunication();
    comm->SetHost(QStringLiteral("::1"));
    comm->SetPort(QString::number(proxied ? s.proxy->port() : s.server.port()));
    QList<QPair<int, QByteArray>> first{{69, TestSupport::hollerith("Ombrel") + " 4H0.45"},
                                        {36, {}},
                                        {75, {}},
                                        {80, "11 { 5 7 8 9 11 12 13 14 15 16 17 }"}};
    if (byName)
        first.append({76, TestSupport::hollerith(s.personName) + " 1 0"});
    QList<ILKTransactionPtr> done;
    const auto make = [&](const QList<QPair<int, QByteArray>> &requests) {
        for (const auto &[call, arguments] : requests) {
            ILKTransactionPtr t = TestSupport::factory()->CreateTransaction();
            t->SetRequest(call);
            t->SetArguments(arguments);
            done.append(t);
        }
    };
    const auto session = [&](const QByteArray &person) {
        return QList<QPair<int, QByteArray>>{{62, person + ' ' + TestSupport::hollerith(s.password) + " 0"},
                                             {49, person},
                                             {99, person + " 0 30000 1"},
                                             {52, person}};
    };
    make(first);
    if (!byName)
        make(session(QByteArray::number(s.person)));
    bool ok = comm->ConnectWith(done);
    for (const ILKTransactionPtr &t : done)
        ok = t->WaitUnlock(120000) && !t->Failed() && ok;
    if (ok && byName) {
        const QByteArray person = VariantToText(done.last()->GetResponse()->GetValue("result.0.conf_no"));
        QList<ILKTransactionPtr> more;
        ok = person == QByteArray::number(s.person) && runBatch(comm, session(person), &more);
        done += more;
    }
    if (!ok) {
        comm->Shutdown();
        return -1;
    }
    const QByteArray person = QByteArray::number(s.person);
    QList<QPair<int, QByteArray>> second;
    if (const int userArea = VariantToInt(done[done.size() - 3]->GetResponse()->GetValue("result.user_area")))
        second.append({25, QByteArray::number(userArea) + " 0 2147483647"});
    const ILKCollectionPtr unread = done.last()->GetResponse()->GetNode("result");
    for (int i = 0; unread && i < unread->GetCount(); ++i) {
        const QByteArray conference = VariantToText(unread->GetItem(i));
        second.append({50, conference});
        second.append({78, conference});
    }
    second.append({50, person});
    second.append({4, TestSupport::hollerith("")});
    ok = runBatch(comm, second);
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
    // OMBREL_BENCH_MEMBERSHIPS sets the number of memberships (100, 500, 2000 ...).
    if (const int wanted = qEnvironmentVariableIntValue("OMBREL_BENCH_MEMBERSHIPS"); wanted > 0 && !smoke)
        conferences = wanted;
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
