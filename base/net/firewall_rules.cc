/*
 * Holds the process-wide choice of firewall back end and two implementations: one records rules in
 * memory, the other keeps them in ufw through its command line. The system one stores no rules
 * itself: it reads ufw's status text again for each operation and knows its own rules by their
 * comment, which carries the name and the program. Writing and parsing that comment therefore have
 * to agree. Its ids are positions in a listing, so they fit only while the set of own rules is
 * unchanged.
 */
#include "base/net/firewall_rules.h"

#include "base/logging.h"
#include "base/run_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace base {

namespace {

constexpr char kUfw[] = "ufw";
// Rules already in the firewall are recognised by this prefix; with another one they would count
// as the administrator's and never be removed.
constexpr char kCommentPrefix[] = "orvel|";

std::mutex& currentLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared pointer, so callers hold currentLock() while they read or
// replace it. It starts as a recorder, so the system firewall is not touched until setCurrent()
// installs another back end.
std::shared_ptr<FirewallRules>& currentRules()
{
    static std::shared_ptr<FirewallRules> rules = std::make_shared<RecordingFirewallRules>();
    return rules;
}

// Treats a non-zero exit code as a failure, like a program that did not run. The list of arguments
// must not be empty, because the message names the first one.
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
        // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
        // negative there and count as control characters. Bars are refused because they separate
        // the comment's fields.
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
    // The caller gets its own shared pointer, so a back end replaced later lives on for as long as
    // it is held.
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
    // Ids come from a counter and not from the position, so they stay right when other rules are
    // removed.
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

// Takes at most one rule, the first with that name. A name that is not found still counts as
// success.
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
    // Must stay the inverse of parseOwnComment(): name "Host" and program "/opt/x" give
    // "orvel|Host|/opt/x". removeOwn() compares this text as a whole.
    return kCommentPrefix + rule.name + "|" + rule.application_name;
}

namespace {

// One line of "ufw status [numbered]": "[ 2] 7050/tcp (v6)   ALLOW IN   Anywhere (v6)   # text".
struct StatusLine
{
    int number = 0;  // Zero in the plain listing.
    std::string to;
    std::string action;
    std::string from;
    std::string comment;
    bool v6 = false;
};

// The example above gives number 2, to "7050/tcp", action "ALLOW", from "Anywhere", comment "text"
// and v6 set. Blank lines return false, but the table's heading has three words and passes, so
// callers must check the fields.
bool parseStatusLine(std::string line, StatusLine* result)
{
    *result = StatusLine();
    if (line.starts_with("["))
    {
        const size_t close = line.find(']');
        if (close == std::string::npos)
            return false;
        // atoi() skips the blank that pads short numbers, so " 2" gives 2.
        result->number = atoi(line.substr(1, close - 1).c_str());
        line.erase(0, close + 1);
    }
    // The comment is cut off before the line is split, otherwise its words would be taken for
    // columns and the last one for the source.
    if (const size_t comment = line.find("# "); comment != std::string::npos)
    {
        result->comment = line.substr(comment + 2);
        while (!result->comment.empty() && result->comment.back() == ' ')
            result->comment.pop_back();
        line.erase(comment);
    }

    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
    {
        // The marker is left out of the parts, so a v6 line has the same columns as a plain one.
        if (word == "(v6)" && !parts.empty())
            result->v6 = true;
        else
            parts.push_back(word);
    }
    // To, the action (one or two words), from.
    if (parts.size() < 3)
        return false;
    result->to = parts[0];
    result->action = parts[1];
    // Taking the last word works for "ALLOW" as well as "ALLOW IN".
    result->from = parts.back();
    return true;
}

// Our rules carry a comment "orvel|name|program"; everything else is the administrator's.
bool parseOwnComment(const std::string& comment, std::string* name, std::string* program)
{
    if (!comment.starts_with(kCommentPrefix))
        return false;
    // sizeof counts the closing zero, so one less is the prefix length, 6, and the search starts
    // behind the prefix's own bar. In "orvel|Host|/opt/x" it finds position 10: the name is the 4
    // characters before it, the program all that follows.
    const size_t separator = comment.find('|', sizeof(kCommentPrefix) - 1);
    if (separator == std::string::npos)
        return false;
    *name = comment.substr(sizeof(kCommentPrefix) - 1, separator - (sizeof(kCommentPrefix) - 1));
    *program = comment.substr(separator + 1);
    return true;
}

} // namespace

// static
bool SystemFirewallRules::parseStatus(const std::string& status, std::vector<FirewallRule>* rules)
{
    rules->clear();
    std::istringstream lines(status);
    std::string line;
    // Any other first line, as from an inactive firewall, returns false with the list already
    // emptied.
    if (!std::getline(lines, line) || line != "Status: active")
        return false;

    uint64_t index = 0;
    while (std::getline(lines, line))
    {
        // The v6 twin is the same rule.
        StatusLine entry;
        FirewallRule rule;
        if (!parseStatusLine(line, &entry) || entry.v6 || !entry.to.ends_with("/tcp") ||
            !parseOwnComment(entry.comment, &rule.name, &rule.application_name))
        {
            continue;
        }
        // Counts our rules alone, from 1: a rule that ufw numbers 3, behind two of the
        // administrator's, gets id 1.
        rule.id = ++index;
        // Cuts off the 4 characters of "/tcp", so "7050/tcp" gives "7050".
        rule.local_ports = entry.to.substr(0, entry.to.size() - 4);
        rules->push_back(std::move(rule));
    }
    return true;
}

