// Reading Protocol A tokens from one message or argument text (internal to the wire layer).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Tervax::Wire::Detail {

// Scans the tokens of one text from left to right without copying it: a Cursor keeps its position
// in p, and each reader skips blanks, checks a whole token and then moves p past it. Token
// positions are pointers into the text, so its bytes must outlive the cursor and stay unchanged. A
// reader that fails leaves p at the start of the token and its outputs untouched. A token counts
// only when a blank or the end follows it, and a newline is no blank here.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

struct Cursor {
    const char *begin;
    const char *p;
    const char *end;
    QString *error;

    Cursor(const QByteArray &text, QString *err)
        : begin(text.constData()), p(text.constData()), end(text.constData() + text.size()),
          error(err)
    {
    }

    // Keeps the first message, since a non-empty error is left alone, and accepts a null error.
    // The position given is p, the start of the bad token, not the byte where the scan stopped.
    bool fail(const char *what)
    {
        if (error && error->isEmpty())
            *error = QStringLiteral("%1 at byte %2").arg(QString::fromUtf8(what)).arg(p - begin);
        return false;
    }

    void skipBlanks()
    {
        while (p < end && isBlank(*p))
            ++p;
    }

    bool boundary(const char *q) const { return q == end || isBlank(*q); }

    bool atEnd()
    {
        skipBlanks();
        return p == end;
    }

    std::uint32_t offset(const char *q) const { return std::uint32_t(q - begin); }

    // A decimal number token no greater than `max`.
    bool number(std::uint64_t max, const char *&start, std::uint64_t &value)
    {
        skipBlanks();
        const char *q = p;
        std::uint64_t v = 0;
        while (q < end && unsigned(*q - '0') < 10u) {
            // An eleventh digit fails before it is added, leading zeros included, so v stays at or
            // below 9999999999 and cannot overflow.
            if (q - p >= 10)
                return fail("number too long");
            v = v * 10 + std::uint64_t(*q - '0');
            ++q;
        }
        if (q == p)
            return fail(p == end ? "data ends where a number was expected" : "not a number");
        if (!boundary(q))
            return fail("not a number");
        if (v > max)
            return fail("number out of range");
        start = p;
        value = v;
        p = q;
        return true;
    }

    // A number of up to 32 bits: the common case inline, the rest (and errors) through
    // number().
    bool number32(const char *&start)
    {
        const char *q = p;
        while (q < end && isBlank(*q))
            ++q;
        const char *s = q;
        while (q < end && unsigned(*q - '0') < 10u)
            ++q;
        // One to nine digits give at most 999999999, which fits 32 bits without computing the
        // value. Anything else goes to number(), which scans again from the unmoved p.
        if (q > s && q - s < 10 && (q == end || isBlank(*q))) {
            start = s;
            p = q;
            return true;
        }
        std::uint64_t v = 0;
        return number(0xffffffffu, start, v);
    }

    // A Hollerith string: its bytes are [start, start + length).
    bool hollerith(const char *&start, std::uint32_t &length)
    {
        skipBlanks();
        const char *q = p;
        std::uint64_t n = 0;
        while (q < end && unsigned(*q - '0') < 10u) {
            if (q - p >= 10)
                return fail("string length too long");
            n = n * 10 + std::uint64_t(*q - '0');
            ++q;
        }
        if (q == p || q == end || *q != 'H')
            return fail(p == end ? "data ends where a string was expected" : "not a string");
        ++q;
        // Compared as a length before q + n is formed, so the pointer stays inside the text. For
        // "3Habc" n is 3 and start points at 'a'; "0H" is a valid empty string.
        if (n > std::uint64_t(end - q))
            return fail("string length runs past the data");
        if (!boundary(q + n))
            return fail("junk after a string");
        start = q;
        length = std::uint32_t(n);
        p = q + n;
        return true;
    }

    // A run of 0 and 1.
    bool bits(const char *&start, std::uint32_t &length)
    {
        skipBlanks();
        const char *q = p;
        while (q < end && (*q == '0' || *q == '1'))
            ++q;
        if (q == p)
            return fail(p == end ? "data ends where a bit string was expected" : "not a bit string");
        if (!boundary(q))
            return fail("not a bit string");
        start = p;
        length = std::uint32_t(q - p);
        p = q;
        return true;
    }

    // A one-character token ('{', '}', '*'). Does not record an error.
    bool symbol(char c)
    {
        skipBlanks();
        // The boundary test means that "{}" without a blank between does not match '{'.
        if (p < end && *p == c && boundary(p + 1)) {
            ++p;
            return true;
        }
        return false;
    }

    std::uint64_t remaining() const { return std::uint64_t(end - p); }
};

} // namespace Tervax::Wire::Detail
