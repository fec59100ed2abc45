// Adds or replaces one account in a host settings file, for the start script: the password comes
// on standard input so that it never shows in a process list.

#include "base/peer/user.h"
#include "base/peer/user_list.h"
#include "base/strings/unicode.h"
#include "host/host_settings.h"
#include "proto/common.pb.h"

#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "Usage: " << argv[0] << " <host settings file> <user name>  (password on stdin)\n";
        return 2;
    }

    const std::u16string name = base::utf16FromUtf8(argv[2]);
    if (!base::User::isValidUserName(name))
    {
        std::cerr << "Invalid user name: 1 to 64 letters, digits, '-', '.', '@' or '_'\n";
        return 1;
    }

    std::string password;
    if (!std::getline(std::cin, password) || password.empty())
    {
        std::cerr << "No password on standard input\n";
        return 1;
    }

    host::HostSettings settings{ std::filesystem::path(argv[1]) };
    std::unique_ptr<base::UserList> old_list = settings.userList();

    base::User user = base::User::create(name, base::utf16FromUtf8(password));
    if (!user.isValid())
    {
        std::cerr << "Could not create the account\n";
        return 1;
    }
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = base::User::ENABLED;

    // Keep the seed key and every other account; an account of the same name is replaced.
    base::UserList list;
    list.setSeedKey(old_list->seedKey());
    for (const base::User& other : old_list->list())
    {
        if (other.name != name)
            list.add(other);
    }
    list.add(user);
    settings.setUserList(list);

    if (!settings.writeFile())
    {
        std::cerr << "Could not write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
