// The wire layer against replies and messages recorded from lyskomd 2.1.2, and against
// broken input.
#include "collection.h"
#include "wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace Tervax;
using namespace Tervax::Wire;

namespace {

// How a tree value reads in the tables: the bytes of a leaf, "<node n>" for a node with n
// items, "<absent>" for a path that does not exist. A path ending in "@name" gives the
// item name of the list item it designates.
QByteArray render(const ILKCollectionPtr &root, const QByteArray &path)
{
    // For result.misc_info.0@name the last five characters are cut off, the node result.misc_info
    // is looked up and the name of its item 0 is returned.
    if (path.endsWith("@name")) {
        const QByteArray item = path.chopped(5);
        const int dot = item.lastIndexOf('.');
        const ILKCollectionPtr parent = root->GetNode(item.left(dot));
        if (!parent)
            return "<absent>";
        bool ok = false;
        const int index = item.mid(dot + 1).toInt(&ok);
        // The range is tested here because GetItemName() answers an index past the end with an
        // empty name, which would not read as absent.
        if (!ok || index < 0 || index >= parent->GetCount())
            return "<absent>";
        return parent->GetItemName(index);
    }
    // GetValue() finds nothing for an empty path, so the root is wrapped directly and then reads
    // as a node with its item count.
    const QVariant v = path.isEmpty() ? QVariant::fromValue(root) : root->GetValue(path);
    if (!v.isValid())
        return "<absent>";
    // Nodes must be caught before toByteArray(), which would turn one into an empty array that
    // looks like an empty leaf.
    if (v.canConvert<ILKCollectionPtr>() && v.userType() == qMetaTypeId<ILKCollectionPtr>())
        return "<node " + QByteArray::number(v.value<ILKCollectionPtr>()->GetCount()) + ">";
    return v.toByteArray();
}

// Decodes one full message as the connection would: the envelope, then the schema of the
// request (replies) or of the message number (asynchronous messages).
ILKCollectionPtr decodeMessage(const QByteArray &message, int request, QString *error)
{
    Envelope env;
    if (!parseEnvelope(message, env, error))
        return nullptr;
    // A reply names only the reference of its request, not the request number, so the caller has
    // to supply that. An asynchronous message carries its own number.
    if (env.kind == Envelope::Reply)
        return decodeReply(request, env.data, error);
    if (env.kind == Envelope::Async)
        return decodeEvent(env.asyncNo, env.data, error);
    // Error replies and protocol errors have no schema. They end here with a null tree and error
    // left as it was.
    return nullptr;
}

// A time is nine numbers: seconds, minutes, hours, mday, month, year, wday, yday and isdst. Here
// 29 is the seconds and 354 the yday. These are macros so that the compiler joins them with the
// string literals around them.
#define T1 "29 32 17 21 11 126 1 354 0"
// Differs from T1 in the seconds, 20 against 29, so a check of a sent_at time cannot pass by
// reading the creation time.
#define T2 "20 33 17 21 11 126 1 354 0"
#define T3 "48 11 15 13 8 91 5 255 0"
#define T4 "49 14 15 13 8 91 5 255 0"

// An R constant is a reply to the request in its name, an A constant an asynchronous message of
// that number; a and b mark variants. The five elements here end in a conference number after four
// type bits.
const QByteArray R76 = "=1 5 { 31HPresentations (for) conferences 0000 1 27HPresentations (for) "
                       "members 0000 2 7HNotices 0000 3 17HNews about LysKOM 0000 4 25HAdministrator "
                       "(of) LysKOM 1001 5 }";
const QByteArray R49 = "=1 18Hactor(unknown)@::1 1111111111111111 00000000 " T1
                       " 0 483 6 0 0 0 0 0 0 1 0 0 1";
// One membership: position 0, a time, conference 5, priority 255, last text read 0, an empty
// read_texts written as 0 *, then who added it, when, and eight type bits.
const QByteArray R99 = "=1 1 { 0 " T4 " 5 255 0 0 * 5 " T4 " 00000000 }";
// The shorter membership of request 46: no position in front, and nothing after read_texts.
const QByteArray R46 = "=1 1 { " T4 " 5 255 0 0 * }";
const QByteArray R50 = "=1 31HPresentations (for) conferences 0000 " T3 " " T3
                       " 0 0 0 0 0 0 77 0 1 0";
// The same conference as in R50 as request 91 gives it: eight type bits instead of four, and
// keep_commented, expire and an aux-item list at the end.
const QByteArray R91a = "=1 31HPresentations (for) conferences 00001000 " T3 " " T3
                        " 0 0 0 0 0 0 77 77 0 1 0 0 0 *";
// The single aux-item reads as number 1, tag 14, creator 5, a time, eight flag bits, inherit limit
// 1 and the one-byte string 1.
const QByteArray R91b = "=1 8HTestconf 00001000 " T1 " " T1 " 5 0 5 0 5 0 77 77 1 1 2 0 1 { 1 14 5 " T1
                        " 00000000 1 1H1 }";
// The 12 misc items are pairs of selection and value: 0 6 is recipient 6, 6 1 its local number, 9
// and a time its sent_at, 15 3 a bcc-recipient and 8 7 the sender. Names depend on the selection,
// so an item is identified by index and name together.
const QByteArray R90a = "=1 " T1 " 5 1 21 0 12 { 0 6 6 1 1 2 6 1 9 " T2 " 15 3 6 1 9 " T2
                        " 0 4 6 1 8 7 9 " T2 " } 4 { 1 15 5 " T1
                        " 00000000 0 23HOmbrel 0.45 (build 127) 2 1 5 " T1
                        " 00000000 1 35Htext/x-kom-basic;charset=iso-8859-1 3 7 5 " T1
                        " 00000000 1 0H 4 28 5 " T1 " 00001000 0 1H6 }";
// Request 26 has no aux-item list, and conference 3, a bcc-recipient in R90a, comes with selection
// 1 here and so reads as cc_recipient.
const QByteArray R26 = "=1 " T1 " 5 1 21 0 8 { 0 6 6 1 1 2 6 1 9 " T2 " 1 3 6 1 9 " T2 " }";
const QByteArray R90b = "=1 " T1 " 5 1 16 0 3 { 0 6 6 2 2 1 } 0 *";
// The length 21 is 11 for the first line, 1 for the line feed and 9 for the second, so the line
// feed belongs to the string.
const QByteArray R25 = "=1 21HSubject one\nBody line";
const QByteArray R83 = "=1 1 { 2 5 6 0 01000000 7HWaiting }";
const QByteArray R101 = "=1 2 { 5 5 " T1 " 00000000 7 5 " T1 " 00000000 }";
const QByteArray A22 = ":5 22 3 0 * 1 { 1 6 5 58 32 17 21 11 126 1 354 0 00000000 1 0H }";
// The same text as in A0; message 15 ends with an aux-item list, here the empty 0 *, where message
// 0 has none.
const QByteArray A15 = ":18 15 3 56 32 17 21 11 126 1 354 0 5 1 10 0 2 { 0 6 6 3 } 0 *";
const QByteArray A0 = ":16 0 3 56 32 17 21 11 126 1 354 0 5 1 10 0 2 { 0 6 6 3 }";

} // namespace

// Exercises the wire functions on byte arrays alone, with no server and no state shared between
// tests. A method ending in _data fills a table, and the test of the same name runs once per row,
// fetching columns by name. The rest of the methods build their input in code.
class TestWire : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void emptyReplies();
    void longList();
    void hostileReplyBounded_data();
    void hostileReplyBounded();
    void badData_data();
    void badData();
    void framerSplits_data();
    void framerSplits();
    void framerErrors();
    void framerLinear();
    void framerCutsStrings_data();
    void framerCutsStrings();
    void framerCutsLongBody();
    void replyStringLimit_data();
    void replyStringLimit();
    void envelope_data();
    void envelope();
    void errorReplyAndBuilder();
    void checkArguments_data();
    void checkArguments();
    void maskArguments_data();
    void maskArguments();
};

