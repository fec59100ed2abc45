#ifndef PROTO_SERIALIZATION_H
#define PROTO_SERIALIZATION_H

#include "base/memory/byte_array.h"

#include <cstddef>
#include <cstdint>

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace base {

// The message in its wire form, in a buffer of exactly its serialized size.
// A message whose fields are all default gives an empty array, which no
// channel accepts: a message that is sent needs at least one field set.
ByteArray serialize(const google::protobuf::MessageLite& message);

// Clears |message| and parses |buffer| into it. An empty buffer gives the
// default message. False when the bytes are not a valid encoding of the
// class, a string field holds invalid UTF-8, or nesting is too deep.
bool parse(const uint8_t* data, size_t size, google::protobuf::MessageLite* message);
bool parse(const ByteArray& buffer, google::protobuf::MessageLite* message);

}  // namespace base

#endif  // PROTO_SERIALIZATION_H
