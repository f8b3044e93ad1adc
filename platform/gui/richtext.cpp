#include "platform/gui/richtext.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace Platform {

QString plainTextOf(const QMimeData *data)
{
    if (!hasPlainText(data))
        return QString();
    return data->text();
}

bool hasPlainText(const QMimeData *data)
{
    return data && data->hasText();
}

QString plainToolTip(const QString &text)
{
    // A tool tip is taken as rich text when it looks like markup; escaping it inside an
    // explicit paragraph keeps every character as it is, line breaks included.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

int characterAtPoint(const QTextEdit *edit, const QPoint &viewportPoint)
{
    const QTextCursor cursor = edit->cursorForPosition(viewportPoint);
    const int position = cursor.position();
    // cursorForPosition gives the nearest gap; when the point lies left of that gap it is
    // inside the character before it.
    if (position > cursor.block().position() && viewportPoint.x() < edit->cursorRect(cursor).left())
        return position - 1;
    return position;
}

QString rawText(const QTextEdit *edit)
{
    return edit->document()->toRawText();
}

} // namespace Platform
