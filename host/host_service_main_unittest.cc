#include "host/host_service_main.h"

#include "base/command_line.h"
#include "base/files/base_paths.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/fake_systemctl_test_util.h"
#include "base/win/service_controller.h"
#include "host/service_process_test_util.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace host {

namespace {

// Gives an empty string for a file that cannot be opened, so a check that looks for text in it
// fails, while one that expects an empty text passes.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class HostServiceMainTest : public testing::Test
{
protected:
    struct Result
    {
        int code;
        std::string out;
        std::string err;
    };

    // Builds a command line from the switch names, given without dashes, and passes it to
    // runServiceCommand with string streams in place of the console. The program path is only a
    // placeholder, as the program itself is not launched.
    Result run(std::initializer_list<const char16_t*> switches)
    {
        base::CommandLine command_line(u"/opt/orvel/ravlin_host_service");
        for (const char16_t* name : switches)
            command_line.appendSwitch(name);
        std::ostringstream out;
        std::ostringstream err;
        const int code = runServiceCommand(command_line, out, err);
        return { code, out.str(), err.str() };
    }

    // The file the service controller is expected to create on install and delete on removal.
    std::filesystem::path unit() const { return units_ / "ravlin-host-service.service"; }

    base::ScopedTempDir temp_;
    base::win::test::ScopedFakeSystemctl systemctl_{ temp_.path() };
    const std::filesystem::path units_ = systemctl_.units();
};

TEST_F(HostServiceMainTest, CommandsThroughTheServiceController)
{
    // The steps share one fixture and build on each other: "start" fails before the install and
    // succeeds after it, and the first "remove" finds a running service, so it prints the stop
    // line and then the removal line.
    struct Step
    {
        std::initializer_list<const char16_t*> switches;
        int code;
        const char* out;
        const char* err;
    } steps[] = {
        // Only the first switch counts: nothing is installed.
        { { u"install", u"version" }, 0, "2.10.0.0\n", "" },
        { { u"start" }, 1, "",
          "Failed to access the service. Not enough rights or service not installed.\n" },
        { { u"stop" }, 1, "",
          "Failed to access the service. Not enough rights or service not installed.\n" },
        { { u"install" }, 0, "The service has been successfully installed.\n", "" },
        { { u"install" }, 1, "", "Failed to install the service.\n" },
        { { u"start" }, 0, "The service started successfully.\n", "" },
        { { u"remove" }, 0,
          "The service has stopped successfully.\nThe service was successfully deleted.\n", "" },
        { { u"remove" }, 1, "", "Failed to remove the service.\n" },
        { { u"unknown" }, -1, "", "" },
    };

    int index = 0;
    for (const Step& step : steps)
    {
        // The same switches occur in several steps, so a failure is told apart by its index.
        SCOPED_TRACE(index++);
        const Result result = run(step.switches);
        EXPECT_EQ(result.code, step.code);
        EXPECT_EQ(result.out, step.out);
        EXPECT_EQ(result.err, step.err);
    }
    // The removal has to delete the unit file itself, not just report success.
    EXPECT_FALSE(std::filesystem::exists(unit()));
}

// Checks that both the display name and the description reach the unit file; the description is
// set in a separate call after the install.
TEST_F(HostServiceMainTest, InstallWritesUnitWithDescription)
{
    ASSERT_EQ(run({ u"install" }).code, 0);
    const std::string text = readFile(unit());
    EXPECT_NE(text.find("Ravlin Host Service"), std::string::npos) << text;
    EXPECT_NE(text.find("Accepts incoming remote desktop connections to this computer."),
              std::string::npos)
        << text;
}

// Compares the whole text, so a switch added to the help has to be added here too.
TEST_F(HostServiceMainTest, HelpListsEverySwitch)
{
    const Result result = run({ u"help" });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out,
              "orvel_host_service [switch]\nAvailable switches:\n"
              "\t--install\tInstall service\n\t--remove\tRemove service\n"
              "\t--start\tStart service\n\t--stop\tStop service\n"
              "\t--version\tShow version information\n\t--help\tShow help\n");
}

// A copy of the real program without its companions is not a complete installation: it refuses
// to do anything, and says so.
TEST(HostServiceProgramTest, IncompleteInstallationFailsLoudly)
{
    std::filesystem::path dir;
    ASSERT_TRUE(base::BasePaths::currentExecDir(&dir));
    // The built program is expected beside the test program; without it the copy below could not
    // be made.
    ASSERT_TRUE(std::filesystem::exists(dir / "ravlin_host_service"));

    base::ScopedTempDir temp;
    // Copied alone into an empty folder, so the integrity check finds none of the other programs.
    const std::filesystem::path program = temp.path() / "ravlin_host_service";
    std::filesystem::copy_file(dir / "ravlin_host_service", program);
    const std::filesystem::path err = temp.path() / "err";
    // Single quotes keep a path with spaces as one argument. Even --version, the most harmless
    // switch, has to be refused here.
    const std::string command =
        "'" + program.string() + "' --version > /dev/null 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; the code may be taken from it only
    // after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(err).find("Integrity check failed"), std::string::npos) << readFile(err);
}

