// Small helpers over Qt's rich-text classes that the program's text controls share.
// The controls hold plain text only: nothing the user pastes, drops or reads from the
// server is ever taken as markup.
#pragma once

#include <QString>

class QMimeData;
class QPoint;
class QTextEdit;

namespace Platform {

// The text/plain part of clipboard or drag data; empty when there is none. Rich text,
// images and every other format are ignored.
QString plainTextOf(const QMimeData *data);
bool hasPlainText(const QMimeData *data);

// A tool tip that shows the text literally, markup characters included.
QString plainToolTip(const QString &text);

// The document position of the character under a point of the viewport (the character
// whose cell holds the point, not the nearest gap between characters); the end of the
// line when the point lies past its last character.
int characterAtPoint(const QTextEdit *edit, const QPoint &viewportPoint);

// The document's characters as positions count them: one character per position, a
// paragraph break being U+2029.
QString rawText(const QTextEdit *edit);

} // namespace Platform