// Each row decodes a whole message and looks at one path in it, so a field read at the wrong place
// shifts the values behind it and fails several rows.
void TestWire::decode_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");

    // Keeps the column order in one place. Asynchronous rows pass 0 as request, which
    // decodeMessage() does not use for them.
    auto row = [](const char *tag, const QByteArray &m, int r, const QByteArray &p,
                  const QByteArray &e) { QTest::newRow(tag) << m << r << p << e; };

    const QByteArray r36 = "=1 20102 1 2 3 4 0";
    row("36 version", r36, 36, "result.version", "20102");
    row("36 conf_pres_conf", r36, 36, "result.conf_pres_conf", "1");
    row("36 pers_pres_conf", r36, 36, "result.pers_pres_conf", "2");
    row("36 motd_conf", r36, 36, "result.motd_conf", "3");
    row("36 kom_news_conf", r36, 36, "result.kom_news_conf", "4");
    row("36 motd_of_lyskom", r36, 36, "result.motd_of_lyskom", "0");
    // The root has one item, result, and the fields lie below that.
    row("36 root", r36, 36, "", "<node 1>");

    const QByteArray r75 = "=1 11 7Hlyskomd 5H2.1.2";
    row("75 protocol", r75, 75, "result.protocol_version", "11");
    row("75 software", r75, 75, "result.server_software", "lyskomd");
    row("75 version", r75, 75, "result.software_version", "2.1.2");

    // An array becomes a node with one item per element, and the elements are reached by index, as
    // in result.4.name.
    row("76 count", R76, 76, "result", "<node 5>");
    row("76 name 0", R76, 76, "result.0.name", "Presentations (for) conferences");
    row("76 conf_no 0", R76, 76, "result.0.conf_no", "1");
    row("76 name 4", R76, 76, "result.4.name", "Administrator (of) LysKOM");
    row("76 rd_prot 4", R76, 76, "result.4.type.rd_prot", "1");
    row("76 original 4", R76, 76, "result.4.type.original", "0");
    row("76 letterbox 4", R76, 76, "result.4.type.letterbox", "1");
    row("76 4-bit type", R76, 76, "result.4.type", "<node 4>");
    // With four type bits the later flags are absent, not 0, so a caller can tell an unset flag
    // from one the reply did not carry.
    row("76 no allow_anonymous", R76, 76, "result.4.type.allow_anonymous", "<absent>");
    row("76 past the end", R76, 76, "result.5.name", "<absent>");

    row("49 username", R49, 49, "result.username", "actor(unknown)@::1");
    row("49 wheel", R49, 49, "result.privileges.wheel", "1");
    row("49 change_name", R49, 49, "result.privileges.change_name", "1");
    row("49 16 privileges", R49, 49, "result.privileges", "<node 16>");
    row("49 unread_is_secret", R49, 49, "result.flags.unread_is_secret", "0");
    row("49 last_login mday", R49, 49, "result.last_login.mday", "21");
    row("49 last_login year", R49, 49, "result.last_login.year", "126");
    row("49 last_login hours", R49, 49, "result.last_login.hours", "17");
    row("49 last_login yday", R49, 49, "result.last_login.yday", "354");
    // The day of the month is called mday; a path with another name finds nothing instead of
    // falling back.
    row("49 no day", R49, 49, "result.last_login.day", "<absent>");
    row("49 user_area", R49, 49, "result.user_area", "0");
    row("49 total_time_present", R49, 49, "result.total_time_present", "483");
    row("49 sessions", R49, 49, "result.sessions", "6");
    row("49 first_created_local_no", R49, 49, "result.first_created_local_no", "1");
    row("49 no_of_confs", R49, 49, "result.no_of_confs", "1");

    row("99 position", R99, 99, "result.0.position", "0");
    row("99 last_time_read sec", R99, 99, "result.0.last_time_read.seconds", "49");
    row("99 last_time_read month", R99, 99, "result.0.last_time_read.month", "8");
    row("99 conference", R99, 99, "result.0.conference", "5");
    row("99 priority", R99, 99, "result.0.priority", "255");
    row("99 read_texts empty", R99, 99, "result.0.read_texts", "<node 0>");
    row("99 added_by", R99, 99, "result.0.added_by", "5");
    row("99 added_at wday", R99, 99, "result.0.added_at.wday", "5");
    row("99 passive", R99, 99, "result.0.type.passive", "0");

    // In 01000000 the first bit is invitation and the second passive. Only the second is set, so
    // the two flag rows fail if the bits are read in another order.
    const QByteArray r99p = "=1 1 { 1 " T1 " 1 44 0 0 * 10 " T1 " 01000000 }";
    row("99 passive priority", r99p, 99, "result.0.priority", "44");
    row("99 passive", r99p, 99, "result.0.type.passive", "1");
    row("99 not invitation", r99p, 99, "result.0.type.invitation", "0");
    row("99 added_by 10", r99p, 99, "result.0.added_by", "10");

    row("46 conference", R46, 46, "result.0.conference", "5");
    row("46 last_text_read", R46, 46, "result.0.last_text_read", "0");
    row("46 no added_by", R46, 46, "result.0.added_by", "<absent>");
    row("46 no type", R46, 46, "result.0.type", "<absent>");

    // The count 3 and the braces give three texts; index 1 is the second of them, 3.
    const QByteArray r46r = "=1 1 { " T4 " 5 255 4 3 { 1 3 4 } }";
    row("46 read_texts", r46r, 46, "result.0.read_texts", "<node 3>");
    row("46 read_texts item", r46r, 46, "result.0.read_texts.1", "3");

    row("52 empty", "=1 0 *", 52, "result", "<node 0>");
    // A count followed by * carries no elements, so 4 * gives an empty node although the count is
    // not 0.
    row("52 withheld", "=1 4 *", 52, "result", "<node 0>");
    row("48 members", "=1 2 { 5 7 }", 48, "result.1", "7");

    // The fifth of the eight type bits is allow_anonymous, hence the 1 in 00001000.
    const QByteArray r78 = "=1 31HPresentations (for) conferences 00001000 0 77";
    row("78 name", r78, 78, "result.name", "Presentations (for) conferences");
    row("78 allow_anonymous", r78, 78, "result.type.allow_anonymous", "1");
    row("78 8-bit type", r78, 78, "result.type", "<node 8>");
    row("78 highest_local_no", r78, 78, "result.highest_local_no", "0");
    row("78 nice", r78, 78, "result.nice", "77");

    row("50 4-bit type", R50, 50, "result.type", "<node 4>");
    row("50 no forbid_secret", R50, 50, "result.type.forbid_secret", "<absent>");
    row("50 creation_time mday", R50, 50, "result.creation_time.mday", "13");
    row("50 nice", R50, 50, "result.nice", "77");
    row("50 no_of_members", R50, 50, "result.no_of_members", "0");
    row("50 first_local_no", R50, 50, "result.first_local_no", "1");
    row("50 no_of_texts", R50, 50, "result.no_of_texts", "0");
    row("50 no keep_commented", R50, 50, "result.keep_commented", "<absent>");
    row("50 no aux_items", R50, 50, "result.aux_items", "<absent>");

    row("91 8-bit type", R91a, 91, "result.type", "<node 8>");
    row("91 allow_anonymous", R91a, 91, "result.type.allow_anonymous", "1");
    row("91 keep_commented", R91a, 91, "result.keep_commented", "77");
    row("91 expire", R91a, 91, "result.expire", "0");
    row("91 aux empty", R91a, 91, "result.aux_items", "<node 0>");
    row("91b name", R91b, 91, "result.name", "Testconf");
    row("91b supervisor", R91b, 91, "result.supervisor", "5");
    row("91b no_of_texts", R91b, 91, "result.no_of_texts", "2");
    row("91b aux tag", R91b, 91, "result.aux_items.0.tag", "14");
    row("91b aux flags", R91b, 91, "result.aux_items.0.flags", "<node 8>");
    row("91b aux data", R91b, 91, "result.aux_items.0.data", "1");
    row("91b aux created_at", R91b, 91, "result.aux_items.0.created_at.minutes", "32");

    row("90 author", R90a, 90, "result.author", "5");
    row("90 no_of_chars", R90a, 90, "result.no_of_chars", "21");
    row("90 misc count", R90a, 90, "result.misc_info", "<node 12>");
    // Items lie flat in the list. Item 0 is the recipient, item 1 its local number and item 2 the
    // next recipient, which is why the rows check names and values by index.
    row("90 misc 0 name", R90a, 90, "result.misc_info.0@name", "recipient");
    row("90 misc 0", R90a, 90, "result.misc_info.0", "6");
    row("90 misc 1 name", R90a, 90, "result.misc_info.1@name", "local_no");
    row("90 misc 2 name", R90a, 90, "result.misc_info.2@name", "cc_recipient");
    row("90 misc 2", R90a, 90, "result.misc_info.2", "2");
    row("90 misc 4 name", R90a, 90, "result.misc_info.4@name", "sent_at");
    // A time inside misc_info is a node of its own, so the path continues below the item index.
    row("90 misc 4 sent_at", R90a, 90, "result.misc_info.4.seconds", "20");
    row("90 misc 5 name", R90a, 90, "result.misc_info.5@name", "bcc_recipient");
    row("90 misc 5", R90a, 90, "result.misc_info.5", "3");
    row("90 misc 8 name", R90a, 90, "result.misc_info.8@name", "recipient");
    row("90 misc 10 name", R90a, 90, "result.misc_info.10@name", "sender");
    row("90 misc 10", R90a, 90, "result.misc_info.10", "7");
    row("90 misc 11 name", R90a, 90, "result.misc_info.11@name", "sent_at");
    row("90 misc 11 mday", R90a, 90, "result.misc_info.11.mday", "21");
    row("90 aux count", R90a, 90, "result.aux_items", "<node 4>");
    // Blanks and parentheses in the string are data, because its 23 bytes are taken by count.
    row("90 aux 0 data", R90a, 90, "result.aux_items.0.data", "Ombrel 0.45 (build 127)");
    row("90 aux 1 data", R90a, 90, "result.aux_items.1.data", "text/x-kom-basic;charset=iso-8859-1");
    // A string of length 0 is a leaf that exists and is empty, which must not read as absent.
    row("90 aux 2 empty data", R90a, 90, "result.aux_items.2.data", "");
    // The fifth flag bit of 00001000 is dont_garb; hide_creator below has to stay 0.
    row("90 aux 3 dont_garb", R90a, 90, "result.aux_items.3.flags.dont_garb", "1");
    row("90 aux 3 hide_creator", R90a, 90, "result.aux_items.3.flags.hide_creator", "0");
    row("90 aux 3 inherit_limit", R90a, 90, "result.aux_items.3.inherit_limit", "0");
    row("90 aux 3 aux_no", R90a, 90, "result.aux_items.3.aux_no", "4");
    row("90 aux 3 creator", R90a, 90, "result.aux_items.3.creator", "5");

    row("26 misc count", R26, 26, "result.misc_info", "<node 8>");
    row("26 misc 5 name", R26, 26, "result.misc_info.5@name", "cc_recipient");
    row("26 no aux_items", R26, 26, "result.aux_items", "<absent>");
    row("90b misc 2 name", R90b, 90, "result.misc_info.2@name", "comment_to");
    row("90b misc 2", R90b, 90, "result.misc_info.2", "1");
    row("90b aux empty", R90b, 90, "result.aux_items", "<node 0>");
    row("90 empty misc", "=1 " T1 " 5 0 0 0 0 * 0 *", 90, "result.misc_info", "<node 0>");
    // Covers the selections missing from the recorded replies: 3, 4, 5 and 7. The last of the four
    // is followed by a time, so its name is right only if the three before it were read with the
    // right length.
    row("90 other selections", "=1 " T1 " 5 0 0 0 4 { 3 9 4 10 5 11 7 " T2 " } 0 *", 90,
        "result.misc_info.3@name", "received_at");
    row("90 commented_in", "=1 " T1 " 5 0 0 0 3 { 3 9 4 10 5 11 } 0 *", 90,
        "result.misc_info.0@name", "commented_in");
    row("90 footnote_to", "=1 " T1 " 5 0 0 0 3 { 3 9 4 10 5 11 } 0 *", 90,
        "result.misc_info.1@name", "footnote_to");
    row("90 footnoted_in", "=1 " T1 " 5 0 0 0 3 { 3 9 4 10 5 11 } 0 *", 90,
        "result.misc_info.2@name", "footnoted_in");

    row("25 multi-line text", R25, 25, "result", "Subject one\nBody line");
    // The reply to request 9 has neither position nor read_texts: a time, conference 6, priority
    // 100 and further fields.
    row("9 conference", "=1 " T1 " 6 100 1 0 *", 9, "result.conference", "6");
    row("9 priority", "=1 " T1 " 6 100 1 0 *", 9, "result.priority", "100");
    row("9 no position", "=1 " T1 " 6 100 1 0 *", 9, "result.position", "<absent>");
    row("23 text_no", "=1 1 { 1 100 }", 23, "result.0.text_no", "1");
    row("23 type", "=1 1 { 1 100 }", 23, "result.0.type", "100");
    row("35 seconds", "=1 " T1, 35, "result.seconds", "29");
    row("35 minutes", "=1 " T1, 35, "result.minutes", "32");
    row("35 month", "=1 " T1, 35, "result.month", "11");
    row("35 isdst", "=1 " T1, 35, "result.isdst", "0");
    // A reply that is a single string or number has its value at result itself, with nothing
    // below.
    row("70 name", "=1 6HOmbrel", 70, "result", "Ombrel");
    row("71 version", "=1 16H0.45 (build 127)", 71, "result", "0.45 (build 127)");
    const QByteArray r84 = "=1 5Hactor 3H::1 7Hunknown " T1;
    row("84 username", r84, 84, "result.username", "actor");
    row("84 hostname", r84, 84, "result.hostname", "::1");
    row("84 ident_user", r84, 84, "result.ident_user", "unknown");
    row("84 connection_time", r84, 84, "result.connection_time.yday", "354");
    row("83 session", R83, 83, "result.0.session", "2");
    row("83 person", R83, 83, "result.0.person", "5");
    row("83 working_conference", R83, 83, "result.0.working_conference", "6");
    row("83 idle_time", R83, 83, "result.0.idle_time", "0");
    // The flags are 01000000: the first, invisible, is 0 and the second, user_active_used, is 1.
    row("83 invisible", R83, 83, "result.0.flags.invisible", "0");
    row("83 user_active_used", R83, 83, "result.0.flags.user_active_used", "1");
    row("83 what_am_i_doing", R83, 83, "result.0.what_am_i_doing", "Waiting");
    row("101 member", R101, 101, "result.1.member", "7");
    row("101 added_by", R101, 101, "result.1.added_by", "5");
    row("101 added_at", R101, 101, "result.1.added_at.hours", "17");
    row("10 conf", "=1 6", 10, "result", "6");
    row("5 person", "=1 7", 5, "result", "7");
    row("86 text", "=1 1", 86, "result", "1");
    row("28 text", "=1 2", 28, "result", "2");
    // Reads as begin 1, end 4, no more texts, then selection 1 for a dense block that starts at
    // local number 1. Its third entry belongs to local number 3, and a 0 marks a number whose text
    // is gone.
    const QByteArray r103 = "=1 1 4 0 1 1 3 { 1 0 3 }";
    row("103 range_begin", r103, 103, "result.range_begin", "1");
    row("103 range_end", r103, 103, "result.range_end", "4");
    row("103 more", r103, 103, "result.more_texts_exists", "0");
    row("103 dense first", r103, 103, "result.dense_block.first_local_no", "1");
    row("103 dense texts", r103, 103, "result.dense_block.texts", "<node 3>");
    row("103 dense deleted", r103, 103, "result.dense_block.texts.1", "0");
    row("103 dense text", r103, 103, "result.dense_block.texts.2", "3");
    // Selection 0 is a sparse block of pairs, local number first: 1 1 and 8 3. So local number 8
    // is text 3, and no dense_block exists in the tree.
    const QByteArray r103s = "=1 1 9 1 0 2 { 1 1 8 3 }";
    row("103 sparse local", r103s, 103, "result.sparse_block.1.local_number", "8");
    row("103 sparse global", r103s, 103, "result.sparse_block.1.global_number", "3");
    row("103 sparse no dense", r103s, 103, "result.dense_block", "<absent>");
    row("34 first", "=1 1 3 { 1 0 3 }", 34, "result.first_local_no", "1");
    row("34 texts", "=1 1 3 { 1 0 3 }", 34, "result.texts.2", "3");

    // Asynchronous messages.
    row("a9 Event", ":2 9 5 2", 0, "Event", "9");
    // The number after the parameter count becomes Event; the parameters follow under their own
    // names, with no result node around them.
    row("a9 pers_no", ":2 9 5 2", 0, "pers_no", "5");
    row("a9 session_no", ":2 9 5 2", 0, "session_no", "2");
    row("a9 no result", ":2 9 5 2", 0, "result", "<absent>");
    // This message puts its fields into a node named info, and its 0H gives an empty
    // what_am_i_doing before the user name.
    const QByteArray a6 = ":5 6 5 6 3 0H 12Hobserver@::1";
    row("a6 person", a6, 0, "info.person", "5");
    row("a6 working_conference", a6, 0, "info.working_conference", "6");
    row("a6 session", a6, 0, "info.session", "3");
    row("a6 what_am_i_doing", a6, 0, "info.what_am_i_doing", "");
    row("a6 username", a6, 0, "info.username", "observer@::1");
    row("a0 text_no", A0, 0, "text_no", "3");
    row("a0 seconds", A0, 0, "text_stat.creation_time.seconds", "56");
    row("a0 misc name", A0, 0, "text_stat.misc_info.1@name", "local_no");
    row("a0 no aux_items", A0, 0, "text_stat.aux_items", "<absent>");
    row("a15 Event", A15, 0, "Event", "15");
    row("a15 no_of_chars", A15, 0, "text_stat.no_of_chars", "10");
    row("a15 misc", A15, 0, "text_stat.misc_info.1", "3");
    row("a15 aux_items", A15, 0, "text_stat.aux_items", "<node 0>");
    const QByteArray a14 = ":18 14 2 " T1 " 5 1 16 0 2 { 0 6 6 2 } 0 *";
    row("a14 text_no", a14, 0, "text_no", "2");
    row("a14 author", a14, 0, "text_stat.author", "5");
    row("a16 text_no", ":3 16 1 1 1", 0, "text_no", "1");
    row("a16 conf_no", ":3 16 1 1 1", 0, "conf_no", "1");
    row("a16 type", ":3 16 1 1 1", 0, "type", "1");
    row("a17 Event", ":3 17 1 1 1", 0, "Event", "17");
    row("a12 recipient", ":3 12 0 5 9Hhello all", 0, "recipient", "0");
    row("a12 sender", ":3 12 0 5 9Hhello all", 0, "sender", "5");
    row("a12 message", ":3 12 0 5 9Hhello all", 0, "message", "hello all");
    const QByteArray a5 = ":3 5 6 8HTestconf 12HRenamed conf";
    row("a5 conf_no", a5, 0, "conf_no", "6");
    row("a5 old_name", a5, 0, "old_name", "Testconf");
    row("a5 new_name", a5, 0, "new_name", "Renamed conf");
    row("a7 Event", ":0 7", 0, "Event", "7");
    // A message without parameters still gives a tree, holding just Event.
    row("a7 only Event", ":0 7", 0, "", "<node 1>");
    row("a8 conf_no", ":1 8 6", 0, "conf_no", "6");
    row("a18 pers_no", ":2 18 5 9", 0, "pers_no", "5");
    row("a18 conf_no", ":2 18 5 9", 0, "conf_no", "9");
    row("a13 session_no", ":2 13 5 5", 0, "session_no", "5");
    row("a11", ":0 11", 0, "Event", "11");
    row("a22 text_no", A22, 0, "text_no", "3");
    row("a22 deleted", A22, 0, "deleted", "<node 0>");
    row("a22 added tag", A22, 0, "added.0.tag", "6");
    row("a22 added created_at", A22, 0, "added.0.created_at.seconds", "58");
    row("a22 added data", A22, 0, "added.0.data", "");
    // The old value precedes the new one on the wire: in 6 1 3 the conference is 6, the old
    // presentation 1 and the new one 3.
    row("a20 new_presentation", ":3 20 6 1 3", 0, "new_presentation", "3");
    row("a20 old_presentation", ":3 20 6 1 3", 0, "old_presentation", "1");
    row("a21 new_motd", ":3 21 6 0 3", 0, "new_motd", "3");
    row("a21 old_motd", ":3 21 6 0 3", 0, "old_motd", "0");
    row("a19 pers_no", ":3 19 5 1 3", 0, "pers_no", "5");
    row("a19 new_user_area", ":3 19 5 1 3", 0, "new_user_area", "3");
}

