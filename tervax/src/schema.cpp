/*
 * Describes the wire layout of requests, replies and asynchronous messages as constant data. A
 * Request or Event row points to a Type, a struct Type points to its Field array, and those fields
 * point to further Types, so a codec can walk the tree from a message number down to its plain
 * values. request() and event() find the row through arrays indexed by number. The tables are
 * constant expressions with static storage, so the pointers handed out stay valid and reading them
 * needs no lock. Nodes are linked by address, so a type has to be declared above its first use.
 */
#include "schema.h"

#include <array>

namespace Tervax::Schema {
namespace {

// N is deduced from the literal and counts the terminating null, so N - 1 is the text length:
// "name" is a char[5] and gives 4. The length is kept in one byte, so a name may have at most 255
// characters; the explicit cast would cut a larger value without a diagnostic.
template <std::size_t N>
constexpr Field F(const char (&name)[N], const Type *type)
{
    return Field{name, std::uint8_t(N - 1), type};
}

// The Type keeps a pointer to the array, not a copy, so the array must have static storage. Its
// order is the order of the fields on the wire, and its size becomes the one-byte count; adding a
// field to the array needs no other change here.
template <std::size_t N>
constexpr Type structOf(const Field (&fields)[N])
{
    return Type{Kind::Struct, std::uint8_t(N), fields, nullptr, 0};
}

// The count is the number of bits, taken from the number of names, so unused bits need a name too
// or the bit string would get shorter. A bit has no type of its own, hence the null type in its
// Field. An `alt` of 0 means there is no second length.
template <std::size_t N>
constexpr Type bitsOf(const Field (&bits)[N], std::uint8_t alt = 0)
{
    return Type{Kind::Bits, std::uint8_t(N), bits, nullptr, alt};
}

// An array Type knows its element but not its length: count stays 0, since the number of elements
// belongs to the value and not to the type.
constexpr Type arrayOf(const Type *element)
{
    return Type{Kind::Array, 0, nullptr, element, 0};
}

// For the plain kinds the kind says everything; count, pointers and altBits keep their defaults of
// zero and null.
constexpr Type Int8{Kind::Int8};
constexpr Type Int16{Kind::Int16};
constexpr Type Int32{Kind::Int32};
constexpr Type Bool{Kind::Bool};
constexpr Type Holl{Kind::Hollerith};
// These two are selections whose layout depends on a tag in the data, so no field list can
// describe them. A codec has to handle the kind itself and can get tail types from the accessors
// at the end.
constexpr Type Misc{Kind::MiscInfo};
constexpr Type Block{Kind::MappingBlock};

// Number types.
constexpr const Type *ConfNo = &Int16;
// These names are already pointers, so they go into F() without the & that Int32 or Time needs.
// Several are equal: a person number and a conference number both point to Int16, so the pointer
// can't tell which of them a field holds. Pointing one at another type changes the width of each
// field declared with it.
constexpr const Type *PersNo = &Int16;
constexpr const Type *TextNo = &Int32;
constexpr const Type *LocalNo = &Int32;
constexpr const Type *SessionNo = &Int32;
constexpr const Type *AuxNo = &Int32;
constexpr const Type *GarbNice = &Int32;

// Eight integers followed by a Bool; isdst is the one field here that isn't a number.
constexpr Field TimeFields[] = {
    F("seconds", &Int32), F("minutes", &Int32), F("hours", &Int32),
    F("mday", &Int32),    F("month", &Int32),   F("year", &Int32),
    F("wday", &Int32),    F("yday", &Int32),    F("isdst", &Bool),
};
constexpr Type Time = structOf(TimeFields);

// The reserved entries keep the bit string at eight bits. The digit in a reserved name is not its
// position: reserved2 is at index 5 here, but at index 4 in MembershipTypeBits.
constexpr Field AuxFlagBits[] = {
    F("deleted", nullptr),   F("inherit", nullptr),   F("secret", nullptr),
    F("hide_creator", nullptr), F("dont_garb", nullptr), F("reserved2", nullptr),
    F("reserved3", nullptr), F("reserved4", nullptr),
};
constexpr Type AuxItemFlags = bitsOf(AuxFlagBits);

constexpr Field AuxItemFields[] = {
    F("aux_no", AuxNo),         F("tag", &Int32),           F("creator", PersNo),
    F("created_at", &Time),     F("flags", &AuxItemFlags),  F("inherit_limit", &Int32),
    F("data", &Holl),
};
constexpr Type AuxItem = structOf(AuxItemFields);
constexpr Type AuxItemArray = arrayOf(&AuxItem);

// The form of an item sent in arguments. It lacks aux_no, creator and created_at, which
// AuxItemFields has, so the two types can't replace each other.
constexpr Field AuxItemInputFields[] = {
    F("tag", &Int32), F("flags", &AuxItemFlags), F("inherit_limit", &Int32), F("data", &Holl),
};
constexpr Type AuxItemInput = structOf(AuxItemInputFields);
constexpr Type AuxItemInputArray = arrayOf(&AuxItemInput);

constexpr Field ConfTypeBits[] = {
    F("rd_prot", nullptr), F("original", nullptr), F("secret", nullptr), F("letterbox", nullptr),
};
constexpr Type ConfType = bitsOf(ConfTypeBits);
// The first four names match ConfTypeBits in the same order, so indexes 0 to 3 mean the same in
// both forms. AnyConfType depends on this: it takes its names from this array and also accepts a
// length of 4. Changing the order or the start of either list would give the short form wrong
// names.
constexpr Field ExtConfTypeBits[] = {
    F("rd_prot", nullptr),         F("original", nullptr),      F("secret", nullptr),
    F("letterbox", nullptr),       F("allow_anonymous", nullptr), F("forbid_secret", nullptr),
    F("reserved2", nullptr),       F("reserved3", nullptr),
};
constexpr Type ExtConfType = bitsOf(ExtConfTypeBits);
// Arguments: Conf-Type or Extended-Conf-Type.
constexpr Type AnyConfType = bitsOf(ExtConfTypeBits, 4);

constexpr Field ConfZInfoFields[] = {
    F("name", &Holl), F("type", &ConfType), F("conf_no", ConfNo),
};
constexpr Type ConfZInfo = structOf(ConfZInfoFields);
constexpr Type ConfZInfoArray = arrayOf(&ConfZInfo);

constexpr Field ConferenceOldFields[] = {
    F("name", &Holl),           F("type", &ConfType),         F("creation_time", &Time),
    F("last_written", &Time),   F("creator", PersNo),         F("presentation", TextNo),
    F("supervisor", ConfNo),    F("permitted_submitters", ConfNo), F("super_conf", ConfNo),
    F("msg_of_day", TextNo),    F("nice", GarbNice),          F("no_of_members", &Int16),
    F("first_local_no", LocalNo), F("no_of_texts", &Int32),
};
constexpr Type ConferenceOld = structOf(ConferenceOldFields);

// Not just the old layout with more at the end: keep_commented sits between nice and
// no_of_members, and type has eight bits instead of four. Reading one layout with the other type
// would go wrong in the middle of the reply. Request 50 answers with ConferenceOld, request 91
// with this one.
constexpr Field ConferenceFields[] = {
    F("name", &Holl),           F("type", &ExtConfType),      F("creation_time", &Time),
    F("last_written", &Time),   F("creator", PersNo),         F("presentation", TextNo),
    F("supervisor", ConfNo),    F("permitted_submitters", ConfNo), F("super_conf", ConfNo),
    F("msg_of_day", TextNo),    F("nice", GarbNice),          F("keep_commented", GarbNice),
    F("no_of_members", &Int16), F("first_local_no", LocalNo), F("no_of_texts", &Int32),
    F("expire", GarbNice),      F("aux_items", &AuxItemArray),
};
constexpr Type Conference = structOf(ConferenceFields);

constexpr Field UConferenceFields[] = {
    F("name", &Holl), F("type", &ExtConfType), F("highest_local_no", LocalNo), F("nice", GarbNice),
};
constexpr Type UConference = structOf(UConferenceFields);

constexpr Field InfoOldFields[] = {
    F("version", &Int32),      F("conf_pres_conf", ConfNo), F("pers_pres_conf", ConfNo),
    F("motd_conf", ConfNo),    F("kom_news_conf", ConfNo),  F("motd_of_lyskom", TextNo),
};
constexpr Type InfoOld = structOf(InfoOldFields);

constexpr Field VersionInfoFields[] = {
    F("protocol_version", &Int32), F("server_software", &Holl), F("software_version", &Holl),
};
constexpr Type VersionInfo = structOf(VersionInfoFields);

// Sixteen bits. The number in a flg name counts positions from one, so flg7 is at index 6;
// PersonalFlagNames counts the same way, with flg2 at index 1.
constexpr Field PrivBitNames[] = {
    F("wheel", nullptr),  F("admin", nullptr),  F("statistic", nullptr), F("create_pers", nullptr),
    F("create_conf", nullptr), F("change_name", nullptr), F("flg7", nullptr), F("flg8", nullptr),
    F("flg9", nullptr),   F("flg10", nullptr),  F("flg11", nullptr), F("flg12", nullptr),
    F("flg13", nullptr),  F("flg14", nullptr),  F("flg15", nullptr), F("flg16", nullptr),
};
constexpr Type PrivBits = bitsOf(PrivBitNames);
constexpr Field PersonalFlagNames[] = {
    F("unread_is_secret", nullptr), F("flg2", nullptr), F("flg3", nullptr), F("flg4", nullptr),
    F("flg5", nullptr), F("flg6", nullptr), F("flg7", nullptr), F("flg8", nullptr),
};
constexpr Type PersonalFlags = bitsOf(PersonalFlagNames);

// The counters differ in width: created_persons, created_confs, no_of_marks and no_of_confs are
// 16-bit, the other counts 32-bit.
constexpr Field PersonFields[] = {
    F("username", &Holl),          F("privileges", &PrivBits),       F("flags", &PersonalFlags),
    F("last_login", &Time),        F("user_area", TextNo),           F("total_time_present", &Int32),
    F("sessions", &Int32),         F("created_lines", &Int32),       F("created_bytes", &Int32),
    F("read_texts", &Int32),       F("no_of_text_fetches", &Int32),  F("created_persons", &Int16),
    F("created_confs", &Int16),    F("first_created_local_no", &Int32),
    F("no_of_created_texts", &Int32), F("no_of_marks", &Int16),      F("no_of_confs", &Int16),
};
constexpr Type Person = structOf(PersonFields);

constexpr Field MembershipTypeBits[] = {
    F("invitation", nullptr), F("passive", nullptr), F("secret", nullptr),
    F("passive_message_invert", nullptr), F("reserved2", nullptr), F("reserved3", nullptr),
    F("reserved4", nullptr), F("reserved5", nullptr),
};
constexpr Type MembershipType = bitsOf(MembershipTypeBits);

constexpr Type LocalNoArray = arrayOf(LocalNo);

constexpr Field MembershipOldFields[] = {
    F("last_time_read", &Time), F("conference", ConfNo), F("priority", &Int8),
    F("last_text_read", LocalNo), F("read_texts", &LocalNoArray),
};
constexpr Type MembershipOld = structOf(MembershipOldFields);
constexpr Type MembershipOldArray = arrayOf(&MembershipOld);

// The five fields of MembershipOldFields appear here in the same order, but position comes before
// them and added_by, added_at and type after. With the old type, position would be taken for the
// start of last_time_read. Requests 9 and 46 use the old layout, request 99 this one.
constexpr Field Membership10Fields[] = {
    F("position", &Int32),      F("last_time_read", &Time),   F("conference", ConfNo),
    F("priority", &Int8),       F("last_text_read", LocalNo), F("read_texts", &LocalNoArray),
    F("added_by", PersNo),      F("added_at", &Time),         F("type", &MembershipType),
};
constexpr Type Membership10 = structOf(Membership10Fields);
constexpr Type Membership10Array = arrayOf(&Membership10);

constexpr Field MemberFields[] = {
    F("member", PersNo), F("added_by", PersNo), F("added_at", &Time), F("type", &MembershipType),
};
constexpr Type Member = structOf(MemberFields);
constexpr Type MemberArray = arrayOf(&Member);

constexpr Type PersNoArray = arrayOf(PersNo);
constexpr Type ConfNoArray = arrayOf(ConfNo);
constexpr Type TextNoArray = arrayOf(TextNo);
constexpr Type AuxNoArray = arrayOf(AuxNo);
constexpr Type Int32Array = arrayOf(&Int32);

constexpr Field MarkFields[] = {F("text_no", TextNo), F("type", &Int8)};
constexpr Type Mark = structOf(MarkFields);
constexpr Type MarkArray = arrayOf(&Mark);

// Shared by both directions: it is an argument of requests 28 and 86 and a field of both text
// status types, so a change here affects writing as well as reading.
constexpr Type MiscInfoArray = arrayOf(&Misc);

constexpr Field TextStatOldFields[] = {
    F("creation_time", &Time), F("author", PersNo),     F("no_of_lines", &Int32),
    F("no_of_chars", &Int32),  F("no_of_marks", &Int16), F("misc_info", &MiscInfoArray),
};
constexpr Type TextStatOld = structOf(TextStatOldFields);
// The old layout plus aux_items at the end. Requests 26 and 90 and events 0 and 14 pair up as old
// and new; a reader given the old type for a new value would leave the item array unread.
constexpr Field TextStatFields[] = {
    F("creation_time", &Time), F("author", PersNo),      F("no_of_lines", &Int32),
    F("no_of_chars", &Int32),  F("no_of_marks", &Int16), F("misc_info", &MiscInfoArray),
    F("aux_items", &AuxItemArray),
};
constexpr Type TextStat = structOf(TextStatFields);

// Here the digits of the reserved names count from zero: reserved3 is at index 3.
constexpr Field SessionFlagBits[] = {
    F("invisible", nullptr), F("user_active_used", nullptr), F("user_absent", nullptr),
    F("reserved3", nullptr), F("reserved4", nullptr), F("reserved5", nullptr),
    F("reserved6", nullptr), F("reserved7", nullptr),
};
constexpr Type SessionFlags = bitsOf(SessionFlagBits);

constexpr Field DynamicSessionInfoFields[] = {
    F("session", SessionNo), F("person", PersNo), F("working_conference", ConfNo),
    F("idle_time", &Int32),  F("flags", &SessionFlags), F("what_am_i_doing", &Holl),
};
constexpr Type DynamicSessionInfo = structOf(DynamicSessionInfoFields);
constexpr Type DynamicSessionInfoArray = arrayOf(&DynamicSessionInfo);

constexpr Field StaticSessionInfoFields[] = {
    F("username", &Holl), F("hostname", &Holl), F("ident_user", &Holl),
    F("connection_time", &Time),
};
constexpr Type StaticSessionInfo = structOf(StaticSessionInfoFields);

// Similar to DynamicSessionInfoFields but in another order: person comes first here, session
// there. This one is carried by event 6, the other by the reply to request 83.
constexpr Field WhoInfoFields[] = {
    F("person", PersNo), F("working_conference", ConfNo), F("session", SessionNo),
    F("what_am_i_doing", &Holl), F("username", &Holl),
};
constexpr Type WhoInfo = structOf(WhoInfoFields);

// Serves twice: as the reply type of request 34 and, through textListType(), as a tail type for
// the selections.
constexpr Field TextListFields[] = {F("first_local_no", LocalNo), F("texts", &TextNoArray)};
constexpr Type TextList = structOf(TextListFields);
constexpr Field TextNumberPairFields[] = {F("local_number", LocalNo), F("global_number", TextNo)};
constexpr Type TextNumberPair = structOf(TextNumberPairFields);
constexpr Type TextNumberPairArray = arrayOf(&TextNumberPair);
// The range and the more_texts_exists flag come before the block, whose form is decided by its own
// tag and not by these fields.
constexpr Field TextMappingFields[] = {
    F("range_begin", LocalNo), F("range_end", LocalNo), F("more_texts_exists", &Bool),
    F("block", &Block),
};
constexpr Type TextMapping = structOf(TextMappingFields);

// Argument lists.
constexpr Type NoArgs{Kind::Struct};
// Defines the field array and the struct Type over it in one step: ARGS(AConf, F("conf_no",
// ConfNo)) yields AConfFields and AConf with a count of 1. C++ has no empty arrays, so a list
// without fields can't be made this way; NoArgs is therefore written out as a bare Struct with
// count 0.
#define ARGS(name, ...)                                  \
    constexpr Field name##Fields[] = {__VA_ARGS__};      \
    constexpr Type name = structOf(name##Fields)

// One list may serve several requests with the same shape, and its field names are then shared
// too: AConfConf calls its second field admin for both 18 and 20. Before changing a list for one
// request, look for its other rows in the Requests table, or give that request a list of its own.
ARGS(AConf, F("conf_no", ConfNo));
ARGS(APers, F("pers_no", PersNo));
ARGS(AText, F("text_no", TextNo));
ARGS(ASession, F("session", SessionNo));
ARGS(AInt8, F("level", &Int8));
ARGS(AHoll, F("what_am_i_doing", &Holl));
ARGS(AConfHoll, F("conference", ConfNo), F("new_name", &Holl));
ARGS(AHollHoll, F("name", &Holl), F("passwd", &Holl));
ARGS(ASetPasswd, F("person", PersNo), F("old_pwd", &Holl), F("new_pwd", &Holl));
ARGS(APersConf, F("person", PersNo), F("conference", ConfNo));
ARGS(AConfPers, F("conf_no", ConfNo), F("pers_no", PersNo));
ARGS(AConfConf, F("conf_no", ConfNo), F("admin", ConfNo));
ARGS(AConfText, F("conf_no", ConfNo), F("text_no", TextNo));
ARGS(ATextText, F("text_no", TextNo), F("comment_to", TextNo));
ARGS(ATextConf, F("text_no", TextNo), F("conf_no", ConfNo));
ARGS(APersText, F("pers_no", PersNo), F("user_area", TextNo));
// The type argument may have four or eight bits, here and in ASetConfType, whereas the types used
// in replies have one fixed length.
ARGS(ACreateConfOld, F("name", &Holl), F("type", &AnyConfType));
ARGS(ASetConfType, F("conf_no", ConfNo), F("type", &AnyConfType));
ARGS(AAddMemberOld, F("conf_no", ConfNo), F("pers_no", PersNo), F("priority", &Int8),
     F("where", &Int16));
ARGS(AGetText, F("text", TextNo), F("start_char", &Int32), F("end_char", &Int32));
// Despite its singular name, text is an array, and it holds local numbers of the conference, not
// global text numbers.
ARGS(AMarkAsRead, F("conference", ConfNo), F("text", &LocalNoArray));
ARGS(ACreateTextOld, F("text", &Holl), F("misc_info", &MiscInfoArray));
ARGS(AAddRecipient, F("text_no", TextNo), F("conf_no", ConfNo), F("recpt_type", &Int32));
ARGS(ASetUnread, F("conf_no", ConfNo), F("no_of_unread", &Int32));
ARGS(AGetMembership, F("person", PersNo), F("first", &Int16), F("no_of_confs", &Int16),
     F("want_read_texts", &Bool));
ARGS(AGetMembers, F("conf", ConfNo), F("first", &Int16), F("no_of_members", &Int16));
ARGS(ASendMessage, F("recipient", ConfNo), F("message", &Holl));
ARGS(ALogin, F("person", PersNo), F("passwd", &Holl), F("invisible", &Bool));
ARGS(AClientVersion, F("client_name", &Holl), F("client_version", &Holl));
ARGS(AMarkText, F("text", TextNo), F("mark_type", &Int8));
ARGS(ALookup, F("name", &Holl), F("want_pers", &Bool), F("want_confs", &Bool));
ARGS(AAcceptAsync, F("request_list", &Int32Array));
ARGS(AWhoIsOn, F("want_visible", &Bool), F("want_invisible", &Bool), F("active_last", &Int32));
ARGS(ACreateText, F("text", &Holl), F("misc_info", &MiscInfoArray),
     F("aux_items", &AuxItemInputArray));
// Items to delete are named by number alone, while items to add are given in the input form. There
// is no optional kind, so both arrays belong to the argument list even when one has no elements.
ARGS(AModifyInfo, F("text", TextNo), F("delete", &AuxNoArray), F("add", &AuxItemInputArray));
ARGS(AModifyConfInfo, F("conf", ConfNo), F("delete", &AuxNoArray), F("add", &AuxItemInputArray));
ARGS(ACreatePerson, F("name", &Holl), F("passwd", &Holl), F("flags", &PersonalFlags),
     F("aux_items", &AuxItemInputArray));
// Used by requests 34 and 103, which take the same arguments but have different reply types.
ARGS(ALocalToGlobal, F("conf_no", ConfNo), F("first_local_no", LocalNo),
     F("no_of_existing_texts", &Int32));

// Event parameter lists.
ARGS(EText, F("text_no", TextNo), F("text_stat", &TextStat));
ARGS(ETextOld, F("text_no", TextNo), F("text_stat", &TextStatOld));
ARGS(ENewName, F("conf_no", ConfNo), F("old_name", &Holl), F("new_name", &Holl));
// The single parameter is itself a struct, so the person is found one level down, inside info. In
// ELogin the fields lie directly at the top level.
ARGS(EIAmOn, F("info", &WhoInfo));
ARGS(ELeaveConf, F("conf_no", ConfNo));
ARGS(ELogin, F("pers_no", PersNo), F("session_no", SessionNo));
ARGS(ESendMessage, F("recipient", ConfNo), F("sender", PersNo), F("message", &Holl));
ARGS(ERecipient, F("text_no", TextNo), F("conf_no", ConfNo), F("type", &Int32));
ARGS(EMembership, F("pers_no", PersNo), F("conf_no", ConfNo));
ARGS(EUserArea, F("pers_no", PersNo), F("old_user_area", TextNo), F("new_user_area", TextNo));
ARGS(EPresentation, F("conf_no", ConfNo), F("old_presentation", TextNo),
     F("new_presentation", TextNo));
ARGS(EMotd, F("conf_no", ConfNo), F("old_motd", TextNo), F("new_motd", TextNo));
// Both arrays hold complete items, unlike the delete argument of AModifyInfo, which holds bare
// numbers.
ARGS(EAuxChanged, F("text_no", TextNo), F("deleted", &AuxItemArray), F("added", &AuxItemArray));
#undef ARGS

// A copy of Int32 with an address of its own, so the pointer from textNoType() differs from the
// TextNo used in fields. Compare the kind, not the pointer.
constexpr Type TextNoValue = Int32;

// Each row holds a number, an argument list and a reply type. Row {5, &AHollHoll, PersNo} takes
// two strings and answers with one 16-bit number. Gaps are allowed and the order of rows has no
// effect on the lookup, but a number must appear once, because a later duplicate would replace the
// earlier row in the index.
constexpr Request Requests[] = {
    {1, &NoArgs, nullptr},
    {2, &AConf, nullptr},
    {3, &AConfHoll, nullptr},
    {4, &AHoll, nullptr},
    {5, &AHollHoll, PersNo},
    {8, &ASetPasswd, nullptr},
    {9, &APersConf, &MembershipOld},
    {10, &ACreateConfOld, ConfNo},
    {11, &AConf, nullptr},
    {14, &AAddMemberOld, nullptr},
    {15, &AConfPers, nullptr},
    {16, &AConfText, nullptr},
    {17, &AConfText, nullptr},
    {18, &AConfConf, nullptr},
    {20, &AConfConf, nullptr},
    {21, &ASetConfType, nullptr},
    {23, &NoArgs, &MarkArray},
    {25, &AGetText, &Holl},
    {26, &AText, &TextStatOld},
    {27, &AMarkAsRead, nullptr},
    {28, &ACreateTextOld, TextNo},
    {29, &AText, nullptr},
    {30, &AAddRecipient, nullptr},
    {31, &ATextConf, nullptr},
    {32, &ATextText, nullptr},
    {33, &ATextText, nullptr},
    {34, &ALocalToGlobal, &TextList},
    {35, &NoArgs, &Time},
    {36, &NoArgs, &InfoOld},
    {37, &ATextText, nullptr},
    {38, &ATextText, nullptr},
    {40, &ASetUnread, nullptr},
    {42, &AInt8, nullptr},
    {43, &NoArgs, nullptr},
    {44, &AInt8, nullptr},
    {46, &AGetMembership, &MembershipOldArray},
    {48, &AGetMembers, &PersNoArray},
    {49, &APers, &Person},
    {50, &AConf, &ConferenceOld},
    {52, &APers, &ConfNoArray},
    {53, &ASendMessage, nullptr},
    {57, &APersText, nullptr},
    {62, &ALogin, nullptr},
    {69, &AClientVersion, nullptr},
    {70, &ASession, &Holl},
    {71, &ASession, &Holl},
    {72, &AMarkText, nullptr},
    {73, &AText, nullptr},
    {74, &ALookup, &ConfZInfoArray},
    {75, &NoArgs, &VersionInfo},
    {76, &ALookup, &ConfZInfoArray},
    {78, &AConf, &UConference},
    {80, &AAcceptAsync, nullptr},
    {82, &NoArgs, nullptr},
    {83, &AWhoIsOn, &DynamicSessionInfoArray},
    {84, &ASession, &StaticSessionInfo},
    {86, &ACreateText, TextNo},
    {89, &ACreatePerson, PersNo},
    {90, &AText, &TextStat},
    {91, &AConf, &Conference},
    {92, &AModifyInfo, nullptr},
    {93, &AModifyConfInfo, nullptr},
    {99, &AGetMembership, &Membership10Array},
    {101, &AGetMembers, &MemberArray},
    {103, &ALocalToGlobal, &TextMapping},
};

// Marks a message that is known but has no parameters, such as 7 or 11. That differs from a null
// result of event(), which means the number isn't in the table.
constexpr Type NoParams{Kind::Struct};

// Messages of the same shape share a parameter list, for example 9 and 13, or 16 and 17, so the
// number is needed to tell them apart.
constexpr Event Events[] = {
    {0, &ETextOld},      {5, &ENewName},      {6, &EIAmOn},       {7, &NoParams},
    {8, &ELeaveConf},    {9, &ELogin},        {11, &NoParams},    {12, &ESendMessage},
    {13, &ELogin},       {14, &EText},        {15, &EText},       {16, &ERecipient},
    {17, &ERecipient},   {18, &EMembership},  {19, &EUserArea},   {20, &EPresentation},
    {21, &EMotd},        {22, &EAuxChanged},
};

// Exclusive upper limit for numbers in both tables; the highest now are request 103 and event 22.
// A row numbered 128 or more would index outside the array during constant evaluation, which stops
// the build, so raise this first.
constexpr int TableSize = 128;

template <typename T, std::size_t N>
constexpr std::array<const T *, TableSize> indexOf(const T (&items)[N])
{
    // The empty braces set each slot to null, which is what marks a number without a row.
    std::array<const T *, TableSize> table{};
    // The loop variable must be a reference: the index stores its address, and the address of a
    // copy would dangle after the pass. The array parameter is a reference for the same reason, so
    // slot 103 points to the row in the static table.
    for (const T &item : items)
        table[std::size_t(item.number)] = &item;
    return table;
}

// Both are computed at compile time, so lookups work even from constructors that run before
// main().
constexpr auto RequestIndex = indexOf(Requests);
constexpr auto EventIndex = indexOf(Events);

} // namespace

const Request *request(int number)
{
    // The range is tested before the cast, since -1 as a size_t would become a huge index. Null
    // comes back in two cases: request(200) is out of range, and request(6) is in range but has an
    // empty slot.
    return number >= 0 && number < TableSize ? RequestIndex[std::size_t(number)] : nullptr;
}

const Event *event(int number)
{
    // Same two null cases as in request(): event(1) finds an empty slot, event(128) is past the
    // end. Callers have to check before using the row.
    return number >= 0 && number < TableSize ? EventIndex[std::size_t(number)] : nullptr;
}

// These functions give other source files access to types that have internal linkage here. The
// result is the same Time object that the struct fields point to, owned by this table.
const Type *timeType() { return &Time; }
const Type *textNoType() { return &TextNoValue; }
const Type *textNumberPairArray() { return &TextNumberPairArray; }
const Type *textListType() { return &TextList; }

} // namespace Tervax::Schema
