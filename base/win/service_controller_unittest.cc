/*
 * Runs ServiceController against a fake systemctl whose folders lie in a temporary directory, and
 * checks both what ends up in the unit file and which systemctl commands were issued, in order.
 * The fixture exchanges plain files with the fake: "calls" holds the commands received,
 * "fail-<verb>" makes a verb fail, and "stop-queries" delays the end of a stop. Reading the calls
 * also clears them, so a test discards those of its setup before the step it wants to check.
 * Expected texts are compared exactly, so a change in the order of unit lines or commands shows up
 * here.
 */
#include "base/win/service_controller.h"

#include "base/files/scoped_temp_dir.h"
#include "base/win/fake_systemctl_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace base::win {

namespace {

std::string readFile(const std::filesystem::path& path)
{
    // A file that doesn't exist reads as an empty string, which is what lets takeCalls() return ""
    // when no command was run.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ServiceControllerTest : public testing::Test
{
protected:
    // Returns the commands recorded since the last call and deletes the record, so each comparison
    // covers only the steps in between.
    std::string takeCalls()
    {
        std::string calls = readFile(bin_ / "calls");
        std::filesystem::remove(bin_ / "calls");
        return calls;
    }

    // The setting stays in force until its "fail-" file is deleted, so later calls of the same
    // verb in a test fail too.
    void failing(const std::string& verb, int exit_code)
    {
        std::ofstream(bin_ / ("fail-" + verb)) << exit_code;
    }

    std::filesystem::path unit() const { return units_ / "orvel-test.service"; }

    // Declaration order matters: the fake needs the temporary folder's path, and the two paths
    // below come from the fake. Destruction runs in reverse, so the fake goes before the folder.
    ScopedTempDir temp_;
    test::ScopedFakeSystemctl systemctl_{ temp_.path() };
    const std::filesystem::path units_ = systemctl_.units();
    const std::filesystem::path bin_ = systemctl_.bin();
};

TEST_F(ServiceControllerTest, InstallWritesUnitWithProgramAsOneWord)
{
    // The path holds a space and each character that needs escaping in ExecStart: the quote and
    // the backslash gain a backslash, while $ and % are doubled. In the description the % is
    // doubled as well.
    ServiceController controller = ServiceController::install(
        "/opt/my orvel/host \"x\" $HOME %n\\", u"orvel-test", u"Ravlin Host Service 100%");
    ASSERT_TRUE(controller.isValid());
    EXPECT_EQ(readFile(unit()),
              "[Unit]\n"
              "Description=Ravlin Host Service 100%%\n"
              "After=network.target\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"/opt/my orvel/host \\\"x\\\" $$HOME %%n\\\\\"\n"
              "Restart=on-failure\n"
              "RestartSec=60\n"
              "KillMode=control-group\n"
              "TimeoutStopSec=20\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    EXPECT_EQ(takeCalls(), "daemon-reload\nenable orvel-test.service\n");
    EXPECT_TRUE(ServiceController::isInstalled(u"orvel-test"));

    // A second install never replaces the unit.
    const std::string before = readFile(unit());
    EXPECT_FALSE(ServiceController::install("/usr/bin/other", u"orvel-test", u"Other").isValid());
    EXPECT_EQ(readFile(unit()), before);
    // No command at all: the refusal comes before systemctl is involved.
    EXPECT_EQ(takeCalls(), "");
}

TEST_F(ServiceControllerTest, InstallRefusesBadInput)
{
    // One broken rule per row: a path that isn't absolute, a line break that would add a
    // directive, a name that leaves the unit folder, a name with a space, an empty name, and a
    // display name that would open a new section.
    const struct { const char* path; std::u16string name; std::u16string display; } cases[] = {
        { "relative/host", u"orvel-test", u"Host" },
        { "/opt/orvel/host\nExecStartPre=/bin/evil", u"orvel-test", u"Host" },
        { "/opt/orvel/host", u"../orvel-test", u"Host" },
        { "/opt/orvel/host", u"orvel test", u"Host" },
        { "/opt/orvel/host", u"", u"Host" },
        { "/opt/orvel/host", u"orvel-test", u"Host\n[Service]" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ServiceController::install(c.path, c.name, c.display).isValid()) << c.path;
    EXPECT_TRUE(std::filesystem::is_empty(units_));
    EXPECT_EQ(takeCalls(), "");
}

TEST_F(ServiceControllerTest, FailedEnableLeavesUnitAndReportsFailure)
{
    // The unit is written before it is enabled, so this failure comes too late to keep the file
    // from existing.
    failing("enable", 1);
    EXPECT_FALSE(ServiceController::install("/opt/orvel/host", u"orvel-test", u"Host").isValid());
    EXPECT_TRUE(ServiceController::isInstalled(u"orvel-test"));
}

TEST_F(ServiceControllerTest, StartStopAndState)
{
    ASSERT_TRUE(ServiceController::install("/opt/orvel/host", u"orvel-test", u"Host").isValid());
    takeCalls();

    ServiceController controller = ServiceController::open(u"orvel-test");
    ASSERT_TRUE(controller.isValid());
    EXPECT_FALSE(controller.isRunning());
    EXPECT_TRUE(controller.start());
    EXPECT_TRUE(ServiceController::isRunning(u"orvel-test"));

    // Deactivating counts as running; the stop waits until the unit is inactive.
    std::ofstream(bin_ / "stop-queries") << 2;
    EXPECT_TRUE(controller.stop());
    EXPECT_FALSE(controller.isRunning());
    // After the stop command come four queries: two answered as still deactivating, a third that
    // finds the unit inactive and ends stop(), and one from the isRunning() that follows. open()
    // adds none.
    EXPECT_EQ(takeCalls(),
              "is-active orvel-test.service\nstart orvel-test.service\n"
              "is-active orvel-test.service\nstop --no-block orvel-test.service\n"
              "is-active orvel-test.service\nis-active orvel-test.service\n"
              "is-active orvel-test.service\nis-active orvel-test.service\n");

    failing("start", 1);
    EXPECT_FALSE(controller.start());
    failing("stop", 5);
    EXPECT_FALSE(controller.stop());

    EXPECT_FALSE(ServiceController::open(u"orvel-missing").isValid());
    EXPECT_FALSE(ServiceController::isRunning(u"orvel-missing"));
}

TEST_F(ServiceControllerTest, StopGivesUpAfterFifteenQueries)
{
    ASSERT_TRUE(ServiceController::install("/opt/orvel/host", u"orvel-test", u"Host").isValid());
    ServiceController controller = ServiceController::open(u"orvel-test");
    ASSERT_TRUE(controller.start());
    takeCalls();

    // Far more than the 15 queries stop() makes, so the unit is still deactivating when it gives
    // up.
    std::ofstream(bin_ / "stop-queries") << 100;
    EXPECT_FALSE(controller.stop());
    const std::string calls = takeCalls();
    size_t queries = 0;
    for (size_t at = calls.find("is-active"); at != std::string::npos;
         at = calls.find("is-active", at + 1))
    {
        ++queries;
    }
    EXPECT_EQ(queries, 15u);
}

TEST_F(ServiceControllerTest, DescriptionAndDependencies)
{
    ServiceController controller =
        ServiceController::install("/opt/orvel/host", u"orvel-test", u"Ravlin Host Service");
    ASSERT_TRUE(controller.isValid());
    takeCalls();

    // This text goes to X-Description, while Description keeps the display name given at install.
    EXPECT_TRUE(controller.setDescription(
        u"Accepts incoming remote desktop connections to this computer."));
    EXPECT_TRUE(controller.setDependencies({ u"RpcSs", u"Tcpip" }));
    EXPECT_TRUE(controller.setDescription(u"Second text"));
    const std::string text = readFile(unit());
    // The searched text runs from [Unit] to [Service] without a gap, so it also proves that the
    // second description replaced the first instead of adding a line.
    EXPECT_NE(text.find("[Unit]\nDescription=Ravlin Host Service\n"
                        "Wants=RpcSs.service Tcpip.service\n"
                        "After=network.target RpcSs.service Tcpip.service\n"
                        "X-Description=Second text\n\n[Service]\n"),
              std::string::npos) << text;
    EXPECT_EQ(text.find("Accepts"), std::string::npos);

    // An empty list drops the Wants line and takes After back to network.target alone.
    EXPECT_TRUE(controller.setDependencies({}));
    EXPECT_EQ(readFile(unit()).find("Wants="), std::string::npos);
    EXPECT_NE(readFile(unit()).find("After=network.target\n"), std::string::npos);

    EXPECT_FALSE(controller.setDependencies({ u"bad name" }));
    EXPECT_FALSE(controller.setDescription(u"two\nlines"));
    // Covers all setter calls above, including the two refused ones: editing the unit reloads
    // systemd's configuration but neither restarts nor enables the service again.
    EXPECT_EQ(takeCalls(), "daemon-reload\ndaemon-reload\ndaemon-reload\ndaemon-reload\n"
                           "daemon-reload\ndaemon-reload\n");
}

TEST_F(ServiceControllerTest, Remove)
{
    ASSERT_TRUE(ServiceController::install("/opt/orvel/host", u"orvel-test", u"Host").isValid());
    takeCalls();

    // When disabling fails, remove() stops there and keeps the unit file, so the service still
    // counts as installed.
    failing("disable", 1);
    EXPECT_FALSE(ServiceController::remove(u"orvel-test"));
    EXPECT_TRUE(ServiceController::isInstalled(u"orvel-test"));
    // Lets disable succeed again; the calls of the failed attempt are then dropped so that the
    // list below shows one complete removal.
    std::filesystem::remove(bin_ / "fail-disable");
    takeCalls();

    EXPECT_TRUE(ServiceController::remove(u"orvel-test"));
    EXPECT_FALSE(ServiceController::isInstalled(u"orvel-test"));
    EXPECT_EQ(takeCalls(), "disable orvel-test.service\ndaemon-reload\n");
    // The unit is gone by now, and removing a service that isn't installed reports failure.
    EXPECT_FALSE(ServiceController::remove(u"orvel-test"));
}

} // namespace

} // namespace base::win
