#ifndef BASE_NET_FIREWALL_RULES_H
#define BASE_NET_FIREWALL_RULES_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace base {

// One firewall rule as the firewall manager reads and writes it.
struct FirewallRule
{
    static constexpr int kProtocolTcp = 6;
    static constexpr int kDirectionIn = 1;
    static constexpr int kActionAllow = 1;
    static constexpr uint32_t kAllProfiles = 0x7FFFFFFF;

    uint64_t id = 0;  // Given by the collection; names the rule while its name changes.
    std::string name;
    std::string description;
    std::string application_name;
    int protocol = kProtocolTcp;
    int direction = kDirectionIn;
    bool enabled = true;
    std::string local_ports;
    uint32_t profiles = kAllProfiles;
    int action = kActionAllow;
};

// The rule collection of the computer's firewall. The process has one (current()): a store in
// memory that records every change (the default everywhere, so that tests and development runs
// never touch the machine's firewall), or the system's firewall for the installed service.
class FirewallRules
{
public:
    virtual ~FirewallRules() = default;

    // False with |error| when the collection cannot be read.
    virtual bool list(std::vector<FirewallRule>* rules, std::string* error) = 0;
    virtual bool add(const FirewallRule& rule, std::string* error) = 0;
    virtual bool setName(uint64_t id, const std::string& name, std::string* error) = 0;
    // Removes one rule with exactly this name; true also when none has it.
    virtual bool remove(const std::string& name, std::string* error) = 0;

    static std::shared_ptr<FirewallRules> current();
    // Null restores the recording store.
    static void setCurrent(std::shared_ptr<FirewallRules> rules);
};

// Rules kept in memory, with a log line for every change.
class RecordingFirewallRules final : public FirewallRules
{
public:
    bool list(std::vector<FirewallRule>* rules, std::string* error) override;
    bool add(const FirewallRule& rule, std::string* error) override;
    bool setName(uint64_t id, const std::string& name, std::string* error) override;
    bool remove(const std::string& name, std::string* error) override;

private:
    std::mutex lock_;
    std::vector<FirewallRule> rules_;
    uint64_t last_id_ = 0;
};

// The machine's firewall through ufw when ufw is active (each rule an allow rule for its port
// whose comment holds the rule's name and program); with no active firewall every request is only
// logged as "no firewall to configure". Only rules with such a comment are ever changed or
// deleted: an administrator's rules, even for the same port, are left alone. The tool is looked
// up in PATH.
class SystemFirewallRules final : public FirewallRules
{
public:
    bool list(std::vector<FirewallRule>* rules, std::string* error) override;
    bool add(const FirewallRule& rule, std::string* error) override;
    bool setName(uint64_t id, const std::string& name, std::string* error) override;
    bool remove(const std::string& name, std::string* error) override;

    // The comment ufw keeps for a rule, and back.
    static std::string commentFor(const FirewallRule& rule);
    static bool parseStatus(const std::string& status, std::vector<FirewallRule>* rules);

private:
    bool isActive();
    // Deletes every ufw rule that has exactly this comment when it is read, by the rule itself.
    bool removeOwn(const std::string& comment, std::string* error);
};

} // namespace base

#endif // BASE_NET_FIREWALL_RULES_H
