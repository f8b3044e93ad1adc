// Randomised input for the framer, the envelope reader and the decoders: recorded messages
// mutated, spliced and mixed with random bytes, for a fixed time with a fixed seed. Nothing
// may crash, hang or read outside its input (run it under the address sanitizer too).
#include "wire.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace Tervax::Wire;

namespace {

#define T1 "29 32 17 21 11 126 1 354 0"

// Request number, full message.
const std::pair<int, const char *> Samples[] = {
    {36, "=1 20102 1 2 3 4 0"},
    {75, "=1 11 7Hlyskomd 5H2.1.2"},
    {76, "=1 5 { 31HPresentations (for) conferences 0000 1 27HPresentations (for) members 0000 2 "
         "7HNotices 0000 3 17HNews about LysKOM 0000 4 25HAdministrator (of) LysKOM 1001 5 }"},
    {49, "=1 18Hactor(unknown)@::1 1111111111111111 00000000 " T1 " 0 483 6 0 0 0 0 0 0 1 0 0 1"},
    {99, "=1 1 { 0 49 14 15 13 8 91 5 255 0 5 255 0 0 * 5 49 14 15 13 8 91 5 255 0 00000000 }"},
    {46, "=1 1 { 49 14 15 13 8 91 5 255 0 5 255 0 3 { 1 2 3 } }"},
    {52, "=1 0 *"},
    {78, "=1 31HPresentations (for) conferences 00001000 0 77"},
    {50, "=1 31HPresentations (for) conferences 0000 48 11 15 13 8 91 5 255 0 48 11 15 13 8 91 5 "
         "255 0 0 0 0 0 0 0 77 0 1 0"},
    {91, "=1 8HTestconf 00001000 " T1 " " T1 " 5 0 5 0 5 0 77 77 1 1 2 0 1 { 1 14 5 " T1
         " 00000000 1 1H1 }"},
    {90, "=1 " T1 " 5 1 21 0 12 { 0 6 6 1 1 2 6 1 9 " T1 " 15 3 6 1 9 " T1 " 0 4 6 1 8 7 9 " T1
         " } 4 { 1 15 5 " T1 " 00000000 0 23HOmbrel 0.45 (build 127) 2 1 5 " T1
         " 00000000 1 35Htext/x-kom-basic;charset=iso-8859-1 3 7 5 " T1 " 00000000 1 0H 4 28 5 " T1
         " 00001000 0 1H6 }"},
    {26, "=1 " T1 " 5 1 21 0 8 { 0 6 6 1 1 2 6 1 9 " T1 " 1 3 6 1 9 " T1 " }"},
    {25, "=1 21HSubject one\nBody line"},
    {9, "=1 " T1 " 6 100 1 0 *"},
    {23, "=1 1 { 1 100 }"},
    {35, "=1 " T1},
    {70, "=1 6HOmbrel"},
    {84, "=1 5Hactor 3H::1 7Hunknown " T1},
    {83, "=1 1 { 2 5 6 0 01000000 7HWaiting }"},
    {101, "=1 2 { 5 5 " T1 " 00000000 7 5 " T1 " 00000000 }"},
    {48, "=1 2 { 5 7 }"},
    {103, "=1 1 4 0 1 1 3 { 1 0 3 }"},
    {103, "=1 1 9 1 0 2 { 1 1 8 3 }"},
    {34, "=1 1 3 { 1 0 3 }"},
    {62, "=1"},
    {0, "%1 14 2"},
    {0, "%% LysKOM protocol error."},
    {0, ":2 9 5 2"},
    {0, ":5 6 5 6 3 0H 12Hobserver@::1"},
    {0, ":16 0 3 " T1 " 5 1 10 0 2 { 0 6 6 3 }"},
    {0, ":18 15 3 " T1 " 5 1 10 0 2 { 0 6 6 3 } 0 *"},
    {0, ":3 16 1 1 1"},
    {0, ":3 12 0 5 9Hhello all"},
    {0, ":3 5 6 8HTestconf 12HRenamed conf"},
    {0, ":0 7"},
    {0, ":5 22 3 0 * 1 { 1 6 5 " T1 " 00000000 1 0H }"},
    {0, ":3 20 6 1 3"},
};

const char Alphabet[] = "0123456789 {}*H=%:\n01";

QByteArray mutate(QByteArray m, QRandomGenerator &rng)
{
    const int edits = 1 + int(rng.bounded(4));
    for (int e = 0; e < edits; ++e) {
        const qsizetype pos = m.isEmpty() ? 0 : qsizetype(rng.bounded(quint32(m.size())));
        switch (rng.bounded(7)) {
        case 0: // replace a byte
            if (!m.isEmpty())
                m[pos] = Alphabet[rng.bounded(quint32(sizeof Alphabet - 1))];
            break;
        case 1: // insert a byte
            m.insert(pos, Alphabet[rng.bounded(quint32(sizeof Alphabet - 1))]);
            break;
        case 2: // delete a stretch
            m.remove(pos, qsizetype(rng.bounded(8)));
            break;
        case 3: // cut short
            m.truncate(pos);
            break;
        case 4: // a huge number somewhere
            m.insert(pos, rng.bounded(2) ? "2000000000 " : "4294967295 ");
            break;
        case 5: // a random byte
            if (!m.isEmpty())
                m[pos] = char(rng.bounded(256));
            break;
        default: // duplicate a stretch
            m.insert(pos, m.mid(qsizetype(rng.bounded(quint32(m.size() + 1))), 12));
            break;
        }
    }
    return m;
}

// Cutting a whole stream one byte at a time, the plain way: a line feed ends a message
// unless it is inside a Hollerith string, which digits at the start of a token and an 'H'
// open. The framer must cut the same messages, however the stream is split.
QByteArrayList referenceFrames(const QByteArray &stream, bool &error)
{
    QByteArrayList out;
    QByteArray current;
    enum { TokenStart, Digits, Other } state = TokenStart;
    qint64 number = 0, skip = 0;
    error = false;
    for (char c : stream) {
        if (skip > 0) {
            current += c;
            if (--skip == 0)
                state = Other;
            continue;
        }
        if (c == '\n') {
            out << current;
            current.clear();
            state = TokenStart;
            continue;
        }
        current += c;
        const bool digit = c >= '0' && c <= '9';
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        if (state == Digits && c == 'H') {
            if (number > MaxMessageBytes) {
                error = true;
                return out;
            }
            skip = number;
            state = Other;
        } else if (state == Digits && digit) {
            number = std::min<qint64>(number * 10 + (c - '0'), MaxMessageBytes + 1);
        } else if (state == TokenStart && digit) {
            number = c - '0';
            state = Digits;
        } else {
            state = blank ? TokenStart : Other;
        }
    }
    return out;
}

// Everything the connection would do with one framed message.
int consume(const QByteArray &message, int request)
{
    Envelope env;
    if (!parseEnvelope(message, env))
        return 0;
    ILKCollectionPtr root;
    if (env.kind == Envelope::Reply) {
        // Any schema, not only the right one.
        root = decodeReply(request, env.data);
    } else if (env.kind == Envelope::Async) {
        root = decodeEvent(env.asyncNo, env.data);
    }
    if (!root)
        return 0;
    // Walk the whole tree.
    int leaves = 0;
    std::vector<ILKCollectionPtr> todo{root};
    while (!todo.empty()) {
        ILKCollectionPtr n = todo.back();
        todo.pop_back();
        for (int i = 0; i < n->GetCount(); ++i) {
            const QVariant v = n->GetItem(i);
            n->GetItemName(i);
            if (auto child = v.value<ILKCollectionPtr>())
                todo.push_back(child);
            else
                leaves += int(v.toByteArray().size() >= 0);
        }
    }
    root->GetValue("result.misc_info.0");
    root->GetValue("text_stat.aux_items.3.flags.deleted");
    return leaves;
}

} // namespace

