// Font settings: a font is stored as one line of text, "Name;Size;$Color;Styles", where the
// colour is the original class library's colour value (a system colour such as the window
// text colour is 80000008 hexadecimal) and the styles are the letters B, I, U and S.
// Widget-free; platform/gui applies these to Qt fonts and character formats. The text
// forms are inline so that the appliers need no link to the core.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct TLyskomFontValues {
    QByteArray Name;
    int Size = 9;
    quint32 Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
};

namespace FontText {

// A whole field as an integer: blanks before it, a sign, "$" (or "0x") for hexadecimal;
// false when anything else is in it or it does not fit 32 bits.
inline bool ParseInteger(const QByteArray &Field, qint64 &Value)
{
    int i = 0;
    while (i < Field.size() && Field.at(i) == ' ')
        ++i;
    bool negative = false;
    if (i < Field.size() && (Field.at(i) == '+' || Field.at(i) == '-'))
        negative = Field.at(i++) == '-';
    int base = 10;
    if (i < Field.size() && Field.at(i) == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Field.size() && Field.at(i) == '0' && (Field.at(i + 1) == 'x' || Field.at(i + 1) == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= Field.size())
        return false;
    quint64 value = 0;
    for (; i < Field.size(); ++i) {
        const char c = Field.at(i);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    // Hexadecimal fills all 32 bits, as a colour value does.
    const qint64 magnitude = base == 16 ? qint64(qint32(quint32(value))) : qint64(value);
    Value = negative ? -magnitude : magnitude;
    return true;
}

// Cuts the text before the first ";" off Rest; without ";" the whole rest is the field.
inline QByteArray SplitField(QByteArray &Rest)
{
    const int semicolon = Rest.indexOf(';');
    if (semicolon < 0) {
        QByteArray field = Rest;
        Rest.clear();
        return field;
    }
    QByteArray field = Rest.left(semicolon);
    Rest = Rest.mid(semicolon + 1);
    return field;
}

} // namespace FontText

inline TLyskomFontValues TextToFontValues(const QByteArray &Text)
{
    TLyskomFontValues values;
    QByteArray rest = Text;
    values.Name = FontText::SplitField(rest);
    qint64 value = 0;
    values.Size = FontText::ParseInteger(FontText::SplitField(rest), value) ? int(value) : 9;
    values.Color = FontText::ParseInteger(FontText::SplitField(rest), value) ? quint32(value) : 0;
    values.Bold = rest.contains('B');
    values.Italic = rest.contains('I');
    values.Underline = rest.contains('U');
    values.StrikeOut = rest.contains('S');
    return values;
}

inline QByteArray FontValuesToText(const TLyskomFontValues &Values)
{
    QByteArray text = Values.Name + ';' + QByteArray::number(Values.Size) + ";$"
                      + QByteArray::number(Values.Color, 16).toUpper() + ';';
    if (Values.Bold)
        text += 'B';
    if (Values.Italic)
        text += 'I';
    if (Values.Underline)
        text += 'U';
    if (Values.StrikeOut)
        text += 'S';
    return text;
}

struct LyskomFontDef {
    const char *Key;
    const char *Caption;
    const char *DefaultFont;
};

enum LyskomFontRow : int {
    HeaderFontRow = 0,
    SubjectFontRow = 1,
    BodyFontRow = 2,
    MessageFontRow = 3,
    SentMessageFontRow = 4,
};

constexpr int LyskomFontCount = 5;
inline constexpr LyskomFontDef LyskomFontTable[LyskomFontCount] = {
    {"HeaderFont", "Text header", "MS Sans Serif;11;$80000008;"},
    {"SubjectFont", "Text subject", "Courier New;10;$80000008;B"},
    {"BodyFont", "Text body", "Courier New;10;$80000008;"},
    {"MessageFont", "Message", "MS Sans Serif;10;$80000008;B"},
    {"SentMessageFont", "Sent message", "MS Sans Serif;10;$80000008;BI"},
};

// The row's font text from RegistryConfiguration, its default when missing (or before the
// configuration exists); the empty text for a row outside the table.
QByteArray ReadFontSetting(int Row);
// "MessageFont" with the default "MS Sans Serif;10;$80000008;B".
QByteArray ReadMessageFontSetting();
