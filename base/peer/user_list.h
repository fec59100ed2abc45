#ifndef BASE_PEER_USER_LIST_H
#define BASE_PEER_USER_LIST_H

#include "base/peer/user_list_base.h"

namespace base {

// The in-memory user list the host builds from its settings and hands to its authenticators.
class UserList final : public UserListBase
{
public:
    UserList() = default;
    ~UserList() final = default;

    // Invalid users are refused silently, so incomplete records never reach authentication.
    void add(const User& user) final;
    User find(std::u16string_view username) const final;
    const ByteArray& seedKey() const final;
    void setSeedKey(const ByteArray& seed_key) final;
    std::vector<User> list() const final;

private:
    ByteArray seed_key_;
    std::vector<User> list_;
};

} // namespace base

#endif // BASE_PEER_USER_LIST_H
