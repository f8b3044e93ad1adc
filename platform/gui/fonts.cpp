#include "platform/gui/fonts.h"

#include "platform/cp1252.h"

#include <QFontInfo>
#include <QGuiApplication>

namespace {

// Sizes outside what the original text controls took fall back to the default, so a
// stored 0 or a huge number cannot break the text views.
int UsableSize(int Size)
{
    return Size >= 1 && Size <= 1638 ? Size : 9;
}

// The typefaces the stored defaults name are seldom installed here: the hint lets the font
// matcher pick one of the same kind.
QFont::StyleHint HintFor(const QByteArray &Name)
{
    const QByteArray name = Name.toLower();
    if (name.startsWith("courier") || name == "lucida console" || name == "consolas" || name == "fixedsys")
        return QFont::TypeWriter;
    if (name == "ms sans serif" || name == "arial" || name == "tahoma" || name == "verdana")
        return QFont::SansSerif;
    return QFont::AnyStyle;
}

QPalette::ColorRole SystemColorRole(int Index, QPalette::ColorGroup *Group)
{
    *Group = QPalette::Active;
    switch (Index) {
    case 1: // desktop
    case 3: // inactive caption
    case 4: // menu
    case 30: // menu bar
        return QPalette::Window;
    case 5: // window
        return QPalette::Base;
    case 2: // active caption
    case 13: // highlight
    case 27:
    case 28:
    case 29:
        return QPalette::Highlight;
    case 9: // caption text
    case 14: // highlight text
        return QPalette::HighlightedText;
    case 0: // scroll bar
    case 15: // button face
        return QPalette::Button;
    case 10:
    case 11: // borders
        return QPalette::Mid;
    case 12: // application work space
    case 16: // button shadow
        return QPalette::Dark;
    case 17: // grey text
        *Group = QPalette::Disabled;
        return QPalette::Text;
    case 18: // button text
        return QPalette::ButtonText;
    case 19: // inactive caption text
    case 7: // menu text
        return QPalette::WindowText;
    case 20: // button highlight
        return QPalette::Light;
    case 21:
        return QPalette::Shadow;
    case 22:
        return QPalette::Midlight;
    case 23:
        return QPalette::ToolTipText;
    case 24:
        return QPalette::ToolTipBase;
    case 26:
        return QPalette::Link;
    case 6: // window frame
    case 8: // window text
    default:
        return QPalette::Text;
    }
}

} // namespace

QColor TColorToQColor(quint32 Color, const QPalette &Palette)
{
    if ((Color & 0xFF000000u) == 0x80000000u) {
        QPalette::ColorGroup group;
        const QPalette::ColorRole role = SystemColorRole(int(Color & 0xFFu), &group);
        return Palette.color(group, role);
    }
    return QColor(int(Color & 0xFFu), int((Color >> 8) & 0xFFu), int((Color >> 16) & 0xFFu));
}

QColor TColorToQColor(quint32 Color)
{
    return TColorToQColor(Color, QGuiApplication::palette());
}

QByteArray FontToText(const QFont &Font, quint32 Color)
{
    TLyskomFontValues values;
    values.Name = Platform::toCp1252(Font.family());
    // A font sized in pixels has no point size of its own.
    values.Size = Font.pointSize() > 0 ? Font.pointSize() : QFontInfo(Font).pointSize();
    values.Color = Color;
    values.Bold = Font.bold();
    values.Italic = Font.italic();
    values.Underline = Font.underline();
    values.StrikeOut = Font.strikeOut();
    return FontValuesToText(values);
}

void TextToFont(QFont &Font, const QByteArray &Text, QColor *Color)
{
    const TLyskomFontValues values = TextToFontValues(Text);
    Font.setFamily(Platform::fromCp1252(values.Name));
    Font.setStyleHint(HintFor(values.Name));
    Font.setPointSize(UsableSize(values.Size));
    Font.setBold(values.Bold);
    Font.setItalic(values.Italic);
    Font.setUnderline(values.Underline);
    Font.setStrikeOut(values.StrikeOut);
    if (Color)
        *Color = TColorToQColor(values.Color);
}

void TextToTomFont(QTextCharFormat &Format, const QByteArray &Text)
{
    const TLyskomFontValues values = TextToFontValues(Text);
    Format.setFontFamilies({Platform::fromCp1252(values.Name)});
    Format.setFontStyleHint(HintFor(values.Name));
    Format.setFontPointSize(UsableSize(values.Size));
    Format.setForeground(TColorToQColor(values.Color));
    Format.setFontWeight(values.Bold ? QFont::Bold : QFont::Normal);
    Format.setFontItalic(values.Italic);
    Format.setFontUnderline(values.Underline);
    Format.setFontStrikeOut(values.StrikeOut);
}

void TextToAttributes(QTextCharFormat &Format, const QByteArray &Text)
{
    TextToTomFont(Format, Text);
}