void TestWire::decode()
{
    QFETCH(QByteArray, message);
    QFETCH(int, request);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    QString error;
    const ILKCollectionPtr root = decodeMessage(message, request, &error);
    // Must come first, since render() uses the root without a null check.
    QVERIFY2(root, qPrintable(error));
    QCOMPARE(render(root, path), expected);
}

void TestWire::emptyReplies()
{
    // An empty reply gives a root without "result"; data where none belongs fails.
    for (int request : {1, 2, 8, 27, 53, 62, 80, 92, 93}) {
        const ILKCollectionPtr root = decodeReply(request, QByteArray());
        QVERIFY(root);
        // An empty success is thus an empty tree, while a null pointer is left to mean failure.
        QCOMPARE(root->GetCount(), 0);
        QVERIFY(!root->GetValue("result").isValid());
        // Even a single 0 is too much for these requests.
        QVERIFY(!decodeReply(request, "0"));
    }
}

void TestWire::longList()
{
    // Far more items than any first guess, twice on one thread.
    QByteArray data = "200000 {";
    // The remainder keeps each value within 16 bits; the last one is 199999 % 65536 = 3391.
    for (int i = 0; i < 200000; ++i)
        data += ' ' + QByteArray::number(i % 65536);
    data += " }";
    for (int round = 0; round < 2; ++round) {
        const ILKCollectionPtr root = decodeReply(48, data);
        QVERIFY(root);
        const ILKCollectionPtr list = root->GetNode("result");
        QCOMPARE(list->GetCount(), 200000);
        QCOMPARE(list->GetItem(0).toByteArray(), QByteArray("0"));
        QCOMPARE(list->GetItem(199999).toByteArray(), QByteArray::number(199999 % 65536));
    }
    // After two large lists on the same thread, a short one must come out with its own values.
    const ILKCollectionPtr small = decodeReply(48, "2 { 5 7 }");
    QCOMPARE(small->GetValue("result.1").toByteArray(), QByteArray("7"));
}

