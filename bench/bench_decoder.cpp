// Reading replies as the connection does: framing a received stream, the envelope, and the
// request's schema. Reports replies per second and bytes per second.
#include "wire.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdlib>

using namespace Tervax::Wire;

namespace {

const QByteArray Time = "29 32 17 21 11 126 1 354 0";

// Only the variable's presence counts, so an empty value or "0" also selects the short run.
bool smoke()
{
    return std::getenv("OMBREL_BENCH_SMOKE") != nullptr;
}

// The counts written before the lists must match their contents: 12 pairs in the first braces, 4
// entries in the second. Likewise each number before an H is the byte length of the text after it,
// so changing a string means changing its prefix.
QByteArray textStat(int n)
{
    const QByteArray t = Time;
    return t + " 5 " + QByteArray::number(n % 40 + 1) + " " + QByteArray::number(n % 3000 + 20)
        + " 0 12 { 0 6 6 " + QByteArray::number(n) + " 1 2 6 " + QByteArray::number(n + 7)
        + " 9 " + t + " 15 3 6 1 9 " + t + " 0 4 6 1 8 7 9 " + t + " } 4 { 1 15 5 " + t
        + " 00000000 0 23HOmbrel 0.45 (build 127) 2 1 5 " + t
        + " 00000000 1 35Htext/x-kom-basic;charset=iso-8859-1 3 7 5 " + t + " 00000000 1 0H 4 28 5 "
        + t + " 00001000 0 1H6 }";
}

QByteArray memberships(int count, int readTexts)
{
    QByteArray d = QByteArray::number(count) + " {";
    for (int i = 0; i < count; ++i) {
        d += " " + QByteArray::number(i) + " " + Time + " " + QByteArray::number(i + 1) + " 100 "
            + QByteArray::number(1000 + i) + " " + QByteArray::number(readTexts) + " {";
        // Numbers rise in steps of two, so no two are adjacent: for i = 0 they run 1002, 1004 and
        // on to 1040 with 20 texts.
        for (int r = 0; r < readTexts; ++r)
            d += " " + QByteArray::number(1002 + i + 2 * r);
        d += " } 5 " + Time + " 00000000";
    }
    return d + " }";
}

QByteArray sessions(int count)
{
    QByteArray d = QByteArray::number(count) + " {";
    for (int i = 0; i < count; ++i) {
        // Every third entry, from i = 0, gets an empty text, written as "0H", so both empty and
        // filled strings are decoded.
        const QByteArray doing = i % 3 ? QByteArray("Reading texts in Testconf") : QByteArray();
        d += " " + QByteArray::number(i + 1) + " " + QByteArray::number(i * 7 % 500 + 5) + " "
            + QByteArray::number(i % 17) + " " + QByteArray::number(i * 13) + " 01000000 "
            + QByteArray::number(doing.size()) + "H" + doing;
    }
    return d + " }";
}

// `replies` copies of "=ref data" with rising reference numbers.
QByteArray stream(const QByteArray &data, int replies)
{
    QByteArray s;
    // Besides the data a reply takes three fixed bytes and its reference number, so 12 leaves room
    // for nine digits.
    s.reserve((data.size() + 12) * replies);
    for (int i = 0; i < replies; ++i)
        s += "=" + QByteArray::number(i + 1) + " " + data + "\n";
    return s;
}

void run(benchmark::State &state, int request, const QByteArray &data, int replies)
{
    const QByteArray bytes = stream(data, replies);
    // Received in socket-sized chunks.
    constexpr qsizetype Chunk = 64 * 1024;
    std::vector<QByteArray> chunks;
    // Cuts ignore reply boundaries, so a reply may span two chunks; the last chunk may be shorter.
    for (qsizetype at = 0; at < bytes.size(); at += Chunk)
        chunks.push_back(bytes.mid(at, Chunk));
    for (auto _ : state) {
        // A new framer per iteration, so no buffered bytes carry over from the previous pass.
        Framer framer;
        int decoded = 0;
        QByteArray message;
        Envelope env;
        for (const QByteArray &chunk : chunks) {
            framer.feed(chunk);
            // One chunk can complete many replies or none, so the framer is drained before it is
            // fed again.
            while (framer.next(message)) {
                if (parseEnvelope(message, env) && decodeReply(request, env.data))
                    ++decoded;
            }
        }
        // A single undecoded reply fails the benchmark, so rates are not reported for partly
        // decoded input.
        if (decoded != replies) {
            state.SkipWithError("a reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    // An item is one reply, not one pass over the stream.
    state.SetItemsProcessed(state.iterations() * replies);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_GetTextStat(benchmark::State &state)
{
    // The request number selects the schema and must match the builder of the data.
    run(state, 90, textStat(17), smoke() ? 20 : 2000);
}

void BM_GetMembership50(benchmark::State &state)
{
    run(state, 99, memberships(50, 20), smoke() ? 2 : 200);
}

void BM_WhoIsOnDynamic100(benchmark::State &state)
{
    run(state, 83, sessions(100), smoke() ? 2 : 200);
}

} // namespace

BENCHMARK(BM_GetTextStat);
BENCHMARK(BM_GetMembership50);
BENCHMARK(BM_WhoIsOnDynamic100);

BENCHMARK_MAIN();