// A copy of the program among sound components: it answers its switches, and without one,
// outside the service manager, it says how it is run.
TEST(HostServiceProgramTest, CompleteInstallationAnswersSwitches)
{
    std::filesystem::path dir;
    ASSERT_TRUE(base::BasePaths::currentExecDir(&dir));

    base::ScopedTempDir temp;
    // The integrity check looks at the folder of the running program, so the copy and its
    // companions go into the same one.
    const std::filesystem::path program = temp.path() / "ravlin_host_service";
    std::filesystem::copy_file(dir / "ravlin_host_service", program);
    for (const char* name : { "ravlin", "ravlin_desktop_agent" })
        std::ofstream(temp.path() / name) << std::string(6000, 'x');

    // The first case gives two switches and expects only the version, since that one is tested
    // first. The second gives none and has to end at the check for systemd, with exit code 1.
    struct Case
    {
        const char* arguments;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        { "--version --help", 0, "2.10.0.0\n", "" },
        { "", 1, "", "The host service runs under the system's service manager; use --start to "
                     "start it or --help for the commands.\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const std::filesystem::path out = temp.path() / "out";
        const std::filesystem::path err = temp.path() / "err";
        // Outside any service manager, even when the test itself runs under one.
        const std::string command = "env -u NOTIFY_SOCKET -u INVOCATION_ID '" + program.string() +
                                    "' " + c.arguments + " > '" + out.string() + "' 2> '" +
                                    err.string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_EQ(readFile(out), c.out);
        // Error lines of the log may go to standard error as well.
        EXPECT_NE(readFile(err).find(c.err), std::string::npos) << readFile(err);
        // The search above always succeeds for an empty expected text, so a successful run needs
        // this stricter check that nothing at all went to standard error.
        if (c.code == 0)
        {
            EXPECT_EQ(readFile(err), "");
        }
    }
}

// The log header of the program: memory, the process's session and the console, in that order,
// at the information level; at the default level only its warnings (here the process has no
// session: no display and no login manager names one), and at the error level none of it.
TEST(HostServiceProgramTest, LogHeaderListsMemorySessionAndConsole)
{
    std::filesystem::path dir;
    ASSERT_TRUE(base::BasePaths::currentExecDir(&dir));

    base::ScopedTempDir temp;
    const std::filesystem::path program = temp.path() / "ravlin_host_service";
    std::filesystem::copy_file(dir / "ravlin_host_service", program);
    for (const char* name : { "ravlin", "ravlin_desktop_agent" })
        std::ofstream(temp.path() / name) << std::string(6000, 'x');

    // Listed in the order in which the header writes them. A '|' separates two alternatives: the
    // session line reads one way when the process has a session and the other way when it has
    // none.
    const char* kInformation[] = { "Version: 2.10.0.0", "Total physical memory: ",
                                   "Total page file: ", "Total virtual memory: ",
                                   "Process session ID: |ProcessIdToSessionId failed",
                                   "Running as user: '", "Active console session ID: ",
                                   "Computer name: '", "Active sessions" };
    const std::string warning = "ProcessIdToSessionId failed";

    // Set by the first run, at level 0, and used by the two after it, so that run has to stay
    // first. It records whether this machine gives the warning at all.
    bool warned = false;
    // Each entry is an argument of env: the first and last set the level, the middle one removes
    // the variable so that the program uses its default.
    for (const char* level : { "RAVLIN_LOG_LEVEL=0", "-u RAVLIN_LOG_LEVEL", "RAVLIN_LOG_LEVEL=2" })
    {
        SCOPED_TRACE(level);
        // Each run has to be judged by its own log; lines left from level 0 would fail the checks
        // of the quieter levels.
        std::filesystem::remove_all(temp.path() / "logs");
        // Without DISPLAY the session cannot be found through an X display. The --version switch
        // ends the program right after the header and the integrity check.
        const std::string command = std::string("env -u DISPLAY ") + level + " '" +
                                    program.string() + "' --version > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);

        std::string log;
        // A quiet run may leave no log folder; the log then stays empty, which is what the absence
        // checks below expect.
        if (std::filesystem::exists(temp.path() / "logs"))
        {
            for (const auto& entry : std::filesystem::directory_iterator(temp.path() / "logs"))
                log += readFile(entry.path());
        }

        if (std::string(level) == "RAVLIN_LOG_LEVEL=0")
        {
            // Each search starts where the previous line was found, so a line that appears only
            // before its predecessor counts as missing.
            size_t at = 0;
            for (const char* line : kInformation)
            {
                const std::string text(line);
                const size_t bar = text.find('|');
                // With no '|' in the entry, bar is npos and substr takes the whole text. With one,
                // the part before it is tried first and the part after it only if that is not
                // found.
                size_t found = log.find(text.substr(0, bar), at);
                if (bar != std::string::npos && found == std::string::npos)
                    found = log.find(text.substr(bar + 1), at);
                ASSERT_NE(found, std::string::npos) << line << "\n" << log;
                at = found;
            }
            warned = log.find(warning) != std::string::npos;
            continue;
        }

        // Above level 0 none of the information lines may appear. Only the part before '|' is
        // looked for, because the other alternative is the warning, which has its own check below.
        for (const char* line : kInformation)
        {
            const std::string text(line);
            EXPECT_EQ(log.find(text.substr(0, text.find('|'))), std::string::npos)
                << line << "\n" << log;
        }
        const bool warnings_pass = std::string(level) == "-u RAVLIN_LOG_LEVEL";
        // The warning has to be there exactly when the machine gives it and the level lets it
        // through. If level 0 showed it, the default run must too and level 2 must not; if level 0
        // did not, neither may.
        EXPECT_EQ(log.find(warning) != std::string::npos, warned && warnings_pass) << log;
    }
}

// The installed program itself drives the service manager (a stand-in of systemctl, with the
// unit folder of the machine replaced by one of the test's in a namespace of the program's own).
TEST(HostServiceProgramTest, InstalledProgramDrivesTheServiceManager)
{
    // Where the machine cannot run the installed program this way, the test is skipped with the
    // reason rather than failed.
    const std::string reason = test::ServiceProcess::unsupportedReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    // The test's unit folder takes the place of this one for the program, so it has to exist on
    // the machine.
    if (!std::filesystem::is_directory("/etc/systemd/system"))
        GTEST_SKIP() << "no unit folder of a service manager on this machine";

    test::ServiceProcess::Options options;
    options.ui_program = test::ServiceProcess::buildFolder() / "host_ui_double_test_program";
    test::ServiceProcess service(options);
    std::string error;
    ASSERT_TRUE(service.install(&error)) << error;

    const std::filesystem::path units = service.folder() / "units";
    const std::filesystem::path bin = service.folder() / "bin";
    std::filesystem::create_directories(units);
    base::win::test::writeFakeSystemctl(bin);
    const std::filesystem::path unit = units / "ravlin-host-service.service";

    // Shares its wording with stopService and startService; a change there has to be made here as
    // well.
    const char* kNoAccess =
        "Failed to access the service. Not enough rights or service not installed.\n";
    struct Step
    {
        const char* argument;
        int code;
        const char* out;
        const char* err;
    } steps[] = {
        { "--start", 1, "", kNoAccess },
        { "--install", 0, "The service has been successfully installed.\n", "" },
        { "--install", 1, "", "Failed to install the service.\n" },
        { "--start", 0, "The service started successfully.\n", "" },
        { "--stop", 0, "The service has stopped successfully.\n", "" },
        // A running service is stopped before it is removed.
        { "--start", 0, "The service started successfully.\n", "" },
        { "--remove", 0,
          "The service has stopped successfully.\nThe service was successfully deleted.\n", "" },
        { "--remove", 1, "", "Failed to remove the service.\n" },
    };
    int index = 0;
    for (const Step& step : steps)
    {
        // The index is raised here already, so in the rest of the loop body it is one more than
        // the step's position.
        SCOPED_TRACE(std::to_string(index++) + " " + step.argument);
        std::string out;
        std::string err;
        EXPECT_EQ(service.runCommand({ step.argument }, units, bin, &out, &err), step.code) << err;
        EXPECT_EQ(out, step.out);
        // Error lines of the log may go to standard error as well.
        EXPECT_NE(err.find(step.err), std::string::npos) << err;

        // This is the second step, the first successful --install, because the index was raised
        // above: position 1 gives 2. The unit exists from here until the removal.
        if (index == 2)
        {
            // The unit runs this installation's program, as one argument.
            const std::string text = readFile(unit);
            // The quotes around the path in ExecStart keep it one argument even if the folder name
            // contains spaces.
            const std::string program = (service.folder() / "ravlin_host_service").string();
            EXPECT_NE(text.find("ExecStart=\"" + program + "\"\n"), std::string::npos)
                << text;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(unit));
    const std::string calls = readFile(bin / "calls");
    for (const char* call : { "enable ravlin-host-service", "start ravlin-host-service",
                              "stop --no-block ravlin-host-service",
                              "disable ravlin-host-service" })
    {
        EXPECT_NE(calls.find(call), std::string::npos) << call << " in " << calls;
    }
}

} // namespace

} // namespace host
