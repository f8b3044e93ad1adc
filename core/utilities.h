// Small routines on 8-bit texts, numbers and lists. Positions are 1-based.
#pragma once

#include <QByteArray>

// "1D 1h 1m 1s" from the units W, D, h, m, s; 0 or less gives the empty text.
QByteArray DurationToStr(int seconds);

int IntMax(int a, int b);

// Reads a number loosely: digits accumulate, "+" is skipped anywhere, "-" makes the sign
// negative while the value is 0 and makes the result 0 at once otherwise, any other
// character ends the reading. Wraps in 32 bits like the original arithmetic.
qint32 StrToIntLax(const QByteArray &text);

// The decimal form, padded with blanks on the left to width; never cut.
QByteArray IntToStrWidth(int value, int width);

// At most the first n bytes of a zero-terminated buffer (stopping at its end); none gives
// the empty text. Never reads past n bytes.
QByteArray StrFromPCharMax(const char *text, int n);

// The text from position n to its end (n below 1 counts as 1).
QByteArray RestOfString(const QByteArray &text, int n);

void Rot13(QByteArray &text);

// Puts the prefix at the start and after every separator that is not the last byte.
void PrefixLines(QByteArray &text, const QByteArray &prefix, char separator);

// Appends every element of source to destination, in order.
template <typename List>
void AppendList(List &destination, const List &source)
{
    const List copy = source; // source may be destination
    for (const auto &item : copy)
        destination.push_back(item);
}

template <typename List>
void AssignList(List &destination, const List &source)
{
    if (&destination == &source)
        return;
    destination.clear();
    AppendList(destination, source);
}

// Two upper-case hex digits per byte, a CR before every 36th, 71st, ... byte.
QByteArray StrToHexDump(const QByteArray &bytes);

// The reverse: skips non-hex characters between pairs; a broken pair gives byte 0, a lone
// last digit its own value. *ok (when given) is false when either happened.
QByteArray HexToStr(const QByteArray &text, bool *ok = nullptr);

// Every LF becomes CR LF; a text not ending with LF gets CR LF appended; empty stays empty.
QByteArray LfToCrLf(const QByteArray &text);