// Resident-set peak since the last reset, in bytes (Linux); -1 when it cannot be read.
qint64 residentPeakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line holds a number and its unit in kB, so the first word is taken and multiplied by
    // 1024.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Writing 5 to this file makes the kernel lower the recorded peak to the present use. On a system
// without it the function returns false and the caller skips the memory check.
bool resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

void TestWire::hostileReplyBounded_data()
{
    // A reply of 16 MB, the most a message may hold, made of the smallest elements of each
    // shape; `base` entries come before the first element and each element adds `per`.
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("per");

    // An integer costs two bytes on the wire and one entry in the tree, so 8388000 of them stay
    // just below 16 MB.
    QTest::newRow("integer array") << 48 << QByteArray() << 8388000 << QByteArray(" 0") << QByteArray(" }") << 1 << 1;
    // A mark is a node with two leaves, so four bytes of input make three entries.
    QTest::newRow("mark array") << 23 << QByteArray() << 4194000 << QByteArray(" 0 0") << QByteArray(" }") << 1 << 3;
    // Text status: its time, four numbers, then misc-info of times (received-at).
    QTest::newRow("time array") << 90 << QByteArray("0 0 0 0 0 0 0 0 0 5 1 2 0 ") << 838000
                                << QByteArray(" 7 0 0 0 0 0 0 0 0 0") << QByteArray(" } 0 { }") << 17 << 10;
}

