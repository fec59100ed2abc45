#ifndef BASE_NET_FIREWALL_MANAGER_H
#define BASE_NET_FIREWALL_MANAGER_H

#include "base/net/firewall_rules.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace base {

// Adds and removes the firewall rules that belong to one program file. Used on one thread.
class FirewallManager
{
public:
    explicit FirewallManager(const std::filesystem::path& application_path);
    ~FirewallManager();

    FirewallManager(const FirewallManager&) = delete;
    FirewallManager& operator=(const FirewallManager&) = delete;

    bool isValid() const { return rules_ != nullptr; }

    // Replaces the program's rules of that name with one inbound allow rule for the TCP port.
    bool addTcpRule(std::u16string_view rule_name, std::u16string_view description, uint16_t port);
    // Removes every rule of the program with that name, compared without regard to case.
    void deleteRuleByName(std::u16string_view rule_name);
    // The rules whose program is this manager's.
    void allRules(std::vector<FirewallRule>* rules);

private:
    void deleteRule(const FirewallRule& rule);

    std::shared_ptr<FirewallRules> rules_;
    const std::filesystem::path application_path_;
};

} // namespace base

#endif // BASE_NET_FIREWALL_MANAGER_H
