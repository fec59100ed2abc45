/*
 * Tests FirewallManager on two back ends: the recorder in memory, and the system back end driving
 * a shell script that takes the place of ufw. Each fixture installs its back end in SetUp(),
 * before a test builds a manager, because the manager's constructor picks up whichever one is
 * current. The script leaves its rules, its command lines and its line counts as files in a
 * temporary directory, and the tests compare these with what the manager reports.
 */
#include "base/net/firewall_manager.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace base {

namespace {

// Gives each test an empty recorder. The fixture keeps its own pointer to it, so a test can look
// at the store without going through a manager.
class FirewallManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        store_ = std::make_shared<RecordingFirewallRules>();
        FirewallRules::setCurrent(store_);
    }
    // Null makes setCurrent() install a new recorder, so no rule is carried over into the next
    // test.
    void TearDown() override { FirewallRules::setCurrent(nullptr); }

    // Lists the store past the manager's filter by program, which shows whether rules of other
    // programs survived.
    std::vector<FirewallRule> everything()
    {
        std::vector<FirewallRule> rules;
        std::string error;
        EXPECT_TRUE(store_->list(&rules, &error));
        return rules;
    }

    std::shared_ptr<RecordingFirewallRules> store_;
};

TEST_F(FirewallManagerTest, AddingTwiceLeavesOneRule)
{
    FirewallManager manager("/opt/orvel/ravlin_host_service");
    ASSERT_TRUE(manager.isValid());
    EXPECT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"Allow incoming TCP connections", 7050));
    // Same name, other port: the first rule has to go, so the listing below holds one rule with
    // port 7051 rather than two.
    EXPECT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"Allow incoming TCP connections", 7051));

    std::vector<FirewallRule> rules;
    manager.allRules(&rules);
    ASSERT_EQ(rules.size(), 1u);
    const FirewallRule& rule = rules[0];
    EXPECT_EQ(rule.name, "Ravlin Host Service");
    EXPECT_EQ(rule.description, "Allow incoming TCP connections");
    EXPECT_EQ(rule.application_name, "/opt/orvel/ravlin_host_service");
    EXPECT_EQ(rule.local_ports, "7051");
    // The literals pin the numeric values behind the constants that addTcpRule() uses, so a
    // changed constant fails here.
    EXPECT_EQ(rule.protocol, 6);
    EXPECT_EQ(rule.direction, 1);
    EXPECT_TRUE(rule.enabled);
    EXPECT_EQ(rule.profiles, 0x7FFFFFFFu);
    EXPECT_EQ(rule.action, 1);

    // Port 0 is not refused. The recorder appends, so this rule comes second in the listing, with
    // "0" as its port text.
    EXPECT_TRUE(manager.addTcpRule(u"Port zero", u"", 0));
    manager.allRules(&rules);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[1].local_ports, "0");
}

TEST_F(FirewallManagerTest, OnlyTheProgramsRulesAreListedAndDeleted)
{
    FirewallManager ours("/opt/orvel/ravlin_host_service");
    FirewallManager theirs("/usr/bin/other");
    // Both programs use the same rule name, so the deletion further down has to tell them apart by
    // program.
    ASSERT_TRUE(theirs.addTcpRule(u"Ravlin Host Service", u"", 80));
    ASSERT_TRUE(ours.addTcpRule(u"Ravlin Host Service", u"", 7050));
    ASSERT_TRUE(ours.addTcpRule(u"Another rule", u"", 7060));

    // The same file under other spellings of its path; letter case counts.
    const struct { const char* path; size_t rules; } cases[] = {
        { "/opt/orvel/ravlin_host_service", 2 },
        { "/opt//orvel///ravlin_host_service", 2 },
        { "\\opt\\orvel\\ravlin_host_service", 2 },
        { "/opt/Orvel/ravlin_host_service", 0 },
        { "/opt/orvel", 0 },
    };
    // Each manager here is new but shares the recorder, so it sees the two rules of "ours" exactly
    // when its path compares equal. The count is never 3, because the third rule belongs to the
    // other program.
    for (const auto& c : cases)
    {
        FirewallManager manager(c.path);
        std::vector<FirewallRule> rules;
        manager.allRules(&rules);
        EXPECT_EQ(rules.size(), c.rules) << c.path;
    }

    // Names that differ only in case are the same name.
    ours.deleteRuleByName(u"RAVLIN host SERVICE");
    std::vector<FirewallRule> rules;
    ours.allRules(&rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].name, "Another rule");

    theirs.allRules(&rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].local_ports, "80");
    // One rule of each program is left in the store, out of the three added.
    EXPECT_EQ(everything().size(), 2u);
}