// Feeds a reply that is large but well formed and expects the decoder to give up at its limit on
// entries, with bounded memory and at an exact byte position.
void TestWire::hostileReplyBounded()
{
    QFETCH(int, request);
    QFETCH(QByteArray, head);
    QFETCH(int, count);
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, tail);
    QFETCH(int, base);
    QFETCH(int, per);
    // Kept apart from the elements because its length is needed again to compute the error
    // position.
    const QByteArray prefix = head + QByteArray::number(count) + " {";
    const QByteArray data = prefix + element.repeated(count) + tail;
    QVERIFY(data.size() <= MaxMessageBytes);
    // Makes sure a row really comes close to the message bound; a much smaller input would prove
    // little about memory.
    QVERIFY(data.size() > MaxMessageBytes - MaxMessageBytes / 16);

#if defined(__SANITIZE_THREAD__)
    // Its shadow memory counts in the resident set, four times what is touched.
    const bool measured = false;
#else
    const bool measured = resetResidentPeak();
#endif
    // Taken when the input already exists, so the difference below counts what decoding adds and
    // not the 16 MB themselves.
    const qint64 before = residentPeakBytes();
    QString error;
    ILKCollectionPtr tree = decodeReply(request, data, &error);
    // The peak does not fall when memory is freed, so it also covers what the decoder released
    // before it returned.
    const qint64 peak = residentPeakBytes() - before;
    tree.reset();
    // A negative value means the peak could not be read; the memory check is then left out, and
    // the checks on the result still apply.
    if (measured && before >= 0)
        QVERIFY2(peak <= 10 * data.size(), qPrintable(QStringLiteral("%1 bytes for %2").arg(peak).arg(data.size())));
    QVERIFY(!tree);
    // The element that crosses the bound is the last one read.
    const qint64 elements = (qint64(MaxDecodedEntries) - base) / per + 1;
    QCOMPARE(error, QStringLiteral("too large when decoded at byte %1").arg(prefix.size() + elements * element.size()));
}

// A request number of 0 or more is a reply; a negative one stands for the asynchronous message of
// that number without the sign, so -9 is message 9. Message 0 cannot be written this way.
void TestWire::badData_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("data");

    // One number short of what the reply needs; the next row has one too many. The data must end
    // exactly where the schema does.
    QTest::newRow("truncated info") << 36 << QByteArray("20102 1 2 3 4");
    QTest::newRow("trailing junk") << 36 << QByteArray("20102 1 2 3 4 0 9");
    QTest::newRow("bad number") << 36 << QByteArray("20102 1 2 x 4 0");
    QTest::newRow("number with letters") << 36 << QByteArray("20102 1 2 3a 4 0");
    // Eleven digits exceed 32 bits and must be refused, not wrapped into a smaller number.
    QTest::newRow("number too long") << 36 << QByteArray("99999999999 1 2 3 4 0");
    // The string has 21 bytes. A length of 22 reaches past the end, and 20 in the next row leaves
    // one byte over.
    QTest::newRow("string past the data") << 25 << QByteArray("22HSubject one\nBody line");
    QTest::newRow("string too short") << 25 << QByteArray("20HSubject one\nBody line");
    QTest::newRow("string without length") << 70 << QByteArray("HOmbrel");
    QTest::newRow("number for a string") << 70 << QByteArray("6");
    QTest::newRow("string for a number") << 10 << QByteArray("1H6");
    // The count is a claim by the sender. Three elements do not bear it out, so decoding has to
    // fail.
    QTest::newRow("array of 2 billion") << 52 << QByteArray("2000000000 { 1 2 3 }");
    QTest::newRow("array count over 32 bits") << 52 << QByteArray("99999999999 { 1 }");
    QTest::newRow("array count short") << 52 << QByteArray("3 { 1 2 }");
    QTest::newRow("array count long") << 52 << QByteArray("1 { 1 2 }");
    QTest::newRow("array without brace") << 52 << QByteArray("2 1 2");
    QTest::newRow("array unclosed") << 52 << QByteArray("2 { 1 2");
    QTest::newRow("unknown selection") << 90
        << QByteArray(T1 " 5 1 16 0 1 { 11 6 } 0 *");
    // Selection 9 is followed by a time of nine numbers; after three of them the closing brace
    // comes too early.
    QTest::newRow("time cut short") << 90 << QByteArray(T1 " 5 1 16 0 1 { 9 1 2 3 } 0 *");
    // Requests 90 and 26 differ in the aux-item list at the end. It is missing here where it is
    // required, and present in the next row where it does not belong.
    QTest::newRow("no aux_items in 90") << 90 << QByteArray(T1 " 5 1 16 0 1 { 0 6 }");
    QTest::newRow("aux_items in 26") << 26 << QByteArray(T1 " 5 1 16 0 1 { 0 6 } 0 *");
    QTest::newRow("bits not binary") << 78 << QByteArray("4HName 00002000 0 77");
    // The block selection is 2, while the rows in decode_data() use 0 for sparse and 1 for dense.
    QTest::newRow("bad block selection") << 103 << QByteArray("1 4 0 2 1 3 { 1 0 3 }");
    QTest::newRow("unknown request") << 200 << QByteArray("1");
    QTest::newRow("negative number") << 10 << QByteArray("-1");
    QTest::newRow("empty for a value") << 10 << QByteArray();
    QTest::newRow("unknown async") << -10 << QByteArray("1 2");
    QTest::newRow("async 10") << -10 << QByteArray();
    QTest::newRow("async 1") << -1 << QByteArray("1 2");
    // Message 9 has two parameters, person and session, and gets one; message 8 in the next row
    // has one and gets two.
    QTest::newRow("async cut short") << -9 << QByteArray("5");
    QTest::newRow("async junk") << -8 << QByteArray("6 7");
    QTest::newRow("async string past data") << -12 << QByteArray("0 5 10Hhello all");
}

void TestWire::badData()
{
    QFETCH(int, request);
    QFETCH(QByteArray, data);
    QString error;
    const ILKCollectionPtr root =
        request >= 0 ? decodeReply(request, data, &error) : decodeEvent(-request, data, &error);
    QVERIFY(!root);
    // A failure must come with a reason as well as a null tree.
    QVERIFY(!error.isEmpty());
}

void TestWire::framerSplits_data()
{
    QTest::addColumn<QByteArrayList>("messages");

    // The 27-byte string holds line feeds, text that looks like a reply, braces and digits before
    // H. None of these may end the message or open another string.
    QTest::newRow("replies and messages")
        << QByteArrayList{"=1 20102 1 2 3 4 0",
                          ":2 9 5 2",
                          "=2 27HLine one\n=2 H { 3H}}}\nx 1H\n",
                          "%3 14 2",
                          "=4",
                          "=5 0H 0H 1H\n",
                          "%% LysKOM protocol error.",
                          R90a,
                          ":3 12 0 5 9H\n\n\n\n\n\n\n\n\n",
                          "=6 12H1H2H\n3H4H5 0 *"};
    // In a5H the digits do not start the token, so the H opens no string; reading five bytes there
    // would swallow what follows. The 5H after the blank is a real length and covers the line
    // feed.
    QTest::newRow("digits then H inside a token")
        << QByteArrayList{"=7 a5H 5Hab\ncd", "=8 x", "=9 00001000 1H\n"};
    // The string of 3Hx 5H is x, blank and 5, so the last H follows a digit that is already data,
    // and the line feed ends the message. In 0H1H the 1 comes directly after a string and is no
    // length either.
    QTest::newRow("digits at the end of a string")
        << QByteArrayList{"=1 3Hx 5H", "abc", "=2 0H1H", "x", "=3 4Hab 1 1H\n"};
}

void TestWire::framerSplits()
{
    QFETCH(QByteArrayList, messages);
    QByteArray stream;
    for (const QByteArray &m : messages)
        stream += m + '\n';

    // The cuts are end positions in rising order, and the last must be the stream size or the tail
    // is never fed.
    auto run = [&](const QList<qsizetype> &cuts) {
        Framer f;
        QByteArrayList out;
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            // Returned in place of the messages, so that the comparison fails and names the cause.
            if (!f.feed(stream.mid(from, cut - from)))
                return QByteArrayList{"<framing error>"};
            from = cut;
            QByteArray m;
            // One piece can complete several messages, so they are drained before the next feed.
            while (f.next(m))
                out << m;
        }
        return out;
    };
    // Uncut first, then cut in two at each position, including the empty piece at either end, then
    // byte by byte. A length, its H or a string thus gets divided at each possible place.
    QCOMPARE(run({stream.size()}), messages);
    for (qsizetype k = 0; k <= stream.size(); ++k)
        QCOMPARE(run({k, stream.size()}), messages);
    QList<qsizetype> bytes;
    for (qsizetype k = 1; k <= stream.size(); ++k)
        bytes << k;
    QCOMPARE(run(bytes), messages);
}

