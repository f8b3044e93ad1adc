/*
 * Cuts a text at its first line feed, searched anew on each call: "Hi\r\nA\nB" has subject "Hi"
 * and body "A\nB".
 */
#include "core/lyskomtext.h"

QByteArray TLyskomText::Subject() const
{
    const qsizetype lf = mText.indexOf('\n');
    if (lf < 0)
        return QByteArray();
    QByteArray subject = mText.left(lf);
    if (subject.endsWith('\r'))
        subject.chop(1);
    return subject;
}

QByteArray TLyskomText::Body() const
{
    const qsizetype lf = mText.indexOf('\n');
    if (lf < 0)
        return QByteArray();
    return mText.mid(lf + 1);
}
