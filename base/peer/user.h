#ifndef BASE_PEER_USER_H
#define BASE_PEER_USER_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// One account that may log in to a host. The password is held only as SRP salt and verifier.
class User
{
public:
    enum Flags : uint32_t
    {
        ENABLED = 1
    };

    // A new valid user of group "4096" with a fresh salt, or the empty user on failure. Sessions
    // and flags are 0; the caller sets them.
    static User create(std::u16string_view name, std::u16string_view password);

    // 1 to 64 characters, each a letter, a digit or one of "-", ".", "@", "_".
    static bool isValidUserName(std::u16string_view name);

    bool isValid() const;

    int64_t entry_id = 0;
    std::u16string name;
    std::string group;
    ByteArray salt;
    ByteArray verifier;
    uint32_t sessions = 0;
    uint32_t flags = 0;
};

} // namespace base

#endif // BASE_PEER_USER_H