// Stands in for ufw: keeps its rules in a file and prints them as "ufw status [numbered]" does.
// Like ufw, it keeps one rule per port and protocol (adding it again only replaces the comment),
// and "delete <rule>" removes it whoever added it. A script "before-delete" beside it runs once,
// at the next deletion, as an administrator's change made just then; "counts" gets the number of
// rule lines after each call.
constexpr char kFakeUfw[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls"
rules="$dir/rules"
touch "$rules"
trap 'wc -l < "$rules" >> "$dir/counts"' EXIT
case "$1" in
  delete|--force)
    if [ -f "$dir/before-delete" ]; then . "$dir/before-delete"; rm -f "$dir/before-delete"; fi ;;
esac
case "$1" in
  status)
    if [ -f "$dir/inactive" ]; then echo "Status: inactive"; exit 0; fi
    printf 'Status: active\n\n     To                         Action      From\n     --                         ------      ----\n'
    if [ "$2" = numbered ]; then
      awk '{ printf "[%2d] %s\n", NR, $0 }' "$rules"
    else
      cat "$rules"
    fi ;;
  allow)
    if grep -q "^$7/tcp " "$rules"; then
      awk -v p="$7/tcp " -v c="$9" '{ if (index($0, p) == 1) { i = index($0, "# ");
        if (i) $0 = substr($0, 1, i - 1); $0 = $0 "# " c } print }' "$rules" > "$rules.new"
      mv "$rules.new" "$rules"; echo "Rule updated"; exit 0
    fi
    printf '%-27s%-12s%-27s# %s\n' "$7/tcp" ALLOW Anywhere "$9" >> "$rules"
    printf '%-27s%-12s%-27s# %s\n' "$7/tcp (v6)" ALLOW "Anywhere (v6)" "$9" >> "$rules" ;;
  --force)
    sed -i "$3d" "$rules" ;;
  delete)
    grep -v "^$8/tcp " "$rules" > "$rules.new"; mv "$rules.new" "$rules" ;;
esac
exit 0
)sh";

// Runs SystemFirewallRules against the script above. The script's directory goes first in PATH, so
// "ufw" means the script, while the tools that the script calls are still found in the rest of
// PATH.
class SystemFirewallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(temp_.path() / "ufw") << kFakeUfw;
        // A file made by ofstream is not executable, so the permission has to be set before the
        // first call.
        std::filesystem::permissions(temp_.path() / "ufw", std::filesystem::perms::owner_all);
        const char* path = getenv("PATH");
        // getenv() returns null for an unset variable, which must not reach std::string. The text
        // is copied because setenv() below may invalidate the pointer.
        saved_path_ = path ? path : "";
        setenv("PATH", (temp_.path().string() + ":" + saved_path_).c_str(), 1);
        FirewallRules::setCurrent(std::make_shared<SystemFirewallRules>());
    }
    void TearDown() override
    {
        setenv("PATH", saved_path_.c_str(), 1);
        FirewallRules::setCurrent(nullptr);
    }

    // Returns the command lines logged since the last call and deletes the log, so each call
    // starts a new window. Without a log the result is empty.
    std::string calls()
    {
        std::ifstream file(temp_.path() / "calls");
        std::stringstream text;
        text << file.rdbuf();
        std::filesystem::remove(temp_.path() / "calls");
        return text.str();
    }

    std::string readRules()
    {
        std::ifstream file(temp_.path() / "rules");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ScopedTempDir temp_;
    std::string saved_path_;
};

TEST_F(SystemFirewallTest, ActiveUfwGetsOneRulePerName)
{
    FirewallManager manager("/opt/orvel/ravlin_host_service");
    ASSERT_TRUE(manager.isValid());
    EXPECT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"Allow incoming TCP connections", 7050));
    EXPECT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"Allow incoming TCP connections", 7050));

    std::vector<FirewallRule> rules;
    manager.allRules(&rules);
    // The script stores two lines for the port, plain and v6. The parser skips the v6 one, so one
    // rule is counted.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].name, "Ravlin Host Service");
    EXPECT_EQ(rules[0].local_ports, "7050");

    // Throws away the log so far, so that "made" holds just the commands of the deletion and the
    // listing after it.
    calls();
    manager.deleteRuleByName(u"Ravlin Host Service");
    manager.allRules(&rules);
    EXPECT_TRUE(rules.empty());
    const std::string made = calls();
    EXPECT_NE(made.find("delete allow proto tcp to any port 7050\n"), std::string::npos);
    // Deleting by number would show up as "--force delete"; the rule has to be named by its port
    // instead.
    EXPECT_EQ(made.find("--force delete "), std::string::npos);
}

