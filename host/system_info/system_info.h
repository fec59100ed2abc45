#ifndef HOST_SYSTEM_INFO_SYSTEM_INFO_H
#define HOST_SYSTEM_INFO_SYSTEM_INFO_H

#include "base/memory/byte_array.h"

#include <filesystem>

namespace proto::system_info {
class SystemInfo;
class SystemInfoRequest;
} // namespace proto::system_info

namespace host {

// Fills |system_info| with the category that |request| names (an empty category is the summary),
// read from the computer this process runs on. Runs synchronously on the caller's thread; failures
// of single sources only leave fields or entries out. |root| is the folder the system's files are
// read under: "/" on a real host, a fixture tree in tests.
void createSystemInfo(const proto::system_info::SystemInfoRequest& request,
                      proto::system_info::SystemInfo* system_info,
                      const std::filesystem::path& root = "/");

// The serialized report for a serialized request; an empty array when the request does not parse.
base::ByteArray createSystemInfo(const base::ByteArray& request,
                                 const std::filesystem::path& root = "/");

} // namespace host

#endif // HOST_SYSTEM_INFO_SYSTEM_INFO_H
