// Framing, envelopes and the trace form of argument texts.
#include "wire.h"

#include "wire_tokens.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <QtAlgorithms>

namespace Tervax::Wire {

namespace {

inline bool isDigit(char c)
{
    // Characters below '0' wrap round to huge unsigned values, so one comparison covers both ends
    // of the range: '/' gives -1, which becomes 4294967295.
    return unsigned(c - '0') < 10u;
}

// The first line feed or 'H' in [p, end), eight bytes at a time.
const char *findLineFeedOrH(const char *p, const char *end)
{
    constexpr quint64 Ones = 0x0101010101010101ull;
    constexpr quint64 Highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        // XOR turns a matching byte into zero, and the expression for found then sets the top bit
        // of a zero byte. A line feed at byte 2 flags bit 23, and 23 >> 3 gives back offset 2.
        const quint64 lf = w ^ (Ones * '\n');
        const quint64 h = w ^ (Ones * 'H');
        const quint64 found = ((lf - Ones) & ~lf & Highs) | ((h - Ones) & ~h & Highs);
        if (found) {
            // The lowest flagged byte is exact; only bytes above a match can be false.
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
                return p + (qCountTrailingZeroBits(found) >> 3);
            // On a big-endian machine the lowest flag is not the first byte in memory, so the byte
            // loop below finds the exact place within this word.
            break;
        }
        p += 8;
    }
    while (p < end && *p != '\n' && *p != 'H')
        ++p;
    return p;
}

} // namespace

bool Framer::failWith(const QString &reason)
{
    // The flag stays set until reset(). Messages already queued in m_ready are kept, so next() can
    // still hand them out after the failure.
    m_failed = true;
    m_error = reason;
    m_buffer.clear();
    m_start = m_scan = 0;
    return false;
}

void Framer::setStringLimit(StringLimit limit)
{
    m_limitFor = std::move(limit);
}

// The bound of the message starting at m_start, asked once per message: only replies
// ("=ref ...") have one.
qint64 Framer::messageLimit()
{
    if (m_limitKnown)
        return m_limit;
    // Set before the early returns, so that an answer of no bound is remembered too.
    m_limitKnown = true;
    m_limit = -1;
    if (!m_limitFor || m_start >= m_buffer.size() || m_buffer.at(m_start) != '=')
        return m_limit;
    // feed() asks only when a string opens, and by then a blank has followed the reference number,
    // so its digits are complete in the buffer. Reading stops after 11 digits, which cannot
    // overflow 64 bits; 4294967296 is read in full and then refused as too large.
    quint64 ref = 0;
    qsizetype q = m_start + 1;
    const qsizetype end = std::min<qsizetype>(m_buffer.size(), q + 11);
    while (q < end && isDigit(m_buffer.at(q)))
        ref = ref * 10 + quint64(m_buffer.at(q++) - '0');
    if (q == m_start + 1 || ref > 0xffffffffu)
        return m_limit;
    m_limit = m_limitFor(quint32(ref));
    return m_limit;
}

