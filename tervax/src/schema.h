// The Protocol A types of the requests and asynchronous messages the library speaks: the
// argument grammar and the reply type of each request, and the parameters of each message.
// Field names are the protocol's names with '-' turned into '_'.
#pragma once

#include <cstdint>

namespace Tervax::Schema {

enum class Kind : std::uint8_t {
    Int8,
    Int16,
    Int32,
    Bool,
    Hollerith,
    Bits,         // fields: the bit names; altBits: a second accepted length in arguments
    Struct,       // fields in order
    Array,        // element
    MiscInfo,     // one Misc-Info selection, named by its tail
    MappingBlock, // Local-To-Global-Block selection, named by its tail
};

struct Type;

struct Field {
    const char *name;
    std::uint8_t nameLength;
    const Type *type;
};

struct Type {
    Kind kind;
    std::uint8_t count = 0; // fields
    const Field *fields = nullptr;
    const Type *element = nullptr;
    std::uint8_t altBits = 0;
};

struct Request {
    int number = -1;
    const Type *arguments = nullptr; // a Struct; count 0 for none
    const Type *reply = nullptr;     // nullptr: the empty reply "( )"
};

struct Event {
    int number = -1;
    const Type *parameters = nullptr; // a Struct, its fields at the top level of the event
};

// Null when the library does not know the request or message.
const Request *request(int number);
const Event *event(int number);

// The types of the selections' tails.
const Type *timeType();
const Type *textNoType();
const Type *textNumberPairArray();
const Type *textListType();

} // namespace Tervax::Schema
