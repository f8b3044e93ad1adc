// The link patterns of the text views, in their order and with their labels (Windows-1252),
// for the pattern engine's tests and benchmark.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace RegexpTest {

inline const QList<QPair<QByteArray, QByteArray>> &linkPatterns()
{
    static const QList<QPair<QByteArray, QByteArray>> patterns = {
        {"{[Uu][rR][lL] *\\:}*[a-zA-Z][a-zA-Z0-9]*\\://[^\"'> \t\r\n]+", "URL"},
        {"[Ii][Nn][Ll][\xC4\xE4\\{\\[][Gg][Gg][ \t\r\n:;]*[0-9]+", "Inl\xE4gg"},
        {"{[Pp][Ee][Rr][Ss][Oo][Nn]}+[\t\r\n ;:]*[0-9]+", "M\xF6te"},
        {"{[Mm][\xD6\xF6|\\\\][Tt][Ee]}+[\t\r\n ;:]*[0-9]+", "M\xF6te"},
        {"[Tt][Ee][Xx][Tt][ \t\r\n:;]*[0-9]+", "Inl\xE4gg"},
        {"{[Mm][Aa][Ii][Ll][Tt][Oo][;:]*}*[a-zA-Z0-9\\.\\-\\+_]+\\@[a-zA-Z0-9\\.\\-]+", "Mail"},
        {"\\[[0-9]+\\]", "M\xF6te"},
        {"\\#[0-9]+", "Inl\xE4gg"},
    };
    return patterns;
}

} // namespace RegexpTest