void TestWire::framerErrors()
{
    // A string length above 16 MB fails at once, before its bytes arrive.
    {
        // 16777216 is 16 MB exactly and still allowed; one more is refused as soon as the H is
        // seen.
        Framer ok;
        QVERIFY(ok.feed("=1 16777216H"));
        Framer f;
        QVERIFY(!f.feed("=1 16777217H"));
        QVERIFY(!f.error().isEmpty());
        // The failure lasts: later input is refused too, and the complete message =2 in it is not
        // handed out.
        QVERIFY(!f.feed("\n=2\n"));
        QByteArray m;
        QVERIFY(!f.next(m));
    }
    {
        Framer f;
        // Twenty digits do not fit in 64 bits, so the length must not wrap round to something
        // small while it is being read.
        QVERIFY(!f.feed("=1 99999999999999999999H"));
    }
    // A message above 16 MB without a line feed fails; one of exactly 16 MB does not.
    {
        Framer f;
        const QByteArray chunk(1 << 20, 'x');
        QVERIFY(f.feed("=1 "));
        for (int i = 0; i < 15; ++i)
            QVERIFY(f.feed(chunk));
        // 3 bytes, 15 MB and 1 MB less 3 add up to 16 MB. The line feed is not part of the message
        // and does not count.
        QVERIFY(f.feed(chunk.left(chunk.size() - 3)));
        QVERIFY(f.feed("\n"));
        QByteArray m;
        QVERIFY(f.next(m));
        QCOMPARE(m.size(), MaxMessageBytes);
        // The next message may again grow to the full size; the one byte after that is too much.
        QVERIFY(f.feed(QByteArray(MaxMessageBytes, 'y')));
        QVERIFY(!f.feed("y"));
        // reset() clears the failure and the unfinished message, so the framer works again.
        f.reset();
        QVERIFY(f.feed("=3\n"));
        QVERIFY(f.next(m));
        QCOMPARE(m, QByteArray("=3"));
    }
    // A long run of digits is a bit string or a number, not a length.
    {
        Framer f;
        // The digits end at a blank and not at an H, so their value does not matter, however large
        // it is.
        QVERIFY(f.feed("=1 1111111111111111111111111111111 2\n"));
        QByteArray m;
        QVERIFY(f.next(m));
        QCOMPARE(m, QByteArray("=1 1111111111111111111111111111111 2"));
    }
}

void TestWire::framerLinear()
{
    // Two long messages arriving in small chunks: a 12 MB string full of line feeds, then
    // 8 MB of plain tokens. Scanning from the start on every chunk would take minutes.
    QByteArray text(12 << 20, '\n');
    // Mixes H into the line feeds, so a scan that looked inside the string would meet both special
    // bytes all the time.
    for (qsizetype i = 0; i < text.size(); i += 7)
        text[i] = 'H';
    const QByteArray first = "=1 " + QByteArray::number(text.size()) + "H" + text;
    QByteArray second = "=2 ";
    while (second.size() < (8 << 20))
        second += "12 0000 5 ";
    // The first message tests skipping over a string, the second scanning many short tokens.
    const QByteArray stream = first + '\n' + second + '\n';

    QElapsedTimer timer;
    timer.start();
    Framer f;
    QByteArrayList out;
    QByteArray m;
    // About 20 MB in pieces of 1024 bytes makes more than 20000 feeds, so work repeated per feed
    // grows with the square of the length.
    for (qsizetype at = 0; at < stream.size(); at += 1024) {
        QVERIFY(f.feed(stream.mid(at, 1024)));
        while (f.next(m))
            out << m;
    }
    QCOMPARE(out.size(), 2);
    QVERIFY(out[0] == first);
    QVERIFY(out[1] == second);
    // Far above what one pass needs and far below what rescanning would take, so a slow machine
    // does not fail it.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestWire::framerCutsStrings_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("messages");

    // Replies to reference 7 may hold 4 bytes per string, to 8 none; others are unbounded.
    QTest::newRow("cut") << QByteArray("=7 10Habcdefghij\n=9 1Hz\n")
                         << QByteArrayList{"=7 4Habcd", "=9 1Hz"};
    // Four bytes, ab, a line feed and c, are kept. The line feeds among the eight dropped bytes
    // must not end the message, so the framer has to count on to the original length.
    QTest::newRow("line feeds in the cut part")
        << QByteArray("=7 12Hab\ncd\nef\ngh\n\n=9 2Hy\n\n") << QByteArrayList{"=7 4Hab\nc", "=9 2Hy\n"};
    // The length is rewritten to the kept size, so the header shrinks from seven digits to one and
    // the bytes behind it have to close up.
    QTest::newRow("fewer digits") << QByteArray("=7 1000000H" + QByteArray(1000000, 'q') + "\n")
                                  << QByteArrayList{"=7 4Hqqqq"};
    QTest::newRow("to nothing") << QByteArray("=8 3Habc\n") << QByteArrayList{"=8 0H"};
    // The bound applies to each string by itself, not to their sum: 5 and 6 become 4, and 2 stays.
    QTest::newRow("every string of the reply") << QByteArray("=7 5Habcde 6Hfghijk 2Hlm\n")
                                               << QByteArrayList{"=7 4Habcd 4Hfghi 2Hlm"};
    QTest::newRow("within the bound") << QByteArray("=7 4Habcd\n=7 3Habc\n")
                                      << QByteArrayList{"=7 4Habcd", "=7 3Habc"};
    QTest::newRow("unbounded reply") << QByteArray("=9 10Habcdefghij\n") << QByteArrayList{"=9 10Habcdefghij"};
    // The bound belongs to replies. An error reply to reference 7 and an asynchronous message pass
    // unchanged, even though the message has a string of 10 bytes and a 7 among its parameters.
    QTest::newRow("error reply and message")
        << QByteArray("%7 9 0\n:3 12 0 7 10Habcdefghij\n") << QByteArrayList{"%7 9 0", ":3 12 0 7 10Habcdefghij"};
}

void TestWire::framerCutsStrings()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, messages);
    auto run = [&](qsizetype chunk) {
        Framer f;
        // The framer asks for the bound by reference number; a negative answer means that strings
        // are left whole.
        f.setStringLimit([](quint32 ref) -> qint64 { return ref == 7 ? 4 : ref == 8 ? 0 : -1; });
        QByteArrayList out;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            if (!f.feed(stream.mid(at, chunk)))
                return QByteArrayList{"<framing error>"};
            QByteArray m;
            while (f.next(m))
                out << m;
        }
        return out;
    };
    // Small pieces split the length, the cut position and the dropped bytes in different places,
    // and the last size feeds the stream at once.
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(4096), stream.size()})
        QCOMPARE(run(chunk), messages);
}

// A body of 15 MB for a request of a million characters, in socket-sized chunks: the
// message handed out holds the million, and no framing error although the reply is close
// to the bound.
void TestWire::framerCutsLongBody()
{
    QByteArray body(15 * 1000 * 1000, 'x');
    // Puts varying letters into the body, so bytes taken from a wrong position would not compare
    // equal.
    for (qsizetype i = 0; i < body.size(); i += 1001)
        body[i] = char('a' + i % 26);
    const QByteArray stream = "=3 " + QByteArray::number(body.size()) + "H" + body + "\n=4\n";
    Framer f;
    f.setStringLimit([](quint32 ref) -> qint64 { return ref == 3 ? 1000000 : -1; });
    QByteArrayList out;
    QByteArray m;
    // The cut happens while the string arrives over many feeds, and the short reply =4 behind it
    // shows that the end was found correctly.
    for (qsizetype at = 0; at < stream.size(); at += 65536) {
        QVERIFY(f.feed(stream.mid(at, 65536)));
        while (f.next(m))
            out << m;
    }
    QCOMPARE(out.size(), 2);
    QVERIFY(out[0] == "=3 1000000H" + body.left(1000000));
    QCOMPARE(out[1], QByteArray("=4"));
    // reset() keeps the bound.
    f.reset();
    QVERIFY(f.feed("=3 1000001H" + body.left(1000001) + "\n"));
    QVERIFY(f.next(m));
    // The prefix =3 1000000H has 11 bytes, followed by the million kept; the one byte above the
    // bound is gone.
    QCOMPARE(m.size(), qsizetype(1000000 + 11));
}