class TestFuzzDecoder : public QObject {
    Q_OBJECT

private slots:
    void randomInput();
};

void TestFuzzDecoder::randomInput()
{
    const qint64 budgetMs = qEnvironmentVariableIntValue("OMBREL_FUZZ_MS") > 0
                                ? qEnvironmentVariableIntValue("OMBREL_FUZZ_MS")
                                : 30000;
    QRandomGenerator rng(20261221);
    QElapsedTimer timer;
    timer.start();
    const int sampleCount = int(std::size(Samples));
    const int requests[] = {1,  5,  9,  23, 25, 26, 34, 35, 36, 46, 48, 49, 50,
                            52, 70, 74, 75, 76, 78, 83, 84, 90, 91, 99, 101, 103};
    quint64 rounds = 0, decoded = 0, framingErrors = 0;
    while (timer.elapsed() < budgetMs) {
        ++rounds;
        // A stream of mutated samples and random bytes, fed in random chunks.
        QByteArray stream;
        const int parts = 1 + int(rng.bounded(6));
        for (int p = 0; p < parts; ++p) {
            const auto &[request, text] = Samples[rng.bounded(quint32(sampleCount))];
            QByteArray m(text);
            if (rng.bounded(4) == 0) {
                m.resize(qsizetype(rng.bounded(64)));
                for (char &c : m)
                    c = rng.bounded(3) ? Alphabet[rng.bounded(quint32(sizeof Alphabet - 1))]
                                       : char(rng.bounded(256));
            } else if (rng.bounded(5)) {
                m = mutate(m, rng);
            }
            stream += m + '\n';
            // The unmutated request's schema most of the time, any other at times.
            Q_UNUSED(request);
        }
        Framer framer;
        bool referenceError = false;
        const QByteArrayList expected = referenceFrames(stream, referenceError);
        QByteArrayList framed;
        bool failed = false;
        qsizetype from = 0;
        while (from < stream.size() && !failed) {
            const qsizetype chunk = 1 + qsizetype(rng.bounded(quint32(stream.size() - from)));
            if (!framer.feed(stream.mid(from, chunk))) {
                ++framingErrors;
                failed = true;
            }
            from += chunk;
            QByteArray message;
            while (framer.next(message)) {
                framed << message;
                const int request = rng.bounded(3)
                    ? Samples[rng.bounded(quint32(sampleCount))].first
                    : requests[rng.bounded(quint32(std::size(requests)))];
                decoded += consume(message, request) > 0;
                // The decoders are also fed bare data, without an envelope.
                decodeReply(request, message);
                decodeEvent(int(rng.bounded(24)), message);
                checkArguments(request, message);
                maskArguments(62, message);
            }
        }
        if (framed != expected || failed != referenceError) {
            QFAIL(qPrintable(QStringLiteral("framing differs for the stream %1")
                                 .arg(QString::fromLatin1(stream.toPercentEncoding()))));
        }
    }
    qInfo("%llu rounds, %llu trees decoded, %llu framing errors", rounds, decoded, framingErrors);
    QVERIFY(rounds > 0);
    QVERIFY(decoded > 0);
}

QTEST_GUILESS_MAIN(TestFuzzDecoder)
#include "tst_fuzzdecoder.moc"