bool Framer::feed(const QByteArray &bytes)
{
    if (m_failed)
        return false;
    m_buffer.append(bytes);
    const char *d = m_buffer.constData();
    qsizetype n = m_buffer.size();
    // Scanning resumes where the last call stopped, with m_skip and m_discard carrying a string
    // across calls. If "5Hhel" arrives first, three bytes are taken and m_skip stays 2 for the
    // next call; a line feed among those two does not end the message.
    qsizetype i = m_scan;
    while (i < n) {
        if (m_skip > 0) { // inside a Hollerith string
            const qint64 take = std::min<qint64>(m_skip, n - i);
            i += take;
            m_skip -= take;
            m_stringEnd = i;
            if (i - m_start > MaxMessageBytes)
                return failWith(QStringLiteral("message longer than %1 bytes").arg(MaxMessageBytes));
            continue;
        }
        if (m_discard > 0) { // past the bound of a cut string
            const qint64 take = std::min<qint64>(m_discard, n - i);
            // Removing bytes can move the storage and shortens it, so d and n are read again. The
            // scan position i stays, because the following bytes slide down to it.
            m_buffer.remove(i, take);
            d = m_buffer.constData();
            n = m_buffer.size();
            m_discard -= take;
            continue;
        }
        // Only a line feed or an 'H' can change anything.
        const qsizetype j = findLineFeedOrH(d + i, d + n) - d;
        if (j - m_start > MaxMessageBytes)
            return failWith(QStringLiteral("message longer than %1 bytes").arg(MaxMessageBytes));
        // Digits at the very end need no special state: when "12" and "H" arrive in separate
        // calls, the backward walk from the 'H' finds the digits in the buffer.
        if (j == n) {
            i = n;
            break;
        }
        if (d[j] == '\n') {
            m_ready.push_back(m_buffer.mid(m_start, j - m_start));
            m_start = i = j + 1;
            m_stringEnd = -1;
            m_limitKnown = false;
            continue;
        }
        // An 'H' after digits that start a token opens a Hollerith string. The digits are
        // still in the buffer, since the message they belong to is; they start a token at
        // the start of the message or after a blank, never right after a string's bytes.
        const qsizetype floor = std::max(m_start, m_stringEnd);
        qsizetype k = j;
        while (k > floor && isDigit(d[k - 1]))
            --k;
        i = j + 1;
        // In "x12H" the digits follow a letter, so the 'H' is ordinary text and scanning goes on
        // behind it.
        if (k == j || !(k == m_start || (k > floor && Detail::isBlank(d[k - 1]))))
            continue;
        // The length saturates one above the maximum, so a long run of digits cannot overflow and
        // still fails the test below.
        qint64 length = 0;
        for (qsizetype q = k; q < j; ++q)
            length = std::min<qint64>(length * 10 + (d[q] - '0'), MaxMessageBytes + 1);
        if (length > MaxMessageBytes)
            return failWith(QStringLiteral("string longer than %1 bytes").arg(MaxMessageBytes));
        const qint64 limit = messageLimit();
        if (limit >= 0 && length > limit) {
            const QByteArray digits = QByteArray::number(limit);
            // With a bound of 5, "100H" becomes "5H": i moves back by 2, m_skip becomes 5 and
            // m_discard 95. The kept bytes are skipped first, then the surplus is removed as it
            // arrives.
            m_buffer.replace(k, j - k, digits);
            d = m_buffer.constData();
            n = m_buffer.size();
            i += digits.size() - (j - k);
            m_discard = length - limit;
            length = limit;
        }
        m_skip = length;
        // Needed for an empty string as well, where the skip branch never runs: digits right
        // behind "0H" must not open another string.
        m_stringEnd = i;
    }
    m_scan = i;
    // Drop what has been handed out, without moving bytes more than a constant number of
    // times on average.
    if (m_start == n) {
        m_buffer.clear();
        m_start = m_scan = 0;
        m_stringEnd = -1;
    } else if (m_start > 0 && m_start >= n / 2) {
        // Once at least half the buffer is consumed, the rest moves to the front and the stored
        // positions shift by the same amount. A smaller consumed part waits, which keeps the
        // copying cheap.
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        if (m_stringEnd >= 0)
            m_stringEnd -= m_start;
        m_start = 0;
    }
    return true;
}

