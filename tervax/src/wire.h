// Protocol A on the wire: cutting the byte stream into messages, reading the envelope of
// each, decoding reply and event data into trees by the schema of the request or message,
// and checking argument texts before they are sent. No I/O and no threads here.
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>

namespace Tervax::Wire {

constexpr qint64 MaxMessageBytes = 16 * 1024 * 1024;

// What one reply or event may decode to. A hostile message of small numbers would
// otherwise take some 40 times its size while decoded; a reply above this fails its
// transaction only. Far above what the largest real replies need (a map of a conference
// with a hundred thousand texts, a membership list of thousands).
constexpr std::size_t MaxDecodedEntries = 1u << 20;
constexpr std::size_t MaxDecodedBytes = 32u * 1024 * 1024;

// Cuts the incoming byte stream into messages. A message ends at the first line feed
// outside a Hollerith string. Messages or Hollerith strings above MaxMessageBytes are a
// framing error, after which the framer accepts nothing more.
class Framer {
public:
    // The most bytes a Hollerith string of the reply with this reference number may hold
    // (negative: no bound). A longer string is cut to that length while it is read, so
    // that the rest is never held: its length is rewritten and the bytes past the bound
    // are passed over.
    using StringLimit = std::function<qint64(quint32 ref)>;
    void setStringLimit(StringLimit limit);

    // Appends bytes; returns false on a framing error (see error()).
    bool feed(const QByteArray &bytes);
    // Takes the next complete message (without its line feed); false when none is ready.
    bool next(QByteArray &message);
    QString error() const;
    void reset();

private:
    bool failWith(const QString &reason);
    qint64 messageLimit();

    QByteArray m_buffer;    // unconsumed bytes; the message being read starts at m_start
    qsizetype m_start = 0;
    qsizetype m_scan = 0;   // bytes before this have been scanned
    std::deque<QByteArray> m_ready;
    QString m_error;
    qint64 m_skip = 0;      // bytes of a Hollerith string still to pass over
    qsizetype m_stringEnd = -1; // end of the last Hollerith string in this message
    bool m_failed = false;
    StringLimit m_limitFor;
    qint64 m_discard = 0;   // bytes of a cut string still to drop
    qint64 m_limit = -1;    // the bound of the message being read
    bool m_limitKnown = false;
};

struct Envelope {
    enum Kind { Reply, ErrorReply, Async, ProtocolError };
    Kind kind = ProtocolError;
    quint32 ref = 0;        // Reply, ErrorReply
    int errorCode = 0;      // ErrorReply
    int errorStatus = 0;    // ErrorReply
    int asyncParams = 0;    // Async: the parameter count
    int asyncNo = -1;       // Async: the message number
    QByteArray data;        // Reply, Async: the bytes after the header (may be empty)
};

// Reads the envelope of one message: "=ref data", "%ref code status", ":n msgno params",
// "%%..." . False when the message has none of these forms.
bool parseEnvelope(const QByteArray &message, Envelope &out, QString *error = nullptr);

// The reply tree of a successful reply to request `request`: a root holding "result"
// (none for an empty reply). Null when the data does not fit the request's schema, or the
// request is unknown (error set).
// Local-to-global (103): result.range_begin, .range_end, .more_texts_exists, and either
// result.dense_block.{first_local_no, texts[]} or result.sparse_block[].{local_number,
// global_number}. Get-map (34): result.first_local_no, result.texts[].
// A bit-string node has one "0"/"1" item per named bit, in wire order (bits beyond the
// named ones are left out); joining its items gives the bit text.
// List items have empty names, except misc_info items, named by their kind ("recipient",
// "cc_recipient", "bcc_recipient", "comment_to", "commented_in", "footnote_to",
// "footnoted_in", "local_no", "received_at", "sender", "sent_at").
ILKCollectionPtr decodeReply(int request, const QByteArray &data, QString *error = nullptr);

// The tree of an error reply: "error_no" and "error_status".
ILKCollectionPtr makeErrorReply(int code, int status);

// The event tree of asynchronous message `number`: "Event" and the message's fields.
// Null for an unknown message number or data that does not fit its schema.
ILKCollectionPtr decodeEvent(int number, const QByteArray &data, QString *error = nullptr);

// True when `arguments` fits the argument grammar of request `request` (a request the
// library has no grammar for is refused): every number within its type's width, BOOL 0 or
// 1, bit strings of their exact length, arrays as "n { ... }" with n elements, Hollerith
// strings within the text, blanks between tokens, no line feed outside a string.
bool checkArguments(int request, const QByteArray &arguments, QString *error = nullptr);

// The most bytes a Hollerith string in the reply to `request` with these arguments may
// hold, or -1 for no bound: get-text (25) asks for the characters start-char to end-char.
qint64 replyStringLimit(int request, const QByteArray &arguments);

// The trace form of an argument text: the password arguments of login (62), set-passwd (8),
// create-person-old (5) and create-person (89) replaced by "<password>". An argument text
// of these requests that does not fit its grammar is replaced as a whole.
QByteArray maskArguments(int request, const QByteArray &arguments);

} // namespace Tervax::Wire