bool SystemFirewallRules::isActive()
{
    std::string output;
    std::string error;
    // Searching backwards from position 0 can match only there, so this is a test for a prefix.
    return runUfw({ "status" }, &output, &error) && output.rfind("Status: active", 0) == 0;
}

bool SystemFirewallRules::list(std::vector<FirewallRule>* rules, std::string* /* error */)
{
    rules->clear();
    std::string output;
    std::string ignored;
    // Reported as success, so a FirewallManager is valid on a system without ufw too.
    if (!runUfw({ "status", "numbered" }, &output, &ignored))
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
        // A plain text search: both phrases have to occur somewhere in the ruleset. Either way the
        // add returns true, since without an active ufw there is nothing to write.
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
    // Checked before the values go into a command. Digits alone are accepted as the port, so a
    // list such as "80,443" is refused.
    if (!isSafeText(rule.name) || !isSafeText(rule.application_name) ||
        rule.local_ports.empty() ||
        rule.local_ports.find_first_not_of("0123456789") != std::string::npos)
    {
        *error = "the rule cannot be written to the firewall";
        return false;
    }

    // ufw keeps one rule per port and protocol: an administrator's rule that already allows the
    // port would only get our comment, and later be deleted as ours. It is left as it is.
    std::string output;
    if (!runUfw({ "status", "numbered" }, &output, error))
        return false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        StatusLine entry;
        std::string name;
        std::string program;
        // An allow rule limited to one source address does not match "Anywhere", so it does not
        // keep ours from being added.
        if (parseStatusLine(line, &entry) && !entry.v6 && entry.action == "ALLOW" &&
            entry.to == rule.local_ports + "/tcp" && entry.from == "Anywhere" && !parseOwnComment(entry.comment, &name, &program))
        {
            LOG(INFO) << "TCP port " << rule.local_ports
                      << " is already allowed by another firewall rule";
            return true;
        }
    }

    // The order of the arguments counts for the tests too: their script reads the port as the
    // seventh and the comment as the ninth.
    return runUfw({ "allow", "proto", "tcp", "to", "any", "port", rule.local_ports, "comment",
                    commentFor(rule) },
                  &output, error);
}

bool SystemFirewallRules::removeOwn(const std::string& comment, std::string* error)
{
    // Read right before deleting: the rule is deleted only while it carries our comment.
    std::string output;
    if (!runUfw({ "status", "numbered" }, &output, error))
        return false;

    std::vector<std::string> ports;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        StatusLine entry;
        // The whole comment has to match, so a rule of another program with the same name stays.
        if (parseStatusLine(line, &entry) && !entry.v6 && entry.action == "ALLOW" &&
            entry.from == "Anywhere" && entry.comment == comment && entry.to.ends_with("/tcp"))
        {
            ports.push_back(entry.to.substr(0, entry.to.size() - 4));
        }
    }

    // Named by the rule itself, never by its number, which a rule added or removed meanwhile
    // shifts onto someone else's; ufw takes the v6 twin with it.
    for (const std::string& port : ports)
    {
        // Skips anything but a single port number, such as a range "6000:6007".
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (!runUfw({ "delete", "allow", "proto", "tcp", "to", "any", "port", port }, &output,
                    error))
        {
            return false;
        }
    }
    // Also reached when no line matched: a rule that is already gone counts as removed.
    return true;
}

bool SystemFirewallRules::setName(uint64_t id, const std::string& name, std::string* error)
{
    std::vector<FirewallRule> rules;
    if (!list(&rules, error))
        return false;
    // The id is looked up in a new listing, so it finds the caller's rule only if our rules still
    // stand in the same order as when the caller read them.
    for (FirewallRule& rule : rules)
    {
        if (rule.id != id)
            continue;
        rule.name = name;
        if (!isSafeText(rule.name) || !isSafeText(rule.application_name) ||
            rule.local_ports.empty() ||
            rule.local_ports.find_first_not_of("0123456789") != std::string::npos)
        {
            *error = "the rule cannot be written to the firewall";
            return false;
        }
        // Adding the rule that is there again only gives it the new comment: the port stays as
        // it is, instead of closing and opening again.
        std::string output;
        return runUfw({ "allow", "proto", "tcp", "to", "any", "port", rule.local_ports,
                        "comment", commentFor(rule) },
                      &output, error);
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
        // list() split name and program out of the status text, and commentFor() joins them again
        // into the comment that removeOwn() looks for. The first match ends the search, which is
        // enough after a rename to a unique name.
        if (rule.name == name)
            return removeOwn(commentFor(rule), error);
    }
    return true;
}

} // namespace base