bool Framer::next(QByteArray &message)
{
    if (m_ready.empty())
        return false;
    message = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

QString Framer::error() const
{
    return m_error;
}

void Framer::reset()
{
    // The bound callback survives a reset; buffered bytes, queued messages and the failure state
    // do not.
    StringLimit limit = std::move(m_limitFor);
    *this = Framer();
    m_limitFor = std::move(limit);
}

namespace {

// A decimal number of at most `max` at p; advances p.
bool readNumber(const char *&p, const char *end, quint64 max, quint64 &value)
{
    const char *q = p;
    quint64 v = 0;
    while (q < end && isDigit(*q)) {
        // Ten digits suffice for any 32-bit value, and leading zeros count towards them. On
        // failure neither p nor value is changed.
        if (q - p >= 10)
            return false;
        v = v * 10 + quint64(*q - '0');
        ++q;
    }
    if (q == p || v > max)
        return false;
    value = v;
    p = q;
    return true;
}

bool envelopeError(QString *error, const char *what)
{
    if (error)
        *error = QString::fromUtf8(what);
    return false;
}

} // namespace

bool parseEnvelope(const QByteArray &message, Envelope &out, QString *error)
{
    out = Envelope();
    const char *begin = message.constData();
    const char *end = begin + message.size();
    // Tested before the switch, since the '%' case would reject the second '%' as a bad reference
    // number.
    if (message.startsWith("%%")) {
        out.kind = Envelope::ProtocolError;
        out.data = message;
        return true;
    }
    if (begin == end)
        return envelopeError(error, "empty message");
    const char *p = begin + 1;
    quint64 a = 0, b = 0, c = 0;
    switch (*begin) {
    case '=':
        if (!readNumber(p, end, 0xffffffffu, a))
            return envelopeError(error, "bad reference number");
        out.kind = Envelope::Reply;
        out.ref = quint32(a);
        // "=12" alone is a valid reply with empty data. Otherwise exactly one blank is dropped,
        // and further blanks stay in data.
        if (p == end)
            return true;
        if (*p != ' ')
            return envelopeError(error, "bad reply header");
        out.data = message.mid(p + 1 - begin);
        return true;
    case '%':
        // The conditions run left to right, so the end is tested before a separator is read and
        // stepped over. The fields of out are filled in only after the whole form has matched.
        if (!readNumber(p, end, 0xffffffffu, a) || p == end || *p++ != ' '
            || !readNumber(p, end, INT_MAX, b) || p == end || *p++ != ' '
            || !readNumber(p, end, INT_MAX, c))
            return envelopeError(error, "bad error reply");
        while (p < end && Detail::isBlank(*p))
            ++p;
        if (p != end)
            return envelopeError(error, "junk after an error reply");
        out.kind = Envelope::ErrorReply;
        out.ref = quint32(a);
        out.errorCode = int(b);
        out.errorStatus = int(c);
        return true;
    case ':':
        if (!readNumber(p, end, INT_MAX, a) || p == end || *p++ != ' '
            || !readNumber(p, end, INT_MAX, b))
            return envelopeError(error, "bad asynchronous message header");
        out.kind = Envelope::Async;
        out.asyncParams = int(a);
        out.asyncNo = int(b);
        if (p == end)
            return true;
        if (*p != ' ')
            return envelopeError(error, "bad asynchronous message header");
        out.data = message.mid(p + 1 - begin);
        return true;
    default:
        return envelopeError(error, "not a reply, error reply or asynchronous message");
    }
}

qint64 replyStringLimit(int request, const QByteArray &arguments)
{
    if (request != 25)
        return -1;
    // Called on checked arguments: three numbers.
    const QList<QByteArray> fields = arguments.simplified().split(' ');
    if (fields.size() != 3)
        return -1;
    bool startOk = false, endOk = false;
    const qint64 start = fields[1].toLongLong(&startOk);
    const qint64 end = fields[2].toLongLong(&endOk);
    if (!startOk || !endOk)
        return -1;
    // Both ends are included: characters 0 to 99 give 100. A range that ends before it starts
    // gives 0, not a negative value, which would mean no bound.
    return std::max<qint64>(0, end - start + 1);
}

QByteArray maskArguments(int request, const QByteArray &arguments)
{
    // Positions of the password tokens.
    unsigned mask = 0;
    switch (request) {
    // Bit i marks token i counted from zero, so 0b10 hides the second token and 0b110 the second
    // and third.
    case 5: mask = 0b10; break;
    case 8: mask = 0b110; break;
    case 62: mask = 0b10; break;
    case 89: mask = 0b10; break;
    default: return arguments;
    }
    static const QByteArray Password = QByteArrayLiteral("<password>");
    // Where the text cannot be read token by token, a password could hide anywhere in it.
    if (!checkArguments(request, arguments))
        return Password;
    QByteArray out;
    out.reserve(arguments.size());
    const char *p = arguments.constData();
    const char *end = p + arguments.size();
    for (unsigned index = 0; p < end; ++index) {
        const char *blank = p;
        while (p < end && Detail::isBlank(*p))
            ++p;
        // Blanks are copied as they stand, so apart from the replaced tokens the trace shows the
        // text exactly as given.
        out.append(blank, p - blank);
        if (p == end)
            break;
        const char *start = p;
        const char *q = p;
        quint64 length = 0;
        // A string is passed over by its length, not up to the next blank: in "6Hab cde" stopping
        // at the blank would leave "cde" as a token of its own and put it in the trace. q is
        // separate from p so that a plain number falls through to the blank search.
        if (readNumber(q, end, 0xffffffffu, length) && q < end && *q == 'H') {
            ++q;
            p = q + std::min<quint64>(length, quint64(end - q));
        } else {
            while (p < end && !Detail::isBlank(*p))
                ++p;
        }
        // The index test comes first because shifting a 32-bit value by 32 or more is undefined.
        if (index < 32 && (mask >> index) & 1u)
            out.append(Password);
        else
            out.append(start, p - start);
    }
    return out;
}

} // namespace Tervax::Wire
