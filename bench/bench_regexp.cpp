// The pattern engine where plain backtracking fails: nested repeats (exponential time) and
// texts of 1 MB without a line break or blank (as deep as the text). Each case reports the
// text size and the process's peak resident memory after it ran.
#include "core/regexp.h"
#include "tst_linkpatterns.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

#include <sys/resource.h>

#include <cstdlib>

namespace {

qsizetype textSize()
{
    return std::getenv("OMBREL_BENCH_SMOKE") ? (4 << 10) : (1 << 20);
}

double peakResidentMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Letters and digits without blanks, the way a pasted blob looks.
QByteArray blob(qsizetype size)
{
    QByteArray text(size, 'a');
    quint32 x = 12345;
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEF";
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        text[i] = alphabet[(x >> 16) % (sizeof alphabet - 1)];
    }
    return text;
}

// Ordinary prose with a link now and then.
QByteArray prose(qsizetype size)
{
    const QByteArray sample("Se text 4711 och [17], eller http://www.lysator.liu.se/ och bo@lys.kom.se. "
                           "Inga fler inl\xE4gg idag, hej.\r");
    QByteArray text;
    while (text.size() < size)
        text += sample;
    text.truncate(size);
    return text;
}

struct Case {
    const char *name;
    QByteArray pattern; // empty: the eight link patterns
    QByteArray (*text)(qsizetype);
    bool allMatches; // search again after every match, as the link finder does
};

QByteArray runOfA(qsizetype n) { return QByteArray(n, 'a'); }
QByteArray runOfAB(qsizetype n) { return QByteArray("ab").repeated(n / 2); }

const Case cases[] = {
    {"stars_in_sequence", "a*a*a*a*a*a*a*a*a*a*b", runOfA, false},
    {"star_of_star", "{a*}*b", runOfA, false},
    {"star_of_star_of_star", "{{a*}*}*b", runOfA, false},
    {"plus_of_plus", "{a+}+b", runOfA, false},
    {"star_of_two_stars", "{[ab]*[ab]*}*c", runOfAB, false},
    {"deep_negated_star", "[^x]*y", runOfA, false},
    {"dots_in_sequence", ".*.*.*=", blob, false},
    {"link_patterns_blob", "", blob, true},
    {"link_patterns_prose", "", prose, true},
};

void run(benchmark::State &state, const Case &c)
{
    TRegexpState start;
    if (c.pattern.isEmpty()) {
        for (const auto &[pattern, label] : RegexpTest::linkPatterns())
            start.AddPattern(pattern, label);
    } else {
        start.AddPattern(c.pattern, "1");
    }
    const QByteArray text = c.text(textSize());
    qsizetype matches = 0;
    for (auto _ : state) {
        matches = 0;
        qsizetype from = 0, p = 0, n = 0;
        QByteArray label;
        while (RegexpFind(&start, text.constData() + from, &p, &n, &label)) {
            ++matches;
            from += p - 1 + (n > 0 ? n : 1);
            if (!c.allMatches || from >= text.size())
                break;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["text_bytes"] = double(text.size());
    state.counters["matches"] = double(matches);
    state.counters["peak_rss_MB"] = peakResidentMB();
}

const bool registered = [] {
    for (const Case &c : cases)
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State &s) { run(s, c); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
