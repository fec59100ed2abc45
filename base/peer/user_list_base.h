#ifndef BASE_PEER_USER_LIST_BASE_H
#define BASE_PEER_USER_LIST_BASE_H

#include "base/peer/user.h"

#include <string_view>
#include <vector>

namespace base {

// The accounts of a host with the seed key of its decoy answers.
class UserListBase
{
public:
    virtual ~UserListBase() = default;

    virtual void add(const User& user) = 0;
    // The user of that name (case ignored), or the empty user.
    virtual User find(std::u16string_view username) const = 0;
    virtual const ByteArray& seedKey() const = 0;
    virtual void setSeedKey(const ByteArray& seed_key) = 0;
    virtual std::vector<User> list() const = 0;
};

} // namespace base

#endif // BASE_PEER_USER_LIST_BASE_H