TEST_F(SystemFirewallTest, DeletingTakesOurRuleAloneAndNeverOpensThePortAgain)
{
    const std::string administrators =
        "22/tcp                     ALLOW       Anywhere                   # administrator\n";

    // Alone, and with the administrator putting a rule first in the list between our reading of
    // it and our deleting.
    for (bool inserted : { false, true })
    {
        SCOPED_TRACE(inserted);
        // Both rounds share one directory, so the rules of the first must not reach the second.
        std::filesystem::remove(temp_.path() / "rules");
        FirewallManager manager("/opt/orvel/ravlin_host_service");
        ASSERT_TRUE(manager.isValid());
        ASSERT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"", 7050));
        ASSERT_FALSE(readRules().empty());

        if (inserted)
        {
            // The trailing newline is cut off because the printf in the hook adds it again. The
            // hook puts the line at the top, which moves our two lines from numbers 1 and 2 to 2
            // and 3; a deletion by a number read earlier would hit the wrong line.
            std::ofstream(temp_.path() / "before-delete")
                << "printf '%s\\n' '" << administrators.substr(0, administrators.size() - 1)
                << "' | cat - \"$rules\" > \"$rules.new\"; mv \"$rules.new\" \"$rules\"\n";
        }
        // Drops the count written while adding, so the sizes below cover the deletion alone.
        std::filesystem::remove(temp_.path() / "counts");

        manager.deleteRuleByName(u"Ravlin Host Service");
        EXPECT_EQ(readRules(), inserted ? administrators : std::string());
        // The script removes the hook after running it, so in the second round its absence proves
        // that the insertion took place.
        EXPECT_FALSE(std::filesystem::exists(temp_.path() / "before-delete"));

        // Once the rule went, no later step brought it back for a moment.
        std::ifstream counts(temp_.path() / "counts");
        std::vector<int> sizes;
        for (int size = 0; counts >> size;)
            sizes.push_back(size);
        ASSERT_FALSE(sizes.empty());
        // Sorted in reverse means the file never grew from one call to the next. The six calls
        // give 2, 2, 2, 2, 2, 0 in the first round and end in 1 in the second, where the
        // administrator's line remains; a sequence such as 2, 0, 2 would fail.
        EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend())) << calls();
        calls();
    }
}

TEST_F(SystemFirewallTest, AdministratorsRulesAreNeverTouched)
{
    const std::string administrators =
        "7050/tcp                   ALLOW       Anywhere                   # administrator\n"
        "7050/tcp (v6)              ALLOW       Anywhere (v6)              # administrator\n"
        "22/tcp                     ALLOW       Anywhere\n"
        "22/tcp (v6)                ALLOW       Anywhere (v6)\n";

    // The service's port already allowed by the administrator, and a port of its own.
    for (uint16_t port : { 7050, 7051 })
    {
        SCOPED_TRACE(port);
        std::ofstream(temp_.path() / "rules") << administrators;
        FirewallManager manager("/opt/orvel/ravlin_host_service");
        ASSERT_TRUE(manager.isValid());
        EXPECT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"", port));
        std::vector<FirewallRule> rules;
        manager.allRules(&rules);
        // For 7050 the add succeeds without writing, since the port is already open, so no rule is
        // ours. For 7051 one rule of ours appears.
        EXPECT_EQ(rules.size(), port == 7050 ? 0u : 1u);

        manager.deleteRuleByName(u"Ravlin Host Service");
        // The file must match byte for byte: with 7050 there was nothing of ours to delete, with
        // 7051 both added lines must be gone.
        EXPECT_EQ(readRules(), administrators);
        calls();
    }
}

TEST_F(SystemFirewallTest, InactiveFirewallIsLeftAlone)
{
    std::ofstream(temp_.path() / "inactive");
    FirewallManager manager("/opt/orvel/ravlin_host_service");
    ASSERT_TRUE(manager.isValid());
    EXPECT_TRUE(manager.addTcpRule(u"Ravlin Host Service", u"", 7050));
    // These are the constructor's listing, the listing for the delete by name, and the check in
    // isActive(). No "allow" follows, although the add reports success.
    EXPECT_EQ(calls(), "status numbered\nstatus numbered\nstatus\n");

    // A name that would break the comment never reaches the firewall.
    std::filesystem::remove(temp_.path() / "inactive");
    // The bar separates the fields of our comment, so isSafeText() refuses the name before the
    // "allow" command is built.
    EXPECT_FALSE(manager.addTcpRule(u"bad|name", u"", 7050));
    EXPECT_EQ(calls().find("allow"), std::string::npos);
}

} // namespace

} // namespace base
