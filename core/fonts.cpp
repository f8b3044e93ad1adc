/*
 * Looks up font texts in the configuration, with fixed defaults while no configuration object
 * exists.
 */
#include "core/fonts.h"

#include "core/lyskomregistryconfiguration.h"

QByteArray ReadFontSetting(int Row)
{
    // Row indexes the table directly, so the range check must come first.
    if (Row < 0 || Row >= LyskomFontCount)
        return QByteArray();
    const LyskomFontDef &row = LyskomFontTable[Row];
    if (!RegistryConfiguration)
        return row.DefaultFont;
    return RegistryConfiguration->ReadString(row.Key, row.DefaultFont);
}

QByteArray ReadMessageFontSetting()
{
    if (!RegistryConfiguration)
        return "MS Sans Serif;10;$80000008;B";
    return RegistryConfiguration->ReadString("MessageFont", "MS Sans Serif;10;$80000008;B");
}
