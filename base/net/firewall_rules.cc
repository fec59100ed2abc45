#include "base/net/firewall_rules.h"

#include "base/logging.h"
#include "base/run_program.h"

#include <cstring>
#include <sstream>

namespace base {

namespace {

constexpr char kUfw[] = "ufw";
constexpr char kCommentPrefix[] = "orvel|";

std::mutex& currentLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<FirewallRules>& currentRules()
{
    static std::shared_ptr<FirewallRules> rules = std::make_shared<RecordingFirewallRules>();
    return rules;
}

bool runUfw(const std::vector<std::string>& args, std::string* output, std::string* error)
{
    std::vector<std::string> argv = { kUfw };
    argv.insert(argv.end(), args.begin(), args.end());
    int exit_code = 0;
    if (!runProgram(argv, &exit_code, output))
    {
        *error = std::string("ufw could not run: ") + strerror(errno);
        return false;
    }
    if (exit_code != 0)
    {
        *error = "ufw " + args.front() + " exited with code " + std::to_string(exit_code);
        return false;
    }
    return true;
}

bool isSafeText(const std::string& text)
{
    for (char ch : text)
    {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F || ch == '|' || ch == '\'' ||
            ch == '"')
        {
            return false;
        }
    }
    return true;
}

} // namespace

// static
std::shared_ptr<FirewallRules> FirewallRules::current()
{
    std::lock_guard lock(currentLock());
    return currentRules();
}

// static
void FirewallRules::setCurrent(std::shared_ptr<FirewallRules> rules)
{
    std::lock_guard lock(currentLock());
    currentRules() = rules ? std::move(rules) : std::make_shared<RecordingFirewallRules>();
}

bool RecordingFirewallRules::list(std::vector<FirewallRule>* rules, std::string* /* error */)
{
    std::lock_guard lock(lock_);
    *rules = rules_;
    return true;
}

bool RecordingFirewallRules::add(const FirewallRule& rule, std::string* /* error */)
{
    LOG(INFO) << "Firewall rule recorded: '" << rule.name << "' for " << rule.application_name
              << ", TCP port " << rule.local_ports;
    std::lock_guard lock(lock_);
    FirewallRule stored = rule;
    stored.id = ++last_id_;
    rules_.push_back(std::move(stored));
    return true;
}

bool RecordingFirewallRules::setName(uint64_t id, const std::string& name, std::string* error)
{
    std::lock_guard lock(lock_);
    for (FirewallRule& rule : rules_)
    {
        if (rule.id == id)
        {
            rule.name = name;
            return true;
        }
    }
    *error = "no such rule";
    return false;
}

bool RecordingFirewallRules::remove(const std::string& name, std::string* /* error */)
{
    std::lock_guard lock(lock_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it)
    {
        if (it->name == name)
        {
            LOG(INFO) << "Firewall rule removed: '" << name << "'";
            rules_.erase(it);
            break;
        }
    }
    return true;
}

// static
std::string SystemFirewallRules::commentFor(const FirewallRule& rule)
{
    return kCommentPrefix + rule.name + "|" + rule.application_name;
}

// static
bool SystemFirewallRules::parseStatus(const std::string& status, std::vector<FirewallRule>* rules)
{
    rules->clear();
    std::istringstream lines(status);
    std::string line;
    if (!std::getline(lines, line) || line != "Status: active")
        return false;

    uint64_t index = 0;
    while (std::getline(lines, line))
    {
        // "7050/tcp    ALLOW    Anywhere    # orvel|name|program"; the v6 twin is the same rule.
        const size_t comment = line.find("# ");
        if (comment == std::string::npos || line.find("(v6)") < comment)
            continue;
        const std::string text = line.substr(comment + 2);
        if (text.rfind(kCommentPrefix, 0) != 0)
            continue;
        const size_t separator = text.find('|', sizeof(kCommentPrefix) - 1);
        const size_t slash = line.find("/tcp");
        if (separator == std::string::npos || slash == std::string::npos)
            continue;

        FirewallRule rule;
        rule.id = ++index;
        rule.name = text.substr(sizeof(kCommentPrefix) - 1, separator - (sizeof(kCommentPrefix) - 1));
        rule.application_name = text.substr(separator + 1);
        while (!rule.application_name.empty() && rule.application_name.back() == ' ')
            rule.application_name.pop_back();
        rule.local_ports = line.substr(0, slash);
        rules->push_back(std::move(rule));
    }
    return true;
}

bool SystemFirewallRules::isActive()
{
    std::string output;
    std::string error;
    return runUfw({ "status" }, &output, &error) && output.rfind("Status: active", 0) == 0;
}

bool SystemFirewallRules::list(std::vector<FirewallRule>* rules, std::string* error)
{
    rules->clear();
    std::string output;
    std::string ignored;
    if (!runUfw({ "status" }, &output, &ignored))
        return true;  // No firewall tool: no rules.
    parseStatus(output, rules);
    return true;
}

bool SystemFirewallRules::add(const FirewallRule& rule, std::string* error)
{
    if (!isActive())
    {
        // A hand-written nftables filter is the administrator's: say what it needs instead.
        int exit_code = 0;
        std::string ruleset;
        if (runProgram({ "nft", "list", "ruleset" }, &exit_code, &ruleset) && exit_code == 0 &&
            ruleset.find("hook input") != std::string::npos &&
            ruleset.find("policy drop") != std::string::npos)
        {
            LOG(WARNING) << "nftables filters incoming connections and is not changed by the "
                            "service: allow TCP port " << rule.local_ports << " for "
                         << rule.application_name;
            return true;
        }
        LOG(INFO) << "no firewall to configure";
        return true;
    }
    if (!isSafeText(rule.name) || !isSafeText(rule.application_name) ||
        rule.local_ports.empty() ||
        rule.local_ports.find_first_not_of("0123456789") != std::string::npos)
    {
        *error = "the rule cannot be written to the firewall";
        return false;
    }

    std::string output;
    return runUfw({ "allow", "proto", "tcp", "to", "any", "port", rule.local_ports, "comment",
                    commentFor(rule) },
                  &output, error);
}

bool SystemFirewallRules::setName(uint64_t id, const std::string& name, std::string* error)
{
    std::vector<FirewallRule> rules;
    if (!list(&rules, error))
        return false;
    for (FirewallRule& rule : rules)
    {
        if (rule.id != id)
            continue;
        std::string output;
        if (!runUfw({ "delete", "allow", "proto", "tcp", "to", "any", "port", rule.local_ports },
                    &output, error))
        {
            return false;
        }
        rule.name = name;
        return add(rule, error);
    }
    *error = "no such rule";
    return false;
}

bool SystemFirewallRules::remove(const std::string& name, std::string* error)
{
    std::vector<FirewallRule> rules;
    if (!list(&rules, error))
        return false;
    for (const FirewallRule& rule : rules)
    {
        if (rule.name != name)
            continue;
        std::string output;
        return runUfw({ "delete", "allow", "proto", "tcp", "to", "any", "port", rule.local_ports },
                      &output, error);
    }
    return true;
}

} // namespace base
