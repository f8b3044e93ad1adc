/*
 * Holds stateless helpers for 8-bit text: number and duration formatting, lenient number reading,
 * line prefixes and line ends, and a hex dump with its reader. They work byte by byte and know
 * nothing of character encodings. HexToStr reads what StrToHexDump writes, since the CRs between
 * the dump's rows fall between pairs and are skipped.
 */
#include "core/utilities.h"

#include <cstring>

QByteArray DurationToStr(int seconds)
{
    static const struct {
        int length;
        char letter;
    } units[] = {{604800, 'W'}, {86400, 'D'}, {3600, 'h'}, {60, 'm'}, {1, 's'}};
    QByteArray out;
    int rest = seconds;
    for (const auto &unit : units) {
        // With >=, a full unit moves up: 86400 gives "1D", not "24h". Units that come to zero are
        // left out, so 3601 gives "1h 1s".
        if (rest >= unit.length) {
            if (!out.isEmpty())
                out += ' ';
            out += QByteArray::number(rest / unit.length) + unit.letter;
            rest %= unit.length;
        }
    }
    return out;
}

int IntMax(int a, int b)
{
    return a > b ? a : b;
}

qint32 StrToIntLax(const QByteArray &text)
{
    // Unsigned arithmetic gives the 32-bit wrap without undefined behaviour.
    quint32 value = 0;
    bool negative = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10u + quint32(c - '0');
        } else if (c == '+') {
            continue;
        } else if (c == '-') {
            // Tests the value, not the position: "0-5" gives -5, while "12-3" gives 0.
            if (value != 0)
                return 0;
            negative = true;
        } else {
            break;
        }
    }
    // Negating while still unsigned keeps the wrap defined: for "-5", 0 - 5 is 4294967291, which
    // converts to -5.
    return qint32(negative ? 0u - value : value);
}

QByteArray IntToStrWidth(int value, int width)
{
    return QByteArray::number(value).rightJustified(width, ' ');
}

QByteArray StrFromPCharMax(const char *text, int n)
{
    if (!text || n <= 0)
        return QByteArray();
    // strnlen stops at n, so the buffer needs no terminating zero within its first n bytes.
    return QByteArray(text, qsizetype(strnlen(text, size_t(n))));
}

QByteArray RestOfString(const QByteArray &text, int n)
{
    // Turns the 1-based position into an offset: n = 3 on "abcde" gives "cde".
    return text.mid(n < 1 ? 0 : n - 1);
}

void Rot13(QByteArray &text)
{
    for (char &c : text) {
        if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm'))
            c = char(c + 13);
        else if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z'))
            c = char(c - 13);
    }
}

void PrefixLines(QByteArray &text, const QByteArray &prefix, char separator)
{
    if (text.isEmpty())
        return;
    QByteArray out = prefix;
    const qsizetype last = text.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        out += text.at(i);
        // Leaving out the last byte keeps a closing separator from starting an empty prefixed
        // line: "a,b," with prefix ">" and separator ',' becomes ">a,>b,".
        if (text.at(i) == separator && i != last)
            out += prefix;
    }
    text = out;
}

QByteArray StrToHexDump(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 2 + bytes.size() / 35);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The break goes before a byte, never after the last one: 35 bytes give one row without a
        // CR, 36 give two rows.
        if (i > 0 && i % 35 == 0)
            out += '\r';
        const unsigned char b = static_cast<unsigned char>(bytes.at(i));
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray HexToStr(const QByteArray &text, bool *ok)
{
    QByteArray out;
    bool clean = true;
    qsizetype i = 0;
    const qsizetype size = text.size();
    for (;;) {
        while (i < size && hexValue(text.at(i)) < 0)
            ++i;
        if (i >= size)
            break;
        const int high = hexValue(text.at(i));
        // A single digit is left at the end: "414" gives the bytes 0x41 and 0x04, and clean turns
        // false.
        if (i + 1 >= size) {
            out += char(high);
            clean = false;
            break;
        }
        const int low = hexValue(text.at(i + 1));
        if (low < 0) {
            out += '\0';
            clean = false;
        } else {
            out += char(high * 16 + low);
        }
        // Both characters are consumed even when the second was no digit: "4G41" gives byte 0,
        // then 0x41.
        i += 2;
    }
    if (ok)
        *ok = clean;
    return out;
}

QByteArray LfToCrLf(const QByteArray &text)
{
    if (text.isEmpty())
        return text;
    QByteArray out = text;
    out.replace("\n", "\r\n");
    if (!text.endsWith('\n'))
        out += "\r\n";
    return out;
}
