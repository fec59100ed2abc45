/*
 * Runs the early start-up against a simulated session source and judges it by the returned result
 * and the captured log. Without a session the wait for the desktop has to run out; with one that
 * appears later it has to end early. The waits are shortened for each test, and the test binary
 * itself does not pass the integrity check, so CHECK_FAILED here means that the start-up got as
 * far as that check.
 */
#include "client/ui-host/host_main_init.h"

#include "base/audio/log_capture_test_util.h"
#include "base/win/session_source_simulated.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// An active session at the console; only the display differs between callers.
base::win::SessionRecord consoleSession(const std::string& display)
{
    base::win::SessionRecord record;
    record.id = 7;
    record.state = base::win::ConnectState::ACTIVE;
    record.name = "seat0";
    record.user_name = "alice";
    record.display = display;
    record.console = true;
    return record;
}

class HostMainInitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionSource::setCurrent(source_);
        // 40 attempts 5 ms apart: about 200 ms until the wait gives up.
        setInputDesktopWaitForTesting(40, std::chrono::milliseconds(5));
    }

    void TearDown() override
    {
        // The wait settings and the session source are shared by the whole process, so both are
        // reset for the tests that follow.
        setInputDesktopWaitForTesting(0, {});
        base::win::SessionSource::setCurrent(nullptr);
    }

    // Takes the strings by value, so that argv can point at writable copies that live until the
    // call returns. The closing null is there as in main() and is not counted.
    HostMainInitResult run(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        return hostMainInit(static_cast<int>(arguments.size()), argv.data());
    }

    std::shared_ptr<base::win::SessionSourceSimulated> source_;
};

TEST_F(HostMainInitTest, HiddenWithoutDisplayGivesUpAfterTheLastAttempt)
{
    base::ScopedLogCapture log;
    EXPECT_EQ(run({ "ravlin", "--hidden" }), HostMainInitResult::NO_INPUT_DESKTOP);

    const std::string& text = log.text();
    EXPECT_NE(text.find("Has 'hidden' switch"), std::string::npos);
    EXPECT_NE(text.find("Exceeded the number of attempts"), std::string::npos);
    // No component check after a failed wait.
    EXPECT_EQ(text.find("Integrity check"), std::string::npos);
}

TEST_F(HostMainInitTest, HiddenWaitsUntilTheSessionDisplayAppears)
{
    // Up to a minute of attempts: a failure guard only.
    setInputDesktopWaitForTesting(12000, std::chrono::milliseconds(5));

    base::ScopedLogCapture log;
    // The user logs in once the first attempt has failed.
    std::thread login([this, &log]() {
        // Waiting for the failure line guarantees that at least one attempt ran without a session.
        // If the line never came, no session would be set and the result check would fail.
        if (log.waitFor("OpenInputDesktop failed"))
            source_->setSessions({ consoleSession(":42") });
    });

    // The test binary is no component of the program, so the check that follows the wait fails.
    const HostMainInitResult result = run({ "ravlin", "--hidden" });
    // Joined before the log is examined, as the thread uses both |log| and |source_|.
    login.join();

    EXPECT_EQ(result, HostMainInitResult::CHECK_FAILED);
    const std::string& text = log.text();
    EXPECT_NE(text.find("OpenInputDesktop failed"), std::string::npos);
    EXPECT_NE(text.find("Attached to desktop: :42"), std::string::npos);
    EXPECT_EQ(text.find("Exceeded the number of attempts"), std::string::npos);
    EXPECT_NE(text.find("Integrity check failed"), std::string::npos);
}

TEST_F(HostMainInitTest, WithoutHiddenThereIsNoWaitAndThePasswordStaysOutOfTheLog)
{
    base::ScopedLogCapture log;
    // Covers both spellings, the value as an argument of its own and the value after "=", next to
    // a harmless switch that must stay readable in the log.
    EXPECT_EQ(run({ "ravlin", "--address=pc", "--password", "s3cret", "--password=t0p" }),
              HostMainInitResult::CHECK_FAILED);

    const std::string& text = log.text();
    EXPECT_EQ(text.find("OpenInputDesktop failed"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("t0p"), std::string::npos);
    EXPECT_NE(text.find("--address=pc"), std::string::npos);
    EXPECT_NE(text.find(std::string(53, '#')), std::string::npos);
}

} // namespace
