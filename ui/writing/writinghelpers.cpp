#include "ui/writing/writinghelpers.h"

#include "core/caches.h"

namespace WritingText {

QByteArray NameOf(int32_t number)
{
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    return name;
}

QByteArray UnsendableMessage(const QString &characters)
{
    QByteArray list;
    for (uint code : characters.toUcs4()) {
        if (!list.isEmpty())
            list += ' ';
        list += "U+" + QByteArray::number(code, 16).toUpper().rightJustified(4, '0');
    }
    return "These characters cannot be sent: " + list;
}

} // namespace WritingText
