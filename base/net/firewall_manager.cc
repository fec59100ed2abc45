/*
 * Manages the rules of one program file on top of the back end that FirewallRules::current()
 * returns at construction. The constructor tries one listing and lets go of the back end if it
 * fails, so callers check isValid() before they use the other methods. Adding starts with a delete
 * by name, and that delete works on the program's own listing, so other programs' rules are left
 * out of it.
 */
#include "base/net/firewall_manager.h"

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/uuid.h"

#include <algorithm>

namespace base {

namespace {

// Paths compare element by element: runs of separators count as one and "\" equals "/".
std::filesystem::path normalized(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path);
}

} // namespace

FirewallManager::FirewallManager(const std::filesystem::path& application_path)
    : rules_(FirewallRules::current()),
      application_path_(application_path)
{
    std::vector<FirewallRule> rules;
    std::string error;
    if (!rules_->list(&rules, &error))
    {
        LOG(WARNING) << "get_Rules failed: " << error;
        rules_.reset();
    }
}

FirewallManager::~FirewallManager() = default;

bool FirewallManager::addTcpRule(std::u16string_view rule_name, std::u16string_view description,
                                 uint16_t port)
{
    DCHECK(isValid());
    deleteRuleByName(rule_name);

    FirewallRule rule;
    rule.name = utf8FromUtf16(rule_name);
    rule.description = utf8FromUtf16(description);
    rule.application_name = application_path_.string();
    rule.protocol = FirewallRule::kProtocolTcp;
    rule.direction = FirewallRule::kDirectionIn;
    rule.enabled = true;
    // The port travels as decimal text: 7050 becomes "7050", and 0 is passed on as "0".
    rule.local_ports = std::to_string(port);
    rule.profiles = FirewallRule::kAllProfiles;
    rule.action = FirewallRule::kActionAllow;

    std::string error;
    if (!rules_->add(rule, &error))
    {
        LOG(WARNING) << "Add failed: " << error;
        return false;
    }
    return true;
}

void FirewallManager::deleteRuleByName(std::u16string_view rule_name)
{
    DCHECK(isValid());
    std::vector<FirewallRule> rules;
    // A failed listing leaves the vector empty, so nothing is deleted then.
    allRules(&rules);

    for (const FirewallRule& rule : rules)
    {
        if (rule.name.empty())
            continue;
        if (compareCaseInsensitive(utf16FromUtf8(rule.name), rule_name) == 0)
            deleteRule(rule);
    }
}

void FirewallManager::allRules(std::vector<FirewallRule>* rules)
{
    DCHECK(isValid());
    rules->clear();

    std::vector<FirewallRule> all;
    std::string error;
    if (!rules_->list(&all, &error))
    {
        LOG(WARNING) << "get__NewEnum failed: " << error;
        return;
    }

    const std::filesystem::path application = normalized(application_path_.string());
    for (FirewallRule& rule : all)
    {
        // A rule without a program cannot be assigned to one and is passed over.
        if (rule.application_name.empty())
            continue;
        if (normalized(rule.application_name) == application)
            rules->push_back(std::move(rule));
    }
}

void FirewallManager::deleteRule(const FirewallRule& rule)
{
    // A unique name first, so that the removal takes exactly this rule even when others share
    // its old name.
    const std::string unique_name = Uuid::random().toString();
    std::string error;
    // The id comes from the caller's earlier listing. If the rename fails, the removal is skipped
    // and the rule keeps its old name, because the removal looks for the new one.
    if (!rules_->setName(rule.id, unique_name, &error))
    {
        LOG(WARNING) << "put_Name failed: " << error;
        return;
    }
    if (!rules_->remove(unique_name, &error))
        LOG(WARNING) << "Remove failed: " << error;
}

} // namespace base
