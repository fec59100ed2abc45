/*
 * Stores valid users in insertion order and finds them by a linear, case-insensitive scan, beside
 * a seed key it only holds.
 */
#include "base/peer/user_list.h"

#include "base/strings/string_util.h"

namespace base {

// Duplicate names are kept: after "Bob" and then "bob", find() returns the second for either
// spelling.
void UserList::add(const User& user)
{
    if (user.isValid())
        list_.push_back(user);
}

User UserList::find(std::u16string_view username) const
{
    // The whole list is scanned and the last match wins.
    const User* found = nullptr;
    for (const User& user : list_)
    {
        if (compareCaseInsensitive(username, user.name) == 0)
            found = &user;
    }
    return found ? *found : User();
}

const ByteArray& UserList::seedKey() const
{
    return seed_key_;
}

void UserList::setSeedKey(const ByteArray& seed_key)
{
    seed_key_ = seed_key;
}

std::vector<User> UserList::list() const
{
    return list_;
}

} // namespace base
