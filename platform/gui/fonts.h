// Stored font texts ("Name;Size;$Color;Styles", core/fonts.h) applied to Qt fonts and
// character formats, and a font written back as such a text.
#pragma once

#include "core/fonts.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCharFormat>

// The stored colour value as a colour: the low three bytes are blue, green and red, and a
// system colour (80000000 hexadecimal plus its index) is taken from the palette.
QColor TColorToQColor(quint32 Color, const QPalette &Palette);
QColor TColorToQColor(quint32 Color);

// The font text of a font in the given colour value.
QByteArray FontToText(const QFont &Font, quint32 Color);
// Sets name, size and styles; the colour, which a QFont does not hold, goes to *Color.
void TextToFont(QFont &Font, const QByteArray &Text, QColor *Color = nullptr);
// Sets family, size, foreground colour and styles of a character format.
void TextToTomFont(QTextCharFormat &Format, const QByteArray &Text);
void TextToAttributes(QTextCharFormat &Format, const QByteArray &Text);

// The stored font settings (RegistryConfiguration, with each row's default).
inline void ApplyFontSetting(QFont &Font, int Row, QColor *Color = nullptr)
{
    TextToFont(Font, ReadFontSetting(Row), Color);
}
inline void ApplyHeaderFont(QFont &Font, QColor *Color = nullptr)
{
    ApplyFontSetting(Font, HeaderFontRow, Color);
}
inline void ApplyBodyFont(QFont &Font, QColor *Color = nullptr)
{
    ApplyFontSetting(Font, BodyFontRow, Color);
}
inline void ApplyTomFontSetting(QTextCharFormat &Format, int Row)
{
    TextToTomFont(Format, ReadFontSetting(Row));
}
inline void ApplyTomHeaderFont(QTextCharFormat &Format)
{
    ApplyTomFontSetting(Format, HeaderFontRow);
}
inline void ApplyTomBodyFont(QTextCharFormat &Format)
{
    ApplyTomFontSetting(Format, BodyFontRow);
}
inline void ApplyTomMessageFont(QTextCharFormat &Format)
{
    ApplyTomFontSetting(Format, MessageFontRow);
}
inline void ApplyMessageFontAttributes(QTextCharFormat &Format)
{
    TextToAttributes(Format, ReadMessageFontSetting());
}
