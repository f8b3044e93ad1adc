// The body of one text as the server sends it: the subject line, a line feed, the body.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

// The sign of a - b, without the overflow of the subtraction (numbers come from the server).
constexpr int CompareNumbers(int32_t a, int32_t b) { return (a > b) - (a < b); }

class TLyskomText {
public:
    TLyskomText() = default;
    TLyskomText(int32_t textNo, const QByteArray &text) : mTextNo(textNo), mText(text) {}

    // Negative, 0 or positive as its text number orders before, with or after the other's.
    int32_t CompareTo(const TLyskomText &other) const { return CompareNumbers(mTextNo, other.mTextNo); }

    // The text before the first line feed, one carriage return at its end dropped; empty
    // when the text has no line feed.
    QByteArray Subject() const;
    // The text after the first line feed; empty when the text has no line feed.
    QByteArray Body() const;

    int32_t mTextNo = 0;
    QByteArray mText;
};
using TLyskomTextPtr = std::shared_ptr<TLyskomText>;
