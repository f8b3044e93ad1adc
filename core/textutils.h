// Small text routines shared by the windows. They work on 8-bit (Windows-1252) texts, take
// their input by value and keep no state.
#pragma once

#include <QByteArray>

// Prepares a body for a text view: line ends become single CRs, optionally re-flowed, NULs
// become blanks, and the text ends in exactly one CR added when missing (an empty text
// becomes one CR).
void NormalizeViewText(QByteArray &text, bool reformat);

// Joins hard-wrapped lines (CR line ends) into paragraphs. Paragraph breaks (CR CR and
// CR LF CR LF) stay, and so does a line break before a line that begins with a character
// of the keep set (control characters, blank, ! " # ' * - / = > \ ^ ~ and byte 168). A line
// break among the last three characters is joined whatever follows; a CR that is the very
// last character is removed.
QByteArray ReformatParagraphs(QByteArray text);

// Removes characters of set from the end, then from the start. An empty set stands for
// blank # ( ) , . : ; < > [ ] { }.
void TrimCharSet(QByteArray &text, const QByteArray &set = QByteArray());

// "1 Y 2 D 3 H 4 M 5 S" style; each unit is written only when the remainder is strictly
// greater than it (so exactly one day gives "24 H 0 S").
QByteArray FormatDurationYDHMS(quint32 seconds);

// Shortens a name: removes everything in parentheses, then, while the text is longer than
// minimum, bracketed, braced and angle-bracketed parts, the rest from the first comma, and
// the rest from the first of . - ~ ^ \ _ : ; / ] } > ). A name that would be left empty or
// blank is given back unchanged.
QByteArray CleanSubject(QByteArray text, int minimum);
