/*
 * Forwards name and message requests to shared code, keeping no state.
 */
#include "ui/writing/writinghelpers.h"

#include "core/caches.h"
#include "ui/main/windowprompts.h"

namespace WritingText {

QByteArray NameOf(int32_t number)
{
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    return name;
}

QByteArray UnsendableMessage(const QString &characters)
{
    // Without the Ui:: qualifier this would call itself endlessly.
    return Ui::UnsendableMessage(characters);
}

} // namespace WritingText