void TestWire::replyStringLimit_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<qint64>("limit");
    // The limit is last minus first plus 1, both positions being included: 999999 - 0 + 1 is a
    // million, and 32766 - 5 + 1 is 32762 in the next row.
    QTest::newRow("a million") << 25 << QByteArray("100 0 999999") << qint64(1000000);
    QTest::newRow("from an offset") << 25 << QByteArray("100 5 32766") << qint64(32762);
    QTest::newRow("one character") << 25 << QByteArray("7 3 3") << qint64(1);
    // 3 - 9 + 1 is negative, and the result is 0 and not -1, because -1 means no bound at all.
    QTest::newRow("end before start") << 25 << QByteArray("7 9 3") << qint64(0);
    QTest::newRow("other request") << 26 << QByteArray("100") << qint64(-1);
}

void TestWire::replyStringLimit()
{
    QFETCH(int, request);
    QFETCH(QByteArray, arguments);
    QFETCH(qint64, limit);
    // The qualified name is needed, since inside the class the plain name means this test method.
    QCOMPARE(Tervax::Wire::replyStringLimit(request, arguments), limit);
}

void TestWire::envelope_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("ref");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("asyncNo");
    QTest::addColumn<QByteArray>("data");

    // The reference is split off and the rest stays unparsed in data, because its schema depends
    // on the request.
    QTest::newRow("reply") << QByteArray("=12 20102 1 2 3 4 0") << true << int(Envelope::Reply)
                           << 12u << 0 << 0 << -1 << QByteArray("20102 1 2 3 4 0");
    // The largest 32-bit reference. A reply may end directly after it, and data is then empty.
    QTest::newRow("empty reply") << QByteArray("=4294967295") << true << int(Envelope::Reply)
                                 << 4294967295u << 0 << 0 << -1 << QByteArray();
    QTest::newRow("error") << QByteArray("%7 14 2") << true << int(Envelope::ErrorReply) << 7u
                           << 14 << 2 << -1 << QByteArray();
    // The first number is the parameter count and the second the message number, here 12. The
    // reference stays 0, since no request belongs to the message.
    QTest::newRow("async") << QByteArray(":3 12 0 5 9Hhello all") << true << int(Envelope::Async)
                           << 0u << 0 << 0 << 12 << QByteArray("0 5 9Hhello all");
    QTest::newRow("async no params") << QByteArray(":0 7") << true << int(Envelope::Async) << 0u
                                     << 0 << 0 << 7 << QByteArray();
    // The entire line is kept as data, including the percent signs.
    QTest::newRow("protocol error") << QByteArray("%% LysKOM protocol error.") << true
                                    << int(Envelope::ProtocolError) << 0u << 0 << 0 << -1
                                    << QByteArray("%% LysKOM protocol error.");
    QTest::newRow("insane token") << QByteArray("%%Insane token length.") << true
                                  << int(Envelope::ProtocolError) << 0u << 0 << 0 << -1
                                  << QByteArray("%%Insane token length.");
    const int bad = int(Envelope::ProtocolError);
    // Among these are a reference one above 32 bits, a letter directly after a number, and error
    // replies with one number too few or too many. The columns after ok are not read for these
    // rows.
    for (const char *m : {"", "=", "=x", "=12x 1", "=4294967296 1", "%7 14", "%7 14 2 3", "%x",
                          ":3", ":3x12", "LysKOM", "12 1", "%7 14 x"})
        QTest::newRow(m) << QByteArray(m) << false << bad << 0u << 0 << 0 << -1 << QByteArray();
}

void TestWire::envelope()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, ok);
    Envelope env;
    QCOMPARE(parseEnvelope(message, env), ok);
    // A refused message leaves nothing in the envelope to rely on, so the fields are not compared.
    if (!ok)
        return;
    QFETCH(int, kind);
    QFETCH(uint, ref);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(int, asyncNo);
    QFETCH(QByteArray, data);
    QCOMPARE(int(env.kind), kind);
    QCOMPARE(env.ref, ref);
    QCOMPARE(env.errorCode, code);
    QCOMPARE(env.errorStatus, status);
    QCOMPARE(env.asyncNo, asyncNo);
    QCOMPARE(env.data, data);
}

void TestWire::errorReplyAndBuilder()
{
    const ILKCollectionPtr e = makeErrorReply(9, 999);
    QCOMPARE(e->GetCount(), 2);
    QCOMPARE(e->GetValue("error_no").toByteArray(), QByteArray("9"));
    QCOMPARE(e->GetValue("error_status").toByteArray(), QByteArray("999"));
    QCOMPARE(e->GetValue("error_no").toInt(), 9);
    QVERIFY(!e->GetValue("result").isValid());
    // A path that goes below a leaf finds nothing, and neither does an empty path.
    QVERIFY(!e->GetValue("error_no.x").isValid());
    QVERIFY(!e->GetValue("").isValid());
    QCOMPARE(e->IndexOf("error_status"), 1);
    QCOMPARE(e->IndexOf("nothing"), -1);
    QCOMPARE(e->GetItemName(0), QByteArray("error_no"));
    // Indexes outside the range give an empty name or an invalid value, so callers may probe
    // without checking first.
    QCOMPARE(e->GetItemName(2), QByteArray());
    QVERIFY(!e->GetItem(-1).isValid());

    // Local failures use the same error_no field as the server's codes and are told apart by a
    // negative number.
    QCOMPARE(makeLocalError(ConnectionLost)->GetValue("error_no").toByteArray(), QByteArray("-3"));

    // Builds a, n and b at the top, with x, m and z inside n and y inside m. endNode() closes the
    // innermost open node, so z lands in n after m is closed, and each beginNode() needs its
    // endNode().
    CollectionBuilder b;
    b.value("a", "1");
    b.beginNode("n");
    b.value("x", "2");
    b.beginNode("m");
    b.value("y", "3");
    b.endNode();
    b.value("z", "4");
    b.endNode();
    // A number is stored as its digits, so it reads back the same way as a value given as text.
    b.value("b", 5);
    const ILKCollectionPtr t = b.finish();
    QCOMPARE(t->GetCount(), 3);
    QCOMPARE(t->GetValue("n.m.y").toByteArray(), QByteArray("3"));
    QCOMPARE(t->GetValue("n.z").toByteArray(), QByteArray("4"));
    QCOMPARE(t->GetValue("b").toByteArray(), QByteArray("5"));
    QCOMPARE(t->GetNode("n")->GetCount(), 3);
    // Lists the direct items in order, with nodes as pointers: x, m and z, but not y, which lies
    // deeper.
    const QVariantList items = t->GetNode("n")->GetEnumerator();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].toByteArray(), QByteArray("2"));
    QCOMPARE(items[1].value<ILKCollectionPtr>()->GetValue("y").toByteArray(), QByteArray("3"));

    // Trees outlive the bytes they were decoded from.
    ILKCollectionPtr node;
    {
        QByteArray data = "11 7Hlyskomd 5H2.1.2";
        // The root is a temporary and is dropped here, so the node must keep alive by itself
        // whatever it needs. The input is then overwritten and destroyed before the leaf is read.
        node = decodeReply(75, data)->GetNode("result");
        data.fill('z');
    }
    QCOMPARE(node->GetValue("server_software").toByteArray(), QByteArray("lyskomd"));
}

