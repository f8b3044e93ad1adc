// Small texts the write window builds in more than one place.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace WritingText {

// The kinds of the write window's rows, as the kind column shows them.
constexpr char KindRecipient[] = "Recipient";
constexpr char KindCarbonCopy[] = "Carbon copy";
constexpr char KindBlindCopy[] = "Blank carbon copy";
constexpr char KindFaq[] = "FAQ for";
constexpr char KindComment[] = "Comment to";
constexpr char KindFootnote[] = "Footnote to";
constexpr char KindPresentation[] = "Presentation for";
constexpr char KindMotd[] = "Message of the day for";

// The name of a person or conference, "*Unknown*" when it cannot be had.
QByteArray NameOf(int32_t number);

// The message for characters Windows-1252 cannot hold. Each is named by its code point,
// since the message itself is Windows-1252 text.
QByteArray UnsendableMessage(const QString &characters);

} // namespace WritingText
