/*
 * Checks that the launcher runs the update program as the session's user, and that it refuses bad
 * sessions or a missing program. A simulated session source supplies the sessions, and a small
 * shell script in a temporary folder plays the update program and leaves a file as proof that it
 * ran.
 */
#include "host/updater_launcher.h"

#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "base/win/session_source_simulated.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace host {

namespace {

// A file that does not exist reads as an empty string, which lets the test below poll before the
// program has written.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class UpdaterLauncherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionSource::setCurrent(source_);

        base::win::SessionRecord record;
        record.id = 5;
        record.state = base::win::ConnectState::ACTIVE;
        record.user_name = "tester";
        // The session belongs to the user running the test, so the expected id can be taken from
        // getuid().
        record.uid = getuid();
        record.gid = getgid();
        record.display = ":48";
        record.runtime_dir = temp_.path().string();
        record.console = true;

        // Session 6 exists but has nobody logged on: no name and no valid user id.
        base::win::SessionRecord empty = record;
        empty.id = 6;
        empty.user_name.clear();
        empty.uid = static_cast<uid_t>(-1);
        source_->setSessions({ record, empty });
    }
    void TearDown() override { base::win::SessionSource::setCurrent(nullptr); }

    // An update program that writes down its arguments, its user and its display.
    void installUpdater()
    {
        const std::filesystem::path program = temp_.path() / "orvel_host";
        std::ofstream file(program);
        // The line goes to a .part file that is then renamed, so a reader finds either no file or
        // the whole line.
        file << "#!/bin/sh\necho \"$* $(id -u) $DISPLAY\" > " << output().string() << ".part\n"
             << "mv " << output().string() << ".part " << output().string() << "\n";
        file.close();
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    std::filesystem::path output() const { return temp_.path() / "ran"; }

    base::ScopedTempDir temp_;
    std::shared_ptr<base::win::SessionSourceSimulated> source_;
};

TEST_F(UpdaterLauncherTest, StartsUpdateProgramAsSessionUser)
{
    installUpdater();
    ASSERT_TRUE(launchUpdater(5, temp_.path()));

    // The launcher does not wait; the program writes its one line on its own. A hang guard only.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readFile(output()).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
    {
        usleep(5000);
    }
    // The line shows the switch, the user id and the display taken from the session record.
    EXPECT_EQ(readFile(output()), "--update " + std::to_string(getuid()) + " :48\n");
}

TEST_F(UpdaterLauncherTest, RefusedWithoutStarting)
{
    struct Case
    {
        const char* name;
        uint32_t session_id;
        bool program;
    } cases[] = {
        { "services' session", 0, true },
        { "all-ones session", static_cast<uint32_t>(-1), true },
        { "unknown session", 9, true },
        { "nobody logged on", 6, true },
        { "no update program", 5, false },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the program of the previous case; otherwise the last case would still find one
        // to start.
        std::filesystem::remove(temp_.path() / "orvel_host");
        if (c.program)
            installUpdater();
        EXPECT_FALSE(launchUpdater(c.session_id, temp_.path()));
    }
    EXPECT_FALSE(launchUpdater(0));
    // Looked at once after all cases, as none of them may have run the script.
    EXPECT_FALSE(std::filesystem::exists(output()));
}

} // namespace

} // namespace host
