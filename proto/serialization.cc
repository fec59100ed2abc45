#include "proto/serialization.h"

#include <google/protobuf/message_lite.h>

#include <limits>

namespace base {

ByteArray serialize(const google::protobuf::MessageLite& message) {
  const size_t size = message.ByteSizeLong();
  if (!size)
    return ByteArray();

  // ByteSizeLong has cached the size of every present sub-message, so the
  // write is one pass into a buffer that is never resized.
  ByteArray buffer(size);
  message.SerializeWithCachedSizesToArray(buffer.data());
  return buffer;
}

bool parse(const uint8_t* data, size_t size, google::protobuf::MessageLite* message) {
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) {
    message->Clear();
    return false;
  }
  return message->ParseFromArray(data, static_cast<int>(size));
}

bool parse(const ByteArray& buffer, google::protobuf::MessageLite* message) {
  return parse(buffer.data(), buffer.size(), message);
}

}  // namespace base