void TestWire::checkArguments_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<bool>("ok");

    // The tag is made of the request and the arguments, so a failing row shows its input directly.
    auto ok = [](int r, const char *a) {
        QTest::addRow("%d ok: %s", r, a) << r << QByteArray(a) << true;
    };
    auto bad = [](int r, const char *a) {
        QTest::addRow("%d bad: %s", r, a) << r << QByteArray(a) << false;
    };
    // The program's argument texts.
    for (int r : {1, 23, 35, 36, 43, 75, 82})
        ok(r, "");
    ok(2, "6");
    ok(3, "6 12HRenamed conf");
    ok(4, "7HWaiting");
    ok(4, "0H");
    ok(5, "5Hactor 6Hgazonk");
    ok(8, "5 6Hgazonk 6Hsecret");
    ok(9, "5 6");
    // The conference type may have eight bits or four; six, nine or a digit other than 0 and 1 are
    // refused further down.
    ok(10, "8HTestconf 00001000");
    ok(10, "8HTestconf 0000");
    ok(11, "6");
    ok(14, "1 10 100 0");
    ok(14, "1 10 255 0");
    for (int r : {15, 16, 17, 18, 20, 31, 32, 33, 37, 38, 40, 57, 72})
        ok(r, "6 5");
    ok(21, "6 00001000");
    ok(25, "1 0 1000000");
    for (int r : {26, 29, 49, 50, 52, 70, 71, 73, 78, 84, 90, 91})
        ok(r, "1");
    ok(27, "6 3 { 1 2 3 }");
    // Extra blanks between tokens are accepted, here after the brace, and later at both ends of
    // the text.
    ok(27, "6 1 {  1 }");
    // An empty list is sent as 0 { }. The form 0 *, which replies use, is refused in arguments.
    ok(27, "6 0 { }");
    ok(28, "21HSubject one\nBody line 0 { }");
    // The count is the number of items, not of tokens: 0 6, 1 2, 2 1 and 15 3 make four.
    ok(28, "3Hab\n 4 { 0 6 1 2 2 1 15 3 }");
    ok(30, "1 6 15");
    ok(42, "255");
    ok(44, "0");
    ok(46, "5 0 30000 1");
    ok(48, "6 0 30000");
    ok(53, "0 9Hhello all");
    ok(62, "5 6Hgazonk 0");
    // The password contains a blank, which is data because its six bytes are counted.
    ok(62, "5 6Hgaz ok 1");
    ok(69, "6HOmbrel 4H0.45");
    ok(74, "2H.* 1 1");
    ok(76, "0H 1 1");
    ok(80, "11 { 5 7 8 9 11 12 13 14 15 16 17 }");
    ok(80, "8 { 5 7 8 9 11 12 13 0 }");
    ok(83, "1 0 0");
    // An aux-item to be created has a tag, flags, an inherit limit and data. Number, creator and
    // time, found in replies, are not sent.
    ok(86, "3Hab\n 2 { 0 6 2 1 } 2 { 15 00000000 0 23HOmbrel 0.45 (build 127) 1 00000000 1 "
           "35Htext/x-kom-basic;charset=iso-8859-1 }");
    ok(86, "0H 0 { } 0 { }");
    ok(89, "5Hactor 6Hgazonk 00000000 0 { }");
    ok(92, "1 0 { } 1 { 7 00000000 0 0H }");
    // The first list holds the numbers of aux-items to delete, the second the aux-items to add.
    ok(92, "1 1 { 4 } 0 { }");
    ok(92, "1 0 { }  1 { 28 00001000 0 1H6 }");
    ok(93, "6 0 { }  1 { 14 00000000 0 1H1 }");
    ok(99, "5 0 30000 1");
    ok(101, "6 0 30000");
    ok(103, "6 1 255");
    ok(34, "6 1 255");
    ok(2, "  6  ");
    // The largest 32-bit number fits a text number; the same value plus one is refused below.
    ok(90, "4294967295");
    ok(28, "0H 1 { 9 " T1 " }");

    bad(1, "1");
    bad(2, "");
    bad(2, "x");
    bad(2, "6 7");
    // 65536 is one more than 16 bits hold, the range of a conference number.
    bad(2, "65536");
    bad(2, "-1");
    // Blanks at the end pass, but a line feed outside a string would end the request early on the
    // wire.
    bad(2, "6\n");
    bad(9, "5");
    // 13 is one more than the name has. The rows after it give a name one byte short, no name, a
    // name without a length and one byte left over.
    bad(3, "6 13HRenamed conf");
    bad(3, "6 12HRenamed con");
    bad(3, "6");
    bad(3, "6 Renamed");
    bad(3, "6 12HRenamed confx");
    bad(4, "");
    bad(4, "H");
    bad(10, "8HTestconf 000010");
    bad(10, "8HTestconf 000010000");
    bad(10, "8HTestconf 00002000");
    // The priority must fit in 8 bits, so 255 passes above and 300 does not.
    bad(14, "1 10 300 0");
    bad(14, "1 10 100");
    bad(27, "6 3 { 1 2 }");
    bad(27, "6 2 { 1 2 3 }");
    bad(27, "6 0 *");
    bad(27, "6 { 1 }");
    bad(27, "6 2 { 1 2");
    // The count is far above the elements given and has to fail on the missing ones.
    bad(27, "6 2000000000 { 1 2 }");
    bad(28, "0H 1 { 11 6 }");
    bad(28, "0H 1 { 9 1 2 3 }");
    // The last argument is a truth value, so 0 and 1 are the values accepted.
    bad(62, "5 6Hgazonk 2");
    bad(62, "5 6Hgazonk");
    bad(62, "5 gazonk 0");
    bad(80, "2 { 5 x }");
    bad(86, "0H 0 { } 1 { 15 0000000 0 0H }");
    bad(86, "0H 0 { }");
    bad(90, "4294967296");
    bad(92, "1 0 { } 1 { 7 00000000 0 }");
    // Numbers without an argument schema are refused even with empty arguments, negative ones
    // included.
    bad(200, "");
    bad(-1, "");
    bad(6, "");
}

void TestWire::checkArguments()
{
    QFETCH(int, request);
    QFETCH(QByteArray, arguments);
    QFETCH(bool, ok);
    QString error;
    QCOMPARE(Wire::checkArguments(request, arguments, &error), ok);
    // The error text is empty exactly when the arguments are accepted, so callers may go by
    // either.
    QCOMPARE(error.isEmpty(), ok);
}

void TestWire::maskArguments_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QByteArray>("masked");

    QTest::newRow("login") << 62 << QByteArray("5 6Hgazonk 0") << QByteArray("5 <password> 0");
    // The password is gaz 1H2, seven bytes with a blank and an H in it. Stopping at the blank
    // would leave part of it readable. The double blank before it is kept, so the rest of the text
    // stays as it was sent.
    QTest::newRow("login, blanks in password")
        << 62 << QByteArray("5  7Hgaz 1H2 1") << QByteArray("5  <password> 1");
    QTest::newRow("set-passwd") << 8 << QByteArray("5 6Hgazonk 6Hsecret")
                                << QByteArray("5 <password> <password>");
    QTest::newRow("create-person-old") << 5 << QByteArray("5Hactor 6Hgazonk")
                                       << QByteArray("5Hactor <password>");
    QTest::newRow("create-person") << 89 << QByteArray("5Hactor 6Hgazonk 00000000 0 { }")
                                   << QByteArray("5Hactor <password> 00000000 0 { }");
    // The name is the six bytes 1 6Hab, which look like a length and a string. The password is
    // found by parsing up to its place among the arguments, not by searching for something
    // similar.
    QTest::newRow("name like a password") << 5 << QByteArray("6H1 6Hab 6Hgazonk")
                                          << QByteArray("6H1 6Hab <password>");
    // The length 7 takes the blank too, so the arguments no longer fit the request. Where the
    // password lies is then uncertain, and the entire text is replaced.
    QTest::newRow("malformed login") << 62 << QByteArray("5 7Hgazonk 0")
                                     << QByteArray("<password>");
    QTest::newRow("other request") << 53 << QByteArray("0 9Hhello all")
                                   << QByteArray("0 9Hhello all");
    // The string equals a password used elsewhere but is a name in request 3. Masking goes by the
    // request and the argument's place, not by content.
    QTest::newRow("change-name") << 3 << QByteArray("6 6Hgazonk") << QByteArray("6 6Hgazonk");
}

void TestWire::maskArguments()
{
    QFETCH(int, request);
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArray, masked);
    QCOMPARE(Wire::maskArguments(request, arguments), masked);
}

QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
