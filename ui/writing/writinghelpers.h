// Small texts the write window builds in more than one place.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace WritingText {

// The name of a person or conference, "*Unknown*" when it cannot be had.
QByteArray NameOf(int32_t number);

// The message for characters Windows-1252 cannot hold. Each is named by its code point,
// since the message itself is Windows-1252 text.
QByteArray UnsendableMessage(const QString &characters);

} // namespace WritingText
