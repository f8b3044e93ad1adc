// Memory held by the text-status cache: 100,000 statuses, each with four misc-info items
// (recipient, local number, carbon copy, comment link) and two aux items, decoded from
// reply trees as the cache does and stored in it. Counts the bytes still allocated once
// the reply trees are gone (the allocator's bytes in use, so Qt's own buffers count too),
// and the growth of the resident set.
#include "core/caches.h"
#include "core/globals.h"
#include "core/requests.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <malloc.h>

namespace {

using Core::LocalCollection;

// Bytes handed out by the allocator and not yet freed (0 under a sanitizer's allocator).
long long bytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

ILKCollectionPtr timeNode(int n)
{
    return LocalCollection::make({{"seconds", QByteArray::number(n % 60)},
                                  {"minutes", QByteArray::number(n / 60 % 60)},
                                  {"hours", QByteArray("12")},
                                  {"mday", QByteArray("21")},
                                  {"month", QByteArray("11")},
                                  {"year", QByteArray("126")},
                                  {"day_of_week", QByteArray("1")},
                                  {"day_of_year", QByteArray("354")},
                                  {"is_dst", QByteArray("0")}});
}

QVariant node(const ILKCollectionPtr &n) { return QVariant::fromValue(n); }

ILKCollectionPtr statusNode(int textNo)
{
    auto misc = LocalCollection::make({{"recipient", QByteArray::number(6)},
                                       {"local_no", QByteArray::number(textNo)},
                                       {"cc_recipient", QByteArray::number(7)},
                                       {"comment_to", QByteArray::number(textNo - 1)}});
    auto aux = [textNo](int no, int tag, const QByteArray &data) {
        auto flags = LocalCollection::make({{"deleted", QByteArray("0")}, {"inherit", QByteArray("0")},
                                            {"secret", QByteArray("0")}, {"hide_creator", QByteArray("0")},
                                            {"dont_garb", QByteArray("0")}});
        return node(LocalCollection::make({{"aux_no", QByteArray::number(no)},
                                           {"tag", QByteArray::number(tag)},
                                           {"creator", QByteArray("5")},
                                           {"created_at", node(timeNode(textNo))},
                                           {"flags", node(flags)},
                                           {"inherit_limit", QByteArray("0")},
                                           {"data", data}}));
    };
    auto auxItems = LocalCollection::make({{"", aux(1, 15, "Ombrel 0.45 (build " + QByteArray::number(textNo) + ")")},
                                           {"", aux(2, 1, QByteArray("text/x-kom-basic;charset=iso-8859-1"))}});
    return LocalCollection::make({{"creation_time", node(timeNode(textNo))},
                                  {"author", QByteArray("5")},
                                  {"no_of_lines", QByteArray("3")},
                                  {"no_of_chars", QByteArray("120")},
                                  {"no_of_marks", QByteArray("0")},
                                  {"misc_info", node(misc)},
                                  {"aux_items", node(auxItems)}});
}

void BM_TextStatCacheMemory(benchmark::State &state)
{
    const bool smoke = qEnvironmentVariableIsSet("OMBREL_BENCH_SMOKE");
    const int count = smoke ? 10000 : 100000;
    constexpr long long Limit = 100LL * 1024 * 1024;
    for (auto _ : state) {
        ClearTextStatCache();
        const long long bytesBefore = bytesInUse();
        const long long rssBefore = residentBytes();
        for (int n = 1; n <= count; ++n) {
            auto status = std::make_shared<TextStatType>();
            DecodeTextStat(*status, statusNode(n));
            StoreTextStat(n, status);
        }
        const long long rss = residentBytes() - rssBefore;
        const long long held = bytesInUse() - bytesBefore;
        state.counters["rss_growth_MB"] = double(rss) / (1024.0 * 1024.0) * (100000.0 / count);
        if (held <= 0) {
            // A sanitizer's allocator keeps its own books (and pads every block).
            state.SetLabel("allocator figures unavailable: not measured");
        } else {
            // The figure for 100,000 statuses (scaled in the short smoke run).
            const double per = double(held) / count;
            state.counters["bytes_per_status"] = per;
            state.counters["MB_for_100000"] = per * 100000 / (1024.0 * 1024.0);
            if (per * 100000 >= double(Limit))
                state.SkipWithError("100,000 cached text statuses take 100 MB or more");
        }
        ClearTextStatCache();
    }
}

} // namespace

BENCHMARK(BM_TextStatCacheMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    InitializeCoreModule();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FinalizeCoreModule();
    return 0;
}
